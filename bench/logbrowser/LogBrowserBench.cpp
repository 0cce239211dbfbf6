// Opens a large log in the log browser and reports how long the text takes to arrive and the longest
// time the event loop was held up meanwhile. Usage: bench_logbrowser [megabytes] (default 100).
#include "LogDataWindows/LogDataWindows.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
    QApplication application(argc, argv);

    const auto folder = std::filesystem::temp_directory_path() / "ulvane-bench-logbrowser";
    std::filesystem::create_directories(folder);
    const auto log = folder / "20240101-090000-Log.txt";
    {
        // The name contains multi-byte UTF-8 characters, so the browser has to decode text that is
        // not plain ASCII.
        const std::string line = "[2024/01/01 09:00:00]: Copying /Volumes/Media/clip \xc3\xa9t\xc3\xa9.mov\n";
        std::ofstream out(log, std::ios::binary | std::ios::trunc);
        // Only whole lines are written, so the file may exceed the requested size by less than one
        // line.
        for (std::size_t written = 0; written < static_cast<std::size_t>(megabytes) * 1024 * 1024;
             written += line.size())
            out << line;
    }

    MachineSettings settings;
    // This benchmark never creates that subfolder, so the settings do not point the window at the
    // user's real documents folder.
    settings.documentsFolder = (folder / "none").string();
    LogDataWindows window(settings);
    window.show();
    application.processEvents();

    qint64 longestStall = 0;
    QElapsedTimer sinceLastTurn;
    QTimer ticker;
    ticker.setInterval(0);
    // Fires on each turn of the event loop; restart() returns the milliseconds since the previous
    // turn, so the maximum is the longest time one turn took.
    QObject::connect(&ticker, &QTimer::timeout, &ticker,
                     [&] { longestStall = std::max(longestStall, sinceLastTurn.restart()); });

    QElapsedTimer total;
    total.start();
    sinceLastTurn.start();
    ticker.start();
    // This signal is what ends exec() below.
    QObject::connect(&window, &LogDataWindows::logTextShown, &application, [&] { application.quit(); });
    window.updateLogFileTextView(log.string());
    // Taken before the event loop runs, so it shows how long the call itself blocked the caller.
    // The total is read again after exec() has returned.
    const auto callTime = total.elapsed();
    application.exec();

    std::printf("%ld MB: call returned after %lld ms, whole text shown after %lld ms, "
                "longest event-loop stall %lld ms\n",
                megabytes, static_cast<long long>(callTime), static_cast<long long>(total.elapsed()),
                static_cast<long long>(longestStall));
    std::filesystem::remove_all(folder);
    return 0;
}
