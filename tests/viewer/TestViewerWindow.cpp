#include "CaptureFixture.h"
#include "CaptureFileReader.h"
#include "FormatSettings.h"
#include "K4Status_U.h"
#include "LevelChart.h"
#include "RecordingBoxes.h"
#include "ViewerChart.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <memory>

// The viewer window as an operator uses it: a capture still being written,
// files it cannot show beside one it can, the chart exported and read back,
// two files laid day against day, and files dropped on the main window.
class TestViewerWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void followsAFileBeingWritten();
    void emptyFileShowsItsRecordsOnceTheyCome();
    void filesItCannotShow_data();
    void filesItCannotShow();
    void exportReadBack_data();
    void exportReadBack();
    void dayAgainstDayLinesUpTwoNights();
    void filesDroppedOnTheMainWindowOpenAViewer();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    std::unique_ptr<FormatSettings::Override> m_regional;
};

void TestViewerWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_regional = std::make_unique<FormatSettings::Override>(FormatSettings());
    QVERIFY(CaptureFixture::Write(path(QStringLiteral("night.csv")), CaptureFixture::NightAndMorning()));
}

void TestViewerWindow::followsAFileBeingWritten()
{
    const QString file = path(QStringLiteral("running.csv"));
    const QDateTime start(QDate(2024, 3, 7), QTime(14, 0));
    QVERIFY(CaptureFixture::Write(file, CaptureFixture::Lines(start, 100, 2)));
    ViewerWindow window;
    window.Open({file});
    window.show();
    const CaptureSeries* series = window.files().Series().value(0);
    QVERIFY(series);
    QCOMPARE(series->Count(), qsizetype(100));
    const double before = window.chart()->VisibleMax();

    // The writer appends whole lines; a line cut in two by the disk shows only once whole.
    const QByteArray more = CaptureFixture::Lines(start.addSecs(200), 2, 2);
    QVERIFY(CaptureFixture::Write(file, more.left(30), QIODevice::Append));
    QTRY_COMPARE(series->Count(), qsizetype(101));
    QTest::qWait(1500);
    QCOMPARE(series->Count(), qsizetype(101));
    QVERIFY(CaptureFixture::Write(file, more.mid(30), QIODevice::Append));
    QTRY_COMPARE(series->Count(), qsizetype(102));
    QCOMPARE(series->At(101), start.addSecs(202));
    // Showing everything follows the new records.
    QVERIFY(window.chart()->ShowsAll());
    QCOMPARE(window.chart()->VisibleMax(), before + 4.0);
    QTRY_VERIFY(window.StatisticsText().contains(QStringLiteral("102 records")));
    QVERIFY(window.MessagesText().isEmpty());

    // Moved away: what was read stays, and the window says the file is gone.
    QVERIFY(QFile::rename(file, file + QStringLiteral(".moved")));
    QTRY_VERIFY(window.MessagesText().contains(QStringLiteral("running.csv cannot be read")));
    QCOMPARE(series->Count(), qsizetype(102));
    // Written anew under its name (a capture that goes on after the move):
    // read from the start.
    QVERIFY(CaptureFixture::Write(file, CaptureFixture::Lines(start.addSecs(3600), 3, 2)));
    QTRY_COMPARE(window.files().Series().value(0)->Count(), qsizetype(3));
    QTRY_VERIFY(window.MessagesText().isEmpty());
}

void TestViewerWindow::emptyFileShowsItsRecordsOnceTheyCome()
{
    // Begin Capture creates the file; its first record comes a period later.
    const QString file = path(QStringLiteral("begun.csv"));
    QVERIFY(CaptureFixture::Write(file, QByteArray()));
    ViewerWindow window;
    window.Open({file});
    QVERIFY(window.MessagesText().contains(QStringLiteral("begun.csv is empty")));
    QVERIFY(CaptureFixture::Write(file, CaptureFixture::Lines(QDateTime(QDate(2024, 3, 7), QTime(14, 0)), 2, 15),
                                  QIODevice::Append));
    QTRY_COMPARE(window.files().Series().value(0)->Count(), qsizetype(2));
    QTRY_VERIFY(window.MessagesText().isEmpty());
}

