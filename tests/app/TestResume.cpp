#include "CaptureState.h"
#include "ClosedLoopbackPort.h"
#include "K4SimProcess.h"
#include "ProgramWiring.h"
#include "ResumeAtStart.h"
#include "ScratchWorkingDir.h"
#include "WindowFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// A capture outlives the program: the window remembers it while it runs,
// forgets it only when the operator ends it, and a start (the system's
// --resume or the operator's own) carries an interrupted one on in the same
// file, with the chart and labels as they were. Through the real window, its
// buttons, files and the real program, against the simulator on loopback.
class TestResume : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void onlyTheOperatorEndsARememberedCapture_data();
    void onlyTheOperatorEndsARememberedCapture();
    void resumedWindowShowsTheCaptureAgain_data();
    void resumedWindowShowsTheCaptureAgain();
    void stateNamingWhatIsGone_data();
    void stateNamingWhatIsGone();
    void killedProgramComesBackWithItsCapture();

private:
    QTemporaryDir m_config;  // the per-user configuration folder, autostart entries in it
};

namespace {

// Whether the system would start the program again now: the autostart entry
// on Linux, the Run value on Windows (where the restart registration itself
// cannot be read back under Wine).
bool registeredToResume()
{
    const QString entry = ResumeAtStart::autostartEntryPath();
    if (!entry.isEmpty())
        return QFileInfo::exists(entry);
    return QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                     QSettings::NativeFormat)
        .contains(QStringLiteral("Quorvel"));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Five records of an earlier run two minutes ago and a line torn by its end.
// The first record (its own sign, not plotted) is remembered as such.
struct EarlierCapture {
    QString path;
    QStringList lines;
    InterruptedCapture state;

    EarlierCapture(const QString& folder, const QString& port)
    {
        path = QDir(folder).filePath(QStringLiteral("121326-030000-night.csv"));
        const QDateTime began = QDateTime::currentDateTime().addSecs(-120);
        QByteArray bytes;
        for (int i = 0; i < 5; ++i) {
            const QString at = began.addSecs(2 * (i + 1)).toString(QStringLiteral("MM/dd/yy,HH:mm:ss"));
            lines << at + QStringLiteral(",151,") + QString::number(i == 0 ? -123 : 120 + i);
            bytes += lines.last().toLatin1() + "\r\n";
        }
        bytes += "12/13/26,03:0";
        writeFile(path, bytes);
        state = {QStringLiteral("127.0.0.1"),
                 port,
                 2,
                 QStringLiteral("night"),
                 path,
                 began,
                 QStringList{lines.first().section(u',', 0, 1)}};
    }
};

// The lines of a capture file checked whole: each ends CR LF, none is there
// twice.
QStringList wholeDistinctLines(const QString& path)
{
    bool complete = false;
    const QStringList lines = CaptureFileLines(path, &complete);
    if (!complete)
        return {QStringLiteral("<incomplete line>")};
    if (QSet<QString>(lines.begin(), lines.end()).size() != lines.size())
        return {QStringLiteral("<a line twice>")};
    return lines;
}

}  // namespace

void TestResume::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
}

void TestResume::cleanupTestCase()
{
    ResumeAtStart::disable();
}

void TestResume::onlyTheOperatorEndsARememberedCapture_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("End Capture") << QStringLiteral("end capture") << false;
    QTest::newRow("Stop Poller") << QStringLiteral("stop poller") << false;
    QTest::newRow("Start Poller") << QStringLiteral("start poller") << false;
    QTest::newRow("close confirmed") << QStringLiteral("close") << false;
    QTest::newRow("log-off, shutdown or signal") << QStringLiteral("session end") << true;
    QTest::newRow("crash") << QStringLiteral("crash") << true;
}

