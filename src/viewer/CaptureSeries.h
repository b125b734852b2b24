#pragma once

#include "CaptureFileReader.h"
#include "LevelPointStore.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

// The records of one capture file as the viewer draws them: the levels in a
// LevelPointStore (its min/max tree finds the extremes of any stretch in
// O(log n)), each record's moment, and running sums for the mean. X is
// either the real time (seconds since the epoch) or, laid day against day,
// the local clock's seconds since midnight of the file's first day. The
// records fall into runs without gaps: a step longer than two periods, or a
// step back in X, starts a new run, and nothing is drawn between runs.
class CaptureSeries {
public:
    enum class Axis { RealTime, TimeOfDay };

    // One gap-free run of records, [first, last] inclusive.
    struct Run {
        qsizetype first = 0;
        qsizetype last = 0;
    };

    // What the records of an X range come to.
    struct Statistics {
        qsizetype count = 0;
        double min = 0;
        double max = 0;
        double mean = 0;
        QDateTime first;  // the first and last record's local date and time
        QDateTime last;
    };

    explicit CaptureSeries(const QString& path);

    QString path() const { return m_path; }
    QString name() const { return m_name; }

    void Append(const QList<CaptureFileRecord>& records);

    qsizetype Count() const { return m_store.Count(); }
    double Level(qsizetype i) const { return m_store.Y(i); }
    // The record's local date and time.
    QDateTime At(qsizetype i) const;
    double X(qsizetype i) const { return m_x[static_cast<std::size_t>(i)]; }
    const LevelPointStore& store() const { return m_store; }

    // The usual step between records in seconds (the median of the first
    // ones); 0 with fewer than two records.
    double Period() const { return m_period; }
    const std::vector<Run>& Runs() const { return m_runs; }

    Axis axis() const { return m_axis; }
    void SetAxis(Axis axis);

    // Smallest and largest X; only meaningful when Count() > 0.
    double MinX() const { return m_minX; }
    double MaxX() const { return m_maxX; }

    // The records of a run whose X lies in [xMin, xMax]: [first, last], or
    // first > last when there are none.
    Run Within(const Run& run, double xMin, double xMax) const;

    // Count, extremes, mean and first and last record of the X range.
    Statistics Visible(double xMin, double xMax) const;

private:
    double XOf(qsizetype i) const;
    void Rebuild();
    void ExtendRuns(qsizetype from);

    QString m_path;
    QString m_name;
    LevelPointStore m_store;
    std::vector<qint64> m_instant;  // seconds since the epoch
    std::vector<qint32> m_offset;   // the local clock's offset from UTC then
    std::vector<double> m_sum;      // m_sum[i]: the levels of records 0 .. i-1 added up
    std::vector<double> m_x;
    std::vector<Run> m_runs;
    Axis m_axis = Axis::RealTime;
    qint64 m_firstMidnight = 0;  // wall-clock seconds of the first record's midnight
    double m_period = 0;
    double m_minX = 0;
    double m_maxX = 0;
};