void TestViewerWindow::filesItCannotShow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // empty with "missing": no file at all
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("shown");
    const QByteArray records = CaptureFixture::Lines(QDateTime(QDate(2024, 3, 7), QTime(14, 0)), 4, 15);
    QTest::newRow("empty") << "empty.csv" << QByteArray() << "empty.csv is empty: it holds no records." << true;
    QTest::newRow("not a capture") << "other.csv" << QByteArray("name,value\r\nfoo,1\r\n")
                                   << "other.csv is not a capture file" << false;
    QTest::newRow("missing") << "missing.csv" << QByteArray() << "missing.csv cannot be read" << false;
    QTest::newRow("a folder") << "folder.csv" << QByteArray() << "folder.csv cannot be read" << false;
    QTest::newRow("hundreds of MB") << "huge.csv" << records << "huge.csv is 129 MB" << false;
    QTest::newRow("lines skipped") << "skips.csv"
                                   << "garbage\r\n" + records + "03/07/24,14:0\r\nx\r\n" + records
                                   << "skips.csv: 3 lines skipped" << true;
}

void TestViewerWindow::filesItCannotShow()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(bool, shown);
    const QString file = path(name);
    if (name == QLatin1String("folder.csv")) {
        QVERIFY(QDir(m_dir.path()).mkpath(name));
    } else if (name != QLatin1String("missing.csv")) {
        QVERIFY(CaptureFixture::Write(file, bytes));
        if (name == QLatin1String("huge.csv"))
            QVERIFY(QFile(file).resize(CaptureFileReader::kMaxFileBytes + 1024 * 1024));
    }
    // Beside a file it can show, which it goes on showing.
    ViewerWindow window;
    window.Open({file, path(QStringLiteral("night.csv"))});
    window.show();
    QCOMPARE(window.files().Series().size(), qsizetype(shown ? 2 : 1));
    QCOMPARE(window.files().Series().constLast()->Count(),
             qsizetype(CaptureFixture::kNightRecords + CaptureFixture::kMorningRecords));
    QVERIFY2(window.MessagesText().startsWith(message), qPrintable(window.MessagesText()));
    // Said once, also after the files have been looked at again.
    QTest::qWait(1200);
    QCOMPARE(window.MessagesText().count(name), 1);
    QVERIFY(!window.MessagesText().contains(QStringLiteral("night.csv")));
    QVERIFY(window.StatisticsText().contains(QStringLiteral("night.csv")));
    if (name == QLatin1String("huge.csv"))
        QFile::remove(file);
}

void TestViewerWindow::exportReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("PNG") << "chart.png";
    QTest::newRow("PDF") << "chart.pdf";
}