void TestResume::onlyTheOperatorEndsARememberedCapture()
{
    QFETCH(QString, ending);
    QFETCH(bool, remembered);
    ScratchWorkingDir dir;
    QTemporaryDir stateDir;
    K4SimProcess sim;
    QVERIFY(sim.ok());
    CaptureState state(stateDir.path());
    auto f = std::make_unique<WindowFixture>();
    ConnectCaptureState(f->w->session(), state);

    QVERIFY(f->startPolling(sim.port()));
    QVERIFY(f->beginCapture(3, QStringLiteral("ant")));
    // Remembered from Begin Capture on, with what a start needs to carry it on.
    QVERIFY(registeredToResume());
    const std::optional<InterruptedCapture> saved = CaptureState(stateDir.path()).load();
    QVERIFY(saved);
    QCOMPARE(saved->host, QStringLiteral("127.0.0.1"));
    QCOMPARE(saved->port, sim.portText());
    QCOMPARE(saved->seconds, 3);
    QCOMPARE(saved->suffix, QStringLiteral("ant"));
    QCOMPARE(QFileInfo(saved->filePath).canonicalFilePath(),
             QFileInfo(f->w->session().captureFilePath()).canonicalFilePath());
    QVERIFY(qAbs(saved->began.secsTo(QDateTime::currentDateTime())) < 10);
    // Another program may not take it over while this one lives.
    QVERIFY(!CaptureState(stateDir.path()).lock());

    if (ending == QLatin1String("end capture")) {
        QTest::mouseClick(f->ui().bEndCapture, Qt::LeftButton);
    } else if (ending == QLatin1String("stop poller")) {
        QTest::mouseClick(f->ui().bStopPoller, Qt::LeftButton);
    } else if (ending == QLatin1String("start poller")) {
        QTest::mouseClick(f->ui().bStartPoller, Qt::LeftButton);
    } else if (ending == QLatin1String("close")) {
        f->w->close();
        QTRY_VERIFY(f->w->session().finished());
    } else if (ending == QLatin1String("session end")) {
        f->w->session().finish();
    } else {
        f.reset();
    }
    QVERIFY(!f || !f->w->session().capturing());
    QCOMPARE(state.exists(), remembered);
    QCOMPARE(registeredToResume(), remembered);
    f.reset();
    state.unlock();
    QCOMPARE(CaptureState(stateDir.path()).load().has_value(), remembered);
    ResumeAtStart::disable();
}

void TestResume::resumedWindowShowsTheCaptureAgain_data()
{
    QTest::addColumn<bool>("radioThere");
    QTest::newRow("radio there") << true;
    QTest::newRow("radio not there yet") << false;
}

void TestResume::resumedWindowShowsTheCaptureAgain()
{
    QFETCH(bool, radioThere);
    ScratchWorkingDir dir;
    QTemporaryDir stateDir;
    std::optional<K4SimProcess> sim;
    QString port = QString::number(ClosedLoopbackPort());
    if (radioThere) {
        sim.emplace(QStringList{QStringLiteral("--fixed-smh"), QStringLiteral("151")});
        QVERIFY(sim->ok());
        port = sim->portText();
    }
    // Started by the system in another folder than the capture's.
    const QString folder = dir.filePath(QStringLiteral("captures"));
    QVERIFY(QDir().mkpath(folder));
    const EarlierCapture earlier(folder, port);
    CaptureState state(stateDir.path());
    QVERIFY(state.save(earlier.state));
    QVERIFY(state.lock());
    const std::optional<InterruptedCapture> interrupted = state.load();
    QVERIFY(interrupted);

    WindowFixture f(false);
    ConnectCaptureState(f.w->session(), state);
    f.w->resumeCapture(*interrupted);
    f.activate();
    QTRY_VERIFY(f.w->session().capturing());

    // The window as it was: the boxes filled, the earlier records plotted
    // again (but the first, which never was), the file and its last record.
    QCOMPARE(f.ui().HostAddress->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.ui().PortAddress->text(), port);
    QCOMPARE(f.ui().seHowLong->value(), 2);
    QCOMPARE(f.ui().Additionaldata->text(), QStringLiteral("night"));
    QCOMPARE(f.w->chart()->Count(), 4);
    QCOMPARE(f.w->chart()->YValue(0), 121.0);
    QCOMPARE(f.w->chart()->YValue(3), 124.0);
    QCOMPARE(f.ui().lFileName->text(), QStringLiteral("121326-030000-night.csv"));
    QCOMPARE(f.ui().lWrittenData->text(), earlier.lines.last());
    QVERIFY2(f.ui().LastNetRequestLabel->text().startsWith(QStringLiteral("Capture resumed at ")),
             qPrintable(f.ui().LastNetRequestLabel->text()));
    QVERIFY(registeredToResume());
    // A capture begun next lands beside this one.
    QCOMPARE(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());

    if (radioThere) {
        // The same file goes on after its whole lines; the first period is a
        // partial one again, recorded but not plotted.
        QTRY_VERIFY_WITH_TIMEOUT(wholeDistinctLines(earlier.path).size() >= 8, 20000);
        const QStringList lines = wholeDistinctLines(earlier.path);
        QCOMPARE(lines.mid(0, 5), earlier.lines);
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.csv")}).size(), 1);
        // Plotted as recorded, the new partial period left out.
        QTRY_COMPARE(f.w->chart()->Count(), 4 + wholeDistinctLines(earlier.path).size() - 6);
    } else {
        // Nobody is there to answer the connect warning: the radio is tried
        // again quietly, and the capture waits for it.
        QTRY_VERIFY(f.w->session().reconnect().active());
        QTest::qWait(3000);
        QVERIFY(f.w->session().capturing());
        QCOMPARE(CaptureFileLines(earlier.path), earlier.lines);
    }
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.shown.value(0).text));

    // The operator can still end it, and then it is over.
    QTest::mouseClick(f.ui().bEndCapture, Qt::LeftButton);
    QVERIFY(!state.exists());
    QVERIFY(!registeredToResume());
}

