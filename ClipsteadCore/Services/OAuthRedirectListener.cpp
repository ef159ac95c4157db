#include "ClipsteadCore/Services/OAuthRedirectListener.h"

#include "ClipsteadCore/Services/OAuth.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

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

OAuthRedirectListener::OAuthRedirectListener(QByteArray state, QObject *parent)
    : QObject(parent)
    , m_state(std::move(state))
{
    connect(&m_server, &QTcpServer::newConnection, this, &OAuthRedirectListener::accept);
}

OAuthRedirectListener::~OAuthRedirectListener()
{
    // The server deletes its sockets after this object's members are gone; their signals must not reach it.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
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
        m_pending.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void OAuthRedirectListener::readFrom(QTcpSocket *socket)
{
    const auto pending = m_pending.find(socket);
    if (pending == m_pending.end())
        return;
    pending->append(socket->readAll());
    const qsizetype headEnd = pending->indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (pending->size() > maximumHeadSize) {
            m_pending.erase(pending);
            answer(socket, "400 Bad Request", {});
        }
        return;
    }
    const QList<QByteArray> requestLine = pending->left(pending->indexOf("\r\n")).split(' ');
    m_pending.erase(pending);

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

void OAuthRedirectListener::finish(Outcome outcome)
{
    if (m_outcome)
        return;
    m_outcome = std::move(outcome);
    // Nothing else may reach this port once the sign-in has its answer.
    m_server.close();
    emit finished();
}
