#pragma once

#include "CaptureRecorder.h"
#include "CaptureState.h"
#include "DigitFilter.h"
#include "IntegrationSums.h"
#include "RadioLink.h"
#include "ReconnectScheduler.h"
#include "StepGate.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The program's behaviour without a display: the link to the radio and its
// retries, the poll cycle, the integration period and the capture file. It
// owns RadioLink, ReconnectScheduler, the step gate, both timers, the digit
// filter, the sums and the CaptureRecorder, and runs the handlers under their
// own names, in their order of steps and with their cooperative waits.
//
// It never shows anything: whatever a window, a logger or a test is to see
// comes out as a signal carrying values, emitted on the session's thread
// while the step runs, so a listener on that thread shows it at the very
// moment the step reaches it.
//
// Handlers called from outside (the buttons' and the link control's) throw
// what their steps throw, as before, so the caller reports it; the steps the
// session runs by itself (timers, the link's events) report what they throw
// through errorOccurred().
//
// Lives on one thread, QtCore only.
class PollSession : public QObject {
    Q_OBJECT
public:
    // The link's state, from the status the link reports.
    enum class LinkState { Resolving, Connecting, Connected, Disconnecting, Disconnected };
    Q_ENUM(LinkState)
    // The three lamps: the link, received data, the poll tick.
    enum class Lamp { OnLine, Data, Poller };
    Q_ENUM(Lamp)
    enum class LampColour { Red, Lime, Blue };
    Q_ENUM(LampColour)

    // The integration period's bounds, in seconds.
    static constexpr int kShortestPeriod = 2;
    static constexpr int kLongestPeriod = 3600;

    explicit PollSession(QObject* parent = nullptr);
    // Lets the link go without emitting anything; an open capture is closed
    // by the recorder, without reporting.
    ~PollSession() override;

    // Components, reachable for tests and the program entry.
    RadioLink& link() { return *K4Telnet; }
    ReconnectScheduler& reconnect() { return *m_reconnect; }
    StepGate& steps() { return m_steps; }
    CaptureRecorder& recorder() { return m_txt; }
    // The running sums of the period (plain values; a test may set them).
    IntegrationSums& sums() { return m_sums; }
    QTimer* Poller = nullptr;     // the poll tick, 1 s
    QTimer* UserTimer = nullptr;  // the integration tick, the period

    // What the session is doing.
    bool polling() const { return m_commanded; }  // the user has started polling
    LinkState linkState() const { return m_linkState; }
    bool linkUp() const { return m_linkState == LinkState::Connected; }
    bool capturing() const { return m_fileWrite; }                // a capture is open and records are written
    bool closing() const { return m_closeRequest; }               // the shutdown sequence has begun
    bool polleractive() const { return m_steps.pollerActive(); }  // a poll tick is running
    bool AllowStop() const { return m_steps.allowStop(); }        // no step is half-way
    // The last complete replies, as the receive step sorted them; the bar
    // reply turns into its digits at each poll tick.
    QString barReply() const { return m_smReply; }
    QString highResReply() const { return m_smhReply; }
    // The digits of the last high-resolution reading ("180" without one):
    // the reading field of the next record.
    QString lastReading() const { return m_lastReading; }
    QString captureFileName() const { return m_captureName; }  // name only
    QString captureFilePath() const { return m_capturePath; }  // in the working folder
    qint32 periodCounter() const { return m_counter; }         // integration ticks since Begin Capture

    // Handlers
    // The starting state, once the view is up: nothing open, no link, the
    // connect limit 2000 ms.
    void FormActivate();
    void bStartPollerClick(const QString& host, const QString& port);
    void bStopPollerClick();
    // The shutdown sequence: Stop Poller's steps with the capture closed
    // whether the link is up or not, then terminateRequested(). Throws what
    // the capture's close threw, once the link has been let go.
    void ComsClose();
    void PollerTimer();
    // The suffix is cut to its allowed length first (captureSuffixChanged),
    // the period held to 2..3600 s. The port is the one a resume would poll
    // (that of the last Start Poller when empty).
    void bBeginCaptureClick(const QString& host, const QString& suffix, int seconds, const QString& port = {});
    void bEndCaptureClick();
    void UserTimerTimer();

    // The one way the session ends, whatever ends the program: the window's
    // close, a log-off or system shutdown, an ending signal, the event loop
    // ending. Runs the shutdown sequence once; after it has completed, later
    // calls do nothing. Throws like ComsClose, and then may be called again.
    // How the program ends: by the operator's own close, which ends an open
    // capture for good, or by anything else (a log-off, a shutdown, a
    // signal), which leaves it to be carried on at the next start.
    enum class Ending { Interrupted, ByOperator };
    void finish(Ending ending = Ending::Interrupted);
    bool finished() const { return m_finished; }

    // Remembers each capture in state (the caller keeps it; nullptr: not
    // remembered), so a later start can carry an interrupted one on. The
    // operator's End Capture, Stop Poller, Start Poller and confirmed close
    // forget it; nothing else does.
    void setCaptureState(CaptureState* state) { m_state = state; }
    // The capture a later start would carry on, while there is one.
    const std::optional<InterruptedCapture>& rememberedCapture() const { return m_remembered; }
    // Carries an interrupted capture on: polls its radio as Start Poller
    // does, but a radio that is not there yet is tried again quietly, as a
    // lost one is, since nobody is at the screen to answer a warning; then
    // appends to the same file (half a last line is cut first; a file that
    // is gone is created again under its name) with the period's timer set
    // as Begin Capture sets it, so the first period is a partial one. Throws
    // what opening the file throws; the state stays then, for a later start.
    void resumeCapture(const InterruptedCapture& capture);

