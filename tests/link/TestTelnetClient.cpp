/*
 * Exercises the telnet client against a peer the test plays on loopback: byte-to-text conversion,
 * failed and timed-out connects, which hosts reach the resolver, the order of status events,
 * disconnects by call, by destructor and by the peer, how sent text goes onto the wire, and telnet
 * negotiation mixed with data. A Recorder attached to each client turns every callback into a line
 * in a mutex-guarded log and marks lines raised off the test thread, so tests compare the log with
 * an expected list. Most tests connect through connectTo, which blocks in Connect and then accepts
 * the peer's side, and call rec.clear() afterwards so that later comparisons see only the events
 * under test.
 */
#include "ByteList.h"
#include "IdExceptions.h"
#include "TelnetClient.h"
#include "LoopbackPeer.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QTest>

#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1

// Everything the client raises, as lines; events raised off the test
// thread are marked, since which thread raises what is part of the contract.
class Recorder {
public:
    // Replaces the client's handlers, so a test that sets a handler after attach, as the
    // nested-disconnect and failing-reader tests do, takes that event away from the recorder.
    void attach(TelnetClient& t)
    {
        t.OnStatus = [this](void*, TIdStatus, const QString& text) { add("status:" + text); };
        t.OnConnected = [this] { add(QStringLiteral("connected")); };
        t.OnDisconnected = [this] { add(QStringLiteral("disconnected")); };
        // Data is gathered into one buffer rather than logged, since the network may cut it into
        // any number of chunks; only whether some chunk came off the test thread is kept.
        t.OnDataAvailable = [this](const TIdBytes& bytes) {
            std::lock_guard lock(m_mutex);
            m_data += bytes;
            // Sticky: once one chunk comes from another thread the flag stays true, and clear()
            // leaves it as it is.
            m_dataOffThread = m_dataOffThread || std::this_thread::get_id() != m_testThread;
        };
        // Commands are logged by their integer value, so a command of value 1 appears as "cmd:1".
        t.OnTelnetCommand = [this](TIdTelnetCommand c) { add("cmd:" + QString::number(int(c))); };
    }
    void add(const QString& line)
    {
        std::lock_guard lock(m_mutex);
        // A status raised by the reader thread is logged as, for example, "status:Disconnected.
        // [reader]".
        m_log << (std::this_thread::get_id() == m_testThread ? line : line + " [reader]");
    }
    // Copies, never shared buffers: the reader may append while the test
    // thread still holds an earlier answer.
    QStringList log() const
    {
        std::lock_guard lock(m_mutex);
        QStringList copy;
        for (const QString& line : m_log)
            copy << line;
        return copy;
    }
    QByteArray data() const
    {
        std::lock_guard lock(m_mutex);
        return QByteArray(m_data.constData(), m_data.size());
    }
    bool dataOffThread() const
    {
        std::lock_guard lock(m_mutex);
        return m_dataOffThread;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_log.clear();
        m_data.clear();
    }

private:
    // Taken when the Recorder is built, so a Recorder must be constructed on the test thread for
    // the marks to mean anything.
    const std::thread::id m_testThread = std::this_thread::get_id();
    // Mutable so the const accessors can lock it too.
    mutable std::mutex m_mutex;
    QStringList m_log;
    QByteArray m_data;
    bool m_dataOffThread = false;
};

// The expected connect lines for a literal loopback host, which skips the resolving status.
const QString kConnecting = QStringLiteral("status:Connecting to 127.0.0.1.");
const QString kConnected = QStringLiteral("status:Connected.");

}  // namespace

