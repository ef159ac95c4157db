#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <optional>

// An HTTP/1.1 peer on 127.0.0.1 for client tests: it records every request it receives and answers
// from a script (queued answers first, then the handler). Creating one switches the process to direct
// connections, so proxy variables of the environment cannot divert the tests' traffic.
class FakeHttpPeer : public QObject
{
    Q_OBJECT

public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request
    {
        QByteArray method;
        QByteArray target; // as sent: path and query, still percent-encoded
        QList<Header> headers;
        QByteArray body;

        QString path() const;
        QUrlQuery query() const;
        // The first header of that name, compared without regard to letter case.
        std::optional<QByteArray> header(const QByteArray &name) const;
        QJsonDocument json() const;
    };

    struct Response
    {
        int status = 200;
        QList<Header> headers;
        QByteArray body;
        // Waits this long before answering (or before closing, with `closeWithoutAnswer`).
        std::chrono::milliseconds delay{0};
        // Drops the connection instead of answering: the client sees a transport failure.
        bool closeWithoutAnswer = false;

        static Response json(int status, const QByteArray &body, QList<Header> headers = {});
        static Response text(int status, const QByteArray &body, QList<Header> headers = {});
        static Response closed();
    };

    using Handler = std::function<Response(const Request &)>;

    explicit FakeHttpPeer(QObject *parent = nullptr);

    // "http://127.0.0.1:<port>", without a trailing slash.
    QUrl baseUrl() const;
    // The base address with this path ("/api/x").
    QUrl url(const QString &path) const;

    void enqueue(Response response);
    // Answers every request once the queue is empty. Without a handler such a request gets a 500.
    void setHandler(Handler handler);

    // Requests received whole, in order.
    const QList<Request> &requests() const { return m_requests; }

signals:
    // More of a request came in: `requestSoFar` bytes of it (head and body) have arrived by now.
    void bytesArrived(qint64 requestSoFar);
    // A client closed its connection, or lost it.
    void connectionClosed();

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    Response answerFor(const Request &request);
    static void respond(QTcpSocket *socket, const Response &response);

    // Bytes received on each connection and not yet parsed into a request. Declared before the server,
    // whose sockets may still report their end while it is destroyed.
    QHash<QTcpSocket *, QByteArray> m_pending;
    QTcpServer m_server;
    QList<Response> m_queue;
    Handler m_handler;
    QList<Request> m_requests;
};
