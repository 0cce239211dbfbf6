#pragma once

#include <chrono>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A tiny HTTP server on 127.0.0.1 for tests, served from the test's own event loop: each path answers
// with a fixed status and body (404 for unknown paths), never answers at all, or answers without end.
class TinyHttpServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        bool neverAnswer = false;
        // When set, the headers promise a large body that then comes one byte at a time at this pace.
        std::chrono::milliseconds dripEvery{0};
    };

    TinyHttpServer();
    ~TinyHttpServer();
    TinyHttpServer(const TinyHttpServer&) = delete;
    TinyHttpServer& operator=(const TinyHttpServer&) = delete;

    void setResponse(const QString& path, Response response);
    // "http://127.0.0.1:PORT"
    QString baseUrl() const;
    // Request lines' paths, in arrival order.
    const QStringList& requestedPaths() const { return requestedPaths_; }
    // Header lines of every request, lower-cased names, in arrival order.
    const QList<QHash<QByteArray, QByteArray>>& requestHeaders() const { return requestHeaders_; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    QHash<QString, Response> responses_;
    QStringList requestedPaths_;
    QList<QHash<QByteArray, QByteArray>> requestHeaders_;
    QList<QTcpSocket*> heldSockets_;
};