class TestTelnetClient : public QObject {
    Q_OBJECT

private slots:
    // Pins the default locale to C for the whole run, so locale-dependent formatting is the same
    // on every system.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void bytesToString_data();
    void bytesToString();
    void disconnectNeverConnected();
    void connectFails_data();
    void connectFails();
    void connectTimesOut();
    void hostNoLookupCanFindIsNotLookedUp_data();
    void hostNoLookupCanFindIsNotLookedUp();
    void connectStatusOrder_data();
    void connectStatusOrder();
    void disconnectOrderWithNestedCall();
    void destructorDisconnects();
    void peerCloseReportedOnReaderThread_data();
    void peerCloseReportedOnReaderThread();
    void sendStringOnTheWire();
    void negotiationAndData_data();
    void negotiationAndData();

private:
    // Connects client to a fresh listener; returns the peer's connection.
    std::unique_ptr<PeerConnection> connectTo(TelnetClient& client, LoopbackListener& listener);
    // A fresh connect of a used client raises the full connect sequence again.
    void reconnects(TelnetClient& client, LoopbackListener& listener, Recorder& rec);
};

// Connect blocks until connected or throws; accept may return null, which every caller checks with
// QVERIFY.
std::unique_ptr<PeerConnection> TestTelnetClient::connectTo(TelnetClient& client, LoopbackListener& listener)
{
    client.Host = QStringLiteral("127.0.0.1");
    client.Port = listener.port();
    client.ConnectTimeout = 2000;
    client.Connect();
    return listener.accept();
}

void TestTelnetClient::reconnects(TelnetClient& client, LoopbackListener& listener, Recorder& rec)
{
    // Cleared first so the comparison sees only this connect's three events.
    rec.clear();
    auto again = connectTo(client, listener);
    QVERIFY(again);
    QCOMPARE(rec.log(), (QStringList{kConnecting, kConnected, "connected"}));
}

void TestTelnetClient::bytesToString_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("above 127 replaced") << B({83, 77, 200}) << QStringLiteral("SM\uFFFD");
    // Bytes up to 127 keep their code point, control bytes included, while 128 and 255 each become
    // U+FFFD.
    QTest::newRow("control bytes kept") << B({0, 13, 10, 127, 128, 255})
                                        << QString(QChar(0)) + QStringLiteral("\r\n\x7F\uFFFD\uFFFD");
}

void TestTelnetClient::bytesToString()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(TelnetClient::BytesToString(bytes), text);
}

void TestTelnetClient::disconnectNeverConnected()
{
    Recorder rec;
    TelnetClient client;
    rec.attach(client);
    QVERIFY(!client.Connected());
    // Neither Disconnect form nor SendString may throw or raise an event on a client that never
    // connected.
    client.Disconnect();
    client.Disconnect(false);
    client.SendString(QStringLiteral("sm;"));
    QCOMPARE(rec.log(), QStringList());
}

void TestTelnetClient::connectFails_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("portZero");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("lastError");  // -1: not a socket error
    QTest::addColumn<QStringList>("expectedLog");

    // Host and port are checked before any status is raised, so the log stays empty and the
    // exception is not a socket error.
    QTest::newRow("empty host") << QString() << false << "A Host is required" << -1 << QStringList();
    QTest::newRow("port 0") << "127.0.0.1" << true << "A Port is required" << -1 << QStringList();
    // The literal host skips the lookup, so the connecting status is the only line before the
    // refusal.
    QTest::newRow("refused")
        << "127.0.0.1" << false
        << "Socket Error # 10061\r\nNo connection could be made because the target machine actively refused it."
        << 10061 << QStringList{kConnecting};
    QTest::newRow("host not found") << "radio.test" << false << "Socket Error # 11001\r\nHost not found." << 11001
                                    << QStringList{"status:Resolving hostname radio.test."};
    // A group above 255 keeps the text from being a literal, so it is handed to the resolver,
    // which finds nothing.
    QTest::newRow("digit group above 255 is looked up")
        << "127.0.0.300" << false << "Socket Error # 11001\r\nHost not found." << 11001
        << QStringList{"status:Resolving hostname 127.0.0.300."};
}

