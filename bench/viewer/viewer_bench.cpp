// Opening and panning a week of 2 s records in the viewer.
//
//   viewer_bench               print the table and the verdicts
//   viewer_bench --runs N      open the file N times (median; 3 by default)
//   viewer_bench --records N   records per file instead of a week's 302,400
//   viewer_bench --screenshot F.png   save a picture of the viewer with the week and exit
//
// Writes a week's capture file (and a second one for the overlay) into a
// temporary folder, then times what an operator waits for: the file read and
// the window's first drawing of it, and each frame of panning and zooming
// with real mouse events at three zoom levels (the whole week, a day, an
// hour), each frame painted before the next event. Runs offscreen unless
// QT_QPA_PLATFORM says otherwise.

#include "ProcStatus.h"

#include "CaptureFileReader.h"
#include "ViewerChart.h"
#include "ViewerWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kOpenTargetMs = 1000.0;
// A frame within one refresh of a 60 Hz screen: panning keeps up with the hand.
constexpr double kFrameTargetMs = 1000.0 / 60.0;
constexpr int kWeekRecords = 7 * 24 * 3600 / 2;

// Levels like a night's noise floor: a daily swing, a wandering drift and
// a little noise. Deterministic.
QByteArray WeekFile(const QDateTime& start, int records, double phase)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(records) * 28);
    double walk = 0.0;
    QDateTime at = start;
    QByteArray date = at.toString(QStringLiteral("MM/dd/yy")).toLatin1();
    int lastDay = at.date().day();
    for (int i = 0; i < records; ++i) {
        const double x = i + phase;
        const double noise = std::sin(x * 12.9898 + 78.233) * 43758.5453;
        walk += -0.01 * walk + ((noise - std::floor(noise)) * 2.0 - 1.0) * 0.8;
        const int level = -static_cast<int>(std::lround(110.0 + 8.0 * std::sin(x / 6000.0) + walk));
        const QDateTime t = start.addSecs(2 * qint64{i});
        if (t.date().day() != lastDay) {
            date = t.toString(QStringLiteral("MM/dd/yy")).toLatin1();
            lastDay = t.date().day();
        }
        out += date;
        out += ',';
        out += t.toString(QStringLiteral("HH:mm:ss")).toLatin1();
        out += ",151,";
        out += QByteArray::number(level);
        out += "\r\n";
    }
    return out;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0.0;
    return v[std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1)];
}

