/*
 * Checks the viewer chart against a capture fixture whose night runs past midnight and whose
 * morning comes after a day's break. initTestCase writes the fixture CSV once into a temporary
 * folder and installs a FormatSettings override that is kept for the whole run. Before each test,
 * init opens a fresh 1000x560 ViewerWindow on that file, and cleanup destroys it, so every test
 * starts with everything in view. Tests read the chart through its time/pixel mapping (PixelOf,
 * XAtPixel, PlotRect), its labels and its statistics, and drive it with wheel, mouse and key
 * events. Some tests build a CaptureSeries or call TimeAxisLabels::Make directly, with no window.
 */
#include "CaptureFixture.h"
#include "CaptureSeries.h"
#include "FormatSettings.h"
#include "ShowActive.h"
#include "ViewerChart.h"
#include "ViewerWindow.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

// The viewer's chart on a night that runs past midnight and a morning after
// a day's break: runs and gaps, the time axis' labels and dates, the mouse
// and the keyboard, and the statistics of what is in view.
class TestViewerChart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void gapLongerThanTwoPeriodsStartsARun_data();
    void gapLongerThanTwoPeriodsStartsARun();
    void gapIsDrawnAsAGap();
    void axisLabelsAndDates_data();
    void axisLabelsAndDates();
    void stepsOfDaysAndWeeksAreDates();
    void wheelZoomsAboutThePointerDragPansDoubleClickShowsAll();
    void keyboardZoomsPansAndShowsAll();
    void statisticsOfTheVisibleSpan();

private:
    // Matches colours loosely so that anti-aliased edge pixels of the line still count: (200, 80,
    // 80) passes, mid grey (128, 128, 128) does not.
    static bool Reddish(QRgb c) { return qRed(c) > 150 && qGreen(c) < 110 && qBlue(c) < 110; }
    // Whether any pixel of the column x within the plot is the first file's colour.
    static bool ColumnHasLine(const QImage& image, int x, const QRectF& plot)
    {
        // Keeps a little inside the plot's top and bottom edges, so only pixels within the plot
        // area are tested.
        for (int y = static_cast<int>(plot.top()) + 2; y < static_cast<int>(plot.bottom()) - 1; ++y) {
            if (Reddish(image.pixel(x, y)))
                return true;
        }
        return false;
    }

    // Holds night.csv for all tests; QTemporaryDir removes the folder when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    // Kept alive for the whole run, so every test sees the same format settings.
    std::unique_ptr<FormatSettings::Override> m_regional;
    // Recreated by init for each test and destroyed by cleanup.
    std::unique_ptr<ViewerWindow> m_window;
    // Not owned; it points into m_window and is only valid between init and cleanup.
    ViewerChart* m_chart = nullptr;
};

void TestViewerChart::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(CaptureFixture::Write(m_dir.filePath(QStringLiteral("night.csv")), CaptureFixture::NightAndMorning()));
    m_regional = std::make_unique<FormatSettings::Override>(FormatSettings());
}

void TestViewerChart::init()
{
    m_window = std::make_unique<ViewerWindow>();
    // A fixed size keeps pixel distances repeatable, such as the gap of more than 100 pixels and
    // the 100-pixel drag.
    m_window->resize(1000, 560);
    m_window->Open({m_dir.filePath(QStringLiteral("night.csv"))});
    m_chart = m_window->chart();
    // Key clicks and focus need a window that is shown and active.
    QVERIFY(showActive(m_window.get()));
    QCOMPARE(m_window->files().Series().size(), qsizetype(1));
}

void TestViewerChart::cleanup()
{
    m_window.reset();
}

