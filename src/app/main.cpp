#include "K4Status_U.h"
#include "CaptureRecorder.h"
#include "CaptureState.h"
#include "KeepAwake.h"
#include "ResumeAtStart.h"

#include "ErrorText.h"
#include "MessageBoxes.h"
#include "ProgramIcon.h"
#include "ProgramWiring.h"
#include "SessionEndWatcher.h"
#include "HeadlessExport.h"
#include "ViewerCommandLine.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

#include <exception>
#include <optional>

namespace {

// Reports an error that escapes any event handler in the standard error box
// and goes on with the next event, as every handler of the window does.
class QuorvelApplication : public QApplication {
public:
    using QApplication::QApplication;

    // Errors go to the window's own error boxes (one at a time, none held
    // up by a timer) once it exists.
    QPointer<Tfrm_framework> window;

    bool notify(QObject* receiver, QEvent* e) override
    {
        try {
            return QApplication::notify(receiver, e);
        } catch (const std::exception& error) {
            showError(StandardErrorText(error));
        } catch (...) {
            showError(QStringLiteral("Unknown error."));
        }
        return false;
    }

private:
    void showError(const QString& text)
    {
        if (window)
            window->showStandardError(text);
        else
            MessageBoxes::instance().standardError(activeWindow(), text);
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    PrepareHeadlessExport(argc, argv);
    QuorvelApplication app(argc, argv);
    // The shutdown sequence ends the program, not the closing of its window.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ProgramIcon());
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setDesktopFileName(QStringLiteral("org.quorvel.Quorvel"));
    // Capture files on the command line open a viewer instead of the main window.
    if (const std::optional<int> code = RunViewerFromCommandLine(app))
        return *code;

    // A capture the last run left open is carried on. Started again by the
    // system (--resume) while another copy carries it on already, there is
    // nothing to do; a plain second start opens a window that does not.
    const bool resumeAsked = QCoreApplication::arguments().contains(QStringLiteral("--resume"));
    CaptureState state(CaptureState::defaultFolder());
    std::optional<InterruptedCapture> interrupted;
    if (state.exists()) {
        if (state.lock()) {
            QString note;
            interrupted = state.load(&note);
            if (!note.isEmpty())
                state.log(note);
        } else if (resumeAsked) {
            return 0;
        }
    }
    if (!interrupted && (state.locked() || !state.exists())) {
        // Nothing to carry on: a restart left registered by a run that
        // ended without withdrawing it goes.
        QString error;
        if (!ResumeAtStart::disable(&error))
            state.log(error);
    }

    std::unique_ptr<Tfrm_framework> frm_framework;
    try {
        frm_framework = std::make_unique<Tfrm_framework>();
    } catch (const std::exception& error) {
        MessageBoxes::instance().startupError(
            StartupErrorText(error, QFileInfo(QCoreApplication::applicationFilePath()).fileName(), 0));
        return 1;
    }

    Tfrm_framework* window = frm_framework.get();
    app.window = window;
    SessionEndWatcher sessionEnd;
    ConnectProgramEnd(app, *window, sessionEnd);
    KeepAwake keepAwake;
    ConnectKeepAwake(window->session(), keepAwake);
    ConnectCaptureState(window->session(), state);

    window->show();
    if (interrupted)
        window->resumeCapture(*interrupted);
    const int code = QApplication::exec();
    frm_framework.reset();
    // A capture writer the disk held up at the close still has its records:
    // it is waited for, and no thread outlives main.
    return FinishCaptureWriters(code);
}
