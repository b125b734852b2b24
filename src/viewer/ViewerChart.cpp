/*
 * Draws and drives the viewer's chart widget. The view is either the show-all flag or an explicit
 * range. Under the flag, VisibleMin and VisibleMax recompute the data's extent on every call, so
 * growing files stay in view. An explicit range is stored by SetRange, which every zoom, pan, drag
 * and key passes through and which clears the flag. Each paint, export and printout calls Render,
 * which calls MakeLayout to fit the level axis to the records in view and to place the margins,
 * plot and time labels for that device's fonts. PlotRect, BottomLabels, PixelOf and XAtPixel redo
 * that layout at the widget's own size to map pointer pixels to X values.
 */
#include "ViewerChart.h"

#include "CaptureFileSet.h"
#include "LevelDecimator.h"
#include "NiceStep.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

const QString ViewerChart::kTitle = QStringLiteral("K4 input level in dbm below zero");

namespace {

const QString kRealTimeTitle = QStringLiteral("Local Time");
const QString kTimeOfDayTitle = QStringLiteral("Local time of day");
const QString kLeftTitle = QStringLiteral("DB down from 0");
const QColor kTitleColour(0, 0, 128);
const QColor kGridColour(220, 220, 220);
const QColor kPlotBackground(252, 252, 252);
// The narrowest span the chart zooms in to, in seconds.
constexpr double kMinSpan = 10.0;
// Wheel: one notch shows 80 % of the span (or 125 % outwards).
constexpr double kWheelFactor = 0.8;
// Keyboard: a key press pans a tenth of the span, or halves or doubles it.
constexpr double kKeyPan = 0.1;
constexpr double kKeyZoom = 0.5;
// The screen's logical resolution: the chart is laid out in its pixels on
// every device, so a PDF or a printout shows what the screen shows.
constexpr double kLogicalDpi = 96.0;

// Formats a level label with just enough decimals for the step. A step of 0.5 has a log10 of about
// -0.3, which floors to -1, so one decimal; a step of 5 gives none and 0.02 gives two, clamped to
// zero through six.
QString LevelText(double value, double step)
{
    const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step))), 0, 6);
    return QString::number(value, 'f', decimals);
}

// The chart's font in pixels, so its size is the same on any device.
QFont PixelFont(QFont font)
{
    // A font given in points is turned into pixels at 96 per inch, so 9 pt becomes 12 px, with at
    // least 1 px; a font already in pixels is kept.
    if (font.pixelSize() <= 0)
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSizeF() * kLogicalDpi / 72.0))));
    return font;
}

// Bold and two pixels larger than the chart font; it expects the pixel-sized font that PixelFont
// returns, since pixelSize is -1 for a font set in points.
QFont TitleFont(const QFont& base)
{
    QFont title = base;
    title.setBold(true);
    title.setPixelSize(base.pixelSize() + 2);
    return title;
}

// A legend entry's colour swatch and text, wrapped into rows.
struct LegendEntry {
    QString text;
    QColor colour;
    QRectF box;
};

// Lays the entries out left to right from the area's top left, starting a new row when an entry
// would pass the right edge; an entry that starts a row stays there even if it is too wide.
// MakeLayout calls this only for the total height and Render for the boxes, so both must pass the
// same metrics and width for the rows to match.
QList<LegendEntry> LegendEntries(const QList<const CaptureSeries*>& series, CaptureSeries::Axis axis,
                                 const QFontMetricsF& fm, const QRectF& area, double* height)
{
    QList<LegendEntry> entries;
    const double swatch = fm.height() * 1.5;
    const double spacing = fm.averageCharWidth() * 3.0;
    double x = area.left();
    double y = area.top();
    for (qsizetype i = 0; i < series.size(); ++i) {
        QString text = series[i]->name();
        // On the time-of-day axis the files lie over each other, so each name carries the date of
        // its first record.
        if (axis == CaptureSeries::Axis::TimeOfDay && series[i]->Count() > 0)
            text += QStringLiteral(" (%1)").arg(series[i]->At(0).date().toString(QStringLiteral("MM/dd/yy")));
        const double width = swatch + 4.0 + fm.horizontalAdvance(text);
        if (x > area.left() && x + width > area.right()) {
            x = area.left();
            y += fm.height();
        }
        entries.append({text, ViewerChart::SeriesColour(i), QRectF(x, y, width, fm.height())});
        x += width + spacing;
    }
    // The height spans every row: three rows of a 15 px font give 45; no series gives 0.
    if (height)
        *height = series.isEmpty() ? 0.0 : y + fm.height() - area.top();
    return entries;
}

}  // namespace

