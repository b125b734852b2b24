#include "AppVersion.h"
#include "K4SimProcess.h"
#include "ScratchWorkingDir.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

// quorvel-logger as the system or an operator at a terminal runs it: the
// real process against the simulator on loopback, read through its lines on
// standard output and standard error, its exit code and the capture file it
// leaves.
class TestLoggerProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordsAreTheCaptureFilesLines();
    void lostRadioIsRetriedIntoTheSameFile();
    void killedLoggerCarriesItsCaptureOn_data();
    void killedLoggerCarriesItsCaptureOn();
    void endingSignalClosesTheCaptureWhole_data();
    void endingSignalClosesTheCaptureWhole();
    void refused_data();
    void refused();
    void serviceManagerHearsReadyWatchdogAndStopping_data();
    void serviceManagerHearsReadyWatchdogAndStopping();
};

namespace {

// Generous: the logger and the simulator may start slowly under Wine.
constexpr int kStartMs = 20000;
// Connected, lost, 5 s to the retry, connected again, a period's record.
constexpr int kRetryMs = 60000;

const QString kConnected = QStringLiteral("Connected.");
const QString kDisconnected = QStringLiteral("Disconnected.");

// One run of the logger, its output kept as lines.
class Logger {
public:
    Logger() = default;
    ~Logger() { end(); }
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void start(const QStringList& arguments, const QString& workingDir,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        QProcessEnvironment e = env;
        // The records' separators are the regional settings': fixed here.
        e.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        m_process.setProcessEnvironment(e);
        m_process.setWorkingDirectory(workingDir);
        m_process.setProgram(QStringLiteral(QUORVEL_LOGGER_PATH));
        m_process.setArguments(arguments);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { read(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] { read(); });
        m_process.start();
    }

    // Kills a logger still running (a test that failed half-way).
    void end()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QProcess& process() { return m_process; }

    // Every line of standard output, in order.
    QStringList out()
    {
        read();
        return m_out;
    }
    QStringList err()
    {
        read();
        return m_err;
    }
    // The texts of the standard output lines "kind: text", in order.
    QStringList out(const QString& kind)
    {
        QStringList texts;
        const QString prefix = kind + QStringLiteral(": ");
        for (const QString& line : out())
            if (line.startsWith(prefix))
                texts << line.mid(prefix.size());
        return texts;
    }
    QString capturePath() { return out(QStringLiteral("capture")).value(0); }
    QString everything() { return out().join(u'\n') + QStringLiteral("\n--- stderr:\n") + err().join(u'\n'); }

private:
    static void takeLines(QByteArray& pending, QByteArray more, QStringList& lines)
    {
        pending += more;
        qsizetype eol;
        while ((eol = pending.indexOf('\n')) >= 0) {
            QByteArray line = pending.left(eol);
            pending.remove(0, eol + 1);
            if (line.endsWith('\r'))  // a console program's text mode on Windows
                line.chop(1);
            lines << QString::fromLocal8Bit(line);
        }
    }
    void read()
    {
        takeLines(m_pendingOut, m_process.readAllStandardOutput(), m_out);
        takeLines(m_pendingErr, m_process.readAllStandardError(), m_err);
    }

    QProcess m_process;
    QByteArray m_pendingOut, m_pendingErr;
    QStringList m_out, m_err;
};

// The capture files in a folder.
QStringList captureFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files);
}

bool sameFile(const QString& a, const QString& b)
{
    return !a.isEmpty() && QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath();
}

// Whether the first lines of `lines` are `prefix`.
bool startsWith(const QStringList& lines, const QStringList& prefix)
{
    return lines.size() >= prefix.size() && lines.mid(0, prefix.size()) == prefix;
}

// The index of the first status `text` after index `from`, -1 when none.
qsizetype statusAfter(const QStringList& statuses, const QString& text, qsizetype from)
{
    for (qsizetype i = from + 1; i < statuses.size(); ++i)
        if (statuses[i] == text)
            return i;
    return -1;
}

}  // namespace

void TestLoggerProcess::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    QVERIFY2(QFileInfo::exists(QStringLiteral(QUORVEL_LOGGER_PATH)), QUORVEL_LOGGER_PATH);
}

