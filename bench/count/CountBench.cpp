// Counts a tree of 100,000 files in 1,000 folders with the file list panel and compares the time with
// `du -sb` on the same tree (warm cache), while measuring the longest stall of the panel's event loop.
// Usage: bench_count [work folder]   (default: the system's temp folder)

#include "EventCenter/EventCenter.h"
#include "Platform/QtMainQueue.h"
#include "System/MachineSettings.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int folders = 1000;
constexpr int filesPerFolder = 100;

// Spreads the folders over ten groups, as d / 100 runs from 0 to 9. File f holds f * 7 bytes, so
// the first file of a folder is empty and the last has 693 bytes. One folder adds up to 34,650
// bytes and the whole tree to 34,650,000, not counting the folders themselves.
void buildTree(const fs::path& root) {
    for (int d = 0; d < folders; ++d) {
        const fs::path folder = root / ("group" + std::to_string(d / 100)) / ("folder" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < filesPerFolder; ++f)
            std::ofstream(folder / ("file" + std::to_string(f) + ".dat")) << std::string(f * 7, 'x');
    }
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The time includes starting the shell and du itself. A failing du is only reported on stderr; its
// time is still returned and enters the median.
double timeDu(const fs::path& root) {
    const std::string command = "du -sb '" + root.string() + "' > /dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "du failed\n");
    return seconds(Clock::now() - start);
}

struct CountRun {
    double seconds = 0;
    double longestGapMs = 0;
    double longestStallMs = 0;
    std::int64_t files = 0;
    std::uint64_t bytes = 0;
};

// Runs one count from start to end signal on the calling thread, which has to be the one that owns
// the panel, since the events pumped here are the panel's. The caller's observer must already be
// registered to raise the counter, or the wait below never finishes.
CountRun timeCount(FileListViewController& panel, std::atomic<int>& ends) {
    CountRun run;
    // Read before the count starts, so that an end signal arriving at once still differs from it.
    const int endsBefore = ends;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // Both variables belong to this call, so the ticker must not outlive it. Being a local, it
    // goes when the function returns.
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    const auto start = Clock::now();
    sinceTick.start();
    ticker.start();
    panel.startCountThread();
    // Each pass handles pending events for at most 5 ms and then looks at the counter again.
    // Without pumping, the ticker could not fire and no gap would be measured.
    while (ends == endsBefore)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    run.seconds = seconds(Clock::now() - start);
    // Let the last label refresh run before reading it.
    QApplication::processEvents();
    ticker.stop();
    // Nanoseconds become milliseconds here. A longest gap of 12.3 ms gives a stall of 7.3 ms after
    // the 5 ms period is taken off.
    run.longestGapMs = longest / 1e6;
    // The timer's own period is not a stall.
    run.longestStallMs = std::max(0.0, longest / 1e6 - ticker.interval());
    run.files = panel.totalFiles();
    run.bytes = panel.totalSize();
    return run;
}

// Takes a copy, so sorting leaves the caller's run order alone. The list must not be empty. With
// the five runs used here the result is element 2 of the sorted values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while the application object is built, so it has to be set before
    // that. A platform already chosen in the environment is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path root = work / "ulvane-count-bench";
    // Files left by an interrupted run would change the totals and fail the file count check at
    // the end.
    fs::remove_all(root);
    std::printf("building %d files in %d folders under %s\n", folders * filesPerFolder, folders,
                root.c_str());
    buildTree(root);

    EventCenter center;
    QObject context;
    QtMainQueue mainQueue(&context);
    MachineSettings settings;
    settings.loginName = "bench";
    FileListViewController panel(center, mainQueue, settings);
    std::atomic<int> ends{0};
    center.addObserver([&](const Notification&) { ++ends; }, "UpdateDiskInFoColorFormFileListView");
    panel.fileSysItem().setrepoRootPath(root.string());
    panel.reloadData();
    panel.show();

    timeDu(root); // warm the cache
    // The result of this first count is dropped, so one-time costs of the panel stay out of the
    // medians.
    timeCount(panel, ends);
    constexpr int runs = 5;
    std::vector<double> du, count, stall, gap;
    CountRun last;
    for (int i = 0; i < runs; ++i) {
        // The two measurements alternate, so a slow spell of the machine tends to hit both sides
        // of the ratio.
        du.push_back(timeDu(root));
        last = timeCount(panel, ends);
        count.push_back(last.seconds);
        stall.push_back(last.longestStallMs);
        gap.push_back(last.longestGapMs);
    }
    const double ratio = median(count) / median(du);
    // The time is judged by its median but the stall by its worst run, because one long freeze is
    // enough to be noticed.
    const double worstStall = *std::max_element(stall.begin(), stall.end());
    std::printf("du -sb      median of %d: %.3f s\n", runs, median(du));
    std::printf("file count  median of %d: %.3f s  (%lld files, %llu bytes; label \"%s\")\n", runs,
                median(count), static_cast<long long>(last.files),
                static_cast<unsigned long long>(last.bytes),
                panel.itemSizeLabel()->text().toUtf8().constData());
    std::printf("ratio count / du: %.2f (limit 1.50) %s\n", ratio, ratio <= 1.5 ? "OK" : "TOO SLOW");
    std::printf(
        "longest gap between 5 ms timer ticks during a count: %.2f ms, stall beyond the period: %.2f ms "
        "(limit 50) %s\n",
        *std::max_element(gap.begin(), gap.end()), worstStall, worstStall <= 50 ? "OK" : "TOO LONG");
    fs::remove_all(root);
    // The count must also be complete: a fast run that missed files would otherwise pass. The exit
    // status lets a script see the result.
    const bool ok = ratio <= 1.5 && worstStall <= 50 && last.files == folders * filesPerFolder;
    return ok ? 0 : 1;
}
