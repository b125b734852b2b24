/*
 * Picks the smallest step in Steps() whose labels fit across the plot, sizing each label as its
 * time text or a date, whichever is wider. Labels then go at multiples of that step. On the
 * time-of-day axis X is already wall-clock seconds, so labels sit on plain multiples and carry a
 * "+N d" day mark. In real time, round local-clock times are found on a wall-clock scale and
 * turned back into instants, with steps of a week or more aligned to Mondays.
 */
#include "TimeAxisLabels.h"

#include "DateTimeText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

namespace {

constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kEpochJulianDay = 2440588;
// 1970-01-01 was a Thursday; weeks start on the Monday after it.
constexpr qint64 kFirstMonday = 4 * kSecondsPerDay;
// More labels than any screen holds: a bound on the loop, not a layout rule.
constexpr int kMaxLabels = 2000;

qint64 FloorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

qint64 CeilDiv(qint64 a, qint64 b)
{
    // Ceiling through the floor of the negation: CeilDiv(7, 5) = -FloorDiv(-7, 5) = -(-2) = 2.
    return -FloorDiv(-a, b);
}

QString TimeText(const QDateTime& at, qint64 step)
{
    return FormatDateTime(step < 60 ? QStringLiteral("HH:NN:SS") : QStringLiteral("HH:NN"), at);
}

QString DateText(const QDateTime& at)
{
    return FormatDateTime(QStringLiteral("MM/DD/YY"), at);
}

// A wall-clock time (seconds since 1970-01-01T00:00 of the local clock) as a
// date and time that shows exactly it.
QDateTime Wall(qint64 wallSeconds)
{
    const qint64 day = FloorDiv(wallSeconds, kSecondsPerDay);
    // The date comes from the Julian day and the time from the seconds into that day, in UTC so no
    // zone shifts it: 90061 gives day 1 at 01:01:01.
    return QDateTime(QDate::fromJulianDay(day + kEpochJulianDay),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(wallSeconds - day * kSecondsPerDay) * 1000),
                     Qt::UTC);
}

}  // namespace

const QList<qint64>& TimeAxisLabels::Steps()
{
    static const QList<qint64> steps{1,      2,      5,       10,      15,      30,      60,       120,     300,
                                     600,    900,    1800,    3600,    7200,    10800,   21600,    43200,   86400,
                                     172800, 604800, 1209600, 2419200, 4838400, 9676800, 19353600, 38707200};
    return steps;
}

QList<TimeAxisLabel> TimeAxisLabels::Make(double xMin, double xMax, double plotWidth, const QFontMetricsF& metrics,
                                          CaptureSeries::Axis axis, qint64* chosen)
{
    QList<TimeAxisLabel> labels;
    if (!(xMax > xMin) || !(plotWidth > 0.0) || !std::isfinite(xMin) || !std::isfinite(xMax))
        return labels;
    const double span = xMax - xMin;
    const double gap = metrics.averageCharWidth() * 2.0;
    const double dateWidth = metrics.horizontalAdvance(QStringLiteral("00/00/00"));
    qint64 step = Steps().back();
    for (qint64 s : Steps()) {
        const double text = s < 60 ? metrics.horizontalAdvance(QStringLiteral("00:00:00"))
                                   : metrics.horizontalAdvance(QStringLiteral("00:00"));
        // The date may stand under any label of a step below a day.
        const double width = std::max(text, dateWidth) + gap;
        // The step fits when span/s labels of this width fit in the plot: a span of 3600 with s =
        // 300 gives 12 labels, so at a width of 50 they need 600. If no step fits, the largest
        // step is kept.
        if (span / static_cast<double>(s) * width <= plotWidth) {
            step = s;
            break;
        }
    }
    if (chosen)
        *chosen = step;

    const auto lo = static_cast<qint64>(std::floor(xMin));
    const auto hi = static_cast<qint64>(std::ceil(xMax));
    if (axis == CaptureSeries::Axis::TimeOfDay) {
        qint64 previousDay = 0;
        for (qint64 w = CeilDiv(lo, step) * step; w <= hi && labels.size() < kMaxLabels; w += step) {
            if (static_cast<double>(w) < xMin || static_cast<double>(w) > xMax)
                continue;
            const qint64 day = FloorDiv(w, kSecondsPerDay);
            TimeAxisLabel label;
            label.x = static_cast<double>(w);
            label.text = TimeText(Wall(w), step);
            // Day 0 is the first record's day and gets no mark. The mark goes on the first label
            // and on each label that starts a new day.
            if ((labels.isEmpty() || day != previousDay) && day != 0)
                label.date = QStringLiteral("+%1 d").arg(day);
            previousDay = day;
            labels.append(label);
        }
        return labels;
    }

    // Real time: round times of the local clock, each turned into its moment.
    const int offsetLo = QDateTime::fromSecsSinceEpoch(lo).offsetFromUtc();
    const int offsetHi = QDateTime::fromSecsSinceEpoch(hi).offsetFromUtc();
    const qint64 wallLo = lo + offsetLo;
    const qint64 wallHi = hi + offsetHi;
    // Steps of a week or more count from kFirstMonday, so every label lands on a Monday.
    const qint64 align = step >= 7 * kSecondsPerDay ? kFirstMonday : 0;
    qint64 previousDay = std::numeric_limits<qint64>::min();
    for (qint64 w = align + CeilDiv(wallLo - align, step) * step; w <= wallHi && labels.size() < kMaxLabels;
         w += step) {
        qint64 instant = w - offsetLo;
        // Subtracting offsetLo is exact only when the offset is the same across the range.
        // Otherwise, and for steps of a day or more, the wall time is resolved through the local
        // zone.
        if (offsetLo != offsetHi || step >= kSecondsPerDay) {
            const QDateTime wall = Wall(w);
            const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
            if (!local.isValid())
                continue;  // the hour the clock skips
            instant = local.toSecsSinceEpoch();
        }
        if (static_cast<double>(instant) < xMin || static_cast<double>(instant) > xMax)
            continue;
        const QDateTime at = Wall(w);
        const qint64 day = FloorDiv(w, kSecondsPerDay);
        TimeAxisLabel label;
        label.x = static_cast<double>(instant);
        if (step >= kSecondsPerDay) {
            label.text = DateText(at);
        } else {
            label.text = TimeText(at, step);
            if (labels.isEmpty() || day != previousDay)
                label.date = DateText(at);
        }
        previousDay = day;
        labels.append(label);
    }
    return labels;
}
