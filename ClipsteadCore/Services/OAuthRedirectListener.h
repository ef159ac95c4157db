#pragma once

#include "ClipsteadCore/Services/WebAuthenticationError.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <variant>

class QTcpSocket;

// Receives the browser's return from a sign-in page: a listener on 127.0.0.1 (never another interface) on a
// free port takes the first "GET /oauth2callback" that carries the sign-in's own `state` and hands over its
// query. Any page can send a browser to this address, so a callback with another state, or none, gets an
// error page and the wait goes on; other requests (a favicon, a stray probe) get a 404. One listener serves
// one sign-in.
class OAuthRedirectListener : public QObject
{
    Q_OBJECT

public:
    static constexpr auto callbackPath = "/oauth2callback";

    // `state`: the value the sign-in page was given, which only its own answer carries.
    explicit OAuthRedirectListener(QByteArray state, QObject *parent = nullptr);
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

    void accept();
    void readFrom(QTcpSocket *socket);
    void finish(Outcome outcome);

    QByteArray m_state;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
    std::optional<Outcome> m_outcome;
};
