#pragma once

#include <cstdint>

// This process's peak resident memory from the kernel's high-water mark, which the constructor lowers to
// the memory resident now; what the process then holds, even for a moment, raises it.
class PeakResidentMemory {
public:
    PeakResidentMemory();
    std::uint64_t restingBytes() const { return restingBytes_; }
    // The peak since construction, above the resting size.
    std::uint64_t growthBytes() const;

private:
    std::uint64_t restingBytes_;
};
