/*
 * Stores each record's instant and UTC offset in vectors parallel to the level store, along with a
 * prefix sum of levels, a cached X per record and the list of gap-free runs. Append extends all of
 * these and re-estimates the period while the first kPeriodSample records arrive. A changed period
 * or axis forces Rebuild, which recomputes every X and every run, because run breaks depend on
 * both. Visible binary-searches each run for the X range and combines the store's min/max with
 * differences of the prefix sums.
 */
#include "CaptureSeries.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kSecondsPerDay = 86400;
// The records the period is taken from: enough to outvote the odd gap, few
// enough to sort in no time.
constexpr qsizetype kPeriodSample = 2001;

qint64 FloorDiv(qint64 a, qint64 b)
{
    // Rounds toward negative infinity where C++ division truncates: FloorDiv(-1, 86400) is -1, not
    // 0, so a moment just before midnight falls on the day before.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

CaptureSeries::CaptureSeries(const QString& path) : m_path(path), m_name(QFileInfo(path).fileName()) {}

QDateTime CaptureSeries::At(qsizetype i) const
{
    const auto k = static_cast<std::size_t>(i);
    return QDateTime::fromSecsSinceEpoch(m_instant[k], Qt::OffsetFromUTC, m_offset[k]);
}

double CaptureSeries::XOf(qsizetype i) const
{
    const auto k = static_cast<std::size_t>(i);
    if (m_axis == Axis::RealTime)
        return static_cast<double>(m_instant[k]);
    // Wall-clock seconds (instant plus offset) less the first record's midnight: a record at 01:30
    // local on the second day gives 86400 + 5400 = 91800.
    return static_cast<double>(m_instant[k] + m_offset[k] - m_firstMidnight);
}

void CaptureSeries::Append(const QList<CaptureFileRecord>& records)
{
    if (records.isEmpty())
        return;
    const qsizetype from = Count();
    m_instant.reserve(m_instant.size() + static_cast<std::size_t>(records.size()));
    m_offset.reserve(m_offset.size() + static_cast<std::size_t>(records.size()));
    m_sum.reserve(m_sum.size() + static_cast<std::size_t>(records.size()) + 1);
    if (m_sum.empty())
        m_sum.push_back(0.0);
    const QString noLabel;
    for (const CaptureFileRecord& record : records) {
        m_instant.push_back(record.at.toSecsSinceEpoch());
        m_offset.push_back(record.at.offsetFromUtc());
        m_store.Append(record.level, noLabel, 0);
        m_sum.push_back(m_sum.back() + record.level);
    }
    if (from == 0)
        m_firstMidnight = FloorDiv(m_instant[0] + m_offset[0], kSecondsPerDay) * kSecondsPerDay;

    const double period = m_period;
    // Once the first kPeriodSample records are in, later appends never change the period. The
    // period is the median of the positive steps among them: steps 10, 60, 10, 10 sort to 10, 10,
    // 10, 60, and the middle element (index 2) is 10.
    if (from < kPeriodSample) {
        std::vector<qint64> steps;
        const qsizetype n = std::min(Count(), kPeriodSample);
        for (qsizetype i = 1; i < n; ++i) {
            const qint64 step = m_instant[static_cast<std::size_t>(i)] - m_instant[static_cast<std::size_t>(i - 1)];
            if (step > 0)
                steps.push_back(step);
        }
        if (!steps.empty()) {
            const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
            std::nth_element(steps.begin(), middle, steps.end());
            m_period = static_cast<double>(*middle);
        }
    }
    // If the period changed, runs already built may be split at the wrong places, so everything is
    // rebuilt; otherwise only the new records get an X and runs.
    if (period != m_period) {
        Rebuild();
        return;
    }
    m_x.reserve(static_cast<std::size_t>(Count()));
    for (qsizetype i = from; i < Count(); ++i)
        m_x.push_back(XOf(i));
    ExtendRuns(from);
}

void CaptureSeries::SetAxis(Axis axis)
{
    if (axis == m_axis)
        return;
    m_axis = axis;
    Rebuild();
}

void CaptureSeries::Rebuild()
{
    m_x.clear();
    m_x.reserve(static_cast<std::size_t>(Count()));
    for (qsizetype i = 0; i < Count(); ++i)
        m_x.push_back(XOf(i));
    m_runs.clear();
    ExtendRuns(0);
}

void CaptureSeries::ExtendRuns(qsizetype from)
{
    // A record more than two periods after the one before is past a gap;
    // one before it (the clock set back, or a second day laid over the
    // first) starts afresh too, so X rises within every run.
    const double longest = 2.0 * m_period;
    for (qsizetype i = from; i < Count(); ++i) {
        const double x = X(i);
        if (i == 0) {
            m_runs.push_back({0, 0});
            m_minX = m_maxX = x;
            continue;
        }
        const double step = x - X(i - 1);
        // With period 0, only a step back splits a run. With period 60, a step of 150 exceeds 120
        // and starts a new run.
        if (step < 0.0 || (m_period > 0.0 && step > longest))
            m_runs.push_back({i, i});
        else
            m_runs.back().last = i;
        m_minX = std::min(m_minX, x);
        m_maxX = std::max(m_maxX, x);
    }
}

CaptureSeries::Run CaptureSeries::Within(const Run& run, double xMin, double xMax) const
{
    const auto begin = m_x.begin() + run.first;
    const auto end = m_x.begin() + run.last + 1;
    // X rises within each run, so binary search applies. When nothing lies in range, hi equals lo
    // and the returned last is first - 1.
    const auto lo = std::lower_bound(begin, end, xMin);
    const auto hi = std::upper_bound(lo, end, xMax);
    return {static_cast<qsizetype>(lo - m_x.begin()), static_cast<qsizetype>(hi - m_x.begin()) - 1};
}

CaptureSeries::Statistics CaptureSeries::Visible(double xMin, double xMax) const
{
    Statistics s;
    double sum = 0.0;
    qsizetype firstIndex = -1;
    qsizetype lastIndex = -1;
    for (const Run& run : m_runs) {
        const Run in = Within(run, xMin, xMax);
        if (in.first > in.last)
            continue;
        const auto [lo, hi] = m_store.MinMaxIndex(in.first, in.last + 1);
        if (s.count == 0) {
            s.min = m_store.Y(lo);
            s.max = m_store.Y(hi);
            firstIndex = in.first;
        } else {
            s.min = std::min(s.min, m_store.Y(lo));
            s.max = std::max(s.max, m_store.Y(hi));
        }
        lastIndex = in.last;
        s.count += in.last - in.first + 1;
        sum += m_sum[static_cast<std::size_t>(in.last + 1)] - m_sum[static_cast<std::size_t>(in.first)];
    }
    if (s.count > 0) {
        s.mean = sum / static_cast<double>(s.count);
        s.first = At(firstIndex);
        s.last = At(lastIndex);
    }
    return s;
}