ViewerChart::ViewerChart(CaptureFileSet& files, QWidget* parent) : QWidget(parent), m_files(files)
{
    setObjectName(QStringLiteral("viewerChart"));
    // Strong focus lets the zoom and pan keys reach the widget after a click or Tab.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 200);
    // Render fills the whole rect white first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
    // Each batch of records appended to any file repaints the chart and re-announces the view.
    connect(&m_files, &CaptureFileSet::recordsAdded, this, &ViewerChart::OnRecordsAdded);
}

ViewerChart::~ViewerChart() = default;

QColor ViewerChart::SeriesColour(qsizetype i)
{
    // The first is the live chart's red; the rest stay apart from it and
    // from each other on white and in grey print.
    static const QColor colours[]
        = {QColor(220, 0, 0),   QColor(0, 70, 200),  QColor(0, 140, 60),  QColor(230, 130, 0), QColor(130, 0, 170),
           QColor(0, 150, 160), QColor(120, 80, 40), QColor(230, 0, 150), QColor(90, 90, 90)};
    // Nine colours cycle, so the tenth file gets the first file's red again.
    return colours[static_cast<std::size_t>(i) % std::size(colours)];
}

void ViewerChart::SetAxis(CaptureSeries::Axis axis)
{
    m_axis = axis;
    // SeriesAt returns null past the last file, which ends the loop.
    for (qsizetype i = 0; CaptureSeries* s = m_files.SeriesAt(i); ++i)
        s->SetAxis(axis);
    // X values mean something else on the new axis, so any stored range is dropped in favour of
    // the whole data.
    ShowAll();
}

void ViewerChart::DataExtent(double& xMin, double& xMax) const
{
    bool any = false;
    // Files without records are skipped; the first file with records seeds both bounds.
    for (const CaptureSeries* s : m_files.Series()) {
        if (s->Count() == 0)
            continue;
        xMin = any ? std::min(xMin, s->MinX()) : s->MinX();
        xMax = any ? std::max(xMax, s->MaxX()) : s->MaxX();
        any = true;
    }
    if (!any) {
        // With no records at all: the hour the clock is in on the real-time axis, or the first
        // hour after midnight on the time-of-day axis.
        xMin = m_axis == CaptureSeries::Axis::RealTime
                   ? std::floor(QDateTime::currentSecsSinceEpoch() / 3600.0) * 3600.0
                   : 0.0;
        xMax = xMin + 3600.0;
    }
    // Widens anything narrower than six minimum spans (60 s) to 60 s about its middle, so a single
    // record at 1000 gives 970 to 1030.
    if (xMax - xMin < kMinSpan * 6.0) {
        const double middle = (xMin + xMax) / 2.0;
        xMin = middle - kMinSpan * 3.0;
        xMax = middle + kMinSpan * 3.0;
    }
}

double ViewerChart::VisibleMin() const
{
    // Showing all reads the data's extent afresh, so a file that grows widens the view at the next
    // call.
    if (!m_showAll)
        return m_xMin;
    double lo = 0, hi = 0;
    DataExtent(lo, hi);
    return lo;
}

double ViewerChart::VisibleMax() const
{
    if (!m_showAll)
        return m_xMax;
    double lo = 0, hi = 0;
    DataExtent(lo, hi);
    return hi;
}

void ViewerChart::ShowAll()
{
    m_showAll = true;
    update();
    emit viewChanged();
}

void ViewerChart::SetVisibleRange(double xMin, double xMax)
{
    // Public entry to the same clamping that every zoom and pan goes through.
    SetRange(xMin, xMax);
}

