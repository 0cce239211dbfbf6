/*
 * Reads a mount table and logs its errors, handing back just the entries found.
 */
#include "LiveMounts.h"

#include "System/Diagnostics.h"

std::vector<MountInfo::Entry> LiveMounts::read(const std::string& file) {
    MountInfo table = MountInfo::read(file);
    for (const std::string& error : table.errors)
        Diagnostics::log("mount table: " + error);
    return std::move(table.entries);
}
