/*
 * Runs PollSession with no window, through a SessionFixture that records the lamps, status texts,
 * warnings, boxes, periods and written lines the session reports. Each test gets a fresh scratch
 * working directory and a clock fixed at one moment from init, and both are torn down in cleanup.
 * Record formatting is pinned to the default FormatSettings for the whole test object.
 * ConnectedSession plays the radio with a QTcpServer on loopback, so the link, the paced commands
 * and the remote close use real sockets. The integration tick rows are shared through
 * AddIntegrationTickRows and primed with PassEmptyPeriods and PollOneReading.
 */
#include "LocalClock.h"
#include "ProgramErrors.h"
#include "IntegrationTickRows.h"
#include "ScratchWorkingDir.h"
#include "SessionFixture.h"

#include "DateTimeText.h"
#include "FormatSettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using Lamp = PollSession::Lamp;
using LampColour = PollSession::LampColour;

// The poll session without any window: the link control, the receive step,
// the integration tick and the end, as the values it reports.
class TestPollSession : public QObject {
    Q_OBJECT
private slots:
    // The C locale keeps number formatting in the records independent of the machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init();
    void cleanup();

    void ipTest_data();
    void ipTest();
    void connectFailureText();
    void chunkSorting_data();
    void chunkSorting();
    void streamOfChunksDoesNotNestFlashes();
    void disconnectIsGuarded();
    void commandsLeaveAsPlainBytesWithPacing();
    void linkStateFollowsTheStatusValue();
    void integrationTick_data();
    void integrationTick();
    void periodWithoutReadingsWritesNothing();
    void absurdLevelIsReportedNotRecorded();
    void tickWithoutCaptureChangesNothing();
    void endCaptureWithoutFileClearsTheSums();
    void finishRunsTheShutdownSequenceOnce();

private:
    // A radio the test plays on loopback, and a session connected to it.
    struct ConnectedSession {
        // Declared before the fixture, the server is destroyed after the session, so the session
        // never outlives its peer.
        QTcpServer radio;
        SessionFixture f;
        explicit ConnectedSession(bool connect = true)
        {
            // Listening before connecting; a port of 0 lets the system pick a free one, which
            // serverPort reports.
            radio.listen(QHostAddress::LocalHost);
            if (connect)
                f.s.ConnectToRadio(QStringLiteral("127.0.0.1"), QString::number(radio.serverPort()));
        }
    };
    // A file that cannot be opened reads as empty, so a missing capture file and an empty one
    // compare alike.
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A failing QVERIFY here returns only from this helper; the calling test still records the
    // failure but goes on.
    static void beginCapture(SessionFixture& f, int seconds = 15)
    {
        f.s.bBeginCaptureClick(QStringLiteral("127.0.0.1"), QStringLiteral("test"), seconds);
        QVERIFY(f.s.capturing());
    }

    // Held by pointer so that init and cleanup can build and destroy both for each test.
    std::unique_ptr<ScratchWorkingDir> m_dir;
    std::unique_ptr<LocalClock::Override> m_clock;
    // Records must not depend on the machine's regional settings.
    FormatSettings::Override m_formats{FormatSettings{}};
};

void TestPollSession::init()
{
    m_dir = std::make_unique<ScratchWorkingDir>();
    // The 14:05:09 in the expected records comes from this clock, with the milliseconds dropped.
    m_clock = std::make_unique<LocalClock::Override>([] { return QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9, 999)); });
}

void TestPollSession::cleanup()
{
    m_clock.reset();
    m_dir.reset();
}

void TestPollSession::ipTest_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("ok");
    // Only the shape is checked: three dots and digits. Empty groups ("...") and groups above 255
    // pass, while letters, signs, spaces, a fourth dot and a bare number fail.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("three dots") << "..." << true;
    QTest::newRow("loopback") << "127.0.0.1" << true;
    QTest::newRow("groups above 255") << "999.999.999.999" << true;
    QTest::newRow("letter") << "127.0.0.a" << false;
    QTest::newRow("space") << "127.0.0. 1" << false;
    QTest::newRow("minus") << "127.0.0.-1" << false;
    QTest::newRow("fourth dot") << "127.0.0.1." << false;
    QTest::newRow("digits only") << "2130706433" << false;
    QTest::newRow("two dots") << "127.0.1" << false;
    QTest::newRow("name") << "localhost" << false;
}

void TestPollSession::ipTest()
{
    QFETCH(QString, host);
    QFETCH(bool, ok);
    QCOMPARE(PollSession::IPTest(host), ok);
}

