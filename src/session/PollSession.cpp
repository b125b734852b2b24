#include "PollSession.h"

#include "WholeLines.h"

#include "CaptureName.h"
#include "CaptureRecord.h"
#include "DateTimeText.h"
#include "Delay.h"
#include "ErrorText.h"
#include "FreeMemory.h"
#include "Ipv4Literal.h"
#include "LocalClock.h"
#include "NumberText.h"

#include <QDir>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

PollSession::LinkState linkStateOf(TIdStatus status)
{
    switch (status) {
    case TIdStatus::hsResolving: return PollSession::LinkState::Resolving;
    case TIdStatus::hsConnecting: return PollSession::LinkState::Connecting;
    case TIdStatus::hsConnected: return PollSession::LinkState::Connected;
    case TIdStatus::hsDisconnecting: return PollSession::LinkState::Disconnecting;
    case TIdStatus::hsDisconnected: break;
    }
    return PollSession::LinkState::Disconnected;
}

// The same interval keeps the running period; a new one restarts it.
void setIntervalOf(QTimer* timer, int milliseconds)
{
    if (timer->interval() != milliseconds)
        timer->setInterval(milliseconds);
}

}  // namespace

PollSession::PollSession(QObject* parent) : QObject(parent), K4Telnet(std::make_unique<RadioLink>())
{
    wireLink();
    wireTimers();
}

PollSession::~PollSession()
{
    // The retries go first, then the link, whose threads must have ended
    // before the session they report to goes away.
    m_reconnect.reset();
    K4Telnet.reset();
}

void PollSession::reportErrors(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& error) {
        emit errorOccurred(StandardErrorText(error));
    } catch (...) {
        emit errorOccurred(QStringLiteral("Unknown error."));
    }
}

void PollSession::wireLink()
{
    // Every signal of the link arrives on this thread. Those of a connect or
    // disconnect made here come inside that call, so their errors reach its
    // caller; the others are queued events and report their own errors.
    connect(K4Telnet.get(), &RadioLink::status, this,
            [this](TIdStatus status, const QString& text) { K4TelnetStatus(K4Telnet.get(), status, text); });
    connect(K4Telnet.get(), &RadioLink::connected, this, &PollSession::K4TelnetConnected);
    connect(K4Telnet.get(), &RadioLink::disconnected, this, &PollSession::K4TelnetDisconnected);
    connect(K4Telnet.get(), &RadioLink::statusFromRadio, this, [this](TIdStatus status, const QString& text) {
        // The radio's close follows the chunks before it: if one of them is
        // still flashing, its end would paint over the red.
        m_steps.afterReceives(
            [this, status, text] { reportErrors([&] { K4TelnetStatus(K4Telnet.get(), status, text); }); });
    });
    connect(K4Telnet.get(), &RadioLink::dataAvailable, this, [this](const TIdBytes&, const QStringList& replies) {
        reportErrors([&] { K4TelnetDataAvailable(replies); });
    });
    connect(&m_steps, &StepGate::stopDue, this, [this] { reportErrors([this] { stopWhenStepsEnded(); }); });

    // A link lost while polling is wanted comes back by itself; a retry that
    // connects carries on as Start Poller would.
    m_reconnect = std::make_unique<ReconnectScheduler>(*K4Telnet);
    connect(m_reconnect.get(), &ReconnectScheduler::reconnected, this,
            [this] { reportErrors([this] { SendToRadio(QStringLiteral("K41;")); }); });

    // The capture's writer thread reports here: the last record on the disk,
    // and a failure once per text until the disk takes records again.
    connect(&m_txt, &CaptureRecorder::recordWritten, this, &PollSession::recordWritten);
    connect(&m_txt, &CaptureRecorder::writeFailed, this, &PollSession::errorOccurred);
}