void ViewerChart::SetRange(double xMin, double xMax)
{
    // NaN or infinite bounds leave the view unchanged.
    if (!std::isfinite(xMin) || !std::isfinite(xMax))
        return;
    if (xMax < xMin)
        std::swap(xMin, xMax);
    double lo = 0, hi = 0;
    DataExtent(lo, hi);
    // Out to four times everything (or a day), in to ten seconds.
    const double widest = std::max(4.0 * (hi - lo), 86400.0);
    const double middle = (xMin + xMax) / 2.0;
    // A request wider than widest keeps its middle. With data from 0 to 3600, widest is a day;
    // asking for 0 to 200000 gives a span of 86400 and a middle of 100000, clamped to 90000, so
    // the view becomes 46800 to 133200.
    double span = std::clamp(xMax - xMin, kMinSpan, widest);
    // Never so far off that nothing of the data could be panned back to.
    const double centre = std::clamp(middle, lo - widest, hi + widest);
    m_xMin = centre - span / 2.0;
    m_xMax = centre + span / 2.0;
    // Any explicit range stops the view following growing files until ShowAll.
    m_showAll = false;
    update();
    emit viewChanged();
}

// A factor under 1 zooms in and over 1 zooms out, keeping x at the same fraction of the view: 0 to
// 20 about 5 with 0.5 gives 2.5 to 12.5.
void ViewerChart::ZoomAbout(double x, double factor)
{
    const double lo = VisibleMin();
    const double hi = VisibleMax();
    double newLo = x - (x - lo) * factor;
    double newHi = x + (hi - x) * factor;
    // SetRange would widen a too-narrow span about its own middle and so shift x. For example, 0
    // to 20 about 5 with 0.25 would give 3.75 to 8.75; instead, with a share of 0.25, the view
    // becomes 2.5 to 12.5.
    if (newHi - newLo < kMinSpan) {
        // Keep the point under the pointer where it is while the span stops.
        const double share = (x - lo) / (hi - lo);
        newLo = x - kMinSpan * share;
        newHi = newLo + kMinSpan;
    }
    SetRange(newLo, newHi);
}

void ViewerChart::PanBy(double dx)
{
    // Goes through SetRange, so a pan stops where the data would be more than widest out of view.
    SetRange(VisibleMin() + dx, VisibleMax() + dx);
}

void ViewerChart::OnRecordsAdded()
{
    update();
    emit viewChanged();
}

// One entry per file in the chart's order, with a zero count where no records are in view, so
// indices and colours match the legend.
QList<ViewerChart::FileStatistics> ViewerChart::VisibleStatistics() const
{
    QList<FileStatistics> out;
    const QList<const CaptureSeries*> series = m_files.Series();
    const double lo = VisibleMin();
    const double hi = VisibleMax();
    for (qsizetype i = 0; i < series.size(); ++i)
        out.append({series[i]->name(), SeriesColour(i), series[i]->Visible(lo, hi)});
    return out;
}

