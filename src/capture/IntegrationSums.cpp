/*
 * Keeps a period's running count, total and mean, and turns the mean into the signed level
 * recorded for the period; PeriodLevel clears the sums when that level is no whole number.
 */
#include "IntegrationSums.h"

#include "NumberText.h"
#include "ProgramErrors.h"

void IntegrationSums::AddReading(const QString& digits)
{
    AverageCount += 1;
    AverageRunningTotal += StrToFloat(digits);
    Average = AverageRunningTotal / AverageCount;
}

void IntegrationSums::AddReading(double reading)
{
    AverageCount += 1;
    AverageRunningTotal += reading;
    Average = AverageRunningTotal / AverageCount;
}

void IntegrationSums::ClearSums()
{
    AverageCount = 0;
    AverageRunningTotal = 0;
}

double IntegrationSums::PeriodLevel()
{
    const double level = LevelFromMean(Average);
    if (!FitsWholeNumber(level)) {
        ClearSums();
        throw EConvertError::invalidInteger(FloatToStr(level));
    }
    return level;
}

double LevelFromMean(double mean)
{
    // For a mean of 200: 200 − 274 = −74, recorded as 74; a mean of 20 gives 3, recorded as −3; a
    // mean of 50 is recorded as −50.
    double level = mean;
    if (level > 115)
        level -= 274;
    else if (level < 30)
        level -= 17;
    return -level;
}
