/*
 * Checks the event center, which calls the observer of a name directly on the posting thread, and
 * the manual queue, which holds calls until a test lets them run. The center keeps one observer
 * per name and hands over typed values by key. The queue runs ready calls in order and delayed
 * ones once their time has come, so tests can play the main thread without an event loop.
 */
#include "EventCenter/EventCenter.h"
#include "EventCenter/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(EventCenterTest, DeliversSynchronouslyToTheOneObserverOfTheExactName) {
    EventCenter center;
    std::vector<std::string> seen;
    center.addObserver([&](const Notification& n) { seen.push_back("first:" + n.name); }, "TotalProgress");
    // Registering the same name again replaces the first observer, so one post gives one entry,
    // from the second.
    center.addObserver([&](const Notification& n) { seen.push_back("second:" + n.name); }, "TotalProgress");

    center.postNotificationName("TotalProgress");
    // Names are compared exactly; a different case reaches nobody, and posting a name without an
    // observer does nothing.
    center.postNotificationName("totalprogress");
    center.postNotificationName("Unknown");

    EXPECT_EQ(seen, std::vector<std::string>{"second:TotalProgress"});
}

TEST(EventCenterTest, PayloadValuesKeepTheirTypes) {
    EventCenter center;
    std::optional<float> progress;
    std::optional<std::string> asText;
    std::optional<std::string> message;
    bool hadPayload = true;
    center.addObserver(
        [&](const Notification& n) {
            // The key is spelled this way by the sender too, and a reader has to use the same
            // letters to find the value.
            progress = n.value<float>("TotalProrgress");
            // Asking for another type gives an empty result; the float is not converted to text.
            asText = n.value<std::string>("TotalProrgress");
        },
        "TotalProgress");
    center.addObserver([&](const Notification& n) { message = n.value<std::string>("MessageInfo"); },
                       "FileCopyMessage");
    center.addObserver([&](const Notification& n) { hadPayload = n.userInfo.has_value(); }, "BackupFinish");

    center.postNotificationName("TotalProgress", {{"TotalProrgress", 0.25f}});
    center.postNotificationName("FileCopyMessage", {{"MessageInfo", std::string("Duplicating /a")}});
    center.postNotificationName("BackupFinish");

    EXPECT_EQ(progress, 0.25f);
    EXPECT_FALSE(asText.has_value());
    EXPECT_EQ(message, "Duplicating /a");
    EXPECT_FALSE(hadPayload);
}

TEST(EventCenterTest, HandlerRunsOnThePostingThreadAndMayPostInTurn) {
    EventCenter center;
    std::thread::id handlerThread;
    std::atomic<int> finished = 0;
    center.addObserver(
        [&](const Notification&) {
            handlerThread = std::this_thread::get_id();
            // Posts from inside a handler. A center that held a plain mutex while calling its
            // observers would lock up here.
            center.postNotificationName("BackupFinish");
        },
        "FileProgress");
    center.addObserver([&](const Notification&) { ++finished; }, "BackupFinish");

    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        center.postNotificationName("FileProgress", {{"FileProgress", 40.0f}});
    });
    // Joining makes the worker's writes to workerId and handlerThread visible here, so neither
    // needs to be atomic.
    worker.join();

    EXPECT_EQ(handlerThread, workerId);
    EXPECT_EQ(finished, 1);
}

TEST(EventCenterTest, ConcurrentPostsFromWorkersAreAllDelivered) {
    EventCenter center;
    // Four workers run the handler at the same time, since the center does not put their calls in
    // a row; a plain int would lose counts out of the 4000.
    std::atomic<int> count = 0;
    center.addObserver([&](const Notification&) { ++count; }, "FileSizeChange");
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                center.postNotificationName("FileSizeChange");
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(count, 4000);
}

TEST(ManualMainQueueTest, RunsCallsInOrderAndDelayedCallsOnlyWhenDue) {
    ManualMainQueue queue;
    std::vector<int> order;
    // Queued first but due last, so it must not hold up the calls posted after it.
    queue.postDelayed(std::chrono::milliseconds(50), [&] { order.push_back(3); });
    queue.post([&] { order.push_back(1); });
    queue.post([&] {
        order.push_back(2);
        queue.post([&] { order.push_back(22); });
    });

    // The two posted calls and the one that the second adds while running make three. The delayed
    // call is not due yet and keeps the queue from being empty.
    EXPECT_EQ(queue.runPending(), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 22}));
    EXPECT_FALSE(queue.empty());

    EXPECT_TRUE(queue.runUntil([&] { return order.size() == 4; }, std::chrono::seconds(5)));
    EXPECT_EQ(order.back(), 3);
    EXPECT_TRUE(queue.empty());
}

TEST(ManualMainQueueTest, EachDelayedRequestRunsSeparately) {
    ManualMainQueue queue;
    int rescans = 0;
    // Three equal requests stay three calls; the queue does not merge them.
    for (int i = 0; i < 3; ++i)
        queue.postDelayed(std::chrono::milliseconds(10), [&] { ++rescans; });
    EXPECT_TRUE(queue.runUntil([&] { return rescans == 3; }, std::chrono::seconds(5)));
}

TEST(ManualMainQueueTest, RunUntilGivesUpAtTheDeadline) {
    ManualMainQueue queue;
    // The condition cannot come true, so the call returns false after about 30 ms where it would
    // otherwise wait forever.
    EXPECT_FALSE(queue.runUntil([] { return false; }, std::chrono::milliseconds(30)));
}
