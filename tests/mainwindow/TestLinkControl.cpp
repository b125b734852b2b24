#include "ClosedLoopbackPort.h"
#include "ScratchWorkingDir.h"
#include "ScriptedFileCalls.h"
#include "WindowFixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>

#include <memory>

// The window's side of the link, against radios the test plays itself on loopback.
class TestLinkControl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void connectShowsStatusAndConnectsOnce();
    void refusedConnectShowsWarning();
    void hostNoLookupCanFindIsNotLookedUp_data();
    void hostNoLookupCanFindIsNotLookedUp();
    void radioClosingTurnsLedsRedWithoutBox();
    void stopDuringNestedReceiveStepsWaitsForTheOutermost();
    void startPollerTwiceSendsK41TwiceOverOneConnection();
    void failedCaptureCloseStopsNothingElse_data();
    void failedCaptureCloseStopsNothingElse();

private:
    // A radio the test plays on loopback, and a window connected to it.
    struct ConnectedWindow {
        QTcpServer radio;
        WindowFixture f;
        explicit ConnectedWindow(bool connect = true)
        {
            radio.listen(QHostAddress::LocalHost);
            f.aimAt(radio.serverPort());
            if (connect)
                f.w->ConnectToRadio();
        }
    };
};

void TestLinkControl::connectShowsStatusAndConnectsOnce()
{
    ConnectedWindow c;
    auto& [radio, f] = c;
    QVERIFY(f.w->session().linkUp());
    QCOMPARE(f.ui().OnLineLED->colour(), Led::LedColour::Lime);
    QCOMPARE(f.ui().LastNetRequestLabel->text(), QStringLiteral("Connected."));
    QCOMPARE(f.ui().LastIP->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.ui().LastPortlabel->text(), QString::number(radio.serverPort()));
    f.w->ConnectToRadio();
    QTest::qWait(100);
    int accepted = 0;
    while (radio.hasPendingConnections() || radio.waitForNewConnection(50)) {
        delete radio.nextPendingConnection();
        ++accepted;
        if (accepted > 2)
            break;
    }
    QCOMPARE(accepted, 1);
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestLinkControl::refusedConnectShowsWarning()
{
    const quint16 port = ClosedLoopbackPort();
    QVERIFY(port != 0);
    WindowFixture f;
    f.aimAt(port);
    f.w->ConnectToRadio();
    QCOMPARE(f.boxes.texts(QStringLiteral("warning")), QStringList{PollSession::ConnectFailureText()});
    QVERIFY(!f.w->session().linkUp());
    QCOMPARE(f.ui().LastNetRequestLabel->text(), QStringLiteral("Connecting to 127.0.0.1."));
    QCOMPARE(f.ui().OnLineLED->colour(), Led::LedColour::Red);
}

void TestLinkControl::hostNoLookupCanFindIsNotLookedUp_data()
{
    // Texts the host check lets through that are no address and no name.
    QTest::addColumn<QString>("host");
    QTest::newRow("digit group above 255") << "127.0.0.300";
    QTest::newRow("empty group") << "1..2.3";
    QTest::newRow("three dots") << "...";
}

void TestLinkControl::hostNoLookupCanFindIsNotLookedUp()
{
    QFETCH(QString, host);
    WindowFixture f;
    QStringList lookups;
    f.w->session().link().telnet().Resolver = [&lookups](const QString& name) {
        lookups << name;
        return std::optional<std::uint32_t>();
    };
    f.ui().HostAddress->setText(host);
    f.ui().PortAddress->setText(QStringLiteral("9200"));
    QTest::mouseClick(f.ui().bStartPoller, Qt::LeftButton);
    // What the operator saw before, without a lookup behind it.
    QCOMPARE(f.boxes.texts(QStringLiteral("warning")), QStringList{PollSession::ConnectFailureText()});
    QCOMPARE(f.ui().LastNetRequestLabel->text(), QStringLiteral("Resolving hostname %1.").arg(host));
    QCOMPARE(lookups, QStringList());
    QVERIFY(!f.w->session().linkUp());
    QVERIFY(!f.w->session().link().ConnectPending());
    QCOMPARE(f.ui().OnLineLED->colour(), Led::LedColour::Red);
}

void TestLinkControl::radioClosingTurnsLedsRedWithoutBox()
{
    ConnectedWindow c;
    auto& [radio, f] = c;
    QVERIFY(f.w->session().linkUp());
    QVERIFY(radio.waitForNewConnection(2000));
    std::unique_ptr<QTcpSocket> peer(radio.nextPendingConnection());
    peer->write("SM0012;");
    QVERIFY(peer->waitForBytesWritten(1000));
    QTRY_COMPARE(f.w->session().barReply(), QStringLiteral("SM0012;"));
    f.ui().PollerLED->setColour(Led::LedColour::Lime);
    peer->close();
    QTRY_VERIFY(!f.w->session().linkUp());
    QCOMPARE(f.ui().OnLineLED->colour(), Led::LedColour::Red);
    QCOMPARE(f.ui().DataLED->colour(), Led::LedColour::Red);
    QCOMPARE(f.ui().PollerLED->colour(), Led::LedColour::Lime);  // polling is left alone
    QCOMPARE(f.ui().LastNetRequestLabel->text(), QStringLiteral("Disconnected."));
    QVERIFY(f.boxes.shown.isEmpty());
    // A later connect works again.
    f.w->ConnectToRadio();
    QVERIFY(f.w->session().linkUp());
}

void TestLinkControl::stopDuringNestedReceiveStepsWaitsForTheOutermost()
{
    ConnectedWindow c;
    auto& f = c.f;
    QVERIFY(f.w->session().linkUp());
    // A second chunk arrives while the first one's data flash runs; Stop
    // Poller is clicked after the second step has ended, still inside the flash.
    int state = 0;
    bool allowStopAfterInner = true;
    bool stoppedInsideFlash = false;
    QTimer watch;
    watch.setInterval(1);
    connect(&watch, &QTimer::timeout, f.w.get(), [&] {
        if (state == 0 && f.ui().DataLED->colour() == Led::LedColour::Blue) {
            f.w->session().link().telnet().OnDataAvailable(QByteArray("SM0012;"));
            state = 1;
        } else if (state == 1 && f.w->session().barReply() == QLatin1String("SM0012;")) {
            state = 2;
            allowStopAfterInner = f.w->session().AllowStop();
            stoppedInsideFlash = f.ui().DataLED->colour() == Led::LedColour::Blue;
            QTest::mouseClick(f.ui().bStopPoller, Qt::LeftButton);
            watch.stop();
        }
    });
    watch.start();
    f.w->session().link().telnet().OnDataAvailable(QByteArray("SMH151;"));
    QTRY_COMPARE(state, 2);
    QVERIFY(stoppedInsideFlash);
    QVERIFY(!allowStopAfterInner);
    // The Stop is carried out when the outer step ends; its flash paints no lime after.
    QTRY_VERIFY(!f.w->session().link().Connected());
    QTest::qWait(100);
    QVERIFY(f.w->session().AllowStop());
    QVERIFY(!f.w->session().linkUp());
    QCOMPARE(f.ui().DataLED->colour(), Led::LedColour::Red);
    QCOMPARE(f.ui().OnLineLED->colour(), Led::LedColour::Red);
}

void TestLinkControl::startPollerTwiceSendsK41TwiceOverOneConnection()
{
    ConnectedWindow c(false);
    auto& [radio, f] = c;
    QTest::mouseClick(f.ui().bStartPoller, Qt::LeftButton);
    QVERIFY(f.w->session().linkUp());
    QTest::mouseClick(f.ui().bStartPoller, Qt::LeftButton);
    QVERIFY(f.w->session().linkUp());
    QVERIFY(f.w->session().Poller->isActive());

    QVERIFY(radio.hasPendingConnections() || radio.waitForNewConnection(2000));
    std::unique_ptr<QTcpSocket> peer(radio.nextPendingConnection());
    QVERIFY(peer);
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll()).count("K41;") >= 2, 5000);
    // Nothing more of it follows, and no second connection was opened.
    QTest::qWait(300);
    received += peer->readAll();
    QCOMPARE(received.count("K41;"), 2);
    QVERIFY(!radio.hasPendingConnections() && !radio.waitForNewConnection(100));
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestLinkControl::failedCaptureCloseStopsNothingElse_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("connectedBefore");
    QTest::newRow("Stop Poller") << "stop" << true;
    QTest::newRow("Start Poller") << "start" << false;
    QTest::newRow("close") << "close" << true;
}

