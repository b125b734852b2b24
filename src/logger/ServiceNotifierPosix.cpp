/*
 * Tells systemd how the service is doing by sending datagrams to the Unix socket named by
 * NOTIFY_SOCKET. The constructor builds the address and a non-blocking socket, send fires one
 * sendto per message, and the destructor closes the socket. When the variable is missing or
 * unusable, m_fd stays -1 and every send does nothing.
 */
#include "ServiceNotifier.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

ServiceNotifier::ServiceNotifier()
{
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    // Only an absolute path or an abstract name marked by '@' is accepted.
    if (!socketPath || (socketPath[0] != '/' && socketPath[0] != '@'))
        return;
    sockaddr_un address{};
    const std::size_t length = std::strlen(socketPath);
    // The address was zeroed and the path must be shorter than sun_path, so a path name always
    // keeps its terminating zero.
    if (length >= sizeof address.sun_path)
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath, length);
    // A leading '@' names a socket in the abstract namespace.
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    // Non-blocking, so sendto never waits: a datagram the socket cannot take at once is dropped.
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return;
    // The address length is the path's offset plus the name's length, not the whole struct; an
    // abstract name would otherwise take on trailing zero bytes.
    m_address = QByteArray(reinterpret_cast<const char*>(&address), int(offsetof(sockaddr_un, sun_path) + length));

    // The watchdog is for this process only when the manager says so.
    const char* usec = std::getenv("WATCHDOG_USEC");
    const char* pid = std::getenv("WATCHDOG_PID");
    // Watchdog pings go out only when WATCHDOG_USEC is positive and WATCHDOG_PID is absent or
    // names this process; a non-numeric value reads as 0 and turns them off.
    m_watchdog = usec && std::atoll(usec) > 0 && (!pid || std::atoll(pid) == static_cast<long long>(::getpid()));
}

ServiceNotifier::~ServiceNotifier()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ServiceNotifier::send(const QByteArray& message)
{
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and sendto's result is ignored.
    if (m_fd < 0)
        return;
    ::sendto(m_fd, message.constData(), std::size_t(message.size()), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(m_address.constData()), socklen_t(m_address.size()));
}