// Works out the level axis and the margins around the plot for a rect and a font measured on
// device; Render draws at exactly these offsets, so the two must change together.
ViewerChart::Layout ViewerChart::MakeLayout(const QRectF& rect, const QFont& font, QPaintDevice* device) const
{
    Layout layout;
    const QFontMetricsF fm(font, device);
    const QFontMetricsF titleFm(TitleFont(font), device);
    const double xMin = VisibleMin();
    const double xMax = VisibleMax();

    // The left axis follows the levels in view.
    bool any = false;
    double yMin = 0, yMax = 0;
    const QList<const CaptureSeries*> series = m_files.Series();
    for (const CaptureSeries* s : series) {
        const CaptureSeries::Statistics st = s->Visible(xMin, xMax);
        if (st.count == 0)
            continue;
        yMin = any ? std::min(yMin, st.min) : st.min;
        yMax = any ? std::max(yMax, st.max) : st.max;
        any = true;
    }
    // With nothing in view the whole files' levels are used instead, and with no records at all
    // the range is -130 to -90.
    if (!any) {
        for (const CaptureSeries* s : series) {
            if (s->Count() == 0)
                continue;
            yMin = any ? std::min(yMin, s->store().MinY()) : s->store().MinY();
            yMax = any ? std::max(yMax, s->store().MaxY()) : s->store().MaxY();
            any = true;
        }
    }
    if (!any) {
        yMin = -130.0;
        yMax = -90.0;
    }
    // Equal bounds, as from a single level, are opened by 1 on each side.
    if (!(yMax > yMin)) {
        yMin -= 1.0;
        yMax += 1.0;
    }
    // Adds 5 % on each side, takes a step near a sixth of that range from NiceStep and rounds the
    // ends out to multiples of it: -120 to -100 pads to -121 to -99, and with a step of 5 becomes
    // -125 to -95.
    const double pad = (yMax - yMin) * 0.05;
    layout.yStep = NiceStep((yMax - yMin + 2.0 * pad) / 6.0);
    layout.yMin = std::floor((yMin - pad) / layout.yStep) * layout.yStep;
    layout.yMax = std::ceil((yMax + pad) / layout.yStep) * layout.yStep;
    double labelWidth = 0.0;
    // Each level label is measured to size the left margin. The half-step tolerance keeps the top
    // tick when repeated addition drifts past yMax; Render loops with the same bound.
    for (double v = layout.yMin; v <= layout.yMax + layout.yStep * 0.5; v += layout.yStep)
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(LevelText(v, layout.yStep)));

    const double line = fm.height();
    double legendHeight = 0.0;
    const QRectF legendArea(rect.left() + 8.0, 0.0, rect.width() - 16.0, 0.0);
    // Only the height is wanted here, so the area's top is 0.
    LegendEntries(series, m_axis, fm, legendArea, &legendHeight);
    // Top margin: the title line and the legend rows with their gaps.
    const double top = rect.top() + 4.0 + titleFm.height() + 4.0 + legendHeight + 6.0;
    // Left margin: the rotated axis title's line, the widest level label and gaps.
    const double left = rect.left() + 6.0 + line + 6.0 + labelWidth + 6.0;
    // Right margin: half a date-wide label, so a label centred on the last tick still fits.
    const double right = rect.right() - std::max(10.0, fm.horizontalAdvance(QStringLiteral("00/00/00")) / 2.0 + 4.0);
    // Bottom margin: the tick, two label lines and the axis title line, matching Render's offsets
    // below the plot.
    const double bottom = rect.bottom() - 4.0 - line - 4.0 - 2.0 * line - 6.0;
    // At least 1 px each way, so mappings that divide by the plot's width or height do not divide
    // by zero on a tiny widget.
    layout.plot = QRectF(left, top, std::max(1.0, right - left), std::max(1.0, bottom - top));
    layout.labels = TimeAxisLabels::Make(xMin, xMax, layout.plot.width(), fm, m_axis);
    return layout;
}

QRectF ViewerChart::PlotRect() const
{
    // The layout is recomputed at every call with the widget's font measured on the widget itself;
    // MakeLayout takes a non-const device, hence the cast.
    return MakeLayout(QRectF(rect()), PixelFont(font()), const_cast<ViewerChart*>(this)).plot;
}

QList<TimeAxisLabel> ViewerChart::BottomLabels() const
{
    return MakeLayout(QRectF(rect()), PixelFont(font()), const_cast<ViewerChart*>(this)).labels;
}

double ViewerChart::PixelOf(double x) const
{
    const QRectF plot = PlotRect();
    // A linear map: with a plot starting at 50 px, 500 px wide, and a view of 0 to 1000, X 500
    // falls at 300 px. XAtPixel is its inverse.
    return plot.left() + (x - VisibleMin()) / (VisibleMax() - VisibleMin()) * plot.width();
}

double ViewerChart::XAtPixel(double pixel) const
{
    const QRectF plot = PlotRect();
    return VisibleMin() + (pixel - plot.left()) / plot.width() * (VisibleMax() - VisibleMin());
}

