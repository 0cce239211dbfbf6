// The main window copies a large job (many small files and one large file from the USB volume "Travel" to
// Media, Alpha and Delta of a demo world) while a zero-interval timer watches the event loop; then the
// headless duplicator copies the same job. Reports the longest stall of the event loop during the run and
// both run times. Usage: bench_gui_latency [small-files] [large-MiB] (default 20000 and 1024).
#include "DemoWorld.h"
#include "Machine.h"
#include "Platform/QtMainQueue.h"
#include "EventCenter/EventCenter.h"
#include "FileCopy/FileCopy.h"
#include "Ulvane_MainWindows/MainWindow.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

namespace fs = std::filesystem;

namespace {
using Clock = std::chrono::steady_clock;

// Ends the program with exit code 1, so callers need no error path of their own. std::exit does
// not destroy main()'s locals, so the work folder stays on disk until the next start removes it.
void fail(const std::string& message) {
    std::fprintf(stderr, "bench_gui_latency: %s\n", message.c_str());
    std::exit(1);
}

// Puts the job's files into source, which must already be a folder. The seed is fixed, so two runs
// with the same arguments write the same names, sizes and bytes and their timings can be compared.
void fillSource(const fs::path& source, long smallFiles, long largeMiB) {
    std::mt19937_64 random(42);
    std::string block(8192, '\0');
    for (char& c : block)
        c = static_cast<char>(random());
    for (long i = 0; i < smallFiles; ++i) {
        // Integer division puts 200 files in each folder: with 20000 files the folders run from
        // set-0 to set-99, and file-399.dat lands in set-1. The folder is made when its first file
        // comes up.
        const fs::path folder = source / "small" / ("set-" + std::to_string(i / 200));
        if (i % 200 == 0)
            fs::create_directories(folder);
        std::ofstream out(folder / ("file-" + std::to_string(i) + ".dat"), std::ios::binary);
        // Sizes run from 512 to 512 + 7679 = 8191 bytes, so a write never reads past the 8192-byte
        // block.
        out.write(block.data(), static_cast<std::streamsize>(512 + random() % 7680));
    }
    std::vector<char> chunk(1 << 20);
    for (char& c : chunk)
        c = static_cast<char>(random());
    std::ofstream big(source / "large.bin", std::ios::binary);
    for (long i = 0; i < largeMiB; ++i) {
        // Changes the first byte of each mebibyte, so that neighbouring blocks of the large file
        // differ; the values repeat after 256 blocks.
        chunk[0] = static_cast<char>(i);
        big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    if (!big)
        fail("cannot write the large file");
}

// Counts what the window is expected to count: everything that is not a folder and whose own name
// does not begin with a dot. main() compares this number with totalFiles() for equality, so the
// two ways of counting have to agree.
std::int64_t countEntries(const fs::path& root) {
    std::int64_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        n += !entry.is_directory() && entry.path().filename().string().front() != '.' ? 1 : 0;
    return n;
}

// Takes the first run's copies away, so that the second run also writes new files instead of
// meeting existing ones. The names are the top-level entries of the job, so an entry added to the
// source needs its name here too. The sync at the end keeps pending writes out of the next
// measurement.
void clearCopies(const std::vector<fs::path>& destinations) {
    for (const auto& destination : destinations) {
        for (const char* name : {"small", "large.bin", "Trip Notes"})
            fs::remove_all(destination / name);
    }
    ::sync();
}

// Turns the event loop from here instead of calling exec(), so main() can go on in a straight
// line. The condition is tested before the deadline, so one that already holds succeeds at once.
// Each round handles events for about 5 ms at most, and then the condition is looked at again.
bool runUntil(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Visibility is tested because a message box that was closed can live on as a hidden child of the
// window.
QMessageBox* openAlert(QWidget* window) {
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// Finds the button by its exact label and clicks it as a user would. A missing label ends the
// benchmark, which also catches an alert other than the one expected.
void press(QMessageBox* box, const QString& title) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            button->click();
            return;
        }
    }
    fail("the alert has no button " + title.toStdString());
}
} // namespace

