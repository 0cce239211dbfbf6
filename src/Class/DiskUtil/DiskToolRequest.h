#pragma once

#include "DiskUtil/BlockDisk.h"

#include <optional>
#include <string>
#include <vector>

// What the live machine's disk tool was asked to do, read from its command line:
//   [--model M] [--serial S] [--diskseq N] [--keep MOUNTPOINT]... [--volumes-root DIR] [--dry-run] FORM
// with FORM one of "eraseDisk TYPE NAME DEV", "TYPE create DEV NAME" and "eject DEV", or --help.
struct DiskToolRequest {
    enum class Form { eraseDisk, create, eject };

    Form form = Form::eject;
    std::string type;   // the file system, as given
    std::string name;   // the new volume's name
    std::string device; // the node as given
    DiskIdentity identity;
    std::vector<std::string> keep;
    std::optional<std::string> volumesRoot;
    bool dryRun = false;

    struct Parsed;
    static Parsed parse(const std::vector<std::string>& arguments);
};

// The request, or why the command line is not one.
struct DiskToolRequest::Parsed {
    std::optional<DiskToolRequest> request;
    std::string problem;
    bool help = false; // --help or -h among the options: print the usage and do nothing else
};
