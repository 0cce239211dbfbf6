/*
 * Measures memory growth by resetting the kernel's peak, noting the resident size, and later
 * subtracting that from the new peak. Both figures come from /proc/self/status, converted from
 * kilobytes to bytes.
 */
#include "PeakResidentMemory.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace {
std::uint64_t statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string name;
    std::uint64_t value = 0;
    while (status >> name) {
        if (name == field + ":" && status >> value)
            return value * 1024;
        status.ignore(1 << 16, '\n');
    }
    throw std::runtime_error("no " + field + " in /proc/self/status");
}
} // namespace

PeakResidentMemory::PeakResidentMemory() {
    // The temporary stream closes at the end of the statement, so the reset is written before the
    // sizes are read.
    std::ofstream("/proc/self/clear_refs") << "5";
    restingBytes_ = statusKilobytes("VmRSS");
    // Allows 1 MiB of growth between the two reads.
    if (statusKilobytes("VmHWM") > restingBytes_ + (1 << 20))
        throw std::runtime_error("the peak resident size could not be reset");
}

std::uint64_t PeakResidentMemory::growthBytes() const {
    const auto peak = statusKilobytes("VmHWM");
    return peak > restingBytes_ ? peak - restingBytes_ : 0;
}