void TestLinkControl::failedCaptureCloseStopsNothingElse()
{
    // The capture's last sync fails as a dropped network share's does. The
    // failure is shown, and whatever the button or the close does besides
    // closing the capture still happens: Stop Poller and the close let go of
    // the radio's connection, Start Poller starts polling.
    QFETCH(QString, action);
    QFETCH(bool, connectedBefore);
    ScratchWorkingDir dir;
    ScriptedFileCalls calls;  // outlives the window, which closes the file
    ConnectedWindow c(connectedBefore);
    auto& [radio, f] = c;
    QSignalSpy terminate(f.w.get(), &Tfrm_framework::terminateRequested);
    QVERIFY(terminate.isValid());
    QCOMPARE(f.w->session().linkUp(), connectedBefore);
    f.ui().bBeginCapture->setEnabled(true);  // as a Start Poller before would have
    QVERIFY(f.beginCapture(2, QStringLiteral("share")));
    calls.failNext(QStringLiteral("sync"), EIO);

    if (action == QLatin1String("stop"))
        QTest::mouseClick(f.ui().bStopPoller, Qt::LeftButton);
    else if (action == QLatin1String("start"))
        QTest::mouseClick(f.ui().bStartPoller, Qt::LeftButton);
    else
        QVERIFY(!f.w->close());  // the failure interrupts the close; a second one completes it

    QTRY_COMPARE(f.boxes.texts(QStringLiteral("error")), QStringList{QStringLiteral("I/O error 1117.")});
    QVERIFY(!f.w->session().capturing());
    QVERIFY(radio.hasPendingConnections() || radio.waitForNewConnection(2000));
    std::unique_ptr<QTcpSocket> peer(radio.nextPendingConnection());
    if (action == QLatin1String("start")) {
        QVERIFY(f.w->session().linkUp());
        QVERIFY(f.w->session().Poller->isActive());
        QTRY_VERIFY(peer->bytesAvailable() >= 4);
        QCOMPARE(peer->readAll(), QByteArray("K41;"));
        return;
    }
    QVERIFY(!f.w->session().linkUp());
    QVERIFY(!f.w->session().link().Connected());
    QCOMPARE(f.ui().OnLineLED->colour(), Led::LedColour::Red);
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    if (action == QLatin1String("close")) {
        QCOMPARE(terminate.size(), 0);
        QVERIFY(f.w->close());
        QCOMPARE(terminate.size(), 1);
    }
}

QTEST_MAIN(TestLinkControl)
#include "TestLinkControl.moc"
