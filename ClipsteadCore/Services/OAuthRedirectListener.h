#pragma once

#include "ClipsteadCore/Services/WebAuthenticationError.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <variant>

class QTcpSocket;
class QTimer;

// Receives the browser's return from a sign-in page: a listener on 127.0.0.1 (never another interface) on a
// free port takes the first "GET /oauth2callback" that carries the sign-in's own `state` and hands over its
// query. Any page can send a browser to this address, so a callback with another state, or none, gets an
// error page and the wait goes on; other requests (a favicon, a stray probe) get a 404. Any local user can
// connect as well, so connections are few and short-lived: one that sends nothing for a while is dropped,
// and when too many are open the longest-held one makes room, so connections held open can never keep the
// browser out or use up the application's descriptors. One listener serves one sign-in.
class OAuthRedirectListener : public QObject
{
    Q_OBJECT

public:
    static constexpr auto callbackPath = "/oauth2callback";
    // A browser opens one connection for the callback, perhaps a few more for a favicon or ahead of time.
    static constexpr qsizetype maximumConnections = 32;
    // A browser sends its request as soon as it has connected.
    static constexpr std::chrono::milliseconds defaultIdleTimeout = std::chrono::seconds(10);

    // `state`: the value the sign-in page was given, which only its own answer carries. A connection that
    // sends nothing for `idleTimeout` is closed.
    explicit OAuthRedirectListener(QByteArray state, std::chrono::milliseconds idleTimeout = defaultIdleTimeout,
                                   QObject *parent = nullptr);
    ~OAuthRedirectListener() override;

    // Binds the loopback port; false when no port can be had.
    bool listen();
    // "http://127.0.0.1:<port>/oauth2callback"; empty before `listen`.
    QString redirectUri() const;

    // The raw (still percent-encoded) query of the callback, which may carry a refusal instead of a code.
    // Throws WebAuthenticationError `timedOut` when none came within `timeout`, `cancelled` after `cancel`.
    QCoro::Task<QByteArray> waitForCallback(std::chrono::milliseconds timeout);

public slots:
    // Ends a wait with `cancelled`; a callback that arrived first wins.
    void cancel();

signals:
    void finished();

private:
    using Outcome = std::variant<QByteArray, WebAuthenticationError::Kind>;

    // An open connection, in the order they came.
    struct Connection
    {
        QTcpSocket *socket;
        // Restarted by each part of the request; once the request is answered, it only bounds the close.
        QTimer *idleTimer;
        // The request head read so far; none once the request has been answered.
        std::optional<QByteArray> head;
    };

    void accept();
    QList<Connection>::iterator connectionOf(QTcpSocket *socket);
    void readFrom(QTcpSocket *socket);
    // Closes a connection at once, whatever it was doing.
    void drop(QTcpSocket *socket);
    // Lets go of a connection that is closed or about to be; its socket goes once its signal has returned.
    void forget(QTcpSocket *socket);
    void finish(Outcome outcome);

    QByteArray m_state;
    std::chrono::milliseconds m_idleTimeout;
    QTcpServer m_server;
    QList<Connection> m_connections;
    std::optional<Outcome> m_outcome;
};
