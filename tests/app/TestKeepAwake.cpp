/*
 * Checks that the program holds a logind sleep lock only while polling, against a private
 * dbus-daemon whose address initTestCase puts in DBUS_SYSTEM_BUS_ADDRESS before any KeepAwake is
 * made. FakeLogind, registered under the login1 name in heldWhilePolling, counts Inhibit calls and
 * tracks held locks by watching pipe read ends for end-of-file. heldWhilePolling starts polling,
 * starts it a second time, then ends in one of three ways and expects the held count to fall to
 * zero. withoutLogindPollingGoesOn runs the same wiring with no such service and expects polling
 * to continue with no message box.
 */
#include "K4SimProcess.h"
#include "KeepAwake.h"
#include "ProgramWiring.h"
#include "WindowFixture.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

// logind as far as the program uses it: Inhibit hands out one end of a pipe
// and keeps the other, which reads end-of-file once every copy of the handed
// out end has been closed, that is, once the lock has been let go.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // The four arguments of the latest Inhibit call.
    QStringList lastRequest;
    int requests = 0;
    // Locks handed out whose end-of-file has not been seen yet; requests counts every call.
    int held = 0;

public slots:
    // O_CLOEXEC keeps both ends out of any process started afterwards, whose copy of the write end
    // would otherwise delay the end-of-file. If pipe2 fails, an empty descriptor is returned and
    // nothing is counted as held.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        lastRequest = {what, who, why, mode};
        ++requests;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        ++held;
        // The notifiers are owned by m_watches, so each one lives as long as the fake.
        m_watches.push_back(std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read));
        QSocketNotifier* watch = m_watches.back().get();
        connect(watch, &QSocketNotifier::activated, this, [this, watch, readEnd = ends[0]] {
            char byte;
            // A read of at least one byte is data, and the lock is still held; a read of zero
            // (end-of-file) or an error counts as a release.
            if (::read(readEnd, &byte, 1) > 0)
                return;
            --held;
            // The notifier is disabled before its descriptor is closed, so it never watches a
            // closed descriptor.
            watch->setEnabled(false);
            ::close(readEnd);
        });
        // Closing the fake's own write end leaves the descriptor sent over the bus as the only
        // one, so end-of-file marks the program's release.
        QDBusUnixFileDescriptor handed(ends[1]);  // a copy of its own
        ::close(ends[1]);
        return handed;
    }

private:
    std::vector<std::unique_ptr<QSocketNotifier>> m_watches;
};

class TestKeepAwake : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutLogindPollingGoesOn();
    void heldWhilePolling_data();
    void heldWhilePolling();

private:
    // Start Poller against the simulator on loopback.
    static void startPolling(WindowFixture& f, const K4SimProcess& sim)
    {
        f.aimAt(sim.port());
        QTest::mouseClick(f.ui().bStartPoller, Qt::LeftButton);
        QVERIFY(f.w->session().Poller->isActive());
    }

    QProcess m_bus;
    QString m_address;
};

void TestKeepAwake::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    // A private bus stands in for the system bus.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    // dbus-daemon prints its address as the first line, because of --print-address.
    QVERIFY(m_bus.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine() || m_bus.waitForReadyRead(100), 5000);
    m_address = QString::fromLocal8Bit(m_bus.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    // The program's system bus connection is sent to this private bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toLocal8Bit());
}

void TestKeepAwake::cleanupTestCase()
{
    // The named connection is dropped before its daemon is terminated.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    m_bus.terminate();
    m_bus.waitForFinished(3000);
}

void TestKeepAwake::withoutLogindPollingGoesOn()
{
    // The bus is there, logind is not: polling goes on, and nobody is told.
    K4SimProcess sim;
    QVERIFY(sim.ok());
    WindowFixture f;
    KeepAwake keepAwake;
    ConnectKeepAwake(f.w->session(), keepAwake);
    startPolling(f, sim);
    QTest::qWait(1500);
    QVERIFY(f.w->session().Poller->isActive());
    QTest::mouseClick(f.ui().bStopPoller, Qt::LeftButton);
    // A missing logind must not reach the user as a message box.
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestKeepAwake::heldWhilePolling_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("Stop Poller") << "stop";
    QTest::newRow("window closed") << "close";
    QTest::newRow("program ends") << "exit";
}

void TestKeepAwake::heldWhilePolling()
{
    QFETCH(QString, end);
    // A named connection separate from the program's own, so the fake is a different peer on the
    // bus.
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-logind"));
    QVERIFY(bus.isConnected());
    FakeLogind logind;
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.login1")));
    // Unregistering at the end of each row lets the next row register the name again.
    const auto unregister = qScopeGuard([&] {
        bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    });

    K4SimProcess sim;
    QVERIFY(sim.ok());
    WindowFixture f;
    // Kept on the heap so the "exit" row can destroy it the way the program's end does.
    auto keepAwake = std::make_unique<KeepAwake>();
    ConnectKeepAwake(f.w->session(), *keepAwake);
    // Gives an early request time to arrive before checking that there was none.
    QTest::qWait(200);
    QCOMPARE(logind.requests, 0);  // not before polling
    startPolling(f, sim);
    // Polled, since both the request and the pipe's end-of-file arrive through the event loop.
    QTRY_COMPARE(logind.held, 1);
    QCOMPARE(logind.lastRequest.size(), 4);
    QCOMPARE(logind.lastRequest[0], QStringLiteral("sleep:idle"));
    QCOMPARE(logind.lastRequest[1], QStringLiteral("Quorvel"));
    QVERIFY(logind.lastRequest[2].contains(QStringLiteral("capture")));
    QCOMPARE(logind.lastRequest[3], QStringLiteral("block"));
    // A second Start Poller keeps the one lock.
    QTest::mouseClick(f.ui().bStartPoller, Qt::LeftButton);
    QTest::qWait(300);
    QCOMPARE(logind.requests, 1);
    QCOMPARE(logind.held, 1);

    if (end == QLatin1String("stop"))
        QTest::mouseClick(f.ui().bStopPoller, Qt::LeftButton);
    else if (end == QLatin1String("close"))
        f.w->close();
    else
        keepAwake.reset();
    // Reaches 0 only once the notifier has seen end-of-file, that is, once the program's copy is
    // closed.
    QTRY_COMPARE(logind.held, 0);
    QVERIFY(f.boxes.texts(QStringLiteral("error")).isEmpty());
    if (end == QLatin1String("stop")) {
        // Polling again takes the lock again.
        QTest::mouseClick(f.ui().bStartPoller, Qt::LeftButton);
        QTRY_COMPARE(logind.held, 1);
        QTest::mouseClick(f.ui().bStopPoller, Qt::LeftButton);
        QTRY_COMPARE(logind.held, 0);
    }
}

QTEST_MAIN(TestKeepAwake)
#include "TestKeepAwake.moc"