void TestViewerChart::gapLongerThanTwoPeriodsStartsARun_data()
{
    QTest::addColumn<QList<int>>("steps");  // seconds from one record to the next
    QTest::addColumn<int>("runs");
    QTest::newRow("steady") << QList<int>{15, 15, 15, 15, 15, 15} << 1;
    QTest::newRow("one record missing is bridged") << QList<int>{15, 15, 30, 15, 15, 15} << 1;
    // 30 s is exactly two 15 s periods and is bridged. 45 s is three periods, so it is more than
    // two and splits the records into two runs.
    QTest::newRow("two missing is a gap") << QList<int>{15, 15, 45, 15, 15, 15} << 2;
    QTest::newRow("a day's break") << QList<int>{15, 15, 86400, 15, 15, 15} << 2;
    // A backwards step also splits the runs, just as a long forward one does.
    QTest::newRow("the clock set back") << QList<int>{15, 15, -3600, 15, 15, 15} << 2;
}

void TestViewerChart::gapLongerThanTwoPeriodsStartsARun()
{
    QFETCH(QList<int>, steps);
    QFETCH(int, runs);
    QList<CaptureFileRecord> records;
    QDateTime at = CaptureFixture::NightStart();
    // n steps give n+1 records. Levels -100, -101, … keep each record distinct.
    for (int i = 0; i <= steps.size(); ++i) {
        CaptureFileRecord record;
        record.at = at;
        record.level = -100 - i;
        records.append(record);
        if (i < steps.size())
            at = at.addSecs(steps[i]);
    }
    CaptureSeries series(QStringLiteral("x.csv"));
    series.Append(records);
    // In every row the period comes out at 15 s, so one long or negative step does not shift it.
    QCOMPARE(series.Period(), 15.0);
    QCOMPARE(series.Runs().size(), std::size_t(runs));
    // Read a record at a time, as a followed file is, the runs are the same.
    CaptureSeries followed(QStringLiteral("x.csv"));
    for (const CaptureFileRecord& record : records)
        followed.Append({record});
    QCOMPARE(followed.Runs().size(), std::size_t(runs));
}

void TestViewerChart::gapIsDrawnAsAGap()
{
    // Renders off screen at the chart's own size, so pixel columns match PixelOf.
    QImage image(m_chart->size(), QImage::Format_RGB32);
    {
        QPainter painter(&image);
        m_chart->Render(painter, QRectF(m_chart->rect()));
    }
    const QRectF plot = m_chart->PlotRect();
    // Taken as the night's last record: 959 periods of 15 s after its start.
    const double nightEnd = static_cast<double>(CaptureFixture::NightStart().addSecs(15 * 959).toSecsSinceEpoch());
    const double morning = static_cast<double>(CaptureFixture::MorningStart().toSecsSinceEpoch());
    // A 3-pixel margin on each side leaves room for the pen width and anti-aliasing at the run
    // ends. The gap must still be over 100 pixels for the check to mean anything.
    const int gapFrom = static_cast<int>(std::ceil(m_chart->PixelOf(nightEnd))) + 3;
    const int gapTo = static_cast<int>(std::floor(m_chart->PixelOf(morning))) - 3;
    QVERIFY(gapTo - gapFrom > 100);
    for (int x = gapFrom; x <= gapTo; ++x)
        QVERIFY2(!ColumnHasLine(image, x, plot), qPrintable(QStringLiteral("a line across the gap at x %1").arg(x)));
    // Both sides are drawn.
    const double nightMiddle = static_cast<double>(CaptureFixture::NightStart().addSecs(7200).toSecsSinceEpoch());
    const double morningMiddle = static_cast<double>(CaptureFixture::MorningStart().addSecs(3600).toSecsSinceEpoch());
    // Samples two hours into the night and one hour into the morning.
    QVERIFY(ColumnHasLine(image, static_cast<int>(m_chart->PixelOf(nightMiddle)), plot));
    QVERIFY(ColumnHasLine(image, static_cast<int>(m_chart->PixelOf(morningMiddle)), plot));
}

