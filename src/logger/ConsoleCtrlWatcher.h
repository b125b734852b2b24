#pragma once

#include <QObject>

// The ends a Windows console program meets: Ctrl-C, Ctrl-Break, its console
// closed, the user logging off, the system shutting down. Each reaches the
// program's thread as ending(); the console's handler then holds Windows
// off until finished() says the capture is closed, or Windows' own limit
// for a closing console (5 s) is about to run out. On POSIX systems the
// signals of SessionEndWatcher say the same, and this watcher does nothing.
class ConsoleCtrlWatcher : public QObject {
    Q_OBJECT
public:
    explicit ConsoleCtrlWatcher(QObject* parent = nullptr);
    ~ConsoleCtrlWatcher() override;
    ConsoleCtrlWatcher(const ConsoleCtrlWatcher&) = delete;
    ConsoleCtrlWatcher& operator=(const ConsoleCtrlWatcher&) = delete;

    // The program has done what it must before it ends.
    void finished();

signals:
    void ending();
};
