/*
 * Checks ViewerCommandLine::Parse and RunViewer. Parse decides from the arguments whether the
 * viewer runs at all, and if it does, which files it opens, where it exports and whether there is
 * an error. RunViewer runs inside the test's own QApplication and returns an exit code. The tests
 * expect 0 after a viewer window closes or an export succeeds, 1 when a file cannot be read or
 * written, and 2 for a bad command line. cleanup turns Qt's quit-on-last-window back on after the
 * one test that turns it off.
 */
#include "CaptureFixture.h"
#include "ViewerChart.h"
#include "ViewerCommandLine.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The viewer's reading of the command line, and what a viewer start does in
// the program: a window that ends the program when it closes, or an export
// without any window.
class TestViewerCommandLine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void arguments_data();
    void arguments();
    void viewerWindowRunsUntilItIsClosed();
    void exportWritesTheFileWithoutAWindow();
    void exportFailuresGiveNonZeroCodes_data();
    void exportFailuresGiveNonZeroCodes();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestViewerCommandLine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(CaptureFixture::Write(path(QStringLiteral("night.csv")), CaptureFixture::NightAndMorning()));
}

void TestViewerCommandLine::cleanup()
{
    // Qt's default; viewerWindowRunsUntilItIsClosed turns it off.
    QApplication::setQuitOnLastWindowClosed(true);
}

void TestViewerCommandLine::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("viewer");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("exportPath");
    QTest::addColumn<bool>("error");
    using L = QStringList;
    // No arguments, or --resume alone, give no viewer line at all.
    QTest::newRow("nothing: the main window") << L{} << false << L{} << "" << false;
    QTest::newRow("--resume alone is not the viewer's") << L{"--resume"} << false << L{} << "" << false;
    QTest::newRow("one file") << L{"a.csv"} << true << L{"a.csv"} << "" << false;
    QTest::newRow("--resume among files is left alone")
        << L{"--resume", "a.csv", "b.csv"} << true << L{"a.csv", "b.csv"} << "" << false;
    QTest::newRow("export") << L{"--export", "out.png", "a.csv"} << true << L{"a.csv"} << "out.png" << false;
    QTest::newRow("export with =") << L{"--export=out.pdf", "a.csv"} << true << L{"a.csv"} << "out.pdf" << false;
    // Out.PDF is accepted, so the extension is matched without regard to case.
    QTest::newRow("export after the files")
        << L{"a.csv", "b.csv", "--export", "Out.PDF"} << true << L{"a.csv", "b.csv"} << "Out.PDF" << false;
    // After --, an argument starting with - is taken as a file name.
    QTest::newRow("a file that looks like an option, after --")
        << L{"--", "-night.csv"} << true << L{"-night.csv"} << "" << false;
    // In the error rows, Parse still returns the files and the path, with error set.
    QTest::newRow("export without a name") << L{"a.csv", "--export"} << true << L{"a.csv"} << "" << true;
    QTest::newRow("export without files") << L{"--export", "out.png"} << true << L{} << "out.png" << true;
    QTest::newRow("export as text") << L{"--export", "out.txt", "a.csv"} << true << L{"a.csv"} << "out.txt" << true;
}

void TestViewerCommandLine::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, viewer);
    QFETCH(QStringList, files);
    QFETCH(QString, exportPath);
    QFETCH(bool, error);
    const std::optional<ViewerCommandLine> line = ViewerCommandLine::Parse(arguments);
    QCOMPARE(line.has_value(), viewer);
    if (!viewer)
        return;
    QCOMPARE(line->files, files);
    QCOMPARE(line->exportPath, exportPath);
    QCOMPARE(!line->error.isEmpty(), error);
}

void TestViewerCommandLine::viewerWindowRunsUntilItIsClosed()
{
    // Turned off for this test only; cleanup turns it back on.
    QApplication::setQuitOnLastWindowClosed(false);
    int windows = 0;
    qsizetype records = 0;
    // Runs once RunViewer's event loop is going. It counts the visible viewer windows, reads the
    // first series' record count and closes the window.
    QTimer::singleShot(0, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* viewer = qobject_cast<ViewerWindow*>(w);
            if (!viewer || !viewer->isVisible())
                continue;
            ++windows;
            records = viewer->files().Series().value(0)->Count();
            viewer->close();
        }
    });
    // Closing the last window ends the program's event loop with code 0.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);
    const std::optional<int> code = RunViewer(*qApp, {path(QStringLiteral("night.csv"))});
    QCOMPARE(code, std::optional<int>(0));
    QCOMPARE(windows, 1);
    QCOMPARE(records, qsizetype(CaptureFixture::kNightRecords + CaptureFixture::kMorningRecords));
    // WA_DeleteOnClose: the window is gone with its files.
    QTRY_VERIFY(!std::any_of(QApplication::topLevelWidgets().cbegin(), QApplication::topLevelWidgets().cend(),
                             [](QWidget* w) { return qobject_cast<ViewerWindow*>(w) != nullptr; }));
}

void TestViewerCommandLine::exportWritesTheFileWithoutAWindow()
{
    const QString out = path(QStringLiteral("out.png"));
    const std::optional<int> code
        = RunViewer(*qApp, {QStringLiteral("--export"), out, path(QStringLiteral("night.csv"))});
    QCOMPARE(code, std::optional<int>(0));
    QImage image;
    QVERIFY(image.load(out));
    QVERIFY(image.width() >= 800);
    // An export shows no window at all.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!w->isVisible());
}

void TestViewerCommandLine::exportFailuresGiveNonZeroCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    // Reading or writing failures give 1, and command-line errors give 2.
    QTest::newRow("a file that cannot be read") << QStringList{"--export", "x.png", "missing.csv"} << 1;
    QTest::newRow("no file name to write") << QStringList{"night.csv", "--export"} << 2;
    QTest::newRow("an unknown format") << QStringList{"--export", "x.jpg", "night.csv"} << 2;
    QTest::newRow("a folder that is not there") << QStringList{"--export", "no/such/folder/x.png", "night.csv"} << 1;
}

void TestViewerCommandLine::exportFailuresGiveNonZeroCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    // Any argument with a dot is made a path in the temporary folder, so x.png becomes the
    // folder's x.png, while --export stays as it is.
    for (QString& argument : arguments) {
        if (argument.contains(QLatin1Char('.')))
            argument = path(argument);
    }
    QCOMPARE(RunViewer(*qApp, arguments), std::optional<int>(code));
    // No output is left behind, whichever step failed.
    QVERIFY(!QFile::exists(path(QStringLiteral("x.png"))));
}

QTEST_MAIN(TestViewerCommandLine)
#include "TestViewerCommandLine.moc"