void TestViewerChart::axisLabelsAndDates_data()
{
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");  // invalid: show everything
    QTest::addColumn<qint64>("minStep");
    QTest::addColumn<qint64>("maxStep");
    QTest::addColumn<int>("datedLabels");  // labels that carry a date; -1: at least two
    const QDate night = CaptureFixture::NightStart().date();
    const QDate morning = CaptureFixture::MorningStart().date();
    // Everything in view crosses two midnights, so at least two labels carry a date. The step lies
    // between an hour and just under a day.
    QTest::newRow("everything: two midnights") << QDateTime() << QDateTime() << qint64(3600) << qint64(86400 - 1) << -1;
    // From 23:00 to 01:00 there are two dated labels: the first one and the first one after
    // midnight.
    QTest::newRow("across midnight") << QDateTime(night, QTime(23, 0)) << QDateTime(night.addDays(1), QTime(1, 0))
                                     << qint64(60) << qint64(3600) << 2;
    QTest::newRow("within one morning: the date once")
        << QDateTime(morning, QTime(10, 0)) << QDateTime(morning, QTime(11, 0)) << qint64(60) << qint64(1800) << 1;
    // A two-minute span needs steps under a minute, which switches the labels to HH:mm:ss.
    QTest::newRow("two minutes: seconds")
        << QDateTime(morning, QTime(10, 30)) << QDateTime(morning, QTime(10, 32)) << qint64(1) << qint64(59) << 1;
    QTest::newRow("five days") << QDateTime(night.addDays(-2), QTime(0, 0)) << QDateTime(night.addDays(3), QTime(0, 0))
                               << qint64(21600) << qint64(2 * 86400) << -1;
}

void TestViewerChart::axisLabelsAndDates()
{
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(qint64, minStep);
    QFETCH(qint64, maxStep);
    QFETCH(int, datedLabels);
    // An invalid from leaves the chart as init left it, with everything shown.
    if (from.isValid())
        m_chart->SetVisibleRange(static_cast<double>(from.toSecsSinceEpoch()),
                                 static_cast<double>(to.toSecsSinceEpoch()));
    const QList<TimeAxisLabel> labels = m_chart->BottomLabels();
    QVERIFY(labels.size() >= 2);
    // The step is the distance in seconds between the first two labels; the checks below assume
    // every pair is spaced the same way.
    const qint64 step = static_cast<qint64>(labels[1].x - labels[0].x);
    QVERIFY2(step >= minStep && step <= maxStep, qPrintable(QString::number(step)));
    const QFontMetricsF fm(m_chart->font());
    // Pixels between neighbouring labels. For example, a 900-pixel plot showing 7200 s with a 600
    // s step gives 75 pixels, and each label's text must be narrower than that.
    const double pixelsPerStep = m_chart->PlotRect().width() * step / (m_chart->VisibleMax() - m_chart->VisibleMin());
    int dated = 0;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(labels[i].x));
        QVERIFY(labels[i].x >= m_chart->VisibleMin() && labels[i].x <= m_chart->VisibleMax());
        QCOMPARE(labels[i].text, at.toString(step < 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm")));
        // Round times of the clock.
        QCOMPARE(at.time().msecsSinceStartOfDay() / 1000 % step, qint64(0));
        QVERIFY2(fm.horizontalAdvance(labels[i].text) < pixelsPerStep, "labels overlap");
        // The first label always carries the date; after that, only a label whose date differs
        // from the previous label's does.
        const bool newDay
            = i == 0 || at.date() != QDateTime::fromSecsSinceEpoch(static_cast<qint64>(labels[i - 1].x)).date();
        QCOMPARE(labels[i].date, newDay ? at.toString(QStringLiteral("MM/dd/yy")) : QString());
        dated += newDay ? 1 : 0;
    }
    if (datedLabels < 0)
        QVERIFY(dated >= 2);
    else
        QCOMPARE(dated, datedLabels);
}

