#include "FileCopy/TaskLane.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

// The lane's tasks touch `ran` only on the lane's thread; the test reads it once the lane is drained, and
// only the count while the lane may still run.
TEST(TaskLaneTest, TasksRunInTheirOrderAndAWaitReturnsOnlyOnceItsTaskHasRun) {
    std::vector<std::size_t> ran;
    std::atomic<std::size_t> count{0};
    TaskLane lane;
    // Far more than the lane holds: submit has to wait for room.
    constexpr std::size_t kTasks = 5 * TaskLane::kDepth;
    std::vector<TaskLane::Ticket> tickets;
    for (std::size_t i = 0; i < kTasks; ++i)
        tickets.push_back(lane.submit([&ran, &count, i] {
            ran.push_back(i);
            ++count;
        }));
    lane.waitFor(tickets[kTasks / 2]);
    ASSERT_GE(count.load(), kTasks / 2 + 1);
    EXPECT_TRUE(lane.done(tickets[kTasks / 2]));
    lane.drain();
    ASSERT_EQ(ran.size(), kTasks);
    for (std::size_t i = 0; i < kTasks; ++i)
        EXPECT_EQ(ran[i], i);
}

TEST(TaskLaneTest, ATaskRunsWhenWaitedForOrWhenTheLaneEndsAndWhatItHoldsGoesWithIt) {
    bool first = false;
    TaskLane::Ticket ticket;
    {
        TaskLane lane;
        ticket = lane.submit([&] { first = true; });
        lane.waitFor(ticket);
        EXPECT_TRUE(first);
        EXPECT_TRUE(lane.done(ticket));
    }
    // What a task holds goes once the task has run, and the lane's end runs what is still queued.
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    bool second = false;
    {
        TaskLane lane;
        lane.submit([&second, held] { second = *held == 7; });
        held.reset();
    }
    EXPECT_TRUE(second);
    EXPECT_TRUE(watch.expired());
}

// Whether the lane is busy, just done or waiting for work when a task comes, the task runs without anyone
// waiting for its ticket: a wake lost between the lane's last look at the queue and its wait would leave
// a task queued for good.
TEST(TaskLaneTest, ATaskRunsOnItsOwnWhetherTheLaneWasBusyOrWaiting) {
    TaskLane lane;
    std::atomic<int> ran{0};
    for (int i = 1; i <= 200; ++i) {
        lane.submit([&] { ++ran; });
        ASSERT_TRUE(waitFor([&] { return ran == i; }, std::chrono::seconds(2))) << "task " << i;
    }
}

// A task owns what it works on: a move-only handle goes into the task and with it once it has run.
TEST(TaskLaneTest, ATaskMayOwnWhatCannotBeCopied) {
    auto owned = std::make_unique<int>(3);
    std::weak_ptr<int> watch;
    int seen = 0;
    TaskLane lane;
    auto shared = std::make_shared<int>(4);
    watch = shared;
    const TaskLane::Ticket ticket = lane.submit(
        [&seen, owned = std::move(owned), shared = std::move(shared)] { seen = *owned + *shared; });
    lane.waitFor(ticket);
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(watch.expired());
}
