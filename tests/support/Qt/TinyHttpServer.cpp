/*
 * Answers HTTP requests from Qt signals, so nothing is served unless the test runs its event loop.
 * Each new connection is wired to serve(), which gathers the request, records its path and
 * headers, then looks up the response by path. It then holds the socket open in silence, drips
 * bytes into it, or answers in full and closes.
 */
#include "TinyHttpServer.h"

#include <QTimer>

#include <stdexcept>

TinyHttpServer::TinyHttpServer() {
    // Port 0 lets the system pick a free port, which baseUrl() then reports.
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("TinyHttpServer: cannot listen on 127.0.0.1");
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (auto* socket = server_.nextPendingConnection()) {
            socket->setParent(&server_);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        }
    });
}

TinyHttpServer::~TinyHttpServer() {
    server_.close();
}

void TinyHttpServer::setResponse(const QString& path, Response response) {
    responses_[path] = std::move(response);
}

QString TinyHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

void TinyHttpServer::serve(QTcpSocket* socket) {
    // A request may arrive in pieces, so the bytes so far are kept on the socket until the blank
    // line ends the headers.
    auto request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const auto headerEnd = request.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const auto lines = request.left(headerEnd).split('\n');
    const auto requestLine = lines.value(0).trimmed().split(' ');
    // "GET /a?b=1 HTTP/1.1" gives "/a?b=1": the query is part of the key given to setResponse().
    const auto path = QString::fromLatin1(requestLine.value(1));
    QHash<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].indexOf(':');
        if (colon > 0)
            headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Both lists grow together, so the same index in each means the same request.
    requestedPaths_ << path;
    requestHeaders_ << headers;

    const auto found = responses_.find(path);
    const Response response = found != responses_.end() ? *found : Response{404, "not found", false};
    if (response.neverAnswer) {
        heldSockets_ << socket;
        return;
    }
    if (response.dripEvery.count() > 0) {
        socket->write("HTTP/1.1 200 Status\r\nContent-Type: text/plain\r\nContent-Length: 1000000\r\n\r\n");
        // The socket owns the timer, so the drip ends when the socket is destroyed.
        auto* drip = new QTimer(socket);
        QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("1"); });
        drip->start(response.dripEvery);
        heldSockets_ << socket;
        return;
    }
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    answer += "Content-Type: text/plain\r\nConnection: close\r\n";
    answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    answer += response.body;
    socket->write(answer);
    // Qt sends the bytes still waiting before it closes the connection.
    socket->disconnectFromHost();
}
