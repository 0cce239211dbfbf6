#pragma once

#include "Result.h"

#include "DiskUtil/BlockDisk.h"
#include "DiskUtil/DiskPlan.h"
#include "DiskUtil/DiskToolRequest.h"
#include "DiskUtil/FileSystemChoice.h"

#include <string>

// The live machine's disk tool: checks a request against the disk and the machine, then carries it out
// with the standard tools (as root, where no disk daemon runs).
class LiveDiskTool {
public:
    // Where erased volumes are mounted unless the command line says: the live settings' volumes root
    // ($ULVANE_VOLUMES_ROOT, else the desktop's /run/media/LOGIN or /media/LOGIN).
    static std::string defaultVolumesRoot();

    struct Prepared {
        DiskToolRequest request;
        BlockDisk disk;
        const FileSystemChoice* fileSystem = nullptr; // none for eject
        SystemState state;
        DiskPlan plan;
    };

    // Everything checked before a disk is touched: the file system and name, the disk's identity, and
    // that it holds nothing the machine or the caller needs. Nothing is written.
    static Result<Prepared> prepare(const DiskToolRequest& request);
    // What a dry run prints: the disk, its volumes and the steps.
    static std::string describe(const Prepared& prepared);
    // Runs the steps; the line to print on success.
    static Result<std::string> runDirect(const Prepared& prepared);
    // Whether a udev daemon runs, so that others learn of a new file system only once it has settled.
    static bool udevRunning();
};