void TestViewerChart::stepsOfDaysAndWeeksAreDates()
{
    const QFontMetricsF fm(m_chart->font());
    // Six and forty days on a 300-pixel axis both need steps of at least a day.
    for (int days : {6, 40}) {
        const QDateTime from(QDate(2024, 3, 1), QTime(5, 0));
        qint64 step = 0;
        // The real-time axis is used, and the chosen step comes back through the last argument.
        const QList<TimeAxisLabel> labels = TimeAxisLabels::Make(
            static_cast<double>(from.toSecsSinceEpoch()), static_cast<double>(from.addDays(days).toSecsSinceEpoch()),
            300.0, fm, CaptureSeries::Axis::RealTime, &step);
        QVERIFY(step >= 86400);
        QVERIFY(labels.size() >= 2);
        for (const TimeAxisLabel& label : labels) {
            const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(label.x));
            // Steps of a day or more sit at midnight. The text itself is the date, so the separate
            // date field stays empty.
            QCOMPARE(at.time(), QTime(0, 0));
            QCOMPARE(label.text, at.toString(QStringLiteral("MM/dd/yy")));
            QVERIFY(label.date.isEmpty());
            // Week steps fall on Mondays (Qt's dayOfWeek 1).
            if (step >= 7 * 86400)
                QCOMPARE(at.date().dayOfWeek(), 1);
        }
    }
}

