/*
 * Starts the built program as a separate process, as a script or file manager would. It checks
 * that exports write a PNG or PDF with exit code 0, and that failures give 1 or 2 with a message
 * on stderr and no output file. One row strips the display variables so the export runs as a
 * server job would. The window test starts a private Xvfb display and lists the visible windows'
 * names with xdotool, expecting one viewer and no main window. The test process itself needs no
 * GUI.
 */
#include "CaptureFixture.h"

#include <QImage>
#include <QScopeGuard>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

// The built program started as a script or a file manager starts it: an
// export written and the exit code, and a viewer window without the main
// window on a private X display.
class TestViewerProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void exportFromTheCommandLine_data();
    void exportFromTheCommandLine();
    void openingFilesShowsAViewerAndNoMainWindow();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestViewerProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(CaptureFixture::Write(path(QStringLiteral("night.csv")), CaptureFixture::NightAndMorning()));
}

void TestViewerProgram::exportFromTheCommandLine_data()
{
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrSays");
    QTest::addColumn<bool>("noDisplay");  // as a job on a server: no display, no platform chosen
    QTest::newRow("PNG") << "night.png"
                         << "night.csv" << 0 << "" << false;
    // With no display variables set, the export must still succeed.
    QTest::newRow("PNG where there is no display") << "headless.png"
                                                   << "night.csv" << 0 << "" << true;
    QTest::newRow("PDF") << "night.pdf"
                         << "night.csv" << 0 << "" << false;
    // The message names the unreadable file.
    QTest::newRow("a file that cannot be read") << "gone.png"
                                                << "gone.csv" << 1 << "gone.csv cannot be read" << false;
    QTest::newRow("an unknown format") << "night.gif"
                                       << "night.csv" << 2 << "--export writes .png or .pdf" << false;
}

void TestViewerProgram::exportFromTheCommandLine()
{
    QFETCH(QString, out);
    QFETCH(QString, input);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrSays);
    QFETCH(bool, noDisplay);
    QProcess program;
    if (noDisplay) {
        // With DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM removed, there is no display to
        // connect to and no platform chosen.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name :
             {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM")})
            env.remove(name);
        program.setProcessEnvironment(env);
    }
    program.start(QStringLiteral(QUORVEL_PATH), {QStringLiteral("--export"), path(out), path(input)});
    QVERIFY2(program.waitForFinished(60000), qPrintable(program.errorString()));
    // stderr is read before the checks so that a failed check can print it.
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == exitCode, qPrintable(err));
    if (exitCode != 0) {
        QVERIFY2(err.contains(stderrSays), qPrintable(err));
        // A failed export leaves no file behind.
        QVERIFY(!QFile::exists(path(out)));
        return;
    }
    if (out.endsWith(QLatin1String(".png"))) {
        QImage image;
        QVERIFY(image.load(path(out)));
        QVERIFY(image.width() >= 800 && image.height() >= 400);
    } else {
        QFile pdf(path(out));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // Every PDF file starts with %PDF-.
        QCOMPARE(pdf.read(5), QByteArray("%PDF-"));
    }
}

void TestViewerProgram::openingFilesShowsAViewerAndNoMainWindow()
{
    // Xvfb and xdotool are tools for an X display.
    if (QSysInfo::kernelType() == QLatin1String("winnt"))
        QSKIP("an X display is Linux's; under Wine the window tests show the viewer");
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || xdotool.isEmpty())
        QSKIP("needs Xvfb and xdotool");
    // A private display: Xvfb picks a free number and writes it to stdout.
    QProcess server;
    // -displayfd 1 makes Xvfb pick a free display number and write it to stdout. -nolisten tcp
    // keeps it to local connections.
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24")});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 15000);
    // For example, a line "5\n" becomes ":5".
    const QString display = QStringLiteral(":") + QString::fromLatin1(server.readLine()).trimmed();
    // The guard stops the server on every return, including a failed QVERIFY. stopProgram is
    // declared later, so it runs first and the program is killed before its display goes.
    const auto stopServer = qScopeGuard([&] {
        server.terminate();
        server.waitForFinished(5000);
    });

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUORVEL_PATH), {path(QStringLiteral("night.csv"))});
    QVERIFY(program.waitForStarted());
    const auto stopProgram = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(5000);
    });

    // The names of the windows shown on the display.
    auto windowNames = [&] {
        QProcess search;
        search.setProcessEnvironment(env);
        // The name pattern "." matches any non-empty name; xdotool prints one window id per line.
        search.start(xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                               QStringLiteral(".")});
        search.waitForFinished(10000);
        QStringList names;
        for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            QProcess name;
            name.setProcessEnvironment(env);
            name.start(xdotool, {QStringLiteral("getwindowname"), QString::fromLatin1(id.trimmed())});
            name.waitForFinished(10000);
            names.append(QString::fromUtf8(name.readAllStandardOutput()).trimmed());
        }
        return names;
    };
    QStringList names;
    // Polls for up to 30 s until the viewer's window for night.csv is shown.
    QTRY_VERIFY_WITH_TIMEOUT((names = windowNames()).contains(QStringLiteral("night.csv - Quorvel viewer")), 30000);
    // A moment more: a main window would have come up with it.
    QTest::qWait(1000);
    names = windowNames();
    // Exactly one viewer window, and no window whose title marks it as the main window.
    QCOMPARE(names.filter(QStringLiteral("Quorvel viewer")).size(), qsizetype(1));
    QVERIFY2(names.filter(QStringLiteral("Quorvel, ")).isEmpty(), qPrintable(names.join(QLatin1Char('|'))));
    // Showing the viewer does not end the program.
    QCOMPARE(program.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestViewerProgram)
#include "TestViewerProgram.moc"
