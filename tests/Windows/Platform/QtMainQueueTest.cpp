#include "Platform/QtMainQueue.h"

#include "Qt/QtTestApp.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {
struct Arrival {
    std::string text;
    bool onMainThread;
};
} // namespace

// Under ThreadSanitizer this is the hand-over itself: what a worker wrote before it posted is read on the
// main thread, with nothing but the queue between them.
TEST(QtMainQueueTest, CallsFromWorkersRunOnTheMainThreadInTheOrderPosted) {
    qtTestApp();
    QObject context;
    QtMainQueue queue(&context);
    const auto mainThread = std::this_thread::get_id();
    std::vector<Arrival> arrivals; // touched on the main thread only
    constexpr int callsPerWorker = 2000;
    std::vector<std::jthread> workers;
    for (const char* name : {"a", "b"})
        workers.emplace_back([&, name] {
            for (int i = 0; i < callsPerWorker; ++i) {
                auto text = std::make_shared<std::string>(name + std::to_string(i));
                queue.post([&, text] {
                    arrivals.push_back({*text, std::this_thread::get_id() == mainThread});
                });
            }
        });
    // The main thread takes the calls while the workers still post: joining them first would order
    // everything they did before the reads, whatever the queue does.
    ASSERT_TRUE(processEventsUntil([&] { return arrivals.size() == 2 * callsPerWorker; }));
    workers.clear();

    std::vector<int> next(2, 0);
    for (const auto& arrival : arrivals) {
        EXPECT_TRUE(arrival.onMainThread) << arrival.text;
        const int worker = arrival.text[0] - 'a';
        EXPECT_EQ(arrival.text.substr(1), std::to_string(next[worker]++)) << "each worker's calls in order";
    }
}

TEST(QtMainQueueTest, DelayedCallRunsOnTheMainThreadAfterTheCallsPostedBeforeIt) {
    qtTestApp();
    QObject context;
    QtMainQueue queue(&context);
    std::vector<std::string> order;
    std::jthread([&] {
        queue.postDelayed(std::chrono::milliseconds(20), [&] { order.push_back("delayed"); });
        queue.post([&] { order.push_back("now"); });
    }).join();
    ASSERT_TRUE(processEventsUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"now", "delayed"}));
}

TEST(QtMainQueueTest, CallsStillWaitingWhenTheQueueGoesAreDropped) {
    qtTestApp();
    QObject context;
    bool ran = false;
    auto queue = std::make_unique<QtMainQueue>(&context);
    queue->post([&] { ran = true; });
    queue.reset();
    bool later = false;
    QtMainQueue next(&context);
    next.post([&] { later = true; });
    ASSERT_TRUE(processEventsUntil([&] { return later; }));
    EXPECT_FALSE(ran);
}