void TestPollSession::connectFailureText()
{
    const QString text = PollSession::ConnectFailureText();
    // Seven carriage returns split the text into eight lines, with no line feed anywhere.
    QCOMPARE(text.size(), 278);
    QCOMPARE(text.count(QLatin1Char('\r')), 7);
    QVERIFY(!text.contains(QLatin1Char('\n')));
    const QStringList lines = text.split(QLatin1Char('\r'));
    QCOMPARE(lines[2], QStringLiteral("1.  The radio may be off."));
    QCOMPARE(lines[7],
             QStringLiteral("Tap MENU on your K4, and scroll to \"IP Address\", to get the radios IP address."));
}

void TestPollSession::chunkSorting_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QString>("sm");
    QTest::addColumn<QString>("smh");

    // Replies are sorted by prefix: SMH goes to the high-resolution reply and other SM replies to
    // the bar reply. Pieces split across chunks are joined first.
    QTest::newRow("joined replies") << QList<QByteArray>{"SM0012;SMH070;"} << "SM0012;"
                                    << "SMH070;";
    QTest::newRow("split reply") << QList<QByteArray>{"SMH0", "70;"} << ""
                                 << "SMH070;";
    QTest::newRow("split inside SMH") << QList<QByteArray>{"SM", "H151;"} << ""
                                      << "SMH151;";
    // The SMH check is case-sensitive, so a lower-case reply is kept as a bar reply.
    QTest::newRow("lower-case smh") << QList<QByteArray>{"smh151;"} << "smh151;"
                                    << "";
    QTest::newRow("bar reply after unread high-resolution reply")
        << QList<QByteArray>{"SMH070;", "SM0012;"} << "SM0012;"
        << "SMH070;";
    QTest::newRow("later reply wins") << QList<QByteArray>{"SMH070;", "SMH071;"} << ""
                                      << "SMH071;";
    // A byte above 127 is read as U+FFFD, the replacement character.
    QTest::newRow("byte above 127") << QList<QByteArray>{
        "SMH\xb0"
        "151;"} << "" << QStringLiteral("SMH\uFFFD151;");
}

void TestPollSession::chunkSorting()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QString, sm);
    QFETCH(QString, smh);
    SessionFixture f;
    // Delivered as the reader thread does: queued, so each chunk's LED flash
    // lets the next chunk's step run inside its waits.
    for (const QByteArray& chunk : chunks)
        f.s.link().telnet().OnDataAvailable(chunk);
    // Waits until no step is running, then 150 ms so the last Data flash ends and the lamp is back
    // to lime.
    QTRY_VERIFY(f.s.AllowStop());
    QTest::qWait(150);
    QCOMPARE(f.s.barReply(), sm);
    QCOMPARE(f.s.highResReply(), smh);
    QCOMPARE(f.lamps.value(Lamp::Data), LampColour::Lime);
}

void TestPollSession::streamOfChunksDoesNotNestFlashes()
{
    // A radio streaming faster than one chunk per flash: every chunk is still
    // sorted in order, without a 50 ms flash stacked up for each of them.
    SessionFixture f;
    // Chunks SMH100 to SMH599; the last one has to be the reply kept.
    for (int i = 0; i < 500; ++i)
        f.s.link().telnet().OnDataAvailable(QByteArray("SMH") + QByteArray::number(100 + i) + ";");
    QTRY_COMPARE(f.s.highResReply(), QStringLiteral("SMH599;"));
    QTRY_VERIFY(f.s.AllowStop());
    QTRY_COMPARE(f.lamps.value(Lamp::Data), LampColour::Lime);
}

void TestPollSession::disconnectIsGuarded()
{
    ConnectedSession c;
    auto& f = c.f;
    QVERIFY(f.s.linkUp());

    // While a receive step or a tick is half-way nothing happens at all.
    for (const StepGate::Step kind : {StepGate::Step::Receive, StepGate::Step::PollTick}) {
        // While this token is held, the step counts as running, so disconnect only marks a stop as
        // pending.
        StepGate::Token step = f.s.steps().begin(kind);
        f.s.Poller->start();
        f.s.DisconnectFromRadio();
        QVERIFY(f.s.linkUp());
        QCOMPARE(f.returnedDataCleared, 0);
        QVERIFY(f.s.Poller->isActive());
        QVERIFY(f.s.steps().stopPending());
        // Clears the pending stop before the token is dropped at the end of the loop body, so
        // neither the next round nor the real disconnect below inherits it.
        f.s.steps().cancelStop();
    }

    // With no step running, the disconnect takes effect at once.
    f.s.DisconnectFromRadio();
    QVERIFY(!f.s.linkUp());
    QVERIFY(f.returnedDataCleared > 0);
    QVERIFY(!f.s.Poller->isActive());
    QVERIFY(!f.s.link().Connected());
    QCOMPARE(f.statusTexts.last(), QStringLiteral("Disconnected."));
    for (Lamp lamp : {Lamp::OnLine, Lamp::Data, Lamp::Poller})
        QCOMPARE(f.lamps.value(lamp), LampColour::Red);
}