void TestTelnetClient::connectFails()
{
    QFETCH(QString, host);
    QFETCH(bool, portZero);
    QFETCH(QString, message);
    QFETCH(int, lastError);
    QFETCH(QStringList, expectedLog);

    RefusingPort refusing;
    Recorder rec;
    TelnetClient client;
    rec.attach(client);
    // Every lookup fails here, so the two name rows end with the resolving status alone.
    client.Resolver = [](const QString&) { return std::optional<std::uint32_t>(); };
    client.Host = host;
    client.Port = portZero ? 0 : refusing.port();
    client.ConnectTimeout = 2000;

    try {
        client.Connect();
        QFAIL("Connect succeeded");
    } catch (const EIdException& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
        // Only an EIdSocketError carries LastError; any other EIdException yields -1, matching the
        // rows marked -1.
        const auto* socketError = dynamic_cast<const EIdSocketError*>(&e);
        QCOMPARE(socketError ? socketError->LastError : -1, lastError);
    }
    QCOMPARE(rec.log(), expectedLog);
    QVERIFY(!client.Connected());
    client.Disconnect();  // a failed connect leaves nothing to close
    QCOMPARE(rec.log(), expectedLog);
}

void TestTelnetClient::connectTimesOut()
{
    SilentListener silent;
    if (!silent.ready())
        QSKIP("this system does not leave connects to a full accept queue unanswered");

    Recorder rec;
    TelnetClient client;
    rec.attach(client);
    client.Host = QStringLiteral("127.0.0.1");
    client.Port = silent.port();
    client.ConnectTimeout = 2000;

    QElapsedTimer timer;
    timer.start();
    QVERIFY_THROWS_EXCEPTION(EIdConnectTimeout, client.Connect());
    const qint64 elapsed = timer.elapsed();
    // The limit is the point of this test, not speed: it must have been
    // waited for, and the connect must not have run into the system's own.
    QVERIFY2(elapsed >= 1900 && elapsed < 15000, qPrintable(QString::number(elapsed)));
    // Neither a resolving nor a connected status: the literal host is not looked up and the
    // connect never completes.
    QCOMPARE(rec.log(), QStringList{kConnecting});
    QVERIFY(!client.Connected());
}

void TestTelnetClient::hostNoLookupCanFindIsNotLookedUp_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("background");
    // Each host is tried both with the blocking Connect and with BeginConnect, giving two rows per
    // host.
    const QStringList hosts{"1..2.3", "127.0.0.300", "1.2.3.4.", "radio..test", "radio test", "-radio.test", ".radio"};
    for (const QString& host : hosts) {
        QTest::addRow("%s, waited for", qPrintable(host)) << host << false;
        QTest::addRow("%s, in the background", qPrintable(host)) << host << true;
    }
}

void TestTelnetClient::hostNoLookupCanFindIsNotLookedUp()
{
    QFETCH(QString, host);
    QFETCH(bool, background);

    Recorder rec;
    TelnetClient client;
    rec.attach(client);
    int lookups = 0;
    client.Resolver = [&lookups](const QString&) {
        ++lookups;
        return std::optional<std::uint32_t>();
    };
    client.Host = host;
    client.Port = 9200;
    client.ConnectTimeout = 2000;
    try {
        // BeginConnect must throw before any background work starts, which is why ConnectPending
        // is still false afterwards.
        if (background)
            client.BeginConnect();
        else
            client.Connect();
        QFAIL("the connect was begun");
    } catch (const EIdSocketError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Socket Error # 11001\r\nHost not found."));
        QCOMPARE(e.LastError, 11001);
    }
    // The resolver is never called, yet the resolving status is still raised exactly once.
    QCOMPARE(lookups, 0);
    QVERIFY(!client.ConnectPending());
    QCOMPARE(rec.log(), QStringList{"status:Resolving hostname " + host + "."});
}

