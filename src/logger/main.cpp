// quorvel-logger: the poll session with no window, for a computer beside the
// radio. Status changes and records go to standard output, errors to
// standard error, one line each; it never waits for an answer.

#include "AppVersion.h"
#include "CaptureName.h"
#include "CaptureRecorder.h"
#include "CaptureState.h"
#include "ConsoleCtrlWatcher.h"
#include "ErrorText.h"
#include "LoggerOptions.h"
#include "PollSession.h"
#include "ProgramErrors.h"
#include "ServiceNotifier.h"
#include "SessionEndWatcher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>

namespace {

// One line per message: a text with line breaks of its own (the connect
// warning has eight) is joined, so a journal keeps it together.
void printLine(std::FILE* to, const QString& kind, const QString& text)
{
    QString line = text;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    const QByteArray bytes = (kind + QStringLiteral(": ") + line.simplified() + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), to);
    std::fflush(to);
}

int refuse(const QString& text, int exitCode)
{
    printLine(stderr, QStringLiteral("quorvel-logger"), text);
    return exitCode;
}

// Runs a step of the session and says what it threw on standard error.
bool reported(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        printLine(stderr, QStringLiteral("error"), StandardErrorText(error));
    } catch (...) {
        printLine(stderr, QStringLiteral("error"), QStringLiteral("Unknown error."));
    }
    return false;
}

void wireOutput(PollSession& session, ServiceNotifier& notifier)
{
    QObject::connect(&session, &PollSession::linkStatusChanged, &session,
                     [](PollSession::LinkState, const QString& text, const QString&, const QString&) {
                         printLine(stdout, QStringLiteral("status"), text);
                     });
    QObject::connect(&session, &PollSession::periodRecorded, &session,
                     [](const QDateTime&, double, double, const QString& line, bool) {
                         printLine(stdout, QStringLiteral("record"), line);
                     });
    QObject::connect(&session, &PollSession::information, &session,
                     [](const QString& text, bool) { printLine(stderr, QStringLiteral("information"), text); });
    QObject::connect(&session, &PollSession::warning, &session,
                     [](const QString& text) { printLine(stderr, QStringLiteral("warning"), text); });
    QObject::connect(&session, &PollSession::errorOccurred, &session,
                     [](const QString& text) { printLine(stderr, QStringLiteral("error"), text); });
    // Fed from the poll tick: a loop that stops is restarted by the manager.
    QObject::connect(&session, &PollSession::pollTickStarted, &session, [&notifier] { notifier.alive(); });
}

// Where the logger remembers its capture: the service manager's state
// directory for it, else the capture folder itself.
QString stateFolder()
{
    const QString given = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
    return given.isEmpty() ? QDir::currentPath() : given;
}

// The interrupted capture is carried on only with the settings it was begun
// with; other settings begin a new one.
bool sameSettings(const InterruptedCapture& capture, const LoggerSettings& s)
{
    return capture.host == s.host && capture.port == QString::number(s.port) && capture.seconds == s.period
           && capture.suffix == CaptureSuffix(s.suffix)
           && QDir::cleanPath(QFileInfo(capture.filePath).absolutePath()) == QDir::cleanPath(QDir::currentPath());
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);

    LoggerCommand command;
    try {
        command = ParseLoggerCommand(QCoreApplication::arguments());
    } catch (const LoggerOptionsError& error) {
        return refuse(error.text, error.exitCode);
    }
    if (command.action == LoggerCommand::Action::Help) {
        std::fputs(qPrintable(LoggerHelpText()), stdout);
        return LoggerExit::kOk;
    }
    if (command.action == LoggerCommand::Action::Version) {
        std::printf("quorvel-logger %s\n", qPrintable(FileVersion()));
        return LoggerExit::kOk;
    }
    const LoggerSettings& s = command.settings;

    // The captures land in the working directory, as the window's do.
    if (!s.dir.isEmpty() && !QDir::setCurrent(s.dir))
        return refuse(QStringLiteral("cannot use the folder %1: it does not exist or cannot be entered").arg(s.dir),
                      LoggerExit::kCantCreate);
    try {
        CheckCapturePlace(QDir::currentPath(), CaptureSuffix(s.suffix));
    } catch (const EInOutError& error) {
        // The folder is there (it was just entered): a refusal is the suffix's.
        return refuse(QStringLiteral("--suffix \"%1\": %2").arg(s.suffix, StandardErrorText(error)),
                      LoggerExit::kUsage);
    }

    ServiceNotifier notifier;
    SessionEndWatcher sessionEnd;
    ConsoleCtrlWatcher console;
    int exitCode = LoggerExit::kOk;
    {
        PollSession session;
        session.setHostNamesAccepted(true);
        wireOutput(session, notifier);
        const auto end = [&session] {
            reported([&session] { session.finish(); });
            QCoreApplication::exit(LoggerExit::kOk);
        };
        QObject::connect(&sessionEnd, &SessionEndWatcher::sessionEnding, &session, end);
        QObject::connect(&console, &ConsoleCtrlWatcher::ending, &session, end);

        CaptureState state(stateFolder());
        session.setCaptureState(&state);
        QObject::connect(&session, &PollSession::stateNote, &session,
                         [](const QString& text) { printLine(stderr, QStringLiteral("warning"), text); });
        std::optional<InterruptedCapture> interrupted;
        if (state.lock()) {
            QString note;
            interrupted = state.load(&note);
            if (!note.isEmpty())
                printLine(stderr, QStringLiteral("warning"), note);
            if (interrupted && !sameSettings(*interrupted, s)) {
                printLine(stderr, QStringLiteral("information"),
                          QStringLiteral("The settings differ from those of the interrupted capture %1: a new "
                                         "capture begins.")
                              .arg(QDir::toNativeSeparators(interrupted->filePath)));
                interrupted.reset();
            }
        }

        session.FormActivate();
        try {
            if (interrupted) {
                session.resumeCapture(*interrupted);
                printLine(stdout, QStringLiteral("status"),
                          QStringLiteral("Capture resumed, begun %1")
                              .arg(interrupted->began.toLocalTime().toString(Qt::ISODate)));
            } else {
                const QString port = QString::number(s.port);
                reported([&] { session.bStartPollerClick(s.host, port); });
                // Nobody is there to press Start Poller again: a radio not
                // there yet is tried again as a lost one is.
                if (!session.linkUp())
                    session.reconnect().linkLost();
                session.bBeginCaptureClick(s.host, s.suffix, s.period, port);
            }
        } catch (const std::exception& error) {
            reported([&session] { session.finish(); });
            return refuse(QStringLiteral("cannot begin the capture in %1: %2")
                              .arg(QDir::toNativeSeparators(QDir::currentPath()), StandardErrorText(error)),
                          LoggerExit::kCantCreate);
        }
        printLine(stdout, QStringLiteral("capture"), session.captureFilePath());
        notifier.ready();
        notifier.status(QStringLiteral("Capturing to %1").arg(session.captureFilePath()));

        exitCode = QCoreApplication::exec();
        notifier.stopping();
        reported([&session] { session.finish(); });
    }
    // A capture writer the disk held up at the close still has its records:
    // it is waited for, and no thread outlives main.
    exitCode = FinishCaptureWriters(exitCode);
    console.finished();
    return exitCode;
}
