#include "support/FakeHttpPeer.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

std::optional<QByteArray> findHeader(const QList<FakeHttpPeer::Header> &headers, const QByteArray &name)
{
    for (const FakeHttpPeer::Header &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return std::nullopt;
}

}

QString FakeHttpPeer::Request::path() const
{
    const qsizetype mark = target.indexOf('?');
    return QUrl::fromPercentEncoding(mark < 0 ? target : target.left(mark));
}

QUrlQuery FakeHttpPeer::Request::query() const
{
    const qsizetype mark = target.indexOf('?');
    return QUrlQuery(mark < 0 ? QString() : QString::fromUtf8(target.mid(mark + 1)));
}

std::optional<QByteArray> FakeHttpPeer::Request::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

QJsonDocument FakeHttpPeer::Request::json() const
{
    return QJsonDocument::fromJson(body);
}

FakeHttpPeer::Response FakeHttpPeer::Response::json(int status, const QByteArray &body, QList<Header> headers)
{
    headers.prepend({"Content-Type", "application/json"});
    return Response{status, std::move(headers), body};
}

FakeHttpPeer::Response FakeHttpPeer::Response::text(int status, const QByteArray &body, QList<Header> headers)
{
    headers.prepend({"Content-Type", "text/html; charset=utf-8"});
    return Response{status, std::move(headers), body};
}

FakeHttpPeer::Response FakeHttpPeer::Response::closed()
{
    Response response;
    response.closeWithoutAnswer = true;
    return response;
}

FakeHttpPeer::FakeHttpPeer(QObject *parent)
    : QObject(parent)
{
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpPeer::accept);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("FakeHttpPeer cannot listen: %s", qPrintable(m_server.errorString()));
}

QUrl FakeHttpPeer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QUrl FakeHttpPeer::url(const QString &path) const
{
    QUrl url = baseUrl();
    url.setPath(path);
    return url;
}

void FakeHttpPeer::enqueue(Response response)
{
    m_queue.append(std::move(response));
}

void FakeHttpPeer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void FakeHttpPeer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
            emit connectionClosed();
        });
    }
}

void FakeHttpPeer::readFrom(QTcpSocket *socket)
{
    // Appended in place: a large upload arrives in many pieces.
    QByteArray &pending = m_pending[socket];
    pending.append(socket->readAll());
    emit bytesArrived(pending.size());
    for (;;) {
        const qsizetype headEnd = pending.indexOf("\r\n\r\n");
        if (headEnd < 0)
            break;
        const QList<QByteArray> lines = pending.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3)
            qFatal("FakeHttpPeer received a malformed request line: %s", lines.first().constData());

        Request request;
        request.method = requestLine[0];
        request.target = requestLine[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        if (request.header("Transfer-Encoding"))
            qFatal("FakeHttpPeer reads only bodies with a Content-Length");
        const qsizetype length = request.header("Content-Length").value_or("0").toLongLong();
        const qsizetype bodyStart = headEnd + 4;
        if (pending.size() < bodyStart + length)
            break;
        request.body = pending.mid(bodyStart, length);
        pending.remove(0, bodyStart + length);

        m_requests.append(request);
        const Response response = answerFor(request);
        if (response.delay.count() > 0) {
            QTimer::singleShot(response.delay, socket, [socket, response] { respond(socket, response); });
        } else {
            respond(socket, response);
            // An aborted connection took its pending bytes with it.
            if (response.closeWithoutAnswer)
                return;
        }
    }
}

FakeHttpPeer::Response FakeHttpPeer::answerFor(const Request &request)
{
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    if (m_handler)
        return m_handler(request);
    return Response::text(500, "FakeHttpPeer has no answer scripted for " + request.method + ' ' + request.target);
}

void FakeHttpPeer::respond(QTcpSocket *socket, const Response &response)
{
    if (response.closeWithoutAnswer) {
        socket->abort();
        return;
    }
    QByteArray message = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
        + "\r\n";
    for (const Header &header : response.headers)
        message += header.first + ": " + header.second + "\r\n";
    message += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
    socket->write(message);
}
