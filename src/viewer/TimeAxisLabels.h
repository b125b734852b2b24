#pragma once

#include "CaptureSeries.h"

#include <QFontMetricsF>
#include <QList>
#include <QString>

// One label of the viewer's time axis: at X, a first line (the time of day,
// or the date when the step is a day or more) and a second line that carries
// the date under the first label and under the first label of each new day,
// empty elsewhere.
struct TimeAxisLabel {
    double x = 0;
    QString text;
    QString date;
};

// Chooses the time axis' step, from a second to weeks, as the smallest that
// leaves every label room at the given width, and places the labels at
// round times of the local clock (on the hour, at midnight, ...) so they
// keep their places while the chart is panned.
class TimeAxisLabels {
public:
    // Steps in seconds, smallest first.
    static const QList<qint64>& Steps();

    // The labels for [xMin, xMax] drawn over plotWidth pixels. X is seconds
    // since the epoch on the real-time axis; seconds since the first day's
    // midnight on the time-of-day axis, where the second line counts the
    // days after the first ("+1 d"). The step chosen goes to *step.
    static QList<TimeAxisLabel> Make(double xMin, double xMax, double plotWidth, const QFontMetricsF& metrics,
                                     CaptureSeries::Axis axis, qint64* step = nullptr);
};
