/*
 * Opens a world or the live machine, sets the scanner up before its three scans run, and writes
 * the report only after the last of them.
 */
#include "ScanCommand.h"

#include "Machine.h"
#include "ScanReport.h"

#include "ThunderboltDevice/DVSScanDevice.h"

#include <ostream>

int runScanCommand(const std::optional<std::filesystem::path>& world, const std::string& edition,
                   std::ostream& output, std::ostream& errors) {
    // Declared ahead of the scanner and so destroyed after it, since the scanner is built on the
    // machine's registry, runner and settings.
    std::unique_ptr<Machine> machine;
    if (world) {
        auto opened = Machine::openWorld(*world);
        if (!opened) {
            errors << "ulvane-tessaro: cannot use the world " << world->string() << ": " << opened.error()
                   << "\n";
            return 2;
        }
        machine = std::move(opened.value());
    } else {
        machine = Machine::live();
    }

    DVSScanDevice scanner(machine->registry(), machine->runner(), machine->settings());
    scanner.setDetectOption(edition);
    scanner.resetArray("All");
    scanner.scanTBDevice();
    scanner.scanOtherDevice();
    scanner.scanOtherTBDevice();
    output << scanReportJson(scanner);
    return 0;
}