void TestLoggerProcess::recordsAreTheCaptureFilesLines()
{
    // Started in a folder with a suffix, as an operator would: one capture
    // file named after the start and the suffix lands there, and each record
    // the logger prints is a whole CR LF line of it, in the window's format,
    // with the simulator's fixed reading and the level it converts to.
    ScratchWorkingDir dir;
    K4SimProcess sim({QStringLiteral("--fixed-smh"), QStringLiteral("151")});
    QVERIFY(sim.ok());
    Logger logger;
    logger.start({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), sim.portText(),
                  QStringLiteral("--period"), QStringLiteral("2"), QStringLiteral("--suffix"), QStringLiteral("test")},
                 dir.path());
    QTRY_VERIFY2_WITH_TIMEOUT(logger.out(QStringLiteral("record")).size() >= 3, qPrintable(logger.everything()),
                              kStartMs + 15000);

    const QStringList files = captureFiles(dir.path());
    QCOMPARE(files.size(), 1);
    static const QRegularExpression name(QStringLiteral("^(\\d{6}-\\d{6})-test\\.csv$"));
    const auto named = name.match(files.first());
    QVERIFY2(named.hasMatch(), qPrintable(files.first()));
    QVERIFY2(sameFile(logger.capturePath(), dir.filePath(files.first())), qPrintable(logger.capturePath()));
    QVERIFY(QDir::isAbsolutePath(logger.capturePath()));
    QVERIFY2(logger.out(QStringLiteral("status")).contains(kConnected), qPrintable(logger.everything()));

    const QString path = dir.filePath(files.first());
    const QStringList printed = logger.out(QStringLiteral("record"));
    QTRY_VERIFY2_WITH_TIMEOUT(startsWith(WholeCaptureFileLines(path), printed.mid(0, 3)),
                              qPrintable(WholeCaptureFileLines(path).join(u'\n')), 10000);

    // MM/DD/YY,HH:NN:SS,reading,level: stamped after the capture began.
    const QDateTime begun = QDateTime::fromString(named.captured(1), QStringLiteral("MMddyy-HHmmss")).addYears(100);
    QVERIFY(begun.isValid());
    static const QRegularExpression record(QStringLiteral("^(\\d\\d/\\d\\d/\\d\\d,\\d\\d:\\d\\d:\\d\\d),151,123$"));
    for (const QString& line : printed) {
        const auto m = record.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const QDateTime at = QDateTime::fromString(m.captured(1), QStringLiteral("MM/dd/yy,HH:mm:ss")).addYears(100);
        QVERIFY2(at > begun && at < begun.addSecs(600), qPrintable(line + QStringLiteral(" after ") + files.first()));
    }
    QVERIFY2(logger.err().isEmpty(), qPrintable(logger.everything()));
}

void TestLoggerProcess::lostRadioIsRetriedIntoTheSameFile()
{
    // The radio drops the connection after a few replies, every time: the
    // logger says so, connects again by itself, and the records go on in the
    // file it began, with nothing on standard error.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    K4SimProcess sim(
        {QStringLiteral("--fixed-smh"), QStringLiteral("151"), QStringLiteral("--close-after"), QStringLiteral("12")});
    QVERIFY(sim.ok());
    Logger logger;
    logger.start({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), sim.portText(),
                  QStringLiteral("--period"), QStringLiteral("2"), QStringLiteral("--dir"), dir.path()},
                 QDir::currentPath());

    qsizetype connected = -1, lost = -1, again = -1;
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            const QStringList statuses = logger.out(QStringLiteral("status"));
            connected = statusAfter(statuses, kConnected, -1);
            lost = connected < 0 ? -1 : statusAfter(statuses, kDisconnected, connected);
            again = lost < 0 ? -1 : statusAfter(statuses, kConnected, lost);
            return again >= 0;
        }(),
        qPrintable(logger.everything()), kStartMs + kRetryMs);

    // A record of a period after the link came back.
    const auto recordAfterReconnect = [&] {
        int seen = 0;
        for (const QString& line : logger.out()) {
            if (line.startsWith(QStringLiteral("status: ")))
                ++seen;
            else if (seen > again && line.startsWith(QStringLiteral("record: ")))
                return true;
        }
        return false;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(recordAfterReconnect(), qPrintable(logger.everything()), kRetryMs);

    const QStringList files = captureFiles(dir.path());
    QCOMPARE(files.size(), 1);
    QVERIFY(sameFile(logger.capturePath(), dir.filePath(files.first())));
    const QStringList printed = logger.out(QStringLiteral("record"));
    QTRY_VERIFY2_WITH_TIMEOUT(startsWith(WholeCaptureFileLines(logger.capturePath()), printed),
                              qPrintable(WholeCaptureFileLines(logger.capturePath()).join(u'\n')), 10000);
    QVERIFY2(logger.err().isEmpty(), qPrintable(logger.everything()));
}

