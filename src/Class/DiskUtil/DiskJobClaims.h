#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

// The disks an erase or eject of this program is working on. Their device events are that job's own
// doing and no hot-plug: whoever watches the devices asks here before reporting one. Device events reach
// the watcher after the commands that caused them have returned (udev's come once its rules have run),
// so a disk stays claimed for a while after its job. Used on the main thread only.
class DiskJobClaims {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kAfterJob{2};

    // Holds the disks for the length of one job.
    class Claim {
    public:
        Claim(DiskJobClaims& claims, std::vector<std::string> diskNodes);
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

    private:
        DiskJobClaims& claims_;
        std::vector<std::string> diskNodes_;
    };

    // diskNodes: the whole disks' nodes ("/dev/sdb").
    [[nodiscard]] Claim claim(std::vector<std::string> diskNodes) {
        return Claim(*this, std::move(diskNodes));
    }
    // Whether a device event of this whole disk belongs to a job: one runs, or ended less than kAfterJob
    // before now.
    bool claimed(const std::string& diskNode, Clock::time_point now = Clock::now()) const;

private:
    struct Hold {
        int jobs = 0;
        Clock::time_point ended;
    };
    std::map<std::string, Hold> holds_;
};
