#pragma once

#include "ThunderboltDevice/DVSScanDevice.h"

#include <string>

// The scanner's three lists and the machine model as one JSON object: every record an object keyed by
// its field names, absent fields left out, flags always present.
std::string scanReportJson(const DVSScanDevice& scanner);
