#include "ClipsteadCore/Foundation/HttpClient.h"

#include "ClipsteadCore/Foundation/CancellationToken.h"

#include <QHttpMultiPart>
#include <QIODevice>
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

// As many as Qt follows by default.
constexpr int maximumRedirects = 50;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl &first, const QUrl &second)
{
    const auto defaultPort = [](const QUrl &url) { return url.scheme() == QLatin1String("https") ? 443 : 80; };
    return first.scheme() == second.scheme() && first.host() == second.host()
           && first.port(defaultPort(first)) == second.port(defaultPort(second));
}

// Where the answer sends the request, when it may go there: within its origin while it carries
// credentials, never from https to http, and only to an HTTP address.
std::optional<QUrl> redirectTarget(const HttpClient::Request &request, const HttpClient::Response &response,
                                   bool carriesCredentials)
{
    if (!response.statusCode || !isRedirect(*response.statusCode))
        return std::nullopt;
    const std::optional<QByteArray> location = response.header("Location");
    if (!location)
        return std::nullopt;
    const QUrl target = request.url.resolved(QUrl::fromEncoded(*location));
    const QString scheme = target.scheme();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    if (carriesCredentials && !sameOrigin(request.url, target))
        return std::nullopt;
    if (request.url.scheme() == QLatin1String("https") && scheme == QLatin1String("http"))
        return std::nullopt;
    return target;
}

bool isBodyHeader(const HttpClient::Header &header)
{
    return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0
           || header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
}

// `request` made into its redirected form, as browsers do: 307 and 308 keep the method and send the body
// again, the others ask with GET (a HEAD stays a HEAD) and drop the body. False when the body cannot be
// sent again (a multipart, or a device that cannot rewind), so the answer stands.
bool redirect(HttpClient::Request &request, const QUrl &target, int status)
{
    if (status == 307 || status == 308) {
        if (request.multiPart || (request.bodyDevice && !request.bodyDevice->reset()))
            return false;
    } else {
        if (request.method != "HEAD")
            request.method = "GET";
        request.body.clear();
        request.bodyDevice.reset();
        request.multiPart.reset();
        request.headers.removeIf(isBodyHeader);
    }
    request.url = target;
    return true;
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

    // Redirects are followed here rather than by Qt: on a fast connection Qt 6.4 can finish a redirected
    // reply before it has read the new answer's status, and the answer is then lost.
    const bool credentials = carriesCredentials(request);
    for (int redirects = 0;; ++redirects) {
        Response response = co_await exchange(request, cancellation);
        const std::optional<QUrl> target = redirectTarget(request, response, credentials);
        if (!target || !redirect(request, *target, *response.statusCode))
            co_return response;
        if (redirects == maximumRedirects)
            throw TransportError(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects."));
    }
}

QCoro::Task<HttpClient::Response> HttpClient::exchange(const Request &request, const CancellationToken *cancellation)
{
    QNetworkRequest networkRequest(request.url);
    for (const Header &header : std::as_const(request.headers))
        networkRequest.setRawHeader(header.first, header.second);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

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
