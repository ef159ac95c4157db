#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class CancellationToken;
class QHttpMultiPart;
class QIODevice;

// The one road to HTTP peers. A reply is classified by its HTTP status, never by Qt's error flag:
// Qt marks every 4xx and 5xx reply as failed, yet those replies are answers the clients read. Only a
// transfer that produced no status at all is a transport failure.
//
// Use it from the thread that created it (the main thread for `shared()`): the clients suspend on the
// reply instead of blocking a thread.
class HttpClient
{
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request
    {
        QByteArray method = "GET";
        QUrl url;
        QList<Header> headers;
        QByteArray body;
        // A body read while it is sent (a large file); takes the place of `body`.
        std::shared_ptr<QIODevice> bodyDevice;
        // Parts streamed one after the other, each from its own bytes or device (parent a part's device to the
        // multipart so it lives as long); takes the place of `body` and sets the "Content-Type" with its boundary.
        std::shared_ptr<QHttpMultiPart> multiPart;
        // An inactivity limit, as long as the platform's usual default: a slow upload that keeps moving is
        // never cut off, a peer that stops answering is.
        std::chrono::milliseconds timeout = std::chrono::seconds(60);
        // Set when the body holds a secret (a refresh token, a client secret): like an "Authorization"
        // header, it then never follows a redirect to another origin.
        bool bodyHoldsCredentials = false;

        // `object` as compact JSON, labelled "application/json".
        void setJsonBody(const QJsonObject &object);
    };

    struct Response
    {
        // Absent when the peer answered with something that is not HTTP.
        std::optional<int> statusCode;
        QList<Header> headers;
        QByteArray body;

        // The first header of that name, compared without regard to letter case.
        std::optional<QByteArray> header(const QByteArray &name) const;
    };

    // No whole HTTP answer came: the connection failed, was refused or closed, the time-out elapsed, or the
    // request was cancelled (code OperationCanceledError).
    class TransportError : public ClipsteadError
    {
    public:
        TransportError(QNetworkReply::NetworkError code, QString message);
        QNetworkReply::NetworkError code() const { return m_code; }
        QString description() const override { return m_message; }

    private:
        QNetworkReply::NetworkError m_code;
        QString m_message;
    };

    HttpClient();
    static HttpClient &shared();

    // Throws TransportError when no HTTP answer arrives. A redirect is followed only when it keeps to the
    // same origin if the request carries credentials (an "Authorization" header, or a body that holds
    // them), so they never reach another host, and never from https to http; a refused redirect is handed
    // back as the 3xx answer it is. When `cancellation` fires, the connection is closed at once and the call
    // throws; a token that has already fired sends nothing. The token must outlive the call.
    QCoro::Task<Response> send(Request request, const CancellationToken *cancellation = nullptr);

private:
    // One request and its answer, redirects not followed.
    QCoro::Task<Response> exchange(const Request &request, const CancellationToken *cancellation);

    QNetworkAccessManager m_manager;
};