// Everything is drawn in the rect's units; the caller's painter transform maps them to the device,
// as PrintTo's scale does.
void ViewerChart::Render(QPainter& painter, const QRectF& rect) const
{
    const QFont font = PixelFont(this->font());
    const Layout layout = MakeLayout(rect, font, painter.device());
    const QFontMetricsF fm(font, painter.device());
    const QFont titleFont = TitleFont(font);
    const QRectF& plot = layout.plot;
    const double xMin = VisibleMin();
    const double xMax = VisibleMax();
    const double line = fm.height();
    auto px = [&](double x) { return plot.left() + (x - xMin) / (xMax - xMin) * plot.width(); };
    // Y grows downward on screen, so the highest level maps to the plot's top.
    auto py = [&](double y) { return plot.bottom() - (y - layout.yMin) / (layout.yMax - layout.yMin) * plot.height(); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(rect, Qt::white);
    painter.fillRect(plot, kPlotBackground);

    // Title and legend.
    painter.setFont(titleFont);
    painter.setPen(kTitleColour);
    const QFontMetricsF titleFm(titleFont, painter.device());
    painter.drawText(QRectF(rect.left(), rect.top() + 4.0, rect.width(), titleFm.height()), Qt::AlignCenter, kTitle);
    painter.setFont(font);
    const QList<const CaptureSeries*> series = m_files.Series();
    // Same area as in MakeLayout but at its real top, so the entries fall where the margin was
    // reserved.
    const QRectF legendArea(rect.left() + 8.0, rect.top() + 4.0 + titleFm.height() + 4.0, rect.width() - 16.0, 0.0);
    for (const LegendEntry& entry : LegendEntries(series, m_axis, fm, legendArea, nullptr)) {
        const double swatch = line * 1.5;
        const double mid = entry.box.center().y();
        painter.setPen(QPen(entry.colour, 3.0));
        painter.drawLine(QPointF(entry.box.left(), mid), QPointF(entry.box.left() + swatch, mid));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(entry.box.left() + swatch + 4.0, entry.box.top(), entry.box.width(), line),
                         Qt::AlignLeft | Qt::AlignVCenter, entry.text);
    }

    // Grid, ticks and labels.
    painter.setPen(QPen(kGridColour, 1.0));
    // Horizontal grid lines at each level step, then vertical ones at each time label.
    for (double v = layout.yMin; v <= layout.yMax + layout.yStep * 0.5; v += layout.yStep)
        painter.drawLine(QPointF(plot.left(), py(v)), QPointF(plot.right(), py(v)));
    for (const TimeAxisLabel& label : layout.labels)
        painter.drawLine(QPointF(px(label.x), plot.top()), QPointF(px(label.x), plot.bottom()));
    painter.setPen(Qt::black);
    for (double v = layout.yMin; v <= layout.yMax + layout.yStep * 0.5; v += layout.yStep) {
        const QString text = LevelText(v, layout.yStep);
        // Each level label ends 6 px left of the plot, centred on its grid line.
        painter.drawText(QRectF(rect.left(), py(v) - line / 2.0, plot.left() - 6.0 - rect.left(), line),
                         Qt::AlignRight | Qt::AlignVCenter, text);
        painter.drawLine(QPointF(plot.left() - 4.0, py(v)), QPointF(plot.left(), py(v)));
    }
    for (const TimeAxisLabel& label : layout.labels) {
        const double x = px(label.x);
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4.0));
        // Both label lines are centred in a box as wide as the wider of them.
        const double width = std::max(fm.horizontalAdvance(label.text), fm.horizontalAdvance(label.date)) + 4.0;
        painter.drawText(QRectF(x - width / 2.0, plot.bottom() + 6.0, width, line), Qt::AlignCenter, label.text);
        if (!label.date.isEmpty())
            painter.drawText(QRectF(x - width / 2.0, plot.bottom() + 6.0 + line, width, line), Qt::AlignCenter,
                             label.date);
    }
    // The axis title sits below the two label lines.
    painter.drawText(QRectF(plot.left(), plot.bottom() + 6.0 + 2.0 * line + 4.0, plot.width(), line), Qt::AlignCenter,
                     m_axis == CaptureSeries::Axis::RealTime ? kRealTimeTitle : kTimeOfDayTitle);
    painter.save();
    // The left title is drawn a quarter turn counter-clockwise about a point 6 px in from the
    // left, centred on the plot's height.
    painter.translate(rect.left() + 6.0, plot.center().y());
    painter.rotate(-90.0);
    painter.drawText(QRectF(-plot.height() / 2.0, 0.0, plot.height(), line), Qt::AlignCenter, kLeftTitle);
    painter.restore();

    // The records: each gap-free run as its own line, reduced to what its
    // pixel columns show.
    painter.save();
    // Clipped one pixel beyond the plot so a line lying along an edge is not cut in half.
    painter.setClipRect(plot.adjusted(-1.0, -1.0, 1.0, 1.0));
    for (qsizetype i = 0; i < series.size(); ++i) {
        const CaptureSeries& s = *series[i];
        const QColor colour = SeriesColour(i);
        painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const CaptureSeries::Run& run : s.Runs()) {
            // Runs wholly outside the view are skipped without searching them.
            if (s.X(run.last) < xMin || s.X(run.first) > xMax)
                continue;
            const CaptureSeries::Run in = s.Within(run, xMin, xMax);
            // One record beyond each end, so the line runs on to the edges.
            const qsizetype a = std::max(run.first, in.first - 1);
            const qsizetype b = std::min(run.last, in.last + 1);
            if (a > b)
                continue;
            // A run with a single record in reach has no segment, so it shows as a small dot.
            if (a == b) {
                painter.setBrush(colour);
                painter.drawEllipse(QPointF(px(s.X(a)), py(s.Level(a))), 1.5, 1.5);
                painter.setBrush(Qt::NoBrush);
                continue;
            }
            const double pixels = std::abs(px(s.X(b)) - px(s.X(a)));
            // About one column per pixel the run spans, at least one, capped at a million so the
            // cast to int stays in range.
            const int columns = std::max(1, static_cast<int>(std::ceil(std::min(pixels, 1e6))));
            QPolygonF polyline;
            // Records that fit within the columns' allowance are drawn as they are; only beyond
            // that does LevelDecimator pick the ones to keep.
            if (b - a + 1 <= qsizetype{LevelDecimator::kMaxPerColumn} * columns) {
                polyline.reserve(b - a + 1);
                for (qsizetype k = a; k <= b; ++k)
                    polyline.append(QPointF(px(s.X(k)), py(s.Level(k))));
            } else {
                QList<qsizetype> indices;
                // The run's index bounds go to Reduce, which fills indices with the records to
                // draw.
                LevelDecimator::Reduce(s.store(), static_cast<double>(a), static_cast<double>(b), columns, &indices);
                polyline.reserve(indices.size());
                for (qsizetype k : indices)
                    polyline.append(QPointF(px(s.X(k)), py(s.Level(k))));
            }
            // A dense run zigzags within each pixel column; stroked wide and
            // smoothed that took the raster engine over half a second for a
            // week, drawn as one-pixel lines it takes a couple of
            // milliseconds and covers the same pixels.
            const bool dense = static_cast<double>(polyline.size()) > pixels * 1.5;
            if (dense) {
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing, false);
                // A zero-width pen draws one-pixel lines whatever the transform.
                painter.setPen(QPen(colour, 0));
            }
            painter.drawPolyline(polyline);
            if (dense)
                painter.restore();
        }
    }
    painter.restore();

    // The axis lines are drawn last, over the grid and the records.
    painter.setPen(QPen(Qt::black, 1.0));
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.restore();
}

