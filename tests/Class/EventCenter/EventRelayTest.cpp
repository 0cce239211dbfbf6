/*
 * Checks the relay that carries events from a worker's center to the main thread's center through
 * a queue. The fixture posts on a short-lived thread, then drains the queue on the test's own
 * thread, which plays the main thread, and looks at what arrived. Progress events are relayed as
 * "latest", so waiting ones merge into one, while other events keep their number and order.
 */
#include "EventCenter/EventRelay.h"
#include "EventCenter/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
class EventRelayTest : public ::testing::Test {
protected:
    // The relay already exists when this body runs, because members are initialised before it.
    EventRelayTest() {
        for (const char* name : {"FileCopyMessage", "FileProgress", "BackupFinish"})
            mainCenter.addObserver(
                [this](const Notification& n) {
                    seenOn.push_back(std::this_thread::get_id());
                    const auto text = n.value<std::string>("MessageInfo");
                    const auto value = n.value<float>("FileProgress");
                    // An event becomes one string: its name, then its text or its whole-number
                    // progress if it carries one.
                    seen.push_back(n.name + (text ? " " + *text : "") +
                                   (value ? " " + std::to_string(static_cast<int>(*value)) : ""));
                },
                name);
        relay->relay("FileCopyMessage");
        relay->relay("FileProgress", EventRelay::Delivery::latest);
        relay->relay("BackupFinish");
    }

    // Joined at once, so everything is posted from another thread and is waiting in the queue
    // before the test goes on.
    void postFromWorker(const std::function<void()>& posts) { std::jthread(posts).join(); }
    void message(const std::string& text) {
        workerCenter.postNotificationName("FileCopyMessage", {{"MessageInfo", text}});
    }
    void progress(float value) {
        workerCenter.postNotificationName("FileProgress", {{"FileProgress", value}});
    }

    EventCenter workerCenter;
    EventCenter mainCenter;
    ManualMainQueue queue;
    // Holds on to both centers and the queue, so it has to be declared after them: it is then made
    // last and destroyed first.
    std::unique_ptr<EventRelay> relay = std::make_unique<EventRelay>(workerCenter, mainCenter, queue);
    std::vector<std::string> seen;
    std::vector<std::thread::id> seenOn;
};
} // namespace

TEST_F(EventRelayTest, WorkerEventsReachTheMainThreadInOrderWithProgressCoalesced) {
    postFromWorker([&] {
        message("Duplicating a");
        progress(10);
        progress(50);
        message("Duplicating b");
        progress(100);
        workerCenter.postNotificationName("BackupFinish");
    });
    EXPECT_TRUE(seen.empty()) << "nothing is handled on the worker";

    queue.runPending();
    // The progress values 10, 50 and 100 arrive as one event. It keeps the place of the first,
    // between the two messages, and carries the last value.
    EXPECT_EQ(seen, (std::vector<std::string>{"FileCopyMessage Duplicating a", "FileProgress 100",
                                              "FileCopyMessage Duplicating b", "BackupFinish"}));
    for (const auto id : seenOn)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(EventRelayTest, ANewRunDropsWhatAnEarlierRunLeftWaiting) {
    postFromWorker([&] {
        message("Duplicating old");
        progress(40);
    });
    // Whatever was posted before this call is dropped even though its calls are still in the
    // queue; progress 40 must not show up in the new run.
    relay->beginRun();
    postFromWorker([&] {
        message("Duplicating new");
        progress(70);
    });
    queue.runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"FileCopyMessage Duplicating new", "FileProgress 70"}));
}

TEST_F(EventRelayTest, CallsWaitingWhenTheRelayGoesDoNothing) {
    postFromWorker([&] {
        message("Duplicating a");
        progress(5);
    });
    // The queue still holds calls made for the relay; they have to notice that it is gone and not
    // touch it.
    relay.reset();
    queue.runPending();
    EXPECT_TRUE(seen.empty());
}
