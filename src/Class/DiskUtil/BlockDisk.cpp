#include "DiskUtil/BlockDisk.h"

std::string BlockDisk::partitionNode(int number) const {
    // The kernel puts a "p" between a disk name ending in a digit and the partition number.
    const bool endsInDigit = !node.empty() && node.back() >= '0' && node.back() <= '9';
    return node + (endsInDigit ? "p" : "") + std::to_string(number);
}
