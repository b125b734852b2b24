#pragma once

class CaptureState;
class KeepAwake;
class PollSession;
class QApplication;
class SessionEndWatcher;
class Tfrm_framework;

// Connects the ways the program can end to the session's one finish path:
// the window's close runs it and its end ends the event loop; a log-off or
// system shutdown asks first; a log-off or shutdown that goes ahead, SIGTERM,
// SIGINT, SIGHUP and the event loop ending for any other reason run it too,
// never a mere request to save.
void ConnectProgramEnd(QApplication& app, Tfrm_framework& window, SessionEndWatcher& sessionEnd);

// A session manager's request to save, as far as the program answers it.
class SessionCommit {
public:
    virtual ~SessionCommit() = default;
    virtual bool allowsInteraction() = 0;
    virtual void release() = 0;
    virtual void cancel() = 0;
};

// Answers a request to save before a log-off, a system shutdown or a mere
// checkpoint: asks the user when the session manager allows it and cancels
// the log-off on No. The capture stays open: a checkpoint or a log-off that
// is cancelled later leaves the program running, and it must go on recording.
void CommitSessionData(Tfrm_framework& window, SessionCommit& commit);

// Keeps the computer awake while polling is wanted: from Start Poller to Stop
// Poller or the session's end, retries included.
void ConnectKeepAwake(PollSession& session, KeepAwake& keepAwake);

// Remembers the session's captures in state, and has the system start the
// program again (--resume) while one is remembered; what goes wrong with
// either is logged beside the state.
void ConnectCaptureState(PollSession& session, CaptureState& state);
