#include "TelnetClient.h"

#include "IdExceptions.h"
#include "Ipv4Literal.h"
#include "PlatformSocket.h"
#include "TelnetParser.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype kReceiveSize = 32768;

// Which client's reader thread the current thread is, if any. Lets
// Disconnect tell whether it may wait for the reader without a shared
// thread id that the controlling thread writes.
thread_local const void* tl_readerOf = nullptr;
// The number of the connection the current reader thread reads; 0 on any
// other thread. Set once at the reader's start, so every event it raises
// names its own connection, whatever the controlling thread does meanwhile.
thread_local quint64 tl_readerConnection = 0;

// One connect, from BeginConnect to its outcome. The connect thread owns a
// reference and touches nothing else of the client: a cancel may let go of
// a thread that is still in its name lookup, and the client (or its owner)
// may be gone by the time that lookup ends.
struct ConnectAttempt {
    std::shared_ptr<PlatformSocket> socket;
    bool lookup = false;  // the host needed a name lookup; set before the thread starts

    std::mutex mutex;
    std::condition_variable finished;
    // Under mutex.
    bool inLookup = false;
    bool done = false;
    // Set by the controlling thread before it lets go of the attempt: from
    // then on the connect thread posts nothing and starts nothing new.
    bool abandoned = false;
    std::optional<std::uint32_t> address;
    std::exception_ptr error;
};

}  // namespace

struct TelnetClient::Impl {
    explicit Impl(TelnetClient* owner) : q(owner) {}

    TelnetClient* const q;

    // Set and released by the controlling thread only; the reader thread
    // holds its own reference, so the handle outlives both users.
    std::shared_ptr<PlatformSocket> socket;
    std::thread reader;

    // Read across threads.
    std::atomic<bool> opened{false};        // set when a connect starts, cleared at close
    std::atomic<bool> closedByPeer{false};  // end of stream, reset or a failed send
    std::atomic<bool> inputPending{false};  // received bytes not yet parsed
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> iamTelnet{false};

    // A background connect. The attempt and the thread handle belong to the
    // controlling thread; the connect thread holds its own reference to the
    // attempt and publishes its outcome there.
    std::shared_ptr<ConnectAttempt> attempt;
    std::thread connector;

    // Numbers the connections; the controlling thread's only.
    quint64 connections = 0;

    // When the last bytes arrived (or the connection was made), on a clock
    // that stands still while the computer sleeps: a night in standby is no
    // silence of the radio.
    std::atomic<qint64> lastInputMs{0};
    static qint64 nowMs() { return PlatformSocket::awakeMs(); }

    bool onReaderThread() const { return tl_readerOf == this; }

    // The connection is broken: stopping the traffic lets the reader see the
    // end and report it as a close by the peer.
    void breakConnection()
    {
        closedByPeer = true;
        if (socket)
            socket->abortTraffic();
    }

    void status(TIdStatus kind, const QString& text)
    {
        if (q->OnStatus)
            q->OnStatus(q, kind, text);
    }

    // Waits for an ended (or ending) reader thread and lets it go. Never on
    // the reader itself: it cannot wait for its own end.
    void releaseReader()
    {
        if (reader.joinable() && !onReaderThread())
            reader.join();
    }

    // Lets go of a connection the peer closed (or that was found broken and
    // whose reader has not said so yet), so a new one can start.
    void dropEndedConnection()
    {
        stopRequested = true;
        if (socket)
            socket->close();
        releaseReader();
        socket.reset();
        opened = false;
        stopRequested = false;
        closedByPeer = false;
        inputPending = false;
    }

    // Lets go of the connect thread of an abandoned attempt: one still in
    // its name lookup, which nothing can interrupt, ends alone; any other is
    // woken by the close of its socket and waited for.
    void releaseConnector(bool inLookup)
    {
        attempt->socket->close();
        if (inLookup)
            connector.detach();
        else
            connector.join();
        attempt.reset();
    }

    void cancelConnect()
    {
        if (!connector.joinable())
            return;
        bool inLookup = false;
        {
            const std::lock_guard lock(attempt->mutex);
            attempt->abandoned = true;
            inLookup = attempt->inLookup;
        }
        releaseConnector(inLookup);
    }