void TestViewerChart::wheelZoomsAboutThePointerDragPansDoubleClickShowsAll()
{
    // init leaves everything in view.
    QVERIFY(m_chart->ShowsAll());
    const double allMin = m_chart->VisibleMin();
    const double allMax = m_chart->VisibleMax();
    const QRectF plot = m_chart->PlotRect();
    const QPointF pointer(plot.left() + plot.width() / 4.0, plot.center().y());
    const double underPointer = m_chart->XAtPixel(pointer.x());

    // An angleDelta of (0, 120) is one notch forward, which zooms to 0.8 of the span while keeping
    // the time under the pointer fixed.
    QWheelEvent wheel(pointer, m_chart->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_chart, &wheel);
    QVERIFY(!m_chart->ShowsAll());
    QCOMPARE(m_chart->VisibleMax() - m_chart->VisibleMin(), (allMax - allMin) * 0.8);
    QVERIFY(std::abs(m_chart->XAtPixel(pointer.x()) - underPointer) < 1.0);
    // Two notches back divide the span by 0.8 twice, so it can zoom out past everything. For
    // example, a span of 100000 s becomes 80000 s, then 125000 s.
    QWheelEvent back(pointer, m_chart->mapToGlobal(pointer), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_chart, &back);
    QVERIFY(std::abs((m_chart->VisibleMax() - m_chart->VisibleMin()) - (allMax - allMin) / 0.8) < 1.0);

    // Dragging 100 pixels to the right brings 100 pixels' worth of earlier time in.
    const double spanBefore = m_chart->VisibleMax() - m_chart->VisibleMin();
    const double minBefore = m_chart->VisibleMin();
    const QPoint start = plot.center().toPoint();
    QTest::mousePress(m_chart, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(m_chart, start + QPoint(50, 0));
    QTest::mouseMove(m_chart, start + QPoint(100, 0));
    QTest::mouseRelease(m_chart, Qt::LeftButton, Qt::NoModifier, start + QPoint(100, 0));
    // The drag moves the range earlier by 100 pixels' worth of time. For example, a 125000 s span
    // on a 900-pixel plot moves about 13889 s.
    QVERIFY(std::abs(m_chart->VisibleMin() - (minBefore - 100.0 * spanBefore / plot.width())) < 1.0);
    QCOMPARE(m_chart->VisibleMax() - m_chart->VisibleMin(), spanBefore);
    // Moving without a button held does nothing.
    const double panned = m_chart->VisibleMin();
    QTest::mouseMove(m_chart, start + QPoint(-200, 0));
    QCOMPARE(m_chart->VisibleMin(), panned);

    // A double click restores the exact full range.
    QTest::mouseDClick(m_chart, Qt::LeftButton, Qt::NoModifier, start);
    QVERIFY(m_chart->ShowsAll());
    QCOMPARE(m_chart->VisibleMin(), allMin);
    QCOMPARE(m_chart->VisibleMax(), allMax);
}

void TestViewerChart::keyboardZoomsPansAndShowsAll()
{
    m_chart->setFocus();
    const double allMin = m_chart->VisibleMin();
    const double allMax = m_chart->VisibleMax();
    const double middle = (allMin + allMax) / 2.0;
    // Plus halves the span about its middle.
    QTest::keyClick(m_chart, Qt::Key_Plus);
    QCOMPARE(m_chart->VisibleMax() - m_chart->VisibleMin(), (allMax - allMin) / 2.0);
    QCOMPARE((m_chart->VisibleMin() + m_chart->VisibleMax()) / 2.0, middle);
    const double span = m_chart->VisibleMax() - m_chart->VisibleMin();
    // Right pans by a tenth of the span.
    QTest::keyClick(m_chart, Qt::Key_Right);
    QCOMPARE(m_chart->VisibleMin(), middle - span / 2.0 + span * 0.1);
    QTest::keyClick(m_chart, Qt::Key_Left);
    // Two Lefts starting from +0.1 of the span end at -0.1.
    QTest::keyClick(m_chart, Qt::Key_Left);
    QCOMPARE(m_chart->VisibleMin(), middle - span / 2.0 - span * 0.1);
    // Minus doubles the span.
    QTest::keyClick(m_chart, Qt::Key_Minus);
    QCOMPARE(m_chart->VisibleMax() - m_chart->VisibleMin(), span * 2.0);
    // Home shows everything again.
    QTest::keyClick(m_chart, Qt::Key_Home);
    QVERIFY(m_chart->ShowsAll());
    QCOMPARE(m_chart->VisibleMin(), allMin);
}

void TestViewerChart::statisticsOfTheVisibleSpan()
{
    // 23:30 to 00:30 of the night: records 360 to 600 inclusive.
    const QDateTime from = CaptureFixture::NightStart().addSecs(5400);
    const QDateTime to = CaptureFixture::NightStart().addSecs(9000);
    m_chart->SetVisibleRange(static_cast<double>(from.toSecsSinceEpoch()), static_cast<double>(to.toSecsSinceEpoch()));
    double sum = 0;
    int count = 0;
    // 5400 / 15 = 360 and 9000 / 15 = 600, so the range holds 241 records, and both bounds count.
    for (int i = 360; i <= 600; ++i) {
        sum += CaptureFixture::Level(i);
        ++count;
    }
    const QList<ViewerChart::FileStatistics> stats = m_chart->VisibleStatistics();
    QCOMPARE(stats.size(), qsizetype(1));
    const CaptureSeries::Statistics& s = stats[0].statistics;
    QCOMPARE(s.count, qsizetype(count));
    QCOMPARE(s.min, -119.0);
    QCOMPARE(s.max, -100.0);
    QCOMPARE(s.mean, sum / count);
    // The first and last records lie exactly on the range bounds, so the bounds are inclusive.
    QCOMPARE(s.first, from);
    QCOMPARE(s.last, to);
    const QString text = m_window->StatisticsText();
    QVERIFY2(text.contains(QStringLiteral("03/06/24 23:30:00 to 03/07/24 00:30:00, 241 records")), qPrintable(text));
    // The mean is shown rounded to one decimal.
    QVERIFY2(text.contains(QStringLiteral("min -119, max -100, mean %1").arg(std::round(sum / count * 10) / 10)),
             qPrintable(text));

    // Panned into the day's break: nothing in view, and it says so.
    const double morning = static_cast<double>(CaptureFixture::MorningStart().toSecsSinceEpoch());
    // 40000 to 30000 s before the morning begins lies inside the day's break.
    m_chart->SetVisibleRange(morning - 40000, morning - 30000);
    // The file still has an entry, with a count of zero.
    QCOMPARE(m_chart->VisibleStatistics()[0].statistics.count, qsizetype(0));
    QVERIFY(m_window->StatisticsText().contains(QStringLiteral("no records in view")));
}

QTEST_MAIN(TestViewerChart)
#include "TestViewerChart.moc"
