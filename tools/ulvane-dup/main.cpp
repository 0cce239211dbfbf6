// ulvane-dup: the headless duplicator. Copies the contents of one folder into up to four destination
// folders in one pass, through the same engine as the program.

#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CheckCommand.h"
#include "Duplicate/FolderIdentity.h"
#include "EventCenter/EventCenter.h"
#include "FileCopy/FileCopy.h"
#include "Duplicate/DestinationSpeed.h"
#include "FileCopy/FileCopyWalk.h"
#include "LogData/LogData.h"
#include "RunStop.h"
#include "System/FileHandle.h"
#include "System/OpenFileLimit.h"
#include "MachineSettingsFactory.h"
#include "ManifestHistory.h"
#include "SleepInhibitor.h"
#include "System/TextEncoding.h"

namespace {
constexpr int kExitCopied = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// How long a stop may take before the process leaves a hung worker behind.
constexpr std::chrono::milliseconds kStopGrace{500};
constexpr std::size_t kMaxDestinations = 4;

struct Options {
    bool verify = false;
    bool events = false;
    bool manifests = false;
    std::optional<std::string> logFile;
    std::string source;
    std::vector<std::string> destinations;
};

// Asked for with --help, so it goes to standard output.
void printUsage() {
    std::fprintf(stdout,
                 "usage: ulvane-dup [--verify] [--mhl] [--events] [--log FILE] SOURCE DEST...\n"
                 "       ulvane-dup --check DIR\n"
                 "Copies the contents of the folder SOURCE into every DEST (1 to 4 folders).\n"
                 "  --verify     read every copy back from its disk and compare it with the source\n"
                 "  --mhl        hash every file as it is copied and write an ASC MHL manifest history\n"
                 "               (ascmhl/) at every DEST\n"
                 "  --events     print every engine event as one line on standard output\n"
                 "  --log FILE   append the run's records to FILE\n"
                 "  --check DIR  read every file DIR's hash manifest lists and compare its XXH3-128; name\n"
                 "               each file missing, changed or new since\n"
                 "Exit status: 0 all files copied, 1 some file failed, a manifest was not written or the log\n"
                 "could not be written, 2 bad usage, 130 interrupted, 141 the output of --events was closed.\n"
                 "With --check: 0 every file matches, 1 otherwise, 2 bad usage.\n");
}

// The message may quote an argument as typed, so it is escaped before it reaches the terminal. The
// return value lets main report and leave in one statement.
int usageError(const std::string& message) {
    std::fprintf(stderr, "ulvane-dup: %s\nTry 'ulvane-dup --help' for more information.\n",
                 TextEncoding::escapedForDisplay(message).c_str());
    return kExitUsage;
}

std::optional<std::string> parseOptions(int argc, char** argv, Options& options) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--verify") {
            options.verify = true;
        } else if (arg == "--mhl") {
            options.manifests = true;
        } else if (arg == "--events") {
            options.events = true;
        } else if (arg == "--log") {
            if (i + 1 >= argc)
                return "--log needs a file name";
            options.logFile = argv[++i];
        } else if (arg.starts_with("--log=")) {
            options.logFile = arg.substr(6);
        } else {
            return "unknown option " + arg;
        }
    }
    if (positional.size() < 2)
        return "a source and at least one destination are needed";
    if (positional.size() > kMaxDestinations + 1)
        return "at most four destinations";
    options.source = positional.front();
    options.destinations.assign(positional.begin() + 1, positional.end());
    if (options.logFile && options.logFile->empty())
        return "--log needs a file name";
    return std::nullopt;
}

// The size test keeps the root folder: "/data//" becomes "/data", while "/" stays as it is.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::optional<std::string> checkFolders(Options& options) {
    struct stat st;
    options.source = withoutTrailingSlashes(options.source);
    if (::stat(options.source.c_str(), &st) != 0 && errno == ENOENT)
        return "the source " + options.source + " does not exist";
    if (::stat(options.source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the source " + options.source + " is not a folder";
    for (auto& destination : options.destinations) {
        destination = withoutTrailingSlashes(destination);
        if (::stat(destination.c_str(), &st) != 0 && errno == ENOENT)
            return "the destination " + destination + " does not exist";
        if (::stat(destination.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return "the destination " + destination + " is not a folder";
    }
    return overlapRefusal(options.source, options.destinations);
}

// The log must take appends as a file: an existing regular file or a new one. It is opened without
// blocking, so that a FIFO nobody reads or a device never holds the run up.
std::optional<std::string> checkLog(const std::string& path) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0 && errno != ENXIO && errno != EISDIR)
        return "the log " + path + " cannot be written: " + std::strerror(errno);
    struct stat st;
    const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd >= 0)
        ::close(fd);
    if (!regular)
        return "the log " + path + " is not a regular file";
    return std::nullopt;
}