void TestTelnetClient::connectStatusOrder_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("defaultResolver");
    QTest::addColumn<bool>("lookedUp");
    QTest::addColumn<QStringList>("expectedLog");

    QTest::newRow("IPv4 literal") << "127.0.0.1" << false << false << QStringList{kConnecting, kConnected, "connected"};
    // Leading zeros leave the text a literal: no lookup and no resolving status.
    QTest::newRow("leading zeros still literal")
        << "127.000.0.01" << false << false << QStringList{kConnecting, kConnected, "connected"};
    QTest::newRow("name") << "radio.test" << false << true
                          << QStringList{"status:Resolving hostname radio.test.", kConnecting, kConnected, "connected"};
    // Three groups are not taken as a literal and go to the resolver, which here answers loopback.
    QTest::newRow("three fields") << "127.0.1" << false << true
                                  << QStringList{"status:Resolving hostname 127.0.1.", kConnecting, kConnected,
                                                 "connected"};
    QTest::newRow("trailing space") << "127.0.0.1 " << false << true
                                    << QStringList{"status:Resolving hostname 127.0.0.1 .", kConnecting, kConnected,
                                                   "connected"};
    // Leaves the client's own resolver in place, which must find localhost; the lookup count is
    // not checked for this row.
    QTest::newRow("system resolver, localhost")
        << "localhost" << true << true
        << QStringList{"status:Resolving hostname localhost.", kConnecting, kConnected, "connected"};
}

void TestTelnetClient::connectStatusOrder()
{
    QFETCH(QString, host);
    QFETCH(bool, defaultResolver);
    QFETCH(bool, lookedUp);
    QFETCH(QStringList, expectedLog);

    LoopbackListener listener;
    QVERIFY(listener.isValid());
    Recorder rec;
    TelnetClient client;
    rec.attach(client);
    int lookups = 0;
    if (!defaultResolver) {
        client.Resolver = [&lookups](const QString&) {
            ++lookups;
            return std::optional<std::uint32_t>(kLoopback);
        };
    }
    client.Host = host;
    client.Port = listener.port();
    client.ConnectTimeout = 2000;
    client.Connect();
    auto peer = listener.accept();
    QVERIFY(peer);

    QCOMPARE(rec.log(), expectedLog);
    if (!defaultResolver)
        QCOMPARE(lookups, lookedUp ? 1 : 0);
    QVERIFY(client.Connected());
    // The peer has sent no telnet bytes yet, so the client does not treat it as telnet.
    QVERIFY(!client.fIamTelnet());

    // A second Connect on a live link throws and adds nothing to the log.
    QVERIFY_THROWS_EXCEPTION(EIdAlreadyConnected, client.Connect());
    QCOMPARE(rec.log(), expectedLog);
}

void TestTelnetClient::disconnectOrderWithNestedCall()
{
    LoopbackListener listener;
    Recorder rec;
    // Declared before the client: its destructor disconnects the second
    // connection below and so runs the handler once more.
    int nested = 0;
    TelnetClient client;
    rec.attach(client);
    // Overrides the recorder's handler to make a nested Disconnect from inside the event.
    client.OnDisconnected = [&] {
        rec.add(QStringLiteral("disconnected"));
        ++nested;
        client.Disconnect();  // as the window does: finds it closed, raises nothing
        QVERIFY(!client.Connected());
    };
    auto peer = connectTo(client, listener);
    QVERIFY(peer);
    rec.clear();

    client.Disconnect();
    // The Disconnecting status comes before the handler and Disconnected after it; the nested call
    // adds no line.
    QCOMPARE(rec.log(), (QStringList{"status:Disconnecting.", "disconnected", "status:Disconnected."}));
    QCOMPARE(nested, 1);
    QVERIFY(!client.Connected());
    // The peer reads to the end of its stream, showing the socket was really closed on the wire.
    peer->readToEnd();
    QVERIFY(peer->ended());

    // A second Disconnect on a closed client raises nothing, so the log keeps its three lines.
    client.Disconnect();
    QCOMPARE(rec.log().size(), 3);

    // The link can be opened again afterwards.
    reconnects(client, listener, rec);
}