double Ms(const QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void Send(QWidget* w, QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Frame times of a drag across the plot and back in small steps, each
// followed by a paint.
std::vector<double> PanFrames(ViewerChart* chart, int steps)
{
    std::vector<double> frames;
    const QRectF plot = chart->PlotRect();
    const QPointF start(plot.center());
    Send(chart, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        // Out to a third of the width and back.
        const double dx = plot.width() / 3.0 * std::sin(M_PI * i / steps * 2.0);
        QElapsedTimer t;
        t.start();
        Send(chart, QEvent::MouseMove, start + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton);
        chart->repaint();
        frames.push_back(Ms(t));
    }
    Send(chart, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    return frames;
}

std::vector<double> ZoomFrames(ViewerChart* chart, int notches)
{
    std::vector<double> frames;
    const QRectF plot = chart->PlotRect();
    const QPointF at(plot.left() + plot.width() * 0.3, plot.center().y());
    for (int i = 0; i < 2 * notches; ++i) {
        const int delta = i < notches ? 120 : -120;
        QElapsedTimer t;
        t.start();
        QWheelEvent e(at, chart->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &e);
        chart->repaint();
        frames.push_back(Ms(t));
    }
    return frames;
}

// Shows the window and returns once the platform has exposed it, so the
// paints that follow really draw.
void ShowExposed(QWidget& window)
{
    window.show();
    QElapsedTimer t;
    t.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void Verdict(const char* what, double value, double target, const char* unit)
{
    std::printf("%-58s %9.1f %-3s target < %.1f %s: %s\n", what, value, unit, target, unit,
                value < target ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int runs = 3;
    int records = kWeekRecords;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--screenshot" && i + 1 < argc) {
            screenshot = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--records" && i + 1 < argc) {
            records = std::max(2, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: viewer_bench [--runs N] [--records N] [--screenshot F.png]\n");
            return 2;
        }
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString weekA = dir.filePath(QStringLiteral("week-a.csv"));
    const QString weekB = dir.filePath(QStringLiteral("week-b.csv"));
    {
        QFile a(weekA);
        QFile b(weekB);
        if (!a.open(QIODevice::WriteOnly) || !b.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "viewer_bench: cannot write into %s\n", qPrintable(dir.path()));
            return 1;
        }
        a.write(WeekFile(QDateTime(QDate(2026, 11, 2), QTime(0, 0)), records, 0.0));
        b.write(WeekFile(QDateTime(QDate(2026, 11, 9), QTime(7, 30, 1)), records, 1234.0));
    }
    const qint64 bytes = QFile(weekA).size();
    if (!screenshot.isEmpty()) {
        ViewerWindow window;
        window.resize(1000, 560);
        window.Open({weekA});
        ShowExposed(window);
        return window.grab().save(screenshot) ? 0 : 1;
    }

    // Reading alone, and reading with the window's first drawing.
    std::vector<double> readMs, openMs, firstPaintMs;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        CaptureFileReader reader(weekA);
        const CaptureFileChunk chunk = reader.readFrom(0);
        readMs.push_back(Ms(t));
        if (chunk.records.size() != records) {
            std::fprintf(stderr, "viewer_bench: read %lld records of %d\n",
                         static_cast<long long>(chunk.records.size()), records);
            return 1;
        }
    }
    long rssAfterOpen = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        ViewerWindow window;
        window.resize(1200, 700);
        window.Open({weekA});
        const double opened = Ms(t);
        ShowExposed(window);
        window.chart()->repaint();
        QApplication::processEvents();
        openMs.push_back(Ms(t));
        firstPaintMs.push_back(Ms(t) - opened);
        rssAfterOpen = ProcStatusKib("VmRSS");
    }

    ViewerWindow window;
    window.resize(1200, 700);
    window.Open({weekA});
    ShowExposed(window);
    ViewerChart* chart = window.chart();
    const double weekStart = chart->VisibleMin();
    struct Level {
        const char* name;
        double span;
    };
    std::printf("\nThe viewer on a week of 2 s records (%d records, %.1f MB a file; %s platform, %dx%d chart)\n\n",
                records, static_cast<double>(bytes) / 1e6, qPrintable(QGuiApplication::platformName()), chart->width(),
                chart->height());
    std::printf("%-58s %9.1f ms (median of %d)\n", "read the file (capture file reader)", Median(readMs), runs);
    std::printf("%-58s %9.1f ms\n", "open: read, build the window and draw it the first time", Median(openMs));
    std::printf("%-58s %9.1f ms\n", "  of which showing the window and drawing the week", Median(firstPaintMs));
    std::printf("%-58s %9ld KiB\n", "VmRSS with the week open", rssAfterOpen);
    std::printf("\n%-26s %12s %12s %12s %12s\n", "frame (event + paint)", "mean ms", "p95 ms", "max ms", "frames");
    double worstP95 = 0.0;
    for (const Level& level :
         {Level{"pan, whole week", 0.0}, Level{"pan, one day", 86400.0}, Level{"pan, one hour", 3600.0}}) {
        if (level.span > 0.0)
            chart->SetVisibleRange(weekStart + 3.5 * 86400.0, weekStart + 3.5 * 86400.0 + level.span);
        else
            chart->ShowAll();
        const std::vector<double> frames = PanFrames(chart, 240);
        double sum = 0.0;
        for (double f : frames)
            sum += f;
        const double p95 = Percentile(frames, 0.95);
        worstP95 = std::max(worstP95, p95);
        std::printf("%-26s %12.2f %12.2f %12.2f %12zu\n", level.name, sum / static_cast<double>(frames.size()), p95,
                    *std::max_element(frames.begin(), frames.end()), frames.size());
    }
    chart->ShowAll();
    {
        const std::vector<double> frames = ZoomFrames(chart, 30);
        double sum = 0.0;
        for (double f : frames)
            sum += f;
        const double p95 = Percentile(frames, 0.95);
        worstP95 = std::max(worstP95, p95);
        std::printf("%-26s %12.2f %12.2f %12.2f %12zu\n", "wheel zoom in and out",
                    sum / static_cast<double>(frames.size()), p95, *std::max_element(frames.begin(), frames.end()),
                    frames.size());
    }

    // Two weeks laid day against day.
    ViewerWindow two;
    two.resize(1200, 700);
    QElapsedTimer t;
    t.start();
    two.Open({weekA, weekB});
    ShowExposed(two);
    two.dayAgainstDayAction()->trigger();
    two.chart()->repaint();
    const double twoOpen = Ms(t);
    const std::vector<double> twoFrames = PanFrames(two.chart(), 120);
    const double twoP95 = Percentile(twoFrames, 0.95);
    worstP95 = std::max(worstP95, twoP95);
    std::printf("%-26s %12s %12.2f %12.2f %12zu\n", "pan, two weeks overlaid", "", twoP95,
                *std::max_element(twoFrames.begin(), twoFrames.end()), twoFrames.size());
    std::printf("%-58s %9.1f ms\n", "\nopen two weeks, lay them day against day, draw", twoOpen);

    std::printf("\n");
    Verdict("open a week (read + first drawing)", Median(openMs), kOpenTargetMs, "ms");
    Verdict("pan and zoom frames, worst p95", worstP95, kFrameTargetMs, "ms");
    return 0;
}