int main(int argc, char** argv) {
    const long smallFiles = argc > 1 ? std::atol(argv[1]) : 20000;
    const long largeMiB = argc > 2 ? std::atol(argv[2]) : 1024;
    ::setenv("ULVANE_WORLD_TOOL", ULVANE_BIN_DIR "/ulvane-world", 1);
    QApplication application(argc, argv);

    const fs::path folder = fs::temp_directory_path() / "ulvane-bench-gui-latency";
    // A run that ended through fail() leaves its world behind; building has to start from an empty
    // place.
    fs::remove_all(folder);
    const fs::path world = folder / "world";
    if (auto failure = DemoWorld::build(world, "ada"))
        fail(*failure);
    fillSource(world / "Volumes" / "Travel", smallFiles, largeMiB);

    auto opened = Machine::openWorld(world);
    if (!opened)
        fail(opened.error());
    std::unique_ptr<Machine> machine = std::move(opened.value());
    const MachineSettings settings = machine->settings();
    auto commandLine = settings.diskUtilityArguments;
    // Gives the demo world's blank disk a volume named Delta, the third destination. The registry
    // is reloaded afterwards, because it was read before this volume existed.
    for (const char* argument : {"eraseDisk", "JHFS+", "Delta", "/dev/disk7"})
        commandLine.push_back(argument);
    if (machine->runner()
            .run(settings.diskUtilityCommand, commandLine, CommandRunner::StandardError::Capture)
            .exitStatus != 0)
        fail("the blank disk could not be given a volume");
    if (auto failure = machine->reloadRegistry())
        fail(*failure);
    const std::vector<fs::path> destinations{world / "Volumes" / "Media", world / "Volumes" / "Alpha",
                                             world / "Volumes" / "Delta"};
    ::sync();

    // The same job without a window.
    std::string dup =
        std::string(ULVANE_BIN_DIR "/ulvane-dup '") + (world / "Volumes" / "Travel").string() + "'";
    for (const auto& destination : destinations)
        dup += " '" + destination.string() + "'";
    dup += " > /dev/null";
    // The clock starts after the sync above, so writing back the freshly made source is not
    // charged to this run.
    const auto dupStart = Clock::now();
    if (std::system(dup.c_str()) != 0)
        fail("ulvane-dup failed");
    const double dupSeconds = std::chrono::duration<double>(Clock::now() - dupStart).count();
    clearCopies(destinations);

    // Declared before the window that is handed references to them, so they are destroyed after
    // it.
    EventCenter center;
    EventCenter volumeCenter;
    QObject queueContext;
    QtMainQueue queue(&queueContext);
    MainWindow window(MainWindowServices{center, volumeCenter, queue, machine->registry(), machine->runner(),
                                         machine->diskJobs(), settings, [&] { machine->reloadRegistry(); },
                                         DesktopBuses{}, {}});
    window.show();
    window.setUIVersion(QStringLiteral("Ulvane"));
    window.startMainWindow();
    // Follows a user's order: first the enclosure, then the source volume. After each change of a
    // popup its handler is called directly.
    window.tbDeviceViewCtrl()->tbDevicePopup()->setCurrentIndex(1);
    window.tbDeviceViewCtrl()->selectTBDevicePopup();
    QComboBox* sources = window.diskInfoViewCtrl()->SourcePopup();
    sources->setCurrentIndex(sources->findText(QStringLiteral("Travel")));
    window.diskInfoViewCtrl()->selectSourceDiksPopup();
    // The demo world's own files on Travel are counted along with the generated ones, so the
    // number is taken from the folder and not from the arguments. The copy starts only when the
    // window's count has reached it, which keeps the counting out of the measured time.
    const std::int64_t expected = countEntries(world / "Volumes" / "Travel");
    if (!runUntil([&] { return window.filelistViewCtrl()->totalFiles() == expected; },
                  std::chrono::seconds(120)))
        fail("the size count did not reach every file");
    window.setTargetDiskInfoColor();
    QApplication::processEvents();

    qint64 longestStall = 0;
    double stallAt = 0;
    bool copyEnded = false;
    double copySeconds = 0;
    auto guiStart = Clock::now();
    QElapsedTimer sinceLastTurn;
    QTimer ticker;
    // With interval 0 the timer fires on each turn of the event loop, so the time between two
    // timeouts is how long the loop was kept busy.
    ticker.setInterval(0);
    qint64 closingPause = 0;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        // restart() returns the milliseconds since the last turn and begins the next measurement
        // in one call, so no time falls between two gaps.
        const qint64 gap = sinceLastTurn.restart();
        // The closing steps (free space read again, displays refilled) are not part of the copy.
        if (copyEnded) {
            closingPause = std::max(closingPause, gap);
            return;
        }
        if (!window.fileCopy()->isCopyThreadRunning()) {
            // The turn that sees the end has just run the end's handler (the worker joined, free space
            // read again, displays refilled): its gap belongs to the closing steps.
            copyEnded = true;
            copySeconds = std::chrono::duration<double>(Clock::now() - guiStart).count();
            closingPause = gap;
            return;
        }
        // Keeps the largest gap and the moment it was noticed, which is its end: a 40 ms stall
        // reported at 2.00 s began at about 1.96 s.
        if (gap > longestStall) {
            longestStall = gap;
            stallAt = std::chrono::duration<double>(Clock::now() - guiStart).count();
        }
    });

    // The run time includes Duplicate() and the answer to its alert. The stall clock starts only
    // after both, and it must be started before the ticker, whose first timeout already calls
    // restart() on it.
    guiStart = Clock::now();
    window.ActionViewCtrl()->Duplicate();
    // Beta is too small: go on with the other three.
    if (QMessageBox* box = openAlert(&window))
        press(box, QStringLiteral("OK"));
    sinceLastTurn.start();
    ticker.start();
    QMessageBox* closing = nullptr;
    // Any visible alert counts as the end of the run. If it is not the closing one, press() finds
    // no "Done" button and the benchmark fails instead of reporting a number.
    if (!runUntil(
            [&] {
                closing = openAlert(&window);
                return closing != nullptr;
            },
            std::chrono::seconds(3600)))
        fail("the run did not end");
    ticker.stop();
    const double guiSeconds = std::chrono::duration<double>(Clock::now() - guiStart).count();
    // Read before the button is pressed, since the press closes the box.
    const QString text = closing->informativeText();
    press(closing, QStringLiteral("Done"));

    std::printf("job: %ld small files and %ld MiB to 3 destinations\n", smallFiles, largeMiB);
    // The percentage compares the copy time alone with ulvane-dup: 11 s against 10 s prints +10.0
    // %.
    std::printf("window: copy %.2f s, closing alert after %.2f s; ulvane-dup %.2f s; copy %+.1f %% "
                "(goal at most +10 %%)\n",
                copySeconds, guiSeconds, dupSeconds, (copySeconds / dupSeconds - 1) * 100);
    std::printf("longest event-loop stall while copying %lld ms, %.2f s into the run (goal under 50 ms); "
                "closing steps %lld ms\n",
                static_cast<long long>(longestStall), stallAt, static_cast<long long>(closingPause));
    std::printf("closing text: %s\n", text.toStdString().c_str());
    fs::remove_all(folder);
    return 0;
}