void TestLoggerProcess::killedLoggerCarriesItsCaptureOn_data()
{
    QTest::addColumn<QString>("period");
    QTest::addColumn<bool>("carriedOn");
    QTest::newRow("same settings") << QStringLiteral("2") << true;
    QTest::newRow("another period") << QStringLiteral("3") << false;
}

void TestLoggerProcess::killedLoggerCarriesItsCaptureOn()
{
    // The logger dies without a word (a crash, a power cut: killed here)
    // after a torn last line; the service manager starts it again. With the
    // same settings the records go on in the same file, after its whole
    // lines, with no line twice; with others a new capture begins.
    QFETCH(QString, period);
    QFETCH(bool, carriedOn);
    ScratchWorkingDir dir;
    K4SimProcess sim({QStringLiteral("--fixed-smh"), QStringLiteral("151")});
    QVERIFY(sim.ok());
    const auto arguments = [&](const QString& seconds) {
        return QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                           sim.portText(),           QStringLiteral("--period"),  seconds};
    };
    Logger first;
    first.start(arguments(QStringLiteral("2")), dir.path());
    QTRY_VERIFY2_WITH_TIMEOUT(first.out(QStringLiteral("record")).size() >= 2, qPrintable(first.everything()),
                              kStartMs + 10000);
    const QString path = first.capturePath();
    first.process().kill();
    QVERIFY(first.process().waitForFinished(10000));
    const QStringList before = CaptureFileLines(path);
    QVERIFY(before.size() >= 2);
    {
        QFile torn(path);
        QVERIFY(torn.open(QIODevice::Append));
        torn.write("12/13/26,15:0");
    }

    Logger second;
    second.start(arguments(period), dir.path());
    QTRY_VERIFY2_WITH_TIMEOUT(second.out(QStringLiteral("record")).size() >= 2, qPrintable(second.everything()),
                              kStartMs + 10000);
    const QStringList printed = second.out(QStringLiteral("record"));
    if (!carriedOn) {
        QVERIFY(!sameFile(second.capturePath(), path));
        QCOMPARE(captureFiles(dir.path()).size(), 2);
        return;
    }
    QVERIFY2(sameFile(second.capturePath(), path), qPrintable(second.everything()));
    QCOMPARE(captureFiles(dir.path()).size(), 1);
    QVERIFY2(!second.out(QStringLiteral("status")).filter(QStringLiteral("Capture resumed")).isEmpty(),
             qPrintable(second.everything()));
    bool complete = false;
    QTRY_VERIFY_WITH_TIMEOUT(CaptureFileLines(path, &complete).size() >= before.size() + printed.size(), 10000);
    const QStringList after = CaptureFileLines(path, &complete);
    QVERIFY(complete);
    QCOMPARE(after.mid(0, before.size()), before);
    QVERIFY2(startsWith(after.mid(before.size()), printed), qPrintable(after.join(u'\n')));
    QCOMPARE(QSet<QString>(after.begin(), after.end()).size(), after.size());
}

void TestLoggerProcess::endingSignalClosesTheCaptureWhole_data()
{
    QTest::addColumn<int>("signal");
#ifndef Q_OS_WIN
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
#else
    QTest::newRow("none") << 0;
#endif
}