void TestViewerWindow::exportReadBack()
{
    QFETCH(QString, name);
    ViewerWindow window;
    window.Open({path(QStringLiteral("night.csv"))});
    const QString out = path(name);
    QCOMPARE(window.chart()->ExportTo(out, QSize(900, 450)), QString());
    if (name.endsWith(QLatin1String(".png"))) {
        QImage image;
        QVERIFY(image.load(out, "PNG"));
        QCOMPARE(image.size(), QSize(900, 450));
        // The records are drawn in the first file's colour.
        const QColor colour = ViewerChart::SeriesColour(0);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                ink += std::abs(c.red() - colour.red()) < 16 && c.green() < 16 && c.blue() < 16 ? 1 : 0;
            }
        }
        QVERIFY2(ink > 500, qPrintable(QString::number(ink)));
        return;
    }
    QFile pdf(out);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
    // The text is kept as text: a PDF text extractor finds it.
    const QString extractor = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (extractor.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QProcess process;
    process.start(extractor, {QStringLiteral("-layout"), out, QStringLiteral("-")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString& expected : {ViewerChart::kTitle, QStringLiteral("night.csv"), QStringLiteral("Local Time"),
                                    QStringLiteral("DB down from 0"), QStringLiteral("03/07/24")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
}

void TestViewerWindow::dayAgainstDayLinesUpTwoNights()
{
    // Two nights three days apart, recorded from 20:00 and from 21:00.
    const QString a = path(QStringLiteral("monday.csv"));
    const QString b = path(QStringLiteral("thursday.csv"));
    QVERIFY(CaptureFixture::Write(a, CaptureFixture::Lines(QDateTime(QDate(2024, 3, 4), QTime(20, 0)), 2400, 15)));
    QVERIFY(CaptureFixture::Write(b, CaptureFixture::Lines(QDateTime(QDate(2024, 3, 7), QTime(21, 0)), 2000, 15)));
    ViewerWindow window;
    window.resize(1000, 560);
    window.Open({a, b});
    window.show();
    QVERIFY(window.chart()->VisibleMax() - window.chart()->VisibleMin() > 3 * 86400);
    window.dayAgainstDayAction()->trigger();
    QCOMPARE(window.chart()->axis(), CaptureSeries::Axis::TimeOfDay);
    const QList<const CaptureSeries*> series = window.files().Series();
    // Each night from its own evening: 20:00 and 21:00 of "day one"...
    QCOMPARE(series[0]->X(0), 20.0 * 3600);
    QCOMPARE(series[1]->X(0), 21.0 * 3600);
    // ...so the same time of night lies at the same X: 02:00 the next morning.
    QCOMPARE(series[0]->X(1440), 26.0 * 3600);
    QCOMPARE(series[1]->X(1200), 26.0 * 3600);
    QCOMPARE(window.chart()->VisibleMin(), 20.0 * 3600);
    QCOMPARE(window.chart()->VisibleMax(), series[0]->X(2399));
    // The labels are times of day; the day after the first says so.
    bool nextDay = false;
    for (const TimeAxisLabel& label : window.chart()->BottomLabels()) {
        QVERIFY(label.text.contains(QLatin1Char(':')));
        nextDay = nextDay || (label.date == QStringLiteral("+1 d") && label.x >= 86400);
    }
    QVERIFY(nextDay);
    // The statistics still give each record's own date.
    QVERIFY(window.StatisticsText().contains(QStringLiteral("03/07/24 21:00:00")));
    window.dayAgainstDayAction()->trigger();
    QCOMPARE(series[1]->X(0), static_cast<double>(QDateTime(QDate(2024, 3, 7), QTime(21, 0)).toSecsSinceEpoch()));
}

void TestViewerWindow::filesDroppedOnTheMainWindowOpenAViewer()
{
    RecordingBoxes boxes;
    auto main = std::make_unique<Tfrm_framework>();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    QVERIFY(main->acceptDrops());
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(path(QStringLiteral("night.csv"))), QUrl(QStringLiteral("https://example.org/x.csv"))});
    const QPointF at(main->width() / 2.0, main->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(main.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(main.get(), &drop);
    QVERIFY(drop.isAccepted());
    ViewerWindow* viewer = main->findChild<ViewerWindow*>();
    QVERIFY(viewer);
    QVERIFY(viewer->isWindow());
    QTRY_VERIFY(viewer->isVisible());
    QCOMPARE(viewer->files().Series().size(), qsizetype(1));
    QCOMPARE(viewer->files().Series()[0]->name(), QStringLiteral("night.csv"));
    // The live chart is untouched.
    QCOMPARE(main->chart()->Count(), qsizetype(0));
    // Dragging something that is no local file is refused.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/x.csv"))});
    QDragEnterEvent refused(at.toPoint(), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    refused.ignore();
    QApplication::sendEvent(main.get(), &refused);
    QVERIFY(!refused.isAccepted());
    // Closing the viewer leaves the main window running.
    viewer->close();
    QTRY_VERIFY(!main->findChild<ViewerWindow*>());
    QVERIFY(main->isVisible());
}

QTEST_MAIN(TestViewerWindow)
#include "TestViewerWindow.moc"