QString ViewerChart::ExportTo(const QString& path, const QSize& size) const
{
    // The format comes from the extension compared in lower case, so OUT.PNG works too.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QRectF area(0.0, 0.0, size.width(), size.height());
    if (suffix == QLatin1String("png")) {
        // RGB32 has no alpha; the white fill matches Render's own background.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        Render(painter, area);
        painter.end();
        if (!image.save(path, "PNG"))
            return QStringLiteral("%1 cannot be written.").arg(path);
        return QString();
    }
    if (suffix == QLatin1String("pdf")) {
        QPdfWriter writer(path);
        // At 96 dots per inch a logical pixel is one PDF dot, and the page is the size in points:
        // 1200 by 600 becomes 900 by 450 pt, with no margins, so the chart fills the page.
        writer.setResolution(static_cast<int>(kLogicalDpi));
        writer.setPageSize(
            QPageSize(QSizeF(size) * 72.0 / kLogicalDpi, QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setTitle(kTitle);
        writer.setCreator(QStringLiteral("Quorvel"));
        QPainter painter;
        if (!painter.begin(&writer))
            return QStringLiteral("%1 cannot be written.").arg(path);
        Render(painter, area);
        if (!painter.end())
            return QStringLiteral("%1 cannot be written.").arg(path);
        return QString();
    }
    // Any other extension is refused without writing a file.
    return QStringLiteral("%1: the export is written as .png or .pdf.").arg(path);
}

QString ViewerChart::PrintTo(QPrinter& printer) const
{
    printer.setDocName(QStringLiteral("Quorvel viewer"));
    QPainter painter;
    if (!painter.begin(&printer))
        return QStringLiteral("The printer could not start the print job.");
    // The printable area in device pixels at the printer's resolution.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QSizeF logical = size();
    // The widget's current size is drawn scaled by the smaller ratio, so the whole chart fits with
    // its proportions: a 4800 by 3300 px page and an 800 by 400 widget give a scale of 6.
    const double scale = std::min(page.width() / logical.width(), page.height() / logical.height());
    painter.scale(scale, scale);
    Render(painter, QRectF(QPointF(0, 0), logical));
    // A printer left in its error state after the job ends is reported as a failure too.
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return QStringLiteral("The printer reported an error while printing the chart.");
    return QString();
}

void ViewerChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The same drawing as export and print, over the whole widget.
    Render(painter, QRectF(rect()));
}

void ViewerChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The press pixel and the range at that moment anchor the whole drag.
        m_dragStartPixel = event->position().x();
        m_dragStartMin = VisibleMin();
        m_dragStartMax = VisibleMax();
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void ViewerChart::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_dragging)
        return;
    const double dx = event->position().x() - m_dragStartPixel;
    const double width = PlotRect().width();
    // No movement, or no plot width to divide by: nothing to do.
    if (dx == 0.0 || !(width > 0.0))
        return;
    // The records follow the mouse: dragging right brings earlier ones in.
    const double delta = -dx * (m_dragStartMax - m_dragStartMin) / width;
    // Computed from the start of the drag rather than the last move, so rounding does not build
    // up: dragging 60 px right over a 600 px plot showing an hour moves the view 360 s earlier.
    SetRange(m_dragStartMin + delta, m_dragStartMax + delta);
}

void ViewerChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        setCursor(Qt::OpenHandCursor);
    }
    event->accept();
}

void ViewerChart::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ShowAll();
    event->accept();
}

void ViewerChart::wheelEvent(QWheelEvent* event)
{
    // A wheel notch reports 120; a purely horizontal scroll gives 0 and is passed on to the
    // parent.
    const int notches = event->angleDelta().y();
    if (notches == 0) {
        event->ignore();
        return;
    }
    const QRectF plot = PlotRect();
    // A pointer over the margins zooms about the nearest plot edge.
    const double pixel = std::clamp(event->position().x(), plot.left(), plot.right());
    // Forward notches zoom in: 240 gives 0.8 squared, 0.64 of the span; 240 backward gives about
    // 1.56.
    ZoomAbout(XAtPixel(pixel), std::pow(kWheelFactor, notches / 120.0));
    event->accept();
}

void ViewerChart::keyPressEvent(QKeyEvent* event)
{
    const double lo = VisibleMin();
    const double hi = VisibleMax();
    const double middle = (lo + hi) / 2.0;
    // Key zooms keep the middle fixed; pans move a tenth of the span.
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomAbout(middle, kKeyZoom); break;
    case Qt::Key_Minus: ZoomAbout(middle, 1.0 / kKeyZoom); break;
    case Qt::Key_Left: PanBy(-(hi - lo) * kKeyPan); break;
    case Qt::Key_Right: PanBy((hi - lo) * kKeyPan); break;
    case Qt::Key_Home:
    case Qt::Key_0: ShowAll(); break;
    // Other keys go to QWidget and are left unaccepted here.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}