    // Closes the connection the reader found broken, once, with the status
    // text that tells its owner.
    void reportLost(PlatformSocket& sock)
    {
        closedByPeer = true;
        if (opened.exchange(false)) {
            sock.close();
            status(TIdStatus::hsDisconnected, QStringLiteral("Disconnected."));
        }
    }

    void startReader();
    void readerMain(std::shared_ptr<PlatformSocket> sock, TelnetParser parser, quint64 connection);
    void deliver(PlatformSocket& sock, const std::vector<TelnetParser::Event>& events);
};

void TelnetClient::Impl::deliver(PlatformSocket& sock, const std::vector<TelnetParser::Event>& events)
{
    for (const TelnetParser::Event& e : events) {
        switch (e.kind) {
        case TelnetParser::Event::Kind::Data:
            if (!q->OnDataAvailable)
                throw EIdTelnetServerOnDataAvailableIsNil();
            q->OnDataAvailable(e.bytes);
            break;
        case TelnetParser::Event::Kind::Reply:
            // A failed answer means a broken connection; stopping the traffic
            // lets the next receive see the end and report it.
            if (!sock.send(e.bytes)) {
                closedByPeer = true;
                sock.abortTraffic();
            }
            break;
        case TelnetParser::Event::Kind::Command:
            if (q->OnTelnetCommand)
                q->OnTelnetCommand(e.command);
            break;
        }
    }
}

void TelnetClient::Impl::readerMain(std::shared_ptr<PlatformSocket> sock, TelnetParser parser, quint64 connection)
{
    tl_readerOf = this;
    tl_readerConnection = connection;
    QByteArray buffer(kReceiveSize, Qt::Uninitialized);
    std::vector<TelnetParser::Event> events;
    try {
        while (!stopRequested.load()) {
            const PlatformSocket::Received r = sock->receive(buffer.data(), buffer.size());
            if (r.status == PlatformSocket::ReceiveStatus::Data) {
                lastInputMs = nowMs();
                inputPending = true;
                events.clear();
                parser.feed(QByteArrayView(buffer.constData(), r.size), events);
                if (parser.iamTelnet())
                    iamTelnet = true;
                inputPending = false;
                deliver(*sock, events);
                continue;
            }
            if (r.status == PlatformSocket::ReceiveStatus::Closed)
                break;  // closed on this side: Disconnect reports it
            // The peer ended the connection, in order or by a reset or any
            // other failure: all of them are reported the same way, so the
            // window learns that the link is gone.
            reportLost(*sock);
            break;
        }
    } catch (...) {
        // A reader that ends on an error reads no more: the link is lost,
        // and is reported like any other loss.
        inputPending = false;
        try {
            reportLost(*sock);
        } catch (...) {
            // Nothing is left to tell.
        }
    }
    inputPending = false;
    tl_readerOf = nullptr;
    tl_readerConnection = 0;
}

void TelnetClient::Impl::startReader()
{
    iamTelnet = false;
    lastInputMs = nowMs();
    try {
        reader = std::thread(&Impl::readerMain, this, socket, TelnetParser(q->Terminal), ++connections);
    } catch (const std::system_error&) {
        // A connection nobody reads is lost as soon as it is made: it is
        // closed and reported like one the peer closed, so whoever keeps the
        // link up tries again. The caller's own disconnect events (which
        // would stop the polling) are not raised.
        opened = false;
        closedByPeer = false;
        socket->close();
        socket.reset();
        status(TIdStatus::hsDisconnected, QStringLiteral("Disconnected."));
        throw EIdTelnetClientConnectError();
    }
}

TelnetClient::TelnetClient() : d(std::make_unique<Impl>(this))
{
    Resolver = &PlatformSocket::resolveIPv4;
}

TelnetClient::~TelnetClient()
{
    try {
        Disconnect();
    } catch (...) {
        // A throwing handler must not escape a destructor.
    }
    if (d->reader.joinable()) {
        if (d->onReaderThread())
            d->reader.detach();
        else
            d->reader.join();
    }
}

void TelnetClient::checkConnectable() const
{
    if (Connected())
        throw EIdAlreadyConnected();
    if (Host.isEmpty())
        throw EIdHostRequired();
    if (Port == 0)
        throw EIdPortRequired();
}

