// ulvane-diskutil: the live machine's disk utility. Erases a disk or one partition to a named volume
// mounted under the volumes root, and ejects disks, after checking that the disk is the one meant and
// holds nothing the machine needs.

#include "LiveDiskTool.h"
#include "UdisksDiskTool.h"

#include "DiskUtil/DiskToolRequest.h"
#include "System/Diagnostics.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>

namespace {
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

const char* const usageText =
    "usage: ulvane-diskutil [--model M] [--serial S] [--diskseq N] [--keep MOUNTPOINT]...\n"
    "                       [--volumes-root DIR] [--dry-run] FORM\n"
    "FORM: eraseDisk TYPE NAME DEV | TYPE create DEV NAME | eject DEV\n";

int fail(const std::string& message) {
    std::cerr << "ulvane-diskutil: " << message << "\n";
    return exitFailure;
}
} // namespace

int main(int argc, char** argv) {
    // The system bus connection wants an application object.
    QCoreApplication application(argc, argv);
    // A tool that exits before reading its input must not take this one with it.
    std::signal(SIGPIPE, SIG_IGN);
    // Standard error carries the one line that says why the tool failed; notes for a bug report (a device
    // that went away while the machine was read) go to the system log.
    Diagnostics::setSink(Diagnostics::systemLogSink("ulvane-diskutil"));
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = DiskToolRequest::parse(arguments);
    if (parsed.help) {
        std::cout << usageText;
        return 0;
    }
    if (!parsed.request) {
        std::cerr << "ulvane-diskutil: " << parsed.problem << "\n" << usageText;
        return exitUsage;
    }
    const DiskToolRequest& request = *parsed.request;
    auto prepared = LiveDiskTool::prepare(request);
    if (!prepared)
        return fail(prepared.error());
    // Through the disk daemon wherever it runs, so that polkit decides and the new volume is the caller's;
    // the standard tools only as root on a machine without it.
    const bool throughDaemon = UdisksDiskTool::available();
    if (request.dryRun) {
        std::cout << (throughDaemon ? UdisksDiskTool::describe(prepared.value())
                                    : LiveDiskTool::describe(prepared.value()))
                  << std::flush;
        return 0;
    }
    if (!throughDaemon && geteuid() != 0)
        return fail(
            "the disk daemon (udisks2) is not running, and without it only root can erase or eject disks.");
    auto done =
        throughDaemon ? UdisksDiskTool::run(prepared.value()) : LiveDiskTool::runDirect(prepared.value());
    if (!done)
        return fail(done.error());
    std::cout << done.value() << "\n";
    return 0;
}