// Every regular file the engine will copy, by the same rules, with its path below the source; a stop
// (when one is given) ends the walk.
void forEachSourceFile(const FileCopy& engine, const std::string& folder, const std::string& relative,
                       const std::function<void(const std::string&, const struct stat&)>& visit,
                       const RunStop* stop = nullptr) {
    const FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return;
    // A listing cut short still counts what it found: the count is only the progress's denominator.
    std::vector<std::string> names;
    FileCopyWalk::readNames(dir.get(), names);
    for (const auto& name : names) {
        if (stop && stop->requested())
            return;
        const std::string path = folder + "/" + name;
        struct stat st;
        const bool known = ::lstat(path.c_str(), &st) == 0;
        if (engine.isSkipFile(path, known ? &st : nullptr) || !known)
            continue;
        if (S_ISDIR(st.st_mode))
            forEachSourceFile(engine, path, relative + "/" + name, visit, stop);
        else if (S_ISREG(st.st_mode))
            visit(relative + "/" + name, st);
    }
}

// The files that reached every destination whole: a copy gets its name only once it is whole, with the
// source's size and modification time. After a stop the engine has counted only the files it had
// finished with, and with --verify a copy waiting for its check is not among them.
std::int64_t filesOnEveryDestination(const FileCopy& engine, const Options& options) {
    std::int64_t files = 0;
    forEachSourceFile(
        engine, options.source, "", [&](const std::string& relative, const struct stat& source) {
            const bool everywhere = std::all_of(
                options.destinations.begin(), options.destinations.end(), [&](const std::string& root) {
                    struct stat copy;
                    return ::lstat((root + relative).c_str(), &copy) == 0 && S_ISREG(copy.st_mode) &&
                           copy.st_size == source.st_size && copy.st_mtim.tv_sec == source.st_mtim.tv_sec &&
                           copy.st_mtim.tv_nsec == source.st_mtim.tv_nsec;
                });
            files += everywhere ? 1 : 0;
        });
    return files;
}