void PollSession::wireTimers()
{
    // A coarse timer may drift by up to 5 % of its interval: minutes over a long period.
    Poller = new QTimer(this);
    Poller->setObjectName(QStringLiteral("Poller"));
    Poller->setTimerType(Qt::PreciseTimer);
    Poller->setInterval(1000);
    UserTimer = new QTimer(this);
    UserTimer->setObjectName(QStringLiteral("UserTimer"));
    UserTimer->setTimerType(Qt::PreciseTimer);
    UserTimer->setInterval(1000);
    connect(Poller, &QTimer::timeout, this, [this] { reportErrors([this] { PollerTimer(); }); });
    connect(UserTimer, &QTimer::timeout, this, [this] { reportErrors([this] { UserTimerTimer(); }); });
    UserTimer->start();
    m_returnFreeMemory.setInterval(kReturnFreeMemoryEvery);
    connect(&m_returnFreeMemory, &QTimer::timeout, this, [] { ReturnFreeMemory(); });
    m_returnFreeMemory.start();
}

// ---------------------------------------------------------------------------
// Activation and the end

void PollSession::FormActivate()
{
    emit beginCaptureEnabled(false);
    emit endCaptureEnabled(false);
    m_fileWrite = false;
    m_closeRequest = false;
    K4Telnet->Disconnect();
    K4Telnet->setConnectTimeout(2000);
    setLamp(Lamp::OnLine, LampColour::Red);
    setLamp(Lamp::Data, LampColour::Red);
    setLamp(Lamp::Poller, LampColour::Red);
    m_linkState = LinkState::Disconnected;
}

void PollSession::finish(Ending ending)
{
    if (m_finished)
        return;
    const QScopedValueRollback byOperator(m_endingByOperator, ending == Ending::ByOperator);
    ComsClose();
    m_finished = true;
}

// ---------------------------------------------------------------------------
// Poller control and shutdown

void PollSession::closeCaptureFile()
{
    m_fileWrite = false;
    // The operator's own end is the capture's end, whatever the close meets;
    // any other end of the program leaves it to be carried on.
    const auto forget = qScopeGuard([this] {
        if (!m_closeRequest || m_endingByOperator)
            forgetCapture();
    });
    m_txt.Close();
}

void PollSession::rememberCapture(const InterruptedCapture& capture)
{
    if (!m_state)
        return;
    if (!m_state->lock()) {
        emit stateNote(QStringLiteral("Another copy of the program holds the capture state in %1: this capture is not "
                                      "carried on after a break.")
                           .arg(QDir::toNativeSeparators(m_state->folder())));
        return;
    }
    m_remembered = capture;
    QString error;
    const bool saved = m_state->save(capture, &error);
    if (!saved)
        emit stateNote(error);
    emit resumableChanged(saved);
}

void PollSession::forgetCapture()
{
    if (!m_state || !m_remembered)
        return;
    m_remembered.reset();
    QString error;
    if (m_state->remove(&error)) {
        // Another copy may carry its own captures on from now.
        m_state->unlock();
    } else {
        emit stateNote(error);
    }
    emit resumableChanged(false);
}

