#include "ConsoleCtrlWatcher.h"

#include <QMetaObject>

#include <windows.h>

#include <atomic>

namespace {

std::atomic<ConsoleCtrlWatcher*> g_watcher{nullptr};
HANDLE g_finished = nullptr;  // set once the program may end

// Windows gives a closing console 5 s before it ends the process, and the
// handler's return is what it waits for: held a little less than that.
constexpr DWORD kHoldMs = 4500;

// Runs on a thread the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
    }
    ConsoleCtrlWatcher* watcher = g_watcher.load();
    if (!watcher)
        return FALSE;
    QMetaObject::invokeMethod(
        watcher, [watcher] { emit watcher->ending(); }, Qt::QueuedConnection);
    // After a close, log-off or shutdown event Windows ends the process as
    // soon as this returns: not before the capture is closed.
    WaitForSingleObject(g_finished, kHoldMs);
    return TRUE;
}

}  // namespace

ConsoleCtrlWatcher::ConsoleCtrlWatcher(QObject* parent) : QObject(parent)
{
    g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_watcher = this;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

ConsoleCtrlWatcher::~ConsoleCtrlWatcher()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_watcher = nullptr;
    finished();
}

void ConsoleCtrlWatcher::finished()
{
    if (g_finished)
        SetEvent(g_finished);
}
