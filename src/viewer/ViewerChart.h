#pragma once

#include "CaptureSeries.h"
#include "TimeAxisLabels.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class CaptureFileSet;
class QPainter;
class QPrinter;

// The viewer's chart: the records of one or more capture files on a time
// axis, each file in its own colour with a legend of file names, a gap
// wherever a file has no records for more than two periods. The mouse wheel
// zooms about the pointer, dragging pans, a double click shows everything;
// "+", "-", the arrow keys and Home do the same from the keyboard. Showing
// everything also follows files that grow; a zoom or pan holds the view
// until the next double click. Drawing reduces each gap-free run to what
// its pixel columns can show (the live chart's LevelDecimator), so a week
// of 2 s records pans as smoothly as an hour. The same drawing goes to the
// screen, a PNG, a PDF (text kept as text) and the printer.
class ViewerChart : public QWidget {
    Q_OBJECT
public:
    static const QString kTitle;

    explicit ViewerChart(CaptureFileSet& files, QWidget* parent = nullptr);
    ~ViewerChart() override;

    // Real time, or the files laid over each other by the local time of day
    // (each from its first day's midnight). Switching shows everything.
    void SetAxis(CaptureSeries::Axis axis);
    CaptureSeries::Axis axis() const { return m_axis; }

    // The visible X range (seconds since the epoch on the real-time axis).
    double VisibleMin() const;
    double VisibleMax() const;
    // True while the whole of every file is shown and followed.
    bool ShowsAll() const { return m_showAll; }
    void ShowAll();
    void SetVisibleRange(double xMin, double xMax);
    void ZoomAbout(double x, double factor);
    void PanBy(double dx);

    // The colour of the i-th file shown.
    static QColor SeriesColour(qsizetype i);

    struct FileStatistics {
        QString name;
        QColor colour;
        CaptureSeries::Statistics statistics;
    };
    // Count, minimum, maximum and mean level, first and last record of each
    // file within the visible range.
    QList<FileStatistics> VisibleStatistics() const;

    // The plot rectangle and the bottom axis' labels of the last layout at
    // the widget's size.
    QRectF PlotRect() const;
    QList<TimeAxisLabel> BottomLabels() const;
    // The pixel X of an X value, and back, for the widget's plot rectangle.
    double PixelOf(double x) const;
    double XAtPixel(double pixel) const;

    // Draws the whole chart into rect of any paint device, laid out for that
    // device's fonts.
    void Render(QPainter& painter, const QRectF& rect) const;
    // Writes the chart at size (logical pixels) as PNG or PDF, by the path's
    // extension; the error text, empty on success.
    QString ExportTo(const QString& path, const QSize& size) const;
    // Prints the chart on the printer's page, fitted to the printable area
    // with its proportions kept. The error text, empty on success.
    QString PrintTo(QPrinter& printer) const;

signals:
    // The visible range or what it holds changed.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Layout {
        QRectF plot;
        double yMin = 0;
        double yMax = 1;
        double yStep = 1;
        QList<TimeAxisLabel> labels;
    };
    Layout MakeLayout(const QRectF& rect, const QFont& font, QPaintDevice* device) const;
    void DataExtent(double& xMin, double& xMax) const;
    void SetRange(double xMin, double xMax);
    void OnRecordsAdded();

    CaptureFileSet& m_files;
    CaptureSeries::Axis m_axis = CaptureSeries::Axis::RealTime;
    bool m_showAll = true;
    double m_xMin = 0;
    double m_xMax = 1;

    bool m_dragging = false;
    double m_dragStartPixel = 0;
    double m_dragStartMin = 0;
    double m_dragStartMax = 0;
};