// Rounds to the nearest second before splitting, so 59.6 gives "1:00" rather than "0:60". Hours
// appear only when needed: 3725 gives "1:02:05".
std::string formatDuration(double seconds) {
    const auto total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// The closing line of a run whose final flush failed on some destinations: the files whole on the others
// are told apart from the files that failed for other reasons.
std::string unsavedSummary(const FileCopyCounts& counts, const std::vector<std::string>& destinations,
                           const std::string& duration) {
    std::string unsaved;
    std::size_t failedDestinations = 0;
    for (std::size_t i = 0; i < destinations.size() && i < 64; ++i) {
        if ((counts.unsavedDestinations >> i & 1) == 0)
            continue;
        unsaved += (failedDestinations++ == 0 ? "" : ", ") + TextEncoding::escapedForDisplay(destinations[i]);
    }
    const std::int64_t copied = counts.filesCopied + counts.filesSavedElsewhere;
    return std::to_string(copied) + (copied == 1 ? " file" : " files") + " copied to " +
           std::to_string(destinations.size() - failedDestinations) + " of " +
           std::to_string(destinations.size()) + " destinations; " + unsaved + " could not save " +
           (failedDestinations == 1 ? "its" : "their") + " files, " +
           std::to_string(counts.filesFailed - counts.filesSavedElsewhere) + " other failed (read " +
           std::to_string(counts.readFailures) + ", create " + std::to_string(counts.createFailures) +
           ", verify " + std::to_string(counts.verifyFailures) + ") in " + duration;
}

class Terminal {
public:
    explicit Terminal(bool bar) : bar_(bar) {}

    bool drawsBar() const { return bar_; }

    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        // The carriage return and the erase sequence wipe a drawn bar so that the text takes its
        // place; the next progress call draws the bar again below.
        std::fprintf(stderr, "%s%s\n", bar_ && drawn_ ? "\r\033[K" : "", text.c_str());
        drawn_ = false;
    }

    void progress(std::int64_t done, std::int64_t total, std::int64_t files, std::int64_t expectedFiles,
                  double elapsed) {
        if (!bar_)
            return;
        // The total is counted before the copy starts, so files that grow meanwhile can push the
        // done bytes past it; the fraction is capped at 1 to keep the bar within its width. For 25
        // of 100 MB after 5 seconds the speed is 5 MB/s, the bar shows 7 of 30 marks, and "0:15
        // left" follows.
        const double fraction = total > 0 ? std::min(1.0, static_cast<double>(done) / total) : 0.0;
        const double speed = elapsed > 0 ? done / elapsed : 0.0;
        // The time left while it can be told; nothing once all is done.
        std::string left;
        if (total <= 0 || done < total)
            left =
                "  " + (speed > 0 ? formatDuration((total - done) / speed) : std::string("--:--")) + " left";
        constexpr int width = 30;
        const int filled = static_cast<int>(fraction * width);
        std::lock_guard lock(mutex_);
        std::fprintf(stderr, "\r\033[K[%s%s] %3d%%  %" PRId64 "/%" PRId64 " files  %.1f MB/s%s",
                     std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
                     static_cast<int>(fraction * 100), files, expectedFiles, speed / 1e6, left.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

    // Leaves the last bar visible and moves below it. Clearing drawn_ keeps the next line from
    // wiping anything.
    void endBar() {
        std::lock_guard lock(mutex_);
        if (bar_ && drawn_)
            std::fprintf(stderr, "\n");
        drawn_ = false;
    }

private:
    const bool bar_;
    bool drawn_ = false;
    std::mutex mutex_;
};

// Builds the event's name followed by " key=value" pairs. A value that is not a string is read as
// a float, and any other type would make std::get throw.
std::string eventLine(const Notification& n) {
    std::string line = n.name;
    if (n.userInfo) {
        for (const auto& [key, value] : *n.userInfo) {
            line += " " + key + "=";
            if (const auto* text = std::get_if<std::string>(&value)) {
                line += TextEncoding::escapedForDisplay(*text);
            } else {
                char number[32];
                std::snprintf(number, sizeof number, "%g", static_cast<double>(std::get<float>(value)));
                line += number;
            }
        }
    }
    return line + "\n";
}
} // namespace

int main(int argc, char** argv) {
    // Before anything that may hang: a stat of a source on a dead network share stops too.
    RunStop stop(kStopGrace);
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return kExitCopied;
        }
    }
    if (CheckCommand::isRequested(argc, argv))
        return CheckCommand::run(argc, argv);
    if (auto error = parseOptions(argc, argv, options))
        return usageError(*error);
    if (auto error = checkFolders(options))
        return usageError(*error);
    if (options.logFile) {
        if (auto error = checkLog(*options.logFile))
            return usageError(*error);
    }
    OpenFileLimit::raiseToHardLimit();

    const MachineSettings settings = MachineSettingsFactory::forLiveMachine();
    EventCenter center;
    FileCopy engine(center, settings);
    LogData log(settings);
    if (options.logFile)
        log.useLogFilePath(*options.logFile);
    Terminal terminal(!options.events && ::isatty(STDERR_FILENO));

    const auto toLog = [&](const std::string& text) {
        if (options.logFile)
            log.ToLogFile(text);
    };
    std::mutex eventsMutex;
    bool outputClosed = false;
    const auto printEvent = [&](const Notification& n) {
        if (!options.events)
            return;
        const std::string line = eventLine(n);
        std::lock_guard lock(eventsMutex);
        if (outputClosed)
            return;
        // Nobody reads the events any more: the run stops as it would at Ctrl-C.
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::ferror(stdout)) {
            outputClosed = true;
            RunStop::stopForClosedOutput();
        }
    };
    center.addObserver(
        [&](const Notification& n) {
            printEvent(n);
            const std::string text = n.value<std::string>("MessageInfo").value_or("");
            if (text != "Verifying File ...")
                toLog(text);
            const bool routine = text.starts_with("Duplicating ") || text.starts_with("Verifying File ...") ||
                                 text == "Verifying File ... Succeeded";
            if (!options.events && (!routine || text == "Verifying File ... Failed"))
                terminal.line(text);
        },
        "FileCopyMessage");
    for (const char* name : {"FileProgress", "TotalProgress", "BackupFinish"})
        center.addObserver(printEvent, name);

    // A worker that hangs (a read of a dead share) leaves the engine's own count as the last word: the
    // source can no longer be walked.
    stop.onStop([&] { engine.stopCopyThread(); },
                [&] {
                    toLog("User Cancel");
                    terminal.line("Interrupted: " + std::to_string(engine.counts().filesCopied) +
                                  " files copied before the stop");
                });

    std::string startLine =
        "Start Duplicating Files from " + TextEncoding::escapedForDisplay(options.source) + " to";
    for (const auto& destination : options.destinations)
        startLine += " " + TextEncoding::escapedForDisplay(destination);
    toLog("\n\n");
    toLog(startLine);

    const auto started = std::chrono::steady_clock::now();
    struct {
        std::int64_t files = 0;
        std::int64_t bytes = 0;
    } count;
    // The total progress needs its denominator.
    forEachSourceFile(
        engine, options.source, "",
        [&](const std::string&, const struct stat& st) {
            ++count.files;
            count.bytes += st.st_size;
        },
        &stop);
    if (!stop.requested()) {
        engine.setBVerifyFiles(options.verify);
        if (options.manifests)
            engine.setHashManifests(ManifestHistory::copyOutput());
        engine.SetBackupDiskValue({options.source}, options.source, options.destinations);
        engine.setTotalFiles(count.files);
        // The machine stays awake while the copy runs; where logind does not answer, the run goes on.
        auto sleepLock = SleepInhibitor::take(SleepInhibitor::runReason(count.files));
        if (!sleepLock)
            terminal.line(sleepLock.error());
        engine.startCopyThread();
        // A stop that came while the worker started did not reach it.
        if (stop.requested())
            engine.stopCopyThread();

        const std::int64_t totalBytes = count.bytes * (options.verify ? 2 : 1);
        // The end of the run is waited for (a poll would add its period to every run, and wake the
        // machine for nothing); with a bar, the wait ends every kRedraw to draw it.
        constexpr std::chrono::milliseconds kRedraw{200};
        while (terminal.drawsBar() && !engine.waitForCopyThread(kRedraw)) {
            const auto now = std::chrono::steady_clock::now();
            terminal.progress(engine.counts().bytesProcessed, totalBytes, engine.indexOfBackup(), count.files,
                              std::chrono::duration<double>(now - started).count());
        }
        engine.waitForCopyThreads();
        if (sleepLock)
            sleepLock->release();
    }
    terminal.endBar();
    std::fflush(stdout);

    if (const int signal = stop.finish()) {
        toLog("User Cancel");
        const std::int64_t reached = filesOnEveryDestination(engine, options);
        std::string line = "Interrupted: " + std::to_string(reached) + (reached == 1 ? " file" : " files") +
                           " copied before the stop";
        if (options.verify)
            line += " (" + std::to_string(engine.counts().filesCopied) + " verified)";
        terminal.line(line);
        return RunStop::exitStatus(signal);
    }
    const FileCopyCounts counts = engine.counts();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Each disk's own speed, named by its path; the run's end stays its log's last record.
    std::vector<std::string> speedLines;
    const std::vector<DestinationWork> work = engine.destinationWork();
    for (std::size_t i = 0; i < work.size() && i < options.destinations.size(); ++i)
        speedLines.push_back(
            DestinationSpeed::closingLine(TextEncoding::escapedForDisplay(options.destinations[i]), work[i]));
    for (const auto& line : speedLines)
        toLog(line);
    toLog("Finish !!!");
    if (counts.unsavedDestinations != 0) {
        terminal.line(unsavedSummary(counts, options.destinations, formatDuration(elapsed)));
        return kExitFailed;
    }
    char summary[256];
    std::snprintf(summary, sizeof summary,
                  "%" PRId64 " %s copied to %zu %s, %" PRId64 " failed (read %" PRId64 ", create %" PRId64
                  ", write %" PRId64 ", verify %" PRId64 ") in %s",
                  counts.filesCopied, counts.filesCopied == 1 ? "file" : "files", options.destinations.size(),
                  options.destinations.size() == 1 ? "destination" : "destinations", counts.filesFailed,
                  counts.readFailures, counts.createFailures, counts.writeFailures, counts.verifyFailures,
                  formatDuration(elapsed).c_str());
    std::string summaryLine = summary;
    if (counts.manifestFailures > 0)
        summaryLine += "; " + std::to_string(counts.manifestFailures) +
                       (counts.manifestFailures == 1 ? " hash manifest" : " hash manifests") + " not written";
    terminal.line(summaryLine);
    for (const auto& line : speedLines)
        terminal.line(line);
    if (const auto failure = log.writeFailure()) {
        terminal.line("The log " + TextEncoding::escapedForDisplay(*options.logFile) +
                      " could not be written: " + *failure);
        return kExitFailed;
    }
    return counts.filesFailed == 0 && counts.manifestFailures == 0 ? kExitCopied : kExitFailed;
}
