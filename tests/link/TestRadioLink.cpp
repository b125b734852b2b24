#include "ClosedLoopbackPort.h"
#include "IdExceptions.h"
#include "LoopbackPeer.h"
#include "RadioLink.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1

// A name lookup that hangs, as the system's does when the name server cannot
// be reached, until the test lets it go (or, so that a link that waits for
// it still ends, until a while after any limit of the link).
struct HangingLookup {
    struct Gates {
        QSemaphore entered;
        QSemaphore released;
    };
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();

    decltype(TelnetClient::Resolver) resolver() const
    {
        return [gates = gates](const QString&) {
            gates->entered.release();
            gates->released.tryAcquire(1, 8000);
            return std::optional<std::uint32_t>(kLoopback);
        };
    }
    bool entered() { return gates->entered.tryAcquire(1, 5000); }
    // Lets the lookup end; true once no connect thread holds it any more
    // (a client still holds its own copy).
    bool releaseAndWaitForItsEnd(bool clientAlive)
    {
        gates->released.release();
        const long left = clientAlive ? 2 : 1;
        QElapsedTimer t;
        t.start();
        while (gates.use_count() > left && t.elapsed() < 5000)
            QThread::msleep(5);
        return gates.use_count() == left;
    }
};

}  // namespace

// The link object against a radio the test plays on loopback: what it hands
// to its own thread, and what it keeps from one connection to the next.
class TestRadioLink : public QObject {
    Q_OBJECT
private slots:
    void repliesAndTheRadiosCloseArriveOnTheLinksThreadInOrder();
    void closedLinksLateChunksAreDropped();
    void halfReplyDoesNotJoinTheNextConnection();
    void failedConnectRaisesItsTextsAndThrows();
    void connectLimitHoldsWithoutAWindow();
    void hangingLookupHoldsNobody_data();
    void hangingLookupHoldsNobody();
    void closedConnectionsLateEventsStayWithIt_data();
    void closedConnectionsLateEventsStayWithIt();

private:
    static void aim(RadioLink& link, quint16 port)
    {
        link.setHost(QStringLiteral("127.0.0.1"));
        link.setPort(port);
        link.setConnectTimeout(2000);
    }
    struct Radio {
        QTcpServer server;
        std::unique_ptr<QTcpSocket> peer;
        Radio() { server.listen(QHostAddress::LocalHost); }
        void aim(RadioLink& link) { TestRadioLink::aim(link, server.serverPort()); }
        bool accept()
        {
            if (!server.hasPendingConnections() && !server.waitForNewConnection(2000))
                return false;
            peer.reset(server.nextPendingConnection());
            return peer != nullptr;
        }
        void send(const QByteArray& bytes)
        {
            peer->write(bytes);
            peer->waitForBytesWritten(1000);
        }
    };
    // A link connected to the radio, its chunks counted.
    struct Linked {
        Radio radio;
        RadioLink link;
        QSignalSpy chunks{&link, &RadioLink::dataAvailable};
        bool connect()
        {
            radio.aim(link);
            link.Connect();
            return chunks.isValid() && radio.accept();
        }
    };
};

void TestRadioLink::repliesAndTheRadiosCloseArriveOnTheLinksThreadInOrder()
{
    Radio radio;
    RadioLink link;
    radio.aim(link);
    QStringList events;
    bool allOnThisThread = true;
    const auto note = [&](const QString& what) {
        events << what;
        allOnThisThread = allOnThisThread && QThread::currentThread() == thread();
    };
    connect(&link, &RadioLink::status, this, [&](TIdStatus, const QString& text) { note(text); });
    connect(&link, &RadioLink::statusFromRadio, this,
            [&](TIdStatus, const QString& text) { note(QStringLiteral("radio: ") + text); });
    connect(&link, &RadioLink::connected, this, [&] { note(QStringLiteral("connected")); });
    connect(&link, &RadioLink::dataAvailable, this, [&](const TIdBytes& buffer, const QStringList& replies) {
        note(QString::fromLatin1(buffer) + QStringLiteral(" -> ") + replies.join(QLatin1Char('|')));
    });

    link.Connect();
    QVERIFY(radio.accept());
    radio.send("SM0012;SMH1");
    radio.send("51;");
    radio.peer->close();
    QTRY_VERIFY(events.contains(QStringLiteral("radio: Disconnected.")));
    QVERIFY(allOnThisThread);
    // Chunks may be cut anywhere by the network; the replies and the order are fixed.
    const QString last = events.takeLast();
    QCOMPARE(last, QStringLiteral("radio: Disconnected."));
    QCOMPARE(events.mid(0, 3), (QStringList{QStringLiteral("Connecting to 127.0.0.1."), QStringLiteral("Connected."),
                                            QStringLiteral("connected")}));
    QStringList replies;
    for (const QString& chunk : events.mid(3))
        replies << chunk.section(QStringLiteral(" -> "), 1).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QCOMPARE(replies, (QStringList{QStringLiteral("SM0012;"), QStringLiteral("SMH151;")}));
    QVERIFY(!link.Connected());
}