void TelnetClient::Connect()
{
    // The same connect as a background one, with the caller waiting for it,
    // handling no events meanwhile. The time limit covers the name lookup
    // and the TCP connect together: a lookup that hangs (an unreachable name
    // server) must not hold the caller any longer than an unanswered connect.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ConnectTimeout, 0));
    BeginConnect();
    const std::shared_ptr<ConnectAttempt> attempt = d->attempt;
    bool timedOut = false;
    bool inLookup = false;
    std::optional<std::uint32_t> address;
    {
        std::unique_lock lock(attempt->mutex);
        const auto isDone = [&attempt] { return attempt->done; };
        if (ConnectTimeout > 0)
            timedOut = !attempt->finished.wait_until(lock, deadline, isDone);
        else
            attempt->finished.wait(lock, isDone);
        if (timedOut) {
            attempt->abandoned = true;
            inLookup = attempt->inLookup;
            address = attempt->address;
        }
    }
    if (!timedOut) {
        d->connector.join();  // it has finished its work; only its return is left
        takeConnectOutcome(true);
        return;
    }
    d->releaseConnector(inLookup);
    if (attempt->lookup && address)
        d->status(TIdStatus::hsConnecting, QStringLiteral("Connecting to %1.").arg(ipv4Text(*address)));
    throw EIdConnectTimeout();
}

