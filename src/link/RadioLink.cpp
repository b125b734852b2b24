#include "RadioLink.h"

#include <QThread>

#include <algorithm>

RadioLink::RadioLink(QObject* parent) : QObject(parent), m_client(std::make_unique<TelnetClient>())
{
    TelnetClient& c = *m_client;
    c.Port = 9200;
    c.Terminal = QStringLiteral("dumb");
    // Not only once a window has been activated: a connect without a limit
    // to a radio that never answers holds its caller for minutes.
    c.ConnectTimeout = int(kConnectLimit.count());
    c.OnStatus = [this](void*, TIdStatus kind, const QString& text) {
        if (QThread::currentThread() == thread()) {
            emit status(kind, text);
            return;
        }
        // The reader thread only posts: it never waits for this thread, which
        // may itself be waiting for the reader to end. Its connection's
        // number goes along, fixed when the reader started.
        const quint64 connection = TelnetClient::ReaderConnection();
        QMetaObject::invokeMethod(
            this, [this, kind, text, connection] { deliverStatusFromRadio(kind, text, connection); },
            Qt::QueuedConnection);
    };
    c.OnConnected = [this] { emit connected(); };
    c.OnDisconnected = [this] { emit disconnected(); };
    c.OnDataAvailable = [this](const TIdBytes& buffer) {
        const quint64 connection = TelnetClient::ReaderConnection();
        QMetaObject::invokeMethod(
            this, [this, buffer, connection] { deliver(buffer, connection); }, Qt::QueuedConnection);
    };
    // On the connect thread: a post, never a wait. A post that arrives after
    // a cancel finds nothing pending; whoever completes the connect sees that.
    c.OnConnectDone = [this] { QMetaObject::invokeMethod(this, &RadioLink::connectDone, Qt::QueuedConnection); };

    connect(&m_silenceCheck, &QTimer::timeout, this, &RadioLink::checkSilence);
    setSilenceLimit(kSilenceLimit);
}

RadioLink::~RadioLink()
{
    // The closing link's own events would reach an owner that is going away.
    // The client ends its reader thread before it is gone and lets go of a
    // connect thread still in a name lookup only once that thread can post
    // nothing more, so nothing posts to this object afterwards; what was
    // posted is dropped.
    blockSignals(true);
    m_client.reset();
}

void RadioLink::stopTakingData()
{
    // A link still connected refuses the connect and keeps its data.
    if (!m_client->Connected())
        m_dataFrom = 0;
}

void RadioLink::takeDataFromNewConnection()
{
    // The reader has only just started: its first chunk is still on its way.
    m_dataFrom = m_client->ConnectionNumber();
    m_framer.clear();
}

void RadioLink::Connect()
{
    stopTakingData();
    m_client->Connect();
    takeDataFromNewConnection();
}

void RadioLink::BeginConnect()
{
    stopTakingData();
    m_client->BeginConnect();
}

TelnetClient::ConnectProgress RadioLink::CompleteConnect()
{
    const TelnetClient::ConnectProgress progress = m_client->CompleteConnect();
    if (progress == TelnetClient::ConnectProgress::Connected)
        takeDataFromNewConnection();
    return progress;
}

void RadioLink::CancelConnect()
{
    m_client->CancelConnect();
}

bool RadioLink::ConnectPending() const
{
    return m_client->ConnectPending();
}

void RadioLink::Disconnect()
{
    m_client->Disconnect();
    // The reader thread has ended: every chunk still queued is from the closed link.
    m_dataFrom = 0;
}

void RadioLink::SendString(const QString& text)
{
    m_client->SendString(text);
}

bool RadioLink::Connected() const
{
    return m_client->Connected();
}

void RadioLink::watchSilence(bool on)
{
    if (!on)
        m_silenceCheck.stop();
    else if (!m_silenceCheck.isActive())
        m_silenceCheck.start();
}

void RadioLink::setSilenceLimit(std::chrono::milliseconds limit)
{
    m_silenceLimit = limit;
    // Checked a few times within the limit, so a dead link is noticed soon after it.
    m_silenceCheck.setInterval(std::clamp(limit / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000)));
}

void RadioLink::checkSilence()
{
    if (m_client->Connected() && m_client->InputSilenceMs() >= m_silenceLimit.count())
        m_client->AbortConnection();
}

void RadioLink::deliver(const TIdBytes& buffer, quint64 connection)
{
    if (connection != kNotFromAReader && connection != m_dataFrom)
        return;
    const QStringList replies = m_framer.feed(TelnetClient::BytesToString(buffer));
    emit dataAvailable(buffer, replies);
}

void RadioLink::deliverStatusFromRadio(TIdStatus kind, const QString& text, quint64 connection)
{
    // The loss of a connection that has been replaced since would take the
    // new one for lost.
    if (connection != kNotFromAReader && connection != m_client->ConnectionNumber())
        return;
    emit statusFromRadio(kind, text);
}
