#pragma once

#include <cstdint>
#include <string>

// The size text of every size field: "%.2f %@" with the value in Bytes, KB, MB, GB or TB (steps of 1024),
// computed in single precision. A value just above 1023 of a unit shows as 1.00 of the next unit. TB is
// the largest unit: 1024 TB and more stay in TB ("1024.00 TB", and so on up to 16777216.00 TB).
std::string stringFromFileSize(std::uint64_t bytes);