void TestTelnetClient::destructorDisconnects()
{
    LoopbackListener listener;
    Recorder rec;
    std::unique_ptr<PeerConnection> peer;
    {
        TelnetClient client;
        rec.attach(client);
        peer = connectTo(client, listener);
        QVERIFY(peer);
        rec.clear();
    }
    QCOMPARE(rec.log(), (QStringList{"status:Disconnecting.", "disconnected", "status:Disconnected."}));
    peer->readToEnd();
    QVERIFY(peer->ended());
}

void TestTelnetClient::peerCloseReportedOnReaderThread_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("readerFails");
    QTest::newRow("orderly close") << false << false;
    QTest::newRow("reset") << true << false;
    // A reader that ends on an error reads no more: that link is lost too.
    QTest::newRow("reader ends on an error") << false << true;
}

void TestTelnetClient::peerCloseReportedOnReaderThread()
{
    QFETCH(bool, reset);
    QFETCH(bool, readerFails);

    LoopbackListener listener;
    Recorder rec;
    TelnetClient client;
    rec.attach(client);
    if (readerFails)
        client.OnDataAvailable = [](const TIdBytes&) { throw std::runtime_error("handler failed"); };
    auto peer = connectTo(client, listener);
    QVERIFY(peer);
    rec.clear();

    if (readerFails)
        QVERIFY(peer->send("SMH151;"));
    else if (reset)
        peer->reset();
    else
        peer->shutdownWrite();
    // Only the Disconnected status, raised on the reader: neither "Disconnecting." nor the
    // disconnected event appears for a peer-side close.
    QTRY_COMPARE(rec.log(), QStringList{"status:Disconnected. [reader]"});
    QVERIFY(!client.Connected());

    // Nothing leaves after the peer's close, and nothing is raised.
    client.SendString(QStringLiteral("sm;\r"));
    // After a reset the peer-side read is skipped; otherwise the peer must get no bytes and see
    // its stream end.
    if (!reset) {
        QCOMPARE(peer->readToEnd(), QByteArray());
        QVERIFY(peer->ended());
    }
    // Disconnect after the peer's close finds nothing to close and raises nothing more.
    client.Disconnect();
    QCOMPARE(rec.log(), QStringList{"status:Disconnected. [reader]"});

    // Closed by peer is not connected: the window may connect again.
    reconnects(client, listener, rec);
}

void TestTelnetClient::sendStringOnTheWire()
{
    LoopbackListener listener;
    Recorder rec;
    TelnetClient client;
    rec.attach(client);
    auto peer = connectTo(client, listener);
    QVERIFY(peer);

    client.SendString(QStringLiteral("sm;"));
    QCOMPARE(peer->read(3), QByteArray("sm;"));
    client.SendString(QStringLiteral("K41;"));
    QCOMPARE(peer->read(4), B({75, 52, 49, 59}));

    // Before the peer has spoken telnet, CR goes out as CR LF.
    client.SendString(QStringLiteral("a\rb"));
    // CR gets a LF after it, so three characters become four bytes.
    QCOMPARE(peer->read(4), B({97, 13, 10, 98}));
    // Each of the two non-ASCII characters becomes the single byte 63, while x keeps its own byte.
    client.SendString(QStringLiteral("\u00e9x\u20ac"));
    QCOMPARE(peer->read(3), B({63, 120, 63}));

    QVERIFY(peer->send(B({255, 241})));  // NOP: no data, but the peer is telnet now
    QTRY_VERIFY(client.fIamTelnet());
    client.SendString(QStringLiteral("a\rb"));
    // Once the peer is telnet, CR goes out alone: three bytes for three characters.
    QCOMPARE(peer->read(3), B({97, 13, 98}));
    // An empty one-byte read within 200 ms shows that no LF or other byte followed.
    QCOMPARE(peer->read(1, 200), QByteArray());
    // The peer's command produced no data for the client's handler.
    QCOMPARE(rec.data(), QByteArray());
}