    // The host texts Start Poller, the connect and Begin Capture accept: the
    // window's IPTest, and with names accepted (the logger's command line)
    // also any IPv4 address or host name a lookup could answer.
    void setHostNamesAccepted(bool accepted) { m_hostNamesAccepted = accepted; }
    bool hostAccepted(const QString& host) const;

    // Radio link control
    static bool IPTest(const QString& S);
    // The eight-line text of the connect failure warning.
    static QString ConnectFailureText();
    void ConnectToRadio(const QString& host, const QString& port);
    void DisconnectFromRadio();
    void SendToRadio(const QString& sCommand);
    void K4TelnetConnected();
    void K4TelnetDisconnected();
    void K4TelnetStatus(void* ASender, TIdStatus AStatus, const QString& AStatusText);
    // The complete replies the link framed from one chunk.
    void K4TelnetDataAvailable(const QStringList& Replies);

    // Lamp flashes: blue, 25 ms, lime, 25 ms.
    void FlashDataLED();
    void FlashPollerLED();

signals:
    // One poll tick's reading: the bar's digits as a number and as text (the
    // no-reply value when the radio sent none), and the high-resolution
    // reading with the reply it came in, when the radio sent one.
    void reading(qint32 bar, const QString& barText, std::optional<double> highRes, const QString& reply);
    // The poll tick started at this time ("MMDDYY-HHNNSS").
    void pollTickStarted(const QString& time);
    // The sums after a reading went into them.
    void sumsChanged(double count, double total, double average);
    // A period ended with readings: its level (as plotted), the level the
    // record carries, and the record line handed to the capture. The first
    // period may be partial and is not to be plotted.
    void periodRecorded(const QDateTime& at, double level, double recordedLevel, const QString& line, bool plotted);
    // The last record that reached the disk ("Written data").
    void recordWritten(const QString& line);
    // Begin Capture named the file (its name without folder).
    void captureFileNamed(const QString& name);
    // The suffix as Begin Capture cut it.
    void captureSuffixChanged(const QString& suffix);
    // Begin and End Capture may (not) be asked for now.
    void beginCaptureEnabled(bool enabled);
    void endCaptureEnabled(bool enabled);
    // A status the link reported, with the host and port of the last connect.
    void linkStatusChanged(PollSession::LinkState state, const QString& text, const QString& host, const QString& port);
    // The last reply shown is void: the link was cut.
    void returnedDataCleared();
    void lampChanged(PollSession::Lamp lamp, PollSession::LampColour colour);
    // What the user is to be told, one text each. An information about the
    // host text asks for the host to be entered again.
    void information(const QString& text, bool aboutHost);
    void warning(const QString& text);
    void errorOccurred(const QString& text);
    // Polling is wanted (Start Poller) or no longer (Stop Poller, the end),
    // retries included.
    void pollingChanged(bool polling);
    // The shutdown sequence has run: the program may end.
    void terminateRequested();
    // A capture is remembered for a resume after a break, or no longer.
    void resumableChanged(bool resumable);
    // A line for the program's log about the remembered capture.
    void stateNote(const QString& text);

private:
    // Runs a step the session started by itself; what it throws is reported.
    void reportErrors(const std::function<void()>& step);
    void setLamp(Lamp lamp, LampColour colour) { emit lampChanged(lamp, colour); }
    void closeCaptureFile();
    void rememberCapture(const InterruptedCapture& capture);
    void forgetCapture();
    // Closes an open capture file and hands back what the close threw, so
    // that the steps after it run before it is reported.
    std::exception_ptr failureOfCaptureClose();
    void startPolling(const QString& host, const QString& port);
    // A Stop asked for during a step is carried out now that none runs.
    void stopWhenStepsEnded();
    void setCommandedStatus(bool commanded);
    void wireLink();
    void wireTimers();

    std::unique_ptr<RadioLink> K4Telnet;
    std::unique_ptr<ReconnectScheduler> m_reconnect;  // uses K4Telnet; goes before it
    StepGate m_steps;
    DigitFilter m_digitFilter;
    IntegrationSums m_sums;
    CaptureRecorder m_txt;

    LinkState m_linkState = LinkState::Disconnected;
    bool m_commanded = false;
    bool m_closeRequest = false;
    bool m_fileWrite = false;
    bool m_finished = false;
    bool m_hostNamesAccepted = false;
    bool m_endingByOperator = false;
    bool m_quietConnect = false;  // a connect failure is retried, not reported
    CaptureState* m_state = nullptr;
    std::optional<InterruptedCapture> m_remembered;
    QString m_sHost;  // of the last connect
    QString m_sPort;
    QString m_smReply;
    QString m_smhReply;
    QString m_lastReading;
    QString m_captureName;
    QString m_capturePath;
    qint32 m_counter = 0;
    // Gives the allocator's free pages back now and then, so days of polling
    // keep the resident size where the memory in use is.
    static constexpr std::chrono::minutes kReturnFreeMemoryEvery{10};
    QTimer m_returnFreeMemory;
    // A Start to another radio waits for a Stop still due; these are its texts.
    std::optional<std::pair<QString, QString>> m_startAfterStop;
};
