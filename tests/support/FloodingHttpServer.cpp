/*
 * Accepts connections on a loopback port and answers each with a body meant to outlast the
 * client's patience. One thread does all the work in run, serving one connection at a time while
 * others wait in the listen queue. Each wait goes through waitReady, which gives up when stopping_
 * is set or the deadline passes, so the destructor can join the thread soon. The deadline counts
 * from construction and bytesSent_ adds up over all requests, so both limits hold for the server's
 * whole life, not per request.
 */
#include "FloodingHttpServer.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Bounds how long a waiting thread takes to notice stopping_.
constexpr int pollStepMs = 20;
constexpr std::size_t chunkSize = 64 * 1024;
constexpr std::size_t dripSize = 16;
constexpr int dripPauseMs = 5;
constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;

// Waits until the descriptor is ready for events; false once the server is stopping or past its deadline.
bool waitReady(int fd, short events, const std::atomic<bool>& stopping,
               std::chrono::steady_clock::time_point deadline) {
    while (!stopping.load() && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, pollStepMs);
        // A hang-up alone still counts as ready, so that recv can see the end of the connection.
        if (ready > 0)
            return (entry.revents & (POLLERR | POLLNVAL)) == 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}
} // namespace

FloodingHttpServer::FloodingHttpServer(Answer answer, std::uint64_t sendLimit,
                                       std::chrono::milliseconds runLimit)
    : answer_(answer), sendLimit_(sendLimit), deadline_(std::chrono::steady_clock::now() + runLimit) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so the kernel picks a free one and getsockname tells which; servers
    // running side by side do not collide.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("FloodingHttpServer: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Comes last, since the thread uses the listener and the limits at once.
    thread_ = std::thread([this] { run(); });
}

FloodingHttpServer::~FloodingHttpServer() {
    stopping_ = true;
    // The listener may be closed only after the thread has ended, or it could poll a descriptor
    // number already given to something else.
    thread_.join();
    ::close(listener_);
}

std::string FloodingHttpServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FloodingHttpServer::run() {
    while (waitReady(listener_, POLLIN, stopping_, deadline_)) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serve(connection);
        ::close(connection);
    }
}

void FloodingHttpServer::serve(int connection) {
    std::string request;
    char buffer[4096];
    // The whole text is searched each time, as the blank line ending the headers may be split over
    // two reads.
    while (request.find("\r\n\r\n") == std::string::npos) {
        if (!waitReady(connection, POLLIN, stopping_, deadline_))
            return;
        const auto got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    ++requestCount_;

    const std::size_t payloadSize = answer_ == Answer::slowDrip ? dripSize : chunkSize;
    // The body begins as a version file, so that a client taking it as it came would show its window.
    std::string payload = "version:99.0\n";
    // The text has 13 bytes, so a drip payload of 16 gets three spaces; a payload size below 13
    // would cut it.
    payload.resize(payloadSize, ' ');
    if (answer_ == Answer::gibibyteBody) {
        if (!sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                     std::to_string(gibibyte) + "\r\n\r\n"))
            return;
        // 16384 payloads of 64 KiB make exactly the announced length, unless sendLimit stops the
        // body earlier.
        for (std::uint64_t body = 0; body < gibibyte && bytesSent_.load() < sendLimit_; body += payloadSize)
            if (!sendAll(connection, payload))
                return;
        return;
    }
    if (!sendAll(connection,
                 "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"))
        return;
    char sizeLine[32];
    // Chunk sizes are hexadecimal: 65536 becomes "10000" and 16 becomes "10".
    std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", payloadSize);
    const std::string chunk = sizeLine + payload + "\r\n";
    while (bytesSent_.load() < sendLimit_) {
        if (!sendAll(connection, chunk))
            return;
        pollfd hangUp{connection, POLLRDHUP, 0};
        // The poll is also the pause: it returns 0 after 5 ms if the client is still there. The
        // other answers skip it and learn of a departure from a failed send.
        if (answer_ == Answer::slowDrip && ::poll(&hangUp, 1, dripPauseMs) != 0)
            return;
    }
}

bool FloodingHttpServer::sendAll(int connection, std::string_view data) {
    while (!data.empty()) {
        if (!waitReady(connection, POLLOUT, stopping_, deadline_))
            return false;
        // MSG_NOSIGNAL keeps a departed client from ending the test process with SIGPIPE.
        // MSG_DONTWAIT keeps a slow one from holding the thread inside send, where stopping_ goes
        // unseen.
        const auto sent = ::send(connection, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        // Counts what the kernel accepted, which may be more than the client has read.
        bytesSent_ += static_cast<std::uint64_t>(sent);
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}
