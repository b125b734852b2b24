#pragma once

#include <cmath>

// An axis step of 1, 2 or 5 times a power of ten, at least `minimum` (1 for
// a minimum that is not a positive number). Both charts step their axes so.
inline double NiceStep(double minimum)
{
    if (!(minimum > 0.0) || !std::isfinite(minimum))
        return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(minimum)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= minimum * (1.0 - 1e-12))
            return m * power;
    }
    return 10.0 * power;
}