void TestLoggerProcess::endingSignalClosesTheCaptureWhole()
{
#ifdef Q_OS_WIN
    QSKIP(
        "POSIX signals; a Windows console program ends by console events, which no other process can send to it "
        "alone");
#else
    // The system stops the service (SIGTERM), an operator presses Ctrl-C
    // (SIGINT) or closes the terminal (SIGHUP): the logger lets the radio go,
    // ends with 0, and the file holds every record it printed, ending with a
    // whole line.
    QFETCH(int, signal);
    ScratchWorkingDir dir;
    K4SimProcess sim({QStringLiteral("--fixed-smh"), QStringLiteral("151")});
    QVERIFY(sim.ok());
    Logger logger;
    logger.start({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), sim.portText(),
                  QStringLiteral("--period"), QStringLiteral("2")},
                 dir.path());
    QTRY_VERIFY2_WITH_TIMEOUT(!logger.out(QStringLiteral("record")).isEmpty(), qPrintable(logger.everything()),
                              kStartMs);
    const QString path = logger.capturePath();
    QVERIFY(QFileInfo::exists(path));

    QCOMPARE(::kill(pid_t(logger.process().processId()), signal), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!logger.running(), 15000);
    QCOMPARE(logger.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(logger.process().exitCode(), 0);
    QCOMPARE(WholeCaptureFileLines(path), logger.out(QStringLiteral("record")));
    // It ended through the session's finish, which lets the radio go.
    QCOMPARE(logger.out().mid(logger.out().size() - 2),
             (QStringList{QStringLiteral("status: Disconnecting."), QStringLiteral("status: Disconnected.")}));
    QVERIFY2(logger.err().isEmpty(), qPrintable(logger.everything()));
#endif
}

void TestLoggerProcess::refused_data()
{
    // "@dir" stands for a scratch folder, "@port" for a loopback port.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stream");  // where the answer goes
    QTest::addColumn<QString>("text");    // the start of its first line

    QTest::newRow("suffix naming another folder")
        << QStringList{"--host", "127.0.0.1", "--port", "@port", "--suffix", "a/b"} << 64 << "stderr"
        << "quorvel-logger: --suffix \"a/b\": Invalid filename.";
    QTest::newRow("suffix Windows cannot hold")
        << QStringList{"--host", "127.0.0.1", "--port", "@port", "--suffix", "a:b"} << 64 << "stderr"
        << "quorvel-logger: --suffix \"a:b\": I/O error 123.";
    QTest::newRow("no host") << QStringList{"--port", "@port", "--period", "2"} << 64 << "stderr"
                             << "quorvel-logger: no radio given";
    QTest::newRow("bad period") << QStringList{"--host", "127.0.0.1", "--port", "@port", "--period", "1"} << 64
                                << "stderr"
                                << "quorvel-logger: --period: '1' is no integration period";
    QTest::newRow("missing folder") << QStringList{"--host", "127.0.0.1", "--port", "@port", "--dir", "@dir/missing"}
                                    << 73 << "stderr"
                                    << "quorvel-logger: cannot use the folder";
    QTest::newRow("missing config file") << QStringList{"--config", "@dir/none.conf"} << 66 << "stderr"
                                         << "quorvel-logger: cannot read the config file";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "stdout"
                          << "Usage: quorvel-logger --host HOST";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "stdout"
                             << QStringLiteral("quorvel-logger %1").arg(FileVersion());
}