void TestRadioLink::closedLinksLateChunksAreDropped()
{
    Linked l;
    auto& [radio, link, chunks] = l;
    QVERIFY(l.connect());
    radio.send("SMH151;");
    // Read by the reader thread, but not yet handed over when the link closes.
    QTest::qSleep(200);
    link.Disconnect();
    QCoreApplication::processEvents();
    QTest::qWait(100);
    QCOMPARE(chunks.count(), 0);
}

void TestRadioLink::halfReplyDoesNotJoinTheNextConnection()
{
    Linked l;
    auto& [radio, link, chunks] = l;
    QVERIFY(l.connect());
    radio.send("SMH1");
    QTRY_COMPARE(chunks.count(), 1);
    QVERIFY(chunks.takeFirst().at(1).toStringList().isEmpty());  // held for the rest
    link.Disconnect();

    QVERIFY(l.connect());
    radio.send("51;");
    QTRY_COMPARE(chunks.count(), 1);
    QCOMPARE(chunks.takeFirst().at(1).toStringList(), QStringList{QStringLiteral("51;")});
    link.Disconnect();
}

void TestRadioLink::failedConnectRaisesItsTextsAndThrows()
{
    const quint16 port = ClosedLoopbackPort();
    QVERIFY(port != 0);
    RadioLink link;
    aim(link, port);
    QStringList texts;
    connect(&link, &RadioLink::status, this, [&](TIdStatus, const QString& text) { texts << text; });
    QSignalSpy connected(&link, &RadioLink::connected);
    QVERIFY(connected.isValid());
    QVERIFY_THROWS_EXCEPTION(EIdSocketError, link.Connect());
    QCOMPARE(texts, QStringList{QStringLiteral("Connecting to 127.0.0.1.")});
    QCOMPARE(connected.count(), 0);
    QVERIFY(!link.Connected());
    QVERIFY(!link.ConnectPending());
    // The connect thread's late word changes nothing.
    QTest::qWait(50);
    QVERIFY(!link.Connected());
}

void TestRadioLink::connectLimitHoldsWithoutAWindow()
{
    SilentListener silent;
    if (!silent.ready())
        QSKIP("this system does not leave connects to a full accept queue unanswered");
    // No window has set a limit: the link's own holds.
    RadioLink link;
    link.setHost(QStringLiteral("127.0.0.1"));
    link.setPort(silent.port());
    QElapsedTimer timer;
    timer.start();
    QVERIFY_THROWS_EXCEPTION(EIdConnectTimeout, link.Connect());
    // Without a limit the connect runs into the system's own, minutes later.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!link.Connected());
}

void TestRadioLink::hangingLookupHoldsNobody_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("connect that waits") << "Connect";
    QTest::newRow("cancelled background connect") << "CancelConnect";
    QTest::newRow("disconnect during a background connect") << "Disconnect";
    QTest::newRow("link destroyed during a background connect") << "destroy";
}

