#include "ClipsteadCore/Services/OAuthRedirectListener.h"

#include "ClipsteadCore/Services/OAuth.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// A request head longer than this is no browser's redirect.
constexpr qsizetype maximumHeadSize = 16 * 1024;

QByteArray page(const QByteArray &text)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Clipstead</title></head><body><p>" + text
        + "</p></body></html>";
}

const QByteArray donePage = page("Clipstead has received the answer of the sign-in page. You can close this window.");
const QByteArray refusedPage = page("The sign-in did not give Clipstead access. You can close this window.");
const QByteArray foreignPage = page("This answer does not belong to the sign-in Clipstead started, so it was not "
                                    "used. Sign in from Clipstead.");

void answer(QTcpSocket *socket, const QByteArray &status, const QByteArray &body)
{
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
                  + body);
    socket->disconnectFromHost();
}

}

OAuthRedirectListener::OAuthRedirectListener(QByteArray state, std::chrono::milliseconds idleTimeout, QObject *parent)
    : QObject(parent)
    , m_state(std::move(state))
    , m_idleTimeout(idleTimeout)
{
    connect(&m_server, &QTcpServer::newConnection, this, &OAuthRedirectListener::accept);
}

OAuthRedirectListener::~OAuthRedirectListener()
{
    // The server deletes its sockets after this object's members are gone; their signals must not reach it.
    for (const Connection &connection : std::as_const(m_connections))
        connection.socket->disconnect(this);
}

bool OAuthRedirectListener::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString OAuthRedirectListener::redirectUri() const
{
    if (!m_server.isListening())
        return {};
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(callbackPath));
}

QCoro::Task<QByteArray> OAuthRedirectListener::waitForCallback(std::chrono::milliseconds timeout)
{
    if (!m_outcome) {
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this] { finish(WebAuthenticationError::Kind::timedOut); });
        timer.start(timeout);
        co_await qCoro(this, &OAuthRedirectListener::finished);
    }
    if (const auto *kind = std::get_if<WebAuthenticationError::Kind>(&*m_outcome))
        throw WebAuthenticationError(*kind);
    // A copy: QCoro moves from a non-const lvalue handed to co_return, and the outcome must stay.
    const QByteArray query = std::get<QByteArray>(*m_outcome);
    co_return query;
}

void OAuthRedirectListener::cancel()
{
    finish(WebAuthenticationError::Kind::cancelled);
}

void OAuthRedirectListener::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Connections held open by someone else make room for the newest, which may be the browser's.
        if (m_connections.size() >= maximumConnections)
            drop(m_connections.first().socket);
        auto *idleTimer = new QTimer(socket);
        idleTimer->setSingleShot(true);
        idleTimer->setInterval(m_idleTimeout);
        connect(idleTimer, &QTimer::timeout, this, [this, socket] { drop(socket); });
        idleTimer->start();
        m_connections.append({socket, idleTimer, QByteArray()});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
    }
}

void OAuthRedirectListener::readFrom(QTcpSocket *socket)
{
    const auto connection = connectionOf(socket);
    if (connection == m_connections.end())
        return;
    if (!connection->head) {
        // One request per connection: what follows the answered one is read only so it does not pile up.
        socket->readAll();
        return;
    }
    connection->idleTimer->start();
    QByteArray &head = *connection->head;
    head.append(socket->readAll());
    if (head.indexOf("\r\n\r\n") < 0) {
        if (head.size() > maximumHeadSize) {
            connection->head.reset();
            answer(socket, "400 Bad Request", {});
        }
        return;
    }
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    connection->head.reset();

    const QByteArray target = requestLine.size() == 3 ? requestLine[1] : QByteArray();
    const qsizetype mark = target.indexOf('?');
    const QByteArray path = mark < 0 ? target : target.left(mark);
    if (requestLine.value(0) != "GET" || path != callbackPath || m_outcome) {
        answer(socket, "404 Not Found", {});
        return;
    }
    const QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1);
    const QList<OAuth::QueryItem> items = OAuth::queryItems(query);
    const std::optional<OAuth::QueryItem> state = OAuth::firstItem(items, QStringLiteral("state"));
    if (!state || state->value != QString::fromLatin1(m_state)) {
        answer(socket, "400 Bad Request", foreignPage);
        return;
    }
    const std::optional<OAuth::QueryItem> code = OAuth::firstItem(items, QStringLiteral("code"));
    // Our own page's answer without a code is the user's refusal: the sign-in is over either way.
    answer(socket, "200 OK", code && code->value ? donePage : refusedPage);
    finish(query);
}

QList<OAuthRedirectListener::Connection>::iterator OAuthRedirectListener::connectionOf(QTcpSocket *socket)
{
    return std::find_if(m_connections.begin(), m_connections.end(),
                        [socket](const Connection &open) { return open.socket == socket; });
}

void OAuthRedirectListener::drop(QTcpSocket *socket)
{
    forget(socket);
    socket->abort();
}

void OAuthRedirectListener::forget(QTcpSocket *socket)
{
    const auto connection = connectionOf(socket);
    if (connection == m_connections.end())
        return;
    connection->idleTimer->stop();
    m_connections.erase(connection);
    socket->disconnect(this);
    socket->deleteLater();
}

void OAuthRedirectListener::finish(Outcome outcome)
{
    if (m_outcome)
        return;
    m_outcome = std::move(outcome);
    // Nothing else may reach this port once the sign-in has its answer.
    m_server.close();
    emit finished();
}
