#include "ProgramWiring.h"

#include "CaptureState.h"
#include "K4Status_U.h"
#include "KeepAwake.h"
#include "PollSession.h"
#include "ResumeAtStart.h"
#include "SessionEndWatcher.h"

#include <QApplication>
#include <QEventLoop>
#include <QSessionManager>

#include <memory>
#include <optional>

namespace {

class QtSessionCommit : public SessionCommit {
public:
    explicit QtSessionCommit(QSessionManager& manager) : m_manager(manager) {}
    bool allowsInteraction() override { return m_manager.allowsInteraction(); }
    void release() override { m_manager.release(); }
    void cancel() override { m_manager.cancel(); }

private:
    QSessionManager& m_manager;
};

// The session ends with the program whatever ended it; every record that
// reached the file is whole, so a capture that fails its last close leaves
// nothing more to do.
void finishEnding(PollSession& session)
{
    try {
        session.finish();
    } catch (const std::exception&) {
    }
}

}  // namespace

void CommitSessionData(Tfrm_framework& window, SessionCommit& commit)
{
    if (!commit.allowsInteraction())
        return;
    // The session manager needs the answer before this returns: the only
    // place the program waits for a box in an event loop of its own.
    auto canClose = std::make_shared<std::optional<bool>>();
    QEventLoop loop;
    window.FormCloseQuery([canClose, &loop](bool decided) {
        *canClose = decided;
        loop.quit();
    });
    if (!canClose->has_value())
        loop.exec();
    commit.release();
    if (!canClose->value_or(true))
        commit.cancel();
}

void ConnectProgramEnd(QApplication& app, Tfrm_framework& window, SessionEndWatcher& sessionEnd)
{
    Tfrm_framework* w = &window;
    PollSession* session = &window.session();
    QObject::connect(session, &PollSession::terminateRequested, &app, [] { QCoreApplication::exit(0); });

    QObject::connect(&app, &QGuiApplication::commitDataRequest, w, [w](QSessionManager& manager) {
        QtSessionCommit commit(manager);
        CommitSessionData(*w, commit);
    });
    // A log-off or shutdown that goes ahead ends the event loop without the
    // window's close; so does any other way out of it. The session's finish
    // runs then, once: after the window's close it has run already.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, session, [session] { finishEnding(*session); });
    QObject::connect(&sessionEnd, &SessionEndWatcher::sessionEnding, session, [session] {
        finishEnding(*session);
        QCoreApplication::exit(0);
    });
}

void ConnectKeepAwake(PollSession& session, KeepAwake& keepAwake)
{
    QObject::connect(&session, &PollSession::pollingChanged, &keepAwake, &KeepAwake::setHeld);
}

void ConnectCaptureState(PollSession& session, CaptureState& state)
{
    session.setCaptureState(&state);
    CaptureState* s = &state;
    QObject::connect(&session, &PollSession::stateNote, &session, [s](const QString& text) { s->log(text); });
    QObject::connect(&session, &PollSession::resumableChanged, &session, [s](bool resumable) {
        QString error;
        if (!(resumable ? ResumeAtStart::enable(&error) : ResumeAtStart::disable(&error)))
            s->log(error);
    });
}