void TestRadioLink::hangingLookupHoldsNobody()
{
    QFETCH(QString, how);

    // Where the connect would go if it went on after its lookup.
    LoopbackListener radio;
    QVERIFY(radio.isValid());
    HangingLookup lookup;
    auto link = std::make_unique<RadioLink>();
    link->telnet().Resolver = lookup.resolver();
    link->setHost(QStringLiteral("radio.test"));
    link->setPort(radio.port());
    QStringList texts;
    connect(link.get(), &RadioLink::status, this, [&](TIdStatus, const QString& text) { texts << text; });
    int afterwards = 0;
    const auto count = [&afterwards] { ++afterwards; };
    connect(link.get(), &RadioLink::connectDone, this, count);
    connect(link.get(), &RadioLink::connected, this, count);
    connect(link.get(), &RadioLink::statusFromRadio, this, count);

    QElapsedTimer timer;
    timer.start();
    if (how == QLatin1String("Connect")) {
        QVERIFY_THROWS_EXCEPTION(EIdConnectTimeout, link->Connect());
        // The limit covers the lookup: the caller waits for it, no longer.
        QVERIFY2(timer.elapsed() >= 1900 && timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    } else {
        link->BeginConnect();
        QVERIFY(lookup.entered());
        timer.restart();
        if (how == QLatin1String("CancelConnect"))
            link->CancelConnect();
        else if (how == QLatin1String("Disconnect"))
            link->Disconnect();
        else
            link.reset();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }
    if (link) {
        QVERIFY(!link->ConnectPending());
        QVERIFY(!link->Connected());
    }
    QCOMPARE(texts, QStringList{QStringLiteral("Resolving hostname radio.test.")});

    // The lookup ends: the abandoned connect goes nowhere and says nothing.
    QVERIFY(lookup.releaseAndWaitForItsEnd(link != nullptr));
    QTest::qWait(100);
    QCOMPARE(afterwards, 0);
    QCOMPARE(texts.size(), 1);
    QVERIFY(!radio.accept(100));
}

void TestRadioLink::closedConnectionsLateEventsStayWithIt_data()
{
    QTest::addColumn<bool>("lateChunk");
    // The chunk is handed over only after the next connect has begun.
    QTest::newRow("chunk") << true;
    // The loss is reported before the next connect but handled after it.
    QTest::newRow("Disconnected.") << false;
}

void TestRadioLink::closedConnectionsLateEventsStayWithIt()
{
    QFETCH(bool, lateChunk);

    LoopbackListener listener;
    QVERIFY(listener.isValid());
    RadioLink link;
    aim(link, listener.port());
    QSignalSpy chunks(&link, &RadioLink::dataAvailable);
    QSignalSpy lost(&link, &RadioLink::statusFromRadio);
    QVERIFY(chunks.isValid() && lost.isValid());

    // The old connection's reader holds its first chunk until the next
    // connect is under way (and waiting for that reader to end).
    std::atomic<bool> held{false};
    std::atomic<bool> nextConnectBegun{false};
    TelnetClient& client = link.telnet();
    client.OnDataAvailable = [&, handOver = client.OnDataAvailable](const TIdBytes& buffer) {
        if (lateChunk && !held.exchange(true)) {
            for (int i = 0; i < 5000 && !nextConnectBegun.load(); ++i)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(100ms);
        }
        handOver(buffer);
    };

    link.Connect();
    std::unique_ptr<PeerConnection> old = listener.accept();
    QVERIFY(old);
    if (lateChunk) {
        QVERIFY(old->send("SMH151;"));
        QTRY_VERIFY(held.load());
        // The reader is stuck in its hand-over: the silence watch finds the link dead.
        link.setSilenceLimit(100ms);
        link.watchSilence(true);
        QTRY_VERIFY(!link.Connected());
        link.watchSilence(false);
    } else {
        old->shutdownWrite();
        // Waits without handling events: the loss is posted, not yet handled.
        QElapsedTimer t;
        t.start();
        while (link.Connected() && t.elapsed() < 5000)
            QThread::msleep(5);
        QVERIFY(!link.Connected());
    }

    nextConnectBegun = true;
    link.Connect();
    std::unique_ptr<PeerConnection> next = listener.accept();
    QVERIFY(next);
    QTest::qWait(300);
    QCOMPARE(chunks.count(), 0);
    QCOMPARE(lost.count(), 0);

    // The new link goes on polling.
    QVERIFY(link.Connected());
    link.SendString(QStringLiteral("sm;"));
    QCOMPARE(next->read(3), QByteArray("sm;"));
    QVERIFY(next->send("SM0005;"));
    QTRY_COMPARE(chunks.count(), 1);
    QCOMPARE(chunks.at(0).at(1).toStringList(), QStringList{QStringLiteral("SM0005;")});
    QVERIFY(link.Connected());
    QCOMPARE(lost.count(), 0);
}

QTEST_GUILESS_MAIN(TestRadioLink)
#include "TestRadioLink.moc"
