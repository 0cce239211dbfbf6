/*
 * Counts the running jobs for each disk node and notes when one ended, so that claimed() says yes
 * during a job and for kAfterJob afterwards.
 */
#include "DiskUtil/DiskJobClaims.h"

DiskJobClaims::Claim::Claim(DiskJobClaims& claims, std::vector<std::string> diskNodes)
    : claims_(claims), diskNodes_(std::move(diskNodes)) {
    for (const std::string& node : diskNodes_)
        ++claims_.holds_[node].jobs;
}

DiskJobClaims::Claim::~Claim() {
    const Clock::time_point now = Clock::now();
    for (const std::string& node : diskNodes_) {
        Hold& hold = claims_.holds_[node];
        --hold.jobs;
        // The entry stays in the map at zero jobs, because claimed() still needs this time.
        hold.ended = now;
    }
}

bool DiskJobClaims::claimed(const std::string& diskNode, Clock::time_point now) const {
    const auto found = holds_.find(diskNode);
    return found != holds_.end() && (found->second.jobs > 0 || now - found->second.ended < kAfterJob);
}
