#pragma once

#include <chrono>
#include <functional>

// Work for the main thread. In the program the calls run on the Qt event loop; in core tests and tools a
// ManualMainQueue holds them until the caller drains it. Calls run in the order they were posted; delayed
// calls run once their delay has passed, each request on its own (requests are never merged).
class MainQueue {
public:
    using Task = std::function<void()>;

    virtual ~MainQueue() = default;
    virtual void post(Task task) = 0;
    virtual void postDelayed(std::chrono::milliseconds delay, Task task) = 0;
};