void TestPollSession::commandsLeaveAsPlainBytesWithPacing()
{
    ConnectedSession c(false);
    auto& [radio, f] = c;

    // Not connected: nothing is sent and there is no wait.
    QElapsedTimer t;
    t.start();
    f.s.SendToRadio(QStringLiteral("K41;"));
    // Under 100 ms shows that no pacing wait happens without a link.
    QVERIFY(t.elapsed() < 100);

    f.s.ConnectToRadio(QStringLiteral("127.0.0.1"), QString::number(radio.serverPort()));
    QVERIFY(radio.waitForNewConnection(2000));
    std::unique_ptr<QTcpSocket> peer(radio.nextPendingConnection());
    t.restart();
    f.s.SendToRadio(QStringLiteral("K41;"));
    // Once connected, each send waits at least 100 ms.
    QVERIFY(t.elapsed() >= 100);
    f.s.SendToRadio(QStringLiteral("sm;"));
    QByteArray got;
    // Reads until all seven bytes have arrived, since TCP may deliver them in pieces.
    QTRY_VERIFY((got += peer->readAll()).size() >= 7);
    // The commands arrive exactly as given, with nothing added between them.
    QCOMPARE(got, QByteArray("K41;sm;"));
}

void TestPollSession::linkStateFollowsTheStatusValue()
{
    // Up from the link's own "connected" status, down from the radio's close,
    // each with the text the link gave it and the host and port of the connect.
    ConnectedSession c(false);
    auto& [radio, f] = c;
    QSignalSpy states(&f.s, &PollSession::linkStatusChanged);
    QVERIFY(states.isValid());
    const QString port = QString::number(radio.serverPort());
    // A port with a leading space counts as no number: the failure text is given as a warning and
    // no state change is signalled.
    f.s.ConnectToRadio(QStringLiteral("127.0.0.1"), QStringLiteral(" ") + port);  // no number
    QCOMPARE(f.warnings, QStringList{PollSession::ConnectFailureText()});
    QVERIFY(states.isEmpty());
    f.s.ConnectToRadio(QStringLiteral("127.0.0.1"), port);
    QVERIFY(f.s.linkUp());
    QCOMPARE(states.last().at(0).value<PollSession::LinkState>(), PollSession::LinkState::Connected);
    QCOMPARE(states.last().at(1).toString(), QStringLiteral("Connected."));
    QCOMPARE(states.last().at(2).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(states.last().at(3).toString(), port);

    // The connection may already be queued before the wait.
    QVERIFY(radio.hasPendingConnections() || radio.waitForNewConnection(2000));
    std::unique_ptr<QTcpSocket> peer(radio.nextPendingConnection());
    peer->close();
    QTRY_VERIFY(!f.s.linkUp());
    QCOMPARE(f.s.linkState(), PollSession::LinkState::Disconnected);
    QCOMPARE(states.last().at(1).toString(), QStringLiteral("Disconnected."));
    // A close by the radio starts no reconnect unless polling was asked for.
    QVERIFY(!f.s.reconnect().active());  // nobody asked for polling
}

void TestPollSession::integrationTick_data()
{
    AddIntegrationTickRows();
}

void TestPollSession::integrationTick()
{
    QFETCH(double, mean);
    QFETCH(bool, first);
    QFETCH(double, point);
    QFETCH(QString, level);
    SessionFixture f;
    beginCapture(f);
    // A first period starts with no empty periods passed; a later one follows three.
    PassEmptyPeriods(f.s, first ? 0 : 3);
    QVERIFY(PollOneReading(f.s, "SMH151;"));
    // Primes the sums as four readings whose mean is the row's mean.
    f.s.sums().Average = mean;
    f.s.sums().AverageCount = 4;
    f.s.sums().AverageRunningTotal = mean * 4;
    f.s.UserTimerTimer();

    // The record is date, time, the high-resolution reading from the SMH reply, and the level.
    const QString line = QStringLiteral("03/07/24,14:05:09,151,") + level;
    QCOMPARE(f.periods.size(), 1);
    const SessionFixture::Period& period = f.periods.first();
    QCOMPARE(period.line, line);
    QCOMPARE(period.recordedLevel, double(level.toInt()));
    QCOMPARE(period.level, point);
    QCOMPARE(FormatDateTime(QStringLiteral("hh:nn:ss"), period.at), QStringLiteral("14:05:09"));
    // The first period may be partial: recorded, not plotted.
    QCOMPARE(period.plotted, !first);
    // "Written data" follows once the writer thread has the record on disk.
    QTRY_COMPARE(f.written, QStringList{line});
    // Each record ends with CRLF and is written as Latin-1.
    QCOMPARE(contents(f.s.captureFilePath()), (line + QStringLiteral("\r\n")).toLatin1());
    // After the tick, Average holds the recorded level while the count and the total restart at
    // zero.
    QCOMPARE(f.s.sums().Average, double(level.toInt()));
    QCOMPARE(f.s.sums().AverageCount, 0.0);
    QCOMPARE(f.s.sums().AverageRunningTotal, 0.0);
}

void TestPollSession::periodWithoutReadingsWritesNothing()
{
    SessionFixture f;
    beginCapture(f);
    PassEmptyPeriods(f.s, 3);
    f.s.sums().Average = 150.4;  // left over from an earlier period
    f.s.sums().AverageCount = 0;
    f.s.UserTimerTimer();
    // Three empty periods plus this one make a counter of 4, yet with no readings the leftover
    // Average writes nothing.
    QCOMPARE(f.s.periodCounter(), 4);
    QCOMPARE(contents(f.s.captureFilePath()), QByteArray());
    QVERIFY(f.periods.isEmpty());
    QVERIFY(!f.told());
}

void TestPollSession::absurdLevelIsReportedNotRecorded()
{
    // The integration timer's own tick meets a mean whose level is no whole number.
    SessionFixture f;
    // A 2 s period lets the session's own timer fire inside the 3 s wait; 1e19 has no whole-number
    // level.
    beginCapture(f, 2);
    f.s.sums().Average = 1e19;
    f.s.sums().AverageCount = 1;
    QTRY_COMPARE_WITH_TIMEOUT(f.errors.size(), 1, 3000);
    QCOMPARE(contents(f.s.captureFilePath()), QByteArray());
    QVERIFY(f.periods.isEmpty());
    // The bad period is reported but the capture goes on.
    QVERIFY(f.s.capturing());
    // The next period starts afresh.
    QCOMPARE(f.s.sums().AverageCount, 0.0);
}

void TestPollSession::tickWithoutCaptureChangesNothing()
{
    SessionFixture f;
    f.s.sums().Average = 150;
    f.s.sums().AverageCount = 2;
    // Without a capture the tick neither touches the sums nor counts a period.
    f.s.UserTimerTimer();
    QCOMPARE(f.s.sums().Average, 150.0);
    QCOMPARE(f.s.sums().AverageCount, 2.0);
    QVERIFY(f.periods.isEmpty());
    QCOMPARE(f.s.periodCounter(), 0);
}

void TestPollSession::endCaptureWithoutFileClearsTheSums()
{
    SessionFixture f;
    f.s.sums().AverageCount = 3;
    f.s.sums().AverageRunningTotal = 450;
    // Without an open file, ending reports it and still clears the count and the running total.
    f.s.bEndCaptureClick();
    QCOMPARE(f.information,
             QStringList{QStringLiteral("No file is opened, you must begin a capture before you can close the file")});
    QCOMPARE(f.s.sums().AverageCount, 0.0);
    QCOMPARE(f.s.sums().AverageRunningTotal, 0.0);
}

void TestPollSession::finishRunsTheShutdownSequenceOnce()
{
    // However many ways the program ends at once, the shutdown sequence runs
    // once: the capture closed, the link let go, the end asked for once.
    ConnectedSession c;
    auto& [radio, f] = c;
    QVERIFY(f.s.linkUp());
    beginCapture(f);
    QSignalSpy terminate(&f.s, &PollSession::terminateRequested);
    QSignalSpy polling(&f.s, &PollSession::pollingChanged);
    QVERIFY(terminate.isValid() && polling.isValid());
    // Called twice; the second call has to change nothing.
    f.s.finish();
    f.s.finish();
    QVERIFY(f.s.finished());
    QCOMPARE(terminate.size(), 1);
    QVERIFY(!f.s.capturing());
    QVERIFY(!f.s.recorder().IsOpen());
    QVERIFY(!f.s.linkUp());
    QVERIFY(!f.s.link().Connected());
    QVERIFY(f.s.closing());
    QCOMPARE(f.lamps.value(Lamp::OnLine), LampColour::Red);
    // After shutdown the OnLine lamp is red and the Data lamp is blue.
    QCOMPARE(f.lamps.value(Lamp::Data), LampColour::Blue);
    // No pollingChanged is emitted, because polling was never started.
    QVERIFY(polling.isEmpty());  // polling was never asked for
    QVERIFY(!f.told());
}

QTEST_GUILESS_MAIN(TestPollSession)
#include "TestPollSession.moc"
