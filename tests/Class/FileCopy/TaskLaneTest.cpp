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
    // Far more than the lane holds, none asking for a wake: submit has to wake the lane to make room.
    constexpr std::size_t kTasks = 5 * TaskLane::kDepth;
    std::vector<TaskLane::Ticket> tickets;
    for (std::size_t i = 0; i < kTasks; ++i)
        tickets.push_back(lane.submit(
            [&ran, &count, i] {
                ran.push_back(i);
                ++count;
            },
            false));
    lane.waitFor(tickets[kTasks / 2]);
    ASSERT_GE(count.load(), kTasks / 2 + 1);
    EXPECT_TRUE(lane.done(tickets[kTasks / 2]));
    lane.drain();
    ASSERT_EQ(ran.size(), kTasks);
    for (std::size_t i = 0; i < kTasks; ++i)
        EXPECT_EQ(ran[i], i);
}

TEST(TaskLaneTest, ATaskLeftWithoutAWakeStillRunsWhenWaitedForOrWhenTheLaneEnds) {
    bool first = false;
    TaskLane::Ticket ticket;
    {
        TaskLane lane;
        ticket = lane.submit([&] { first = true; }, false);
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
        lane.submit([&second, held] { second = *held == 7; }, false);
        held.reset();
    }
    EXPECT_TRUE(second);
    EXPECT_TRUE(watch.expired());
}

TEST(TaskLaneTest, ATaskLeftWithoutAWakeRunsOnItsOwnWhetherTheLaneWasBusyOrLongIdle) {
    TaskLane lane;
    std::atomic<int> ran{0};
    lane.submit([&] { ++ran; }, false);
    EXPECT_TRUE(waitFor([&] { return ran == 1; }, std::chrono::seconds(2)));
    // Idle for longer than it keeps looking for work: the lane sleeps and a new task has to wake it.
    std::this_thread::sleep_for(TaskLane::kPollPeriod * (2 * TaskLane::kIdlePolls));
    lane.submit([&] { ++ran; }, false);
    EXPECT_TRUE(waitFor([&] { return ran == 2; }, std::chrono::seconds(2)));
}