std::exception_ptr PollSession::failureOfCaptureClose()
{
    if (!m_fileWrite)
        return nullptr;
    try {
        closeCaptureFile();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void PollSession::setCommandedStatus(bool commanded)
{
    // While polling is on, a link that has gone silent counts as lost.
    K4Telnet->watchSilence(commanded);
    if (m_commanded == commanded)
        return;
    m_commanded = commanded;
    emit pollingChanged(commanded);
}

void PollSession::bStartPollerClick(const QString& host, const QString& port)
{
    emit beginCaptureEnabled(true);
    // Recording stops here; the open file is closed like End Capture does,
    // so it is complete and the next capture starts a new one. A close that
    // fails is reported once polling has started: the operator asked for
    // polling, and the failed close has nothing left to protect.
    const std::exception_ptr closeFailed = failureOfCaptureClose();
    startPolling(host, port);
    if (closeFailed)
        std::rethrow_exception(closeFailed);
}

void PollSession::startPolling(const QString& host, const QString& port)
{
    if (hostAccepted(host)) {
        setCommandedStatus(true);
        m_reconnect->cancel();  // the user's own connect replaces any retry
        if (m_steps.stopPending() && linkUp() && (host != m_sHost || port != m_sPort)) {
            // A Stop is still waiting for the running step to end and the user
            // has aimed at another radio: the old link goes down first, and
            // this Start connects to the new one as soon as it has.
            m_startAfterStop.emplace(host, port);
            return;
        }
        // A Stop still waiting for a step to end is overtaken by this Start.
        m_steps.cancelStop();
        // Polling is on from here, whatever the connect and the first
        // command meet: the poll timer runs until Stop Poller.
        const auto startPolls = qScopeGuard([this] {
            if (!Poller->isActive())  // an enabled timer keeps its period
                Poller->start();
        });
        ConnectToRadio(host, port);
        SendToRadio(QStringLiteral("K41;"));
    } else {
        emit information(QStringLiteral("You must enter a valid IP address in the host window."), true);
    }
}

void PollSession::bStopPollerClick()
{
    emit beginCaptureEnabled(false);
    emit endCaptureEnabled(false);
    Poller->stop();
    setLamp(Lamp::Poller, LampColour::Red);
    setLamp(Lamp::Data, LampColour::Red);
    setCommandedStatus(false);
    m_startAfterStop.reset();
    m_reconnect->cancel();
    // The shutdown sequence closes the capture and lets go of the link
    // whether the link is up or not; Stop Poller with the link down leaves
    // the capture open and says so.
    if (linkUp() || m_closeRequest) {
        // The link goes down whatever the close meets: with polling already
        // off, nothing would notice a link left up, and the radio's
        // connection would stay held.
        const std::exception_ptr closeFailed = failureOfCaptureClose();
        DisconnectFromRadio();
        if (closeFailed)
            std::rethrow_exception(closeFailed);
    } else {
        emit information(QStringLiteral("You are already disconnected"), false);
    }
}

void PollSession::ComsClose()
{
    m_closeRequest = true;
    bStopPollerClick();
    setLamp(Lamp::OnLine, LampColour::Red);
    setLamp(Lamp::Data, LampColour::Blue);
    emit terminateRequested();
}

// ---------------------------------------------------------------------------
// Poll cycle

void PollSession::PollerTimer()
{
    // A tick ended by an error is no longer half-way either: left running, it
    // would keep a Stop from ever disconnecting while the fault repeats.
    StepGate::Token tick = m_steps.begin(StepGate::Step::PollTick);
    emit pollTickStarted(FormatDateTime(QStringLiteral("MMDDYY-HHNNSS"), LocalClock::now()));
    if (m_commanded)
        SendToRadio(QStringLiteral("sm;"));
    FlashPollerLED();
    if (m_commanded) {
        SendToRadio(QStringLiteral("smh;"));
        delay(300);
        if (m_sums.AverageCount > 3600)
            m_sums.ClearSums();
    }

    // Each reading is read as a number once, here, from the digits of the
    // last complete reply.
    m_smReply = m_digitFilter.digitsOrNoReply(m_smReply);
    const qint32 bar = StrToInt(m_smReply);
    m_lastReading = m_digitFilter.apply(m_smhReply);
    std::optional<double> highRes;
    QString reply;
    if (!m_lastReading.isEmpty()) {
        highRes = StrToFloat(m_lastReading);
        reply = m_smhReply;
        m_smhReply.clear();
    } else {
        m_lastReading = DigitFilter::noReplyDigits();
    }
    emit reading(bar, m_smReply, highRes, reply);

    // Only a reading the radio actually sent goes into the sums: the no-reply
    // value would record a plausible level for a silent radio.
    if (m_fileWrite && highRes) {
        m_sums.AddReading(*highRes);
        emit sumsChanged(m_sums.AverageCount, m_sums.AverageRunningTotal, m_sums.Average);
    }

    if (!m_commanded) {
        Poller->stop();
        setLamp(Lamp::Poller, LampColour::Red);
        setLamp(Lamp::Data, LampColour::Red);
    }
    tick.end();
}

void PollSession::stopWhenStepsEnded()
{
    DisconnectFromRadio();
    if (m_startAfterStop) {
        const auto [host, port] = *std::exchange(m_startAfterStop, std::nullopt);
        bStartPollerClick(host, port);
    }
}

// ---------------------------------------------------------------------------
// Capture file

void PollSession::bBeginCaptureClick(const QString& host, const QString& typedSuffix, int seconds, const QString& port)
{
    const QString suffix = CaptureSuffix(typedSuffix);
    emit captureSuffixChanged(suffix);
    emit beginCaptureEnabled(false);
    emit endCaptureEnabled(true);
    m_counter = 0;
    if (!hostAccepted(host))
        return;

    m_captureName = CaptureFileName(LocalClock::now(), suffix);
    const QString workingDir = QDir::currentPath();
    m_capturePath = CaptureFilePath(workingDir, m_captureName);
    emit captureFileNamed(m_captureName);
    CheckCapturePlace(workingDir, suffix);
    m_txt.Assign(m_capturePath);
    m_txt.Append();
    m_sums.ClearSums();
    m_fileWrite = true;
    // The view may hand over a value typed but never confirmed; it is held
    // to the same range as a confirmed one.
    const int period = std::clamp(seconds, kShortestPeriod, kLongestPeriod);
    setIntervalOf(UserTimer, period * 1000);
    rememberCapture(
        {host, port.isEmpty() ? m_sPort : port, period, suffix, QDir::cleanPath(m_capturePath), LocalClock::now(), {}});
}

void PollSession::resumeCapture(const InterruptedCapture& capture)
{
    {
        const QScopedValueRollback quiet(m_quietConnect, true);
        bStartPollerClick(capture.host, capture.port);
    }
    if (m_commanded && !linkUp() && !m_reconnect->active())
        m_reconnect->linkLost();

    const QString suffix = CaptureSuffix(capture.suffix);
    emit captureSuffixChanged(suffix);
    emit beginCaptureEnabled(false);
    emit endCaptureEnabled(true);
    m_counter = 0;
    m_capturePath = capture.filePath;
    m_captureName = QFileInfo(capture.filePath).fileName();
    emit captureFileNamed(m_captureName);
    // Until the file is open again, the operator's End Capture is still the
    // end of this capture.
    m_remembered = capture;
    // A line torn by the break would run into the next record.
    KeepWholeLines(m_capturePath);
    m_txt.Assign(m_capturePath);
    m_txt.Append();
    m_sums.ClearSums();
    m_fileWrite = true;
    setIntervalOf(UserTimer, std::clamp(capture.seconds, kShortestPeriod, kLongestPeriod) * 1000);
    rememberCapture(capture);
}

void PollSession::bEndCaptureClick()
{
    emit beginCaptureEnabled(true);
    emit endCaptureEnabled(false);
    m_sums.ClearSums();
    if (m_fileWrite) {
        closeCaptureFile();
    } else {
        // A capture that could not be carried on is ended all the same.
        forgetCapture();
        emit information(QStringLiteral("No file is opened, you must begin a capture before you can close the file"),
                         false);
    }
}

// ---------------------------------------------------------------------------
// Integration tick

void PollSession::UserTimerTimer()
{
    if (!m_fileWrite)
        return;
    m_counter += 1;
    // A period without a single reading has nothing to record; records still
    // waiting for the disk are tried again all the same.
    if (m_sums.AverageCount <= 0) {
        m_txt.Retry();
        return;
    }

    m_sums.Average = m_sums.PeriodLevel();
    const double level = m_sums.Average;
    const QDateTime at = LocalClock::now();
    m_sums.Average = double(RoundHalfEven(m_sums.Average));
    const QString line = CaptureRecordLine(at, m_lastReading, m_sums.Average);
    // The first period may be partial: it is recorded but not plotted.
    emit periodRecorded(at, level, m_sums.Average, line, m_counter > 1);
    if (m_counter == 1 && m_remembered) {
        // A resumed chart must leave it out too.
        InterruptedCapture remembered = *m_remembered;
        remembered.unplotted.append(line.section(u',', 0, 1));
        rememberCapture(remembered);
    }
    // The period ends here whatever the disk does: its record keeps its own
    // time and level, and waits in memory until the disk takes it. "Written
    // data" follows once it is on the disk.
    m_sums.ClearSums();
    m_txt.WriteLine(line);
}

// ---------------------------------------------------------------------------
// Radio link control

bool PollSession::hostAccepted(const QString& host) const
{
    return IPTest(host) || (m_hostNamesAccepted && (parseIpv4Literal(host) || isLookupHost(host)));
}

bool PollSession::IPTest(const QString& S)
{
    if (S.isEmpty())
        return false;
    int counter = 0;
    for (const QChar c : S) {
        if (c == u'.')
            counter += 1;
        else if (c < u'0' || c > u'9')
            counter = 255;
    }
    return counter == 3;
}

QString PollSession::ConnectFailureText()
{
    return QStringList{
        QStringLiteral("K4 communications failed, possible problems are:"),
        QString(),
        QStringLiteral("1.  The radio may be off."),
        QStringLiteral("2.  Your network may be misconfigured."),
        QStringLiteral("3.  The IP address may be wrong."),
        QStringLiteral("4.  The port may be wrong, normally use port 9200."),
        QString(),
        QStringLiteral("Tap MENU on your K4, and scroll to \"IP Address\", to get the radios IP address."),
    }
        .join(QLatin1Char('\r'));
}

void PollSession::ConnectToRadio(const QString& host, const QString& port)
{
    if (!hostAccepted(host)) {
        emit information(QStringLiteral("Connect To Radio: You must enter a valid IP address"), true);
        return;
    }
    if (linkUp())
        return;
    try {
        K4Telnet->setHost(host);
        const qint32 iPort = StrToInt(port);
        m_sPort = QString::number(iPort);
        K4Telnet->setPort(static_cast<quint16>(static_cast<quint32>(iPort) & 0xFFFFu));
        m_sHost = host;
        K4Telnet->Connect();
    } catch (...) {
        if (!m_quietConnect)
            emit warning(ConnectFailureText());
    }
}

void PollSession::DisconnectFromRadio()
{
    // The link is never cut in the middle of a receive step or a poll tick; a
    // disconnect asked for then is carried out as soon as that step has ended.
    if (!AllowStop()) {
        m_steps.requestStop();
        return;
    }
    emit returnedDataCleared();
    Poller->stop();
    m_steps.cancelStop();
    K4Telnet->Disconnect();
    setLamp(Lamp::OnLine, LampColour::Red);
}

void PollSession::SendToRadio(const QString& sCommand)
{
    if (!linkUp())
        return;
    K4Telnet->SendString(sCommand);
    delay(100);
}

void PollSession::K4TelnetConnected()
{
    setLamp(Lamp::OnLine, LampColour::Lime);
    m_linkState = LinkState::Connected;
}

void PollSession::K4TelnetDisconnected()
{
    setLamp(Lamp::Poller, LampColour::Red);
    setLamp(Lamp::Data, LampColour::Red);
    setLamp(Lamp::OnLine, LampColour::Red);
    m_linkState = LinkState::Disconnected;
    DisconnectFromRadio();
}

void PollSession::K4TelnetStatus(void*, TIdStatus AStatus, const QString& AStatusText)
{
    m_linkState = linkStateOf(AStatus);
    emit linkStatusChanged(m_linkState, AStatusText, m_sHost, m_sPort);
    if (AStatus == TIdStatus::hsDisconnected) {
        setLamp(Lamp::OnLine, LampColour::Red);
        setLamp(Lamp::Data, LampColour::Red);
        // Only a loss nobody asked for: Stop Poller and the shutdown sequence
        // clear the commanded status before they disconnect; a session being
        // destroyed has let its retries go already.
        if (m_commanded && m_reconnect)
            m_reconnect->linkLost();
    }
}

void PollSession::K4TelnetDataAvailable(const QStringList& Replies)
{
    // A step that starts inside another one's data flash (the only wait of a
    // receive step) is covered by that flash. Nesting a flash per chunk would
    // recurse without bound when data streams in faster than 50 ms per chunk.
    const bool insideFlash = m_steps.receiving();
    StepGate::Token step = m_steps.begin(StepGate::Step::Receive);
    // Sorted on arrival, before the flash: the flash's waits let the next
    // chunk's step run, and a later reply must never be overwritten by an
    // earlier one resuming after it.
    for (const QString& reply : Replies) {
        if (reply.contains(QLatin1String("SMH")))
            m_smhReply = reply;
        else
            m_smReply = reply;
    }
    if (!insideFlash)
        FlashDataLED();
    step.end();
}

// ---------------------------------------------------------------------------
// Lamps

void PollSession::FlashDataLED()
{
    setLamp(Lamp::Data, LampColour::Blue);
    delay(25);
    setLamp(Lamp::Data, LampColour::Lime);
    delay(25);
}

void PollSession::FlashPollerLED()
{
    setLamp(Lamp::Poller, LampColour::Blue);
    delay(25);
    setLamp(Lamp::Poller, LampColour::Lime);
    delay(25);
}