void TelnetClient::BeginConnect()
{
    const auto started = std::chrono::steady_clock::now();
    checkConnectable();

    d->cancelConnect();
    d->dropEndedConnection();
    auto attempt = std::make_shared<ConnectAttempt>();
    attempt->socket = std::make_shared<PlatformSocket>();

    const std::optional<std::uint32_t> literal = parseIpv4Literal(Host);
    attempt->lookup = !literal;
    if (literal)
        d->status(TIdStatus::hsConnecting, QStringLiteral("Connecting to %1.").arg(ipv4Text(*literal)));
    else
        d->status(TIdStatus::hsResolving, QStringLiteral("Resolving hostname %1.").arg(Host));
    // A text that no lookup can answer is not looked up: with an unreachable
    // name server the system resolver takes tens of seconds to say so.
    if (!literal && !isLookupHost(Host))
        throw EIdSocketError(11001, "Host not found.");

    // The connect thread gets copies: the caller may change the properties
    // while it runs, or be gone before it ends.
    auto work = [attempt, literal, started, host = Host, port = Port, timeout = ConnectTimeout, resolver = Resolver,
                 done = OnConnectDone] {
        std::exception_ptr error;
        try {
            std::uint32_t address = 0;
            if (literal) {
                address = *literal;
            } else {
                {
                    const std::lock_guard lock(attempt->mutex);
                    if (attempt->abandoned)
                        throw EIdConnectTimeout();
                    attempt->inLookup = true;
                }
                std::optional<std::uint32_t> resolved;
                try {
                    resolved = resolver ? resolver(host) : PlatformSocket::resolveIPv4(host);
                } catch (...) {
                    const std::lock_guard lock(attempt->mutex);
                    attempt->inLookup = false;
                    throw;
                }
                const std::lock_guard lock(attempt->mutex);
                attempt->inLookup = false;
                if (!resolved)
                    throw EIdSocketError(11001, "Host not found.");
                // A connect abandoned during its lookup goes nowhere.
                if (attempt->abandoned)
                    throw EIdConnectTimeout();
                attempt->address = address = *resolved;
            }
            // What the lookup took is gone from the limit.
            int left = timeout;
            if (timeout > 0) {
                const auto spent
                    = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
                left = timeout - int(spent.count());
                if (left <= 0)
                    throw EIdConnectTimeout();
            }
            attempt->socket->connect(address, port, left);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(attempt->mutex);
        attempt->error = error;
        attempt->done = true;
        attempt->finished.notify_all();
        // Posted under the lock, so a cancel that has set abandoned is sure
        // that nothing of this attempt reaches the owner afterwards.
        if (!attempt->abandoned && done)
            done();
    };
    try {
        d->connector = std::thread(std::move(work));
    } catch (const std::system_error&) {
        throw EIdTelnetClientConnectError();
    }
    d->attempt = std::move(attempt);
}

TelnetClient::ConnectProgress TelnetClient::CompleteConnect()
{
    if (!d->connector.joinable())
        return ConnectProgress::NotPending;
    {
        const std::lock_guard lock(d->attempt->mutex);
        if (!d->attempt->done)
            return ConnectProgress::Running;
    }
    d->connector.join();  // it has finished its work; only its return is left
    return takeConnectOutcome(false);
}

TelnetClient::ConnectProgress TelnetClient::takeConnectOutcome(bool waited)
{
    // The connect thread has ended: what it left in the attempt is final.
    const std::shared_ptr<ConnectAttempt> attempt = std::move(d->attempt);
    d->attempt.reset();
    const std::shared_ptr<PlatformSocket> sock = attempt->socket;
    if (attempt->error) {
        sock->close();
        if (!waited)
            return ConnectProgress::Failed;
        // A caller that waited sees what the connect got to, as it happened:
        // the address the name led to, then the failure itself.
        if (attempt->lookup && attempt->address)
            d->status(TIdStatus::hsConnecting, QStringLiteral("Connecting to %1.").arg(ipv4Text(*attempt->address)));
        std::rethrow_exception(attempt->error);
    }

    d->socket = sock;
    d->opened = true;
    try {
        if (attempt->lookup)
            d->status(TIdStatus::hsConnecting, QStringLiteral("Connecting to %1.").arg(ipv4Text(*attempt->address)));
        d->status(TIdStatus::hsConnected, QStringLiteral("Connected."));
        if (OnConnected)
            OnConnected();
    } catch (...) {
        d->opened = false;
        d->socket->close();
        d->socket.reset();
        throw;
    }
    d->startReader();
    return ConnectProgress::Connected;
}

void TelnetClient::CancelConnect()
{
    d->cancelConnect();
}

bool TelnetClient::ConnectPending() const
{
    return d->connector.joinable();
}

void TelnetClient::Disconnect(bool ANotifyPeer)
{
    // Telnet has nothing to tell the peer before closing.
    Q_UNUSED(ANotifyPeer);

    if (!d->onReaderThread())
        d->cancelConnect();
    if (d->reader.joinable())
        d->stopRequested = true;

    // Whatever happens in the handlers, wait for the reader and let it go.
    const auto release = qScopeGuard([this] {
        if (d->onReaderThread())
            return;
        d->releaseReader();
        d->socket.reset();
    });

    // Exactly one side closes an open connection: this call or the reader
    // seeing the peer's end. A nested call from OnDisconnected finds it
    // closed and raises nothing.
    const std::shared_ptr<PlatformSocket> sock = d->socket;
    if (!sock || !d->opened.exchange(false))
        return;
    {
        const auto close = qScopeGuard([&sock] { sock->close(); });
        d->status(TIdStatus::hsDisconnecting, QStringLiteral("Disconnecting."));
    }
    if (OnDisconnected)
        OnDisconnected();
    d->status(TIdStatus::hsDisconnected, QStringLiteral("Disconnected."));
}

void TelnetClient::SendString(const QString& S)
{
    const std::shared_ptr<PlatformSocket>& sock = d->socket;
    if (!sock || !d->opened.load() || d->closedByPeer.load())
        return;
    QByteArray bytes;
    bytes.reserve(S.size() + 1);
    for (const QChar ch : S) {
        if (ch == u'\r' && !d->iamTelnet.load())
            bytes.append("\r\n", 2);
        else
            bytes.append(ch.unicode() > 127 ? '?' : char(ch.unicode()));
    }
    // The whole command in one send that never waits: a radio that stops
    // reading loses its link instead of freezing the sender.
    if (!bytes.isEmpty() && !sock->send(bytes))
        d->breakConnection();
}

void TelnetClient::AbortConnection()
{
    if (d->socket && d->opened.load())
        d->breakConnection();
}

qint64 TelnetClient::InputSilenceMs() const
{
    return Impl::nowMs() - d->lastInputMs.load();
}

bool TelnetClient::Connected() const
{
    return (d->opened.load() && !d->closedByPeer.load()) || d->inputPending.load();
}

bool TelnetClient::fIamTelnet() const
{
    return d->iamTelnet.load();
}

quint64 TelnetClient::ConnectionNumber() const
{
    return d->connections;
}

quint64 TelnetClient::ReaderConnection()
{
    return tl_readerConnection;
}

QString TelnetClient::BytesToString(const TIdBytes& buffer)
{
    QString text;
    text.reserve(buffer.size());
    for (const char c : buffer) {
        const auto b = static_cast<quint8>(c);
        text.append(b > 127 ? QChar(QChar::ReplacementCharacter) : QChar(b));
    }
    return text;
}
