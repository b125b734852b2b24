#pragma once

#include "ReplyFramer.h"
#include "TelnetClient.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

// The link to the radio as one object: it owns the telnet client, a reply
// framer for each connection, and hands everything the client raises on its
// reader or connect thread over to the thread this object lives on. Its
// signals carry plain values and are always emitted on that thread, so
// whoever listens never has to ask where it runs. Whatever a reader thread
// hands over carries the number of its connection, and nothing of a closed
// connection reaches the listeners once the next one is made.
//
// Events of a connect or disconnect made on this thread (the status texts,
// connected(), disconnected()) are emitted inside that call, in the client's
// order; a close by the radio, received data and the end of a background
// connect arrive as queued events.
class RadioLink : public QObject {
    Q_OBJECT
public:
    explicit RadioLink(QObject* parent = nullptr);
    ~RadioLink() override;  // disconnects, without emitting anything

    void setHost(const QString& host) { m_client->Host = host; }
    void setPort(quint16 port) { m_client->Port = port; }
    quint16 port() const { return m_client->Port; }
    // The time a connect may take, name lookup included; in force from
    // construction on.
    static constexpr std::chrono::milliseconds kConnectLimit{2000};
    // ms; 0 or -1: no limit.
    void setConnectTimeout(int ms) { m_client->ConnectTimeout = ms; }

    // Connects and waits for the outcome, handling no events meanwhile: at
    // most the connect limit, the name lookup of a host that is no IPv4
    // literal included. The same background connect as BeginConnect, with its
    // wait. Throws what the connect failed on (see TelnetClient::Connect).
    void Connect();
    // Starts a background connect; connectDone() follows once it has an
    // outcome, and CompleteConnect then takes it. Throws like
    // TelnetClient::BeginConnect.
    void BeginConnect();
    TelnetClient::ConnectProgress CompleteConnect();
    void CancelConnect();
    bool ConnectPending() const;

    // Closes the link; data of the closed connection still on its way is
    // dropped. A "Disconnected." the radio's side caused before is still
    // delivered, unless a new connection has been made by then.
    void Disconnect();
    // Never throws; a failed send counts as a close by the radio.
    void SendString(const QString& text);
    bool Connected() const;

    // While watched, a connection from which no byte at all has arrived for
    // the silence limit counts as lost, exactly like one the radio closed: a
    // radio (or a relay in front of it) that keeps the connection open but
    // never answers again is otherwise never noticed.
    static constexpr std::chrono::milliseconds kSilenceLimit{15000};
    void watchSilence(bool on);
    // Tests run the same rule on a shorter clock.
    void setSilenceLimit(std::chrono::milliseconds limit);

    // The client underneath, for tests that play its reader thread.
    TelnetClient& telnet() { return *m_client; }

signals:
    // The status texts of a connect or disconnect made on this thread.
    void status(TIdStatus status, const QString& text);
    // The status the radio's side caused: its close or reset of the
    // connection, or a send that failed ("Disconnected."). Queued behind the
    // chunks read before it; dropped when a newer connection has been made.
    void statusFromRadio(TIdStatus status, const QString& text);
    void connected();
    // A disconnect made on this side, between "Disconnecting." and "Disconnected.".
    void disconnected();
    // One chunk as it arrived, with the complete replies it finishes.
    void dataAvailable(const TIdBytes& buffer, const QStringList& replies);
    // A background connect has its outcome: CompleteConnect takes it.
    void connectDone();

private:
    // No data is taken from the connection that was open, once a connect
    // begins or the link is closed.
    void stopTakingData();
    // A new connection starts with an empty framer, and only its own data
    // is taken from here on: nothing read on an earlier one joins it.
    void takeDataFromNewConnection();
    // Raised elsewhere than on a reader thread (a test playing one): taken
    // as from the connection of the moment.
    static constexpr quint64 kNotFromAReader = 0;
    void deliver(const TIdBytes& buffer, quint64 connection);
    void deliverStatusFromRadio(TIdStatus kind, const QString& text, quint64 connection);

    void checkSilence();

    std::unique_ptr<TelnetClient> m_client;
    ReplyFramer m_framer;
    QTimer m_silenceCheck;
    std::chrono::milliseconds m_silenceLimit = kSilenceLimit;
    // The connection whose data is taken (TelnetClient::ConnectionNumber());
    // 0: none. Read and written on this object's thread only.
    quint64 m_dataFrom = 0;
};
