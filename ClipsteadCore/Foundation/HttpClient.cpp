#include "ClipsteadCore/Foundation/HttpClient.h"

#include "ClipsteadCore/Foundation/CancellationToken.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>

#include <utility>

void HttpClient::Request::setJsonBody(const QJsonObject &object)
{
    headers.append(Header("Content-Type", "application/json"));
    body = QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> HttpClient::Response::header(const QByteArray &name) const
{
    for (const Header &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return std::nullopt;
}

HttpClient::TransportError::TransportError(QNetworkReply::NetworkError code, QString message)
    : m_code(code)
    , m_message(std::move(message))
{
}

HttpClient::HttpClient() = default;

HttpClient &HttpClient::shared()
{
    // Never destroyed: the network manager must not outlive the application object at exit.
    static HttpClient *const client = new HttpClient;
    return *client;
}

namespace {

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

bool carriesCredentials(const HttpClient::Request &request)
{
    if (request.bodyHoldsCredentials)
        return true;
    for (const HttpClient::Header &header : request.headers) {
        if (header.first.compare("Authorization", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpClient::TransportError cancelled()
{
    return HttpClient::TransportError(QNetworkReply::OperationCanceledError,
                                      QStringLiteral("The request was cancelled."));
}

}

QCoro::Task<HttpClient::Response> HttpClient::send(Request request, const CancellationToken *cancellation)
{
    if (cancellation && cancellation->isCancelled())
        throw cancelled();
    if (!request.url.isValid() || request.url.isEmpty())
        throw TransportError(QNetworkReply::ProtocolUnknownError, QStringLiteral("The request has no valid address."));

    QNetworkRequest networkRequest(request.url);
    for (const Header &header : std::as_const(request.headers))
        networkRequest.setRawHeader(header.first, header.second);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                carriesCredentials(request) ? QNetworkRequest::SameOriginRedirectPolicy
                                                            : QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkReply *sent = nullptr;
    if (request.multiPart)
        sent = m_manager.sendCustomRequest(networkRequest, request.method, request.multiPart.get());
    else if (request.bodyDevice)
        sent = m_manager.sendCustomRequest(networkRequest, request.method, request.bodyDevice.get());
    else if (!request.body.isEmpty())
        sent = m_manager.sendCustomRequest(networkRequest, request.method, request.body);
    else
        sent = m_manager.sendCustomRequest(networkRequest, request.method);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);
    // Qt may still read a body while a reply that was cut short winds down, after this call has ended: the
    // body lives as long as the reply.
    QObject::connect(reply.get(), &QObject::destroyed, [body = request.bodyDevice, parts = request.multiPart] {});
    if (cancellation) {
        // Aborted from the event loop, so whoever cancels finishes its own work before the waiter resumes.
        QObject::connect(cancellation, &CancellationToken::cancelled, reply.get(), &QNetworkReply::abort,
                         Qt::QueuedConnection);
        // A cancel from another thread may have come between the first look and the connection.
        if (cancellation->isCancelled())
            reply->abort();
    }

    co_await reply.get();

    // An aborted reply is cut short even when its status line had already come: what it holds is no answer.
    // Qt reports the transfer time-out as an abort too.
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        if (cancellation && cancellation->isCancelled())
            throw cancelled();
        throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() && reply->error() != QNetworkReply::NoError)
        throw TransportError(reply->error(), reply->errorString());

    Response response;
    if (status.isValid())
        response.statusCode = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    co_return response;
}
