#pragma once

#include <QByteArray>
#include <QString>

// Tells the service manager how the logger is doing: systemd's notify
// protocol (one datagram per message to $NOTIFY_SOCKET) on Linux; nothing
// where no manager listens, and on Windows. Never blocks and never fails:
// a manager that does not read is no reason to stop logging.
class ServiceNotifier {
public:
    ServiceNotifier();
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // Start-up is done: the manager counts the service as started.
    void ready() { send("READY=1"); }
    // The work loop is alive; the manager restarts a service whose watchdog
    // is not fed within its interval.
    void alive()
    {
        if (m_watchdog)
            send("WATCHDOG=1");
    }
    void stopping() { send("STOPPING=1"); }
    // A line for `systemctl status`.
    void status(const QString& text) { send("STATUS=" + text.toUtf8()); }

    // Whether a manager listens at all.
    bool active() const { return m_fd >= 0; }

private:
    void send(const QByteArray& message);

    int m_fd = -1;
    QByteArray m_address;  // the socket's address, as the platform layer keeps it
    bool m_watchdog = false;
};