void TestResume::stateNamingWhatIsGone_data()
{
    QTest::addColumn<bool>("folderGone");
    QTest::newRow("file gone") << false;
    QTest::newRow("folder gone") << true;
}

void TestResume::stateNamingWhatIsGone()
{
    // The capture file was deleted while the program was away: it is created
    // again under its name. Its folder is gone (a disk not mounted): the
    // capture cannot go on, the error is shown, and the state waits for a
    // later start, until the operator ends the capture.
    QFETCH(bool, folderGone);
    ScratchWorkingDir dir;
    QTemporaryDir stateDir;
    K4SimProcess sim({QStringLiteral("--fixed-smh"), QStringLiteral("151")});
    QVERIFY(sim.ok());
    const QString folder = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(folder));
    const EarlierCapture earlier(folder, sim.portText());
    QVERIFY(QFile::remove(earlier.path));
    if (folderGone)
        QVERIFY(QDir(folder).removeRecursively());
    CaptureState state(stateDir.path());
    QVERIFY(state.save(earlier.state));
    QVERIFY(state.lock());

    WindowFixture f(false);
    ConnectCaptureState(f.w->session(), state);
    f.w->resumeCapture(*state.load());
    f.activate();
    QTRY_VERIFY(f.w->session().polling());
    QCOMPARE(f.w->chart()->Count(), 0);
    if (!folderGone) {
        QVERIFY(f.w->session().capturing());
        QTRY_VERIFY_WITH_TIMEOUT(wholeDistinctLines(earlier.path).size() >= 2, 15000);
        QVERIFY(f.boxes.shown.isEmpty());
    } else {
        QVERIFY(!f.w->session().capturing());
        QTRY_COMPARE(f.boxes.texts(QStringLiteral("error")).size(), 1);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(state.exists());
    }
    QTest::mouseClick(f.ui().bEndCapture, Qt::LeftButton);
    QVERIFY(!state.exists());
    QVERIFY(!registeredToResume());
}

void TestResume::killedProgramComesBackWithItsCapture()
{
    // The real program, killed in the middle of a capture and started again:
    // by the system (--resume) and, after a second kill, by the operator.
    // A second --resume start while the first runs leaves at once.
    ScratchWorkingDir dir;
    QTemporaryDir home;
    K4SimProcess sim({QStringLiteral("--fixed-smh"), QStringLiteral("151")});
    QVERIFY(sim.ok());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
#ifdef Q_OS_WIN
    // The per-user folders are the Wine prefix's own; the test's state is
    // removed again below.
    const QString stateFolder = CaptureState::defaultFolder();
    const QString autostart;
#else
    const QString stateFolder = home.filePath(QStringLiteral("data/Quorvel"));
    const QString autostart = home.filePath(QStringLiteral("config/autostart/org.quorvel.Quorvel-resume.desktop"));
#endif
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(stateFolder + QStringLiteral("/capture-state.json"));
        ResumeAtStart::disable();
    });
    const EarlierCapture earlier(dir.path(), sim.portText());
    QVERIFY(CaptureState(stateFolder).save(earlier.state));

    const auto start = [&](QProcess& program, const QStringList& arguments) {
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.setProgram(QStringLiteral(QUORVEL_PATH));
        program.setArguments(arguments);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start();
        QVERIFY(program.waitForStarted(10000));
    };
    const auto kill = [](QProcess& program) {
        program.kill();
        QVERIFY(program.waitForFinished(10000));
    };

    QProcess first;
    start(first, {QStringLiteral("--resume")});
    QTRY_VERIFY_WITH_TIMEOUT(wholeDistinctLines(earlier.path).size() >= 7, 30000);
    if (!autostart.isEmpty())
        QVERIFY(QFileInfo::exists(autostart));

    QProcess second;
    start(second, {QStringLiteral("--resume")});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(first.state() == QProcess::Running);

    kill(first);
    const QStringList beforeRestart = wholeDistinctLines(earlier.path);
    QCOMPARE(beforeRestart.mid(0, 5), earlier.lines);

    QProcess third;
    start(third, {});
    QTRY_VERIFY_WITH_TIMEOUT(wholeDistinctLines(earlier.path).size() >= beforeRestart.size() + 2, 30000);
    kill(third);
    const QStringList lines = wholeDistinctLines(earlier.path);
    QCOMPARE(lines.mid(0, beforeRestart.size()), beforeRestart);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.csv")}).size(), 1);
    // Every record in time order: nothing made up for the time away.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto at = [&](qsizetype k) {
            return QDateTime::fromString(lines.at(k).section(u',', 0, 1), QStringLiteral("MM/dd/yy,HH:mm:ss"));
        };
        QVERIFY2(at(i - 1) < at(i), qPrintable(lines.at(i)));
    }
}

QTEST_MAIN(TestResume)
#include "TestResume.moc"