void TestLoggerProcess::refused()
{
    // A mistake in the settings ends the logger at once with one clear line
    // and the exit code a service manager tells apart; nothing is created.
    // --help and --version answer on standard output and end with 0.
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stream);
    QFETCH(QString, text);
    ScratchWorkingDir dir;
    // Were a refusal to fail, the logger would poll this simulator.
    K4SimProcess sim({QStringLiteral("--fixed-smh"), QStringLiteral("151")});
    QVERIFY(sim.ok());
    for (QString& a : args)
        a.replace(QStringLiteral("@dir"), dir.path()).replace(QStringLiteral("@port"), sim.portText());

    Logger logger;
    logger.start(args, dir.path());
    QTRY_VERIFY2_WITH_TIMEOUT(!logger.running(), qPrintable(logger.everything()), kStartMs);
    QCOMPARE(logger.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(logger.process().exitCode(), exitCode);
    const QStringList answer = stream == QLatin1String("stdout") ? logger.out() : logger.err();
    const QStringList other = stream == QLatin1String("stdout") ? logger.err() : logger.out();
    QVERIFY2(!answer.isEmpty() && answer.first().startsWith(text), qPrintable(logger.everything()));
    QVERIFY2(other.isEmpty(), qPrintable(logger.everything()));
    if (stream == QLatin1String("stderr"))
        QCOMPARE(answer.size(), 1);  // one line, for a journal and a terminal
    if (QTest::currentDataTag() == QLatin1String("version"))
        QCOMPARE(answer, QStringList{text});
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestLoggerProcess::serviceManagerHearsReadyWatchdogAndStopping_data()
{
    QTest::addColumn<bool>("watchdog");
    QTest::newRow("watchdog asked for") << true;
    QTest::newRow("no watchdog") << false;
}

void TestLoggerProcess::serviceManagerHearsReadyWatchdogAndStopping()
{
#ifdef Q_OS_WIN
    QSKIP("systemd's notify socket: Windows has no service manager that listens");
#else
    // Started as a Type=notify unit: READY=1 once the capture is open; with
    // a watchdog, WATCHDOG=1 from every poll tick, so a poll loop that
    // stops is restarted; STOPPING=1 when told to end.
    QFETCH(bool, watchdog);
    ScratchWorkingDir dir;
    QTemporaryDir socketDir(QStringLiteral("/tmp/quorvel-notify-XXXXXX"));
    QVERIFY(socketDir.isValid());
    const QByteArray socketPath = QFile::encodeName(socketDir.filePath(QStringLiteral("notify")));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(fd >= 0);
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QVERIFY(std::size_t(socketPath.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QStringList messages;
    const auto received = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            messages << QString::fromUtf8(buffer, n);
        return messages;
    };

    K4SimProcess sim({QStringLiteral("--fixed-smh"), QStringLiteral("151"), QStringLiteral("--verbose")});
    QVERIFY(sim.ok());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromUtf8(socketPath));
    if (watchdog)
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("30000000"));
    else
        env.remove(QStringLiteral("WATCHDOG_USEC"));
    env.remove(QStringLiteral("WATCHDOG_PID"));
    Logger logger;
    logger.start({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), sim.portText(),
                  QStringLiteral("--period"), QStringLiteral("2")},
                 dir.path(), env);
    QTRY_VERIFY2_WITH_TIMEOUT(received().contains(QStringLiteral("READY=1")), qPrintable(logger.everything()),
                              kStartMs);
    QVERIFY(!logger.capturePath().isEmpty());  // ready once the capture is open
    QVERIFY(received().contains(QStringLiteral("STATUS=Capturing to ") + logger.capturePath()));

    // A number of poll ticks: each sent the radio "sm;".
    QTRY_VERIFY2_WITH_TIMEOUT(sim.receivedCount("sm;") >= 8, qPrintable(logger.everything()), kStartMs);
    QTest::qWait(500);  // the tick's message is on its way
    const int polls = sim.receivedCount("sm;");
    const int watchdogs = int(received().count(QStringLiteral("WATCHDOG=1")));
    if (watchdog)
        QVERIFY2(std::abs(watchdogs - polls) <= 2, qPrintable(QStringLiteral("%1 WATCHDOG=1 for %2 poll ticks: %3")
                                                                  .arg(watchdogs)
                                                                  .arg(polls)
                                                                  .arg(messages.join(u' '))));
    else
        QCOMPARE(watchdogs, 0);

    QVERIFY(!received().contains(QStringLiteral("STOPPING=1")));
    QCOMPARE(::kill(pid_t(logger.process().processId()), SIGTERM), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!logger.running(), 15000);
    QCOMPARE(logger.process().exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(received().contains(QStringLiteral("STOPPING=1")), 5000);
    QCOMPARE(received().count(QStringLiteral("READY=1")), 1);
#endif
}

QTEST_GUILESS_MAIN(TestLoggerProcess)
#include "TestLoggerProcess.moc"
