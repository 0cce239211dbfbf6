#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

// An HTTP host on 127.0.0.1 that answers every request with a body that does not end, sent from a
// thread of its own as fast as the client takes it (a real host does not wait for the client's event
// loop). It stops by itself: when the client goes away, after sendLimit bytes, or after runLimit.
class FloodingHttpServer {
public:
    enum class Answer {
        endlessChunks, // chunked transfer encoding, 64 KiB chunks without a last chunk
        gibibyteBody,  // "Content-Length: 1073741824", then that many bytes
        slowDrip,      // a small chunk every few milliseconds
    };

    explicit FloodingHttpServer(Answer answer, std::uint64_t sendLimit = std::uint64_t{4} << 30,
                                std::chrono::milliseconds runLimit = std::chrono::seconds(30));
    ~FloodingHttpServer();
    FloodingHttpServer(const FloodingHttpServer&) = delete;
    FloodingHttpServer& operator=(const FloodingHttpServer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string baseUrl() const;
    std::uint64_t bytesSent() const { return bytesSent_.load(); }
    int requestCount() const { return requestCount_.load(); }

private:
    void run();
    void serve(int connection);
    bool sendAll(int connection, std::string_view data);

    Answer answer_;
    std::uint64_t sendLimit_;
    std::chrono::steady_clock::time_point deadline_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> bytesSent_{0};
    std::atomic<int> requestCount_{0};
    std::thread thread_;
};