void TestTelnetClient::negotiationAndData_data()
{
    // A script for the peer: what it sends at each step and what it must
    // then receive, then the data and telnet commands the client raised.
    QTest::addColumn<QList<QByteArray>>("peerSends");
    QTest::addColumn<QList<QByteArray>>("peerExpects");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("commands");

    // In every row step i's send must be answered by exactly the bytes of peerExpects[i] before
    // the next step is sent.
    QTest::newRow("terminal type") << QList<QByteArray>{B({255, 253, 24}), B({255, 250, 24, 1, 255, 240})}
                                   << QList<QByteArray>{B({255, 251, 24}),
                                                        B({255, 250, 24, 0, 100, 117, 109, 98, 255, 240})}
                                   << QByteArray() << QStringList();
    QTest::newRow("echo and refusals") << QList<QByteArray>{B({255, 251, 1}), B({255, 251, 3, 255, 253, 3})}
                                       << QList<QByteArray>{B({255, 253, 1}), B({255, 254, 3, 255, 252, 3})}
                                       << QByteArray() << QStringList{"cmd:0"};
    // The four bytes between the two replies leave a single byte 255 in the data and raise no
    // command; the empty expectation makes that step read nothing.
    QTest::newRow("replies with telnet framing")
        << QList<QByteArray>{QByteArray("SM05;") + B({255, 255, 255, 239}) + QByteArray("SMH0123;")}
        << QList<QByteArray>{QByteArray()} << QByteArray("SM05;\xffSMH0123;") << QStringList();
    // Negotiation in the middle of a reply is cut out, so the data arrives joined as "SM05;" and
    // one command is logged.
    QTest::newRow("data around a negotiation")
        << QList<QByteArray>{QByteArray("SM") + B({255, 253, 1}) + QByteArray("05;")}
        << QList<QByteArray>{B({255, 251, 1})} << QByteArray("SM05;") << QStringList{"cmd:1"};
}

void TestTelnetClient::negotiationAndData()
{
    QFETCH(QList<QByteArray>, peerSends);
    QFETCH(QList<QByteArray>, peerExpects);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, commands);
    // Each send needs its own expectation, or the steps below would index past the end.
    QCOMPARE(peerSends.size(), peerExpects.size());

    LoopbackListener listener;
    Recorder rec;
    TelnetClient client;
    rec.attach(client);
    auto peer = connectTo(client, listener);
    QVERIFY(peer);
    rec.clear();

    for (qsizetype step = 0; step < peerSends.size(); ++step) {
        QVERIFY2(peer->send(peerSends[step]), qPrintable(QStringLiteral("step %1").arg(step)));
        // Reads exactly the expected length, so a short or missing answer shows up as a mismatch
        // here.
        const QByteArray got = peer->read(peerExpects[step].size());
        QVERIFY2(got == peerExpects[step],
                 qPrintable(QStringLiteral("step %1: got %2").arg(step).arg(QString::fromLatin1(got.toHex(' ')))));
    }
    // Data is raised on the reader thread and may land after the peer's read returned, hence the
    // retrying comparison.
    QTRY_COMPARE(rec.data(), data);
    QTRY_COMPARE(rec.log().size(), commands.size());
    QStringList expectedLog;
    for (const QString& c : commands)
        expectedLog << c + " [reader]";
    QCOMPARE(rec.log(), expectedLog);
    // The thread check applies only to rows that expect data, since otherwise the flag cannot have
    // been set.
    if (!data.isEmpty())
        QVERIFY(rec.dataOffThread());
    // Every row sends telnet bytes, so the client must treat the peer as telnet by the end.
    QVERIFY(client.fIamTelnet());
    // An empty read within 100 ms shows the client sent nothing beyond the scripted answers.
    QCOMPARE(peer->read(1, 100), QByteArray());  // no stray replies
}

QTEST_GUILESS_MAIN(TestTelnetClient)
#include "TestTelnetClient.moc"
