#pragma once

#include "EventCenter/EventCenter.h"
#include "FileCopy/FileCopyJob.h"
#include "System/MachineSettings.h"

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <sys/stat.h>

class ReadBackBatch;
class WriteBehind;

// One run of a copy job, on the thread that calls it (the engine's worker, or a test). It holds its own
// copy of the job, one handle per destination root and the chunk buffers, all reused for the whole run.
// Every destination folder and file is opened relative to its root's handle and no symbolic link is
// followed on the destination side; files are written unnamed (or under a temporary name where the file
// system cannot) and get their final name only once whole.
class FileCopyRun {
public:
    static constexpr std::size_t kChunkSize = 1048576;

    FileCopyRun(EventCenter& center, const MachineSettings& settings, FileCopyJob job,
                const std::atomic<bool>& verifyFiles, std::shared_ptr<FileCopyRunState> state,
                std::stop_token stop = {});
    ~FileCopyRun();
    FileCopyRun(const FileCopyRun&) = delete;
    FileCopyRun& operator=(const FileCopyRun&) = delete;

    // The whole job: every chosen item, then "TotalProgress" 1.0 and "BackupFinish" unless stopped.
    void StartBackup();
    // One source item (file, or folder recursively) to its destination path under each root, entry i
    // under root i. 1 when done, -1 when the source file could not be opened for reading.
    int FileCopyOutArray(const std::string& source, const std::vector<std::string>& outArray);
    // Creates the folder and its missing parents under its destination root with the given attributes.
    void createFileFolder(const std::string& folder, const struct stat& attributes);
    // Reads the source again and compares it with the copy under each root. 1 when compared to the end,
    // -1 when the source could not be opened.
    int FileCompare(const std::string& source, const std::vector<std::string>& outArray);
    void CleanDiskValue();

    bool stopped() const { return stopped_; }
    const FileCopyJob& job() const { return job_; }

    // True when the item is left out of a copy (links, hidden items, the home folder's Library and
    // Public, the system's scratch folders).
    static bool isSkipFile(const std::string& path, const MachineSettings& settings, bool bHiddenFiles);
    // The same with the item's own attributes already read (nullptr when they cannot be).
    static bool isSkipFile(const std::string& path, const struct stat* attributes,
                           const MachineSettings& settings, bool bHiddenFiles);

private:
    struct Root;
    struct Target;
    struct FolderTarget;
    struct Writer;

    void openRoots();
    void copyFolderContents(const std::string& source, std::vector<FolderTarget>& folders);
    void finishFolders(const std::vector<FolderTarget>& folders, const struct stat& attributes);
    int copyFile(const std::string& source, const struct stat* known, const std::vector<Target>& targets);
    // Counts and reports every target that differs; a target without a folder is a failure when
    // missingIsFailure, and left out otherwise. Returns -1 when the source cannot be opened.
    int compareFile(const std::string& source, const std::vector<Target>& targets, bool missingIsFailure,
                    bool& anyFailed);
    std::string nextTemporaryName();
    bool createTemporary(Writer& writer, mode_t mode);
    bool nameUnnamed(Writer& writer, const std::string& name);
    bool finishWriter(Writer& writer, const struct stat& attributes);
    void discardWriter(Writer& writer);
    std::vector<Target> targetsFor(const std::vector<std::string>& outArray, const struct stat* attributes);
    static void closeTargets(std::vector<Target>& targets);

    // Walks from root i through the components of relative, creating missing folders with the attributes
    // (made usable when they are a file's). Returns the folder's handle, or -1.
    int openFolderUnderRoot(std::size_t i, const std::string& relative, const struct stat* attributes,
                            bool attributesOfFile, bool* created = nullptr);
    int openChildFolder(int parent, const std::string& name, const std::string& path,
                        const struct stat* attributes, bool attributesOfFile, bool* created);
    bool relativeToRoot(std::size_t i, const std::string& path, std::string& relative) const;
    bool rootStillMounted(std::size_t i) const;

    void reportDestination(const std::string& source, std::size_t i, std::atomic<std::int64_t>& count);
    void reportReadFailure(const std::string& source);
    void checkRoot(std::size_t i);
    // Every event of the run goes through here: nothing is posted once a stop has been asked for.
    void post(const std::string& name, const NotificationUserInfo& userInfo);
    void postMessage(const std::string& text);
    void postFileProgress(float percent);
    void postTotalProgress(float fraction);
    bool stopRequested();

    EventCenter& center_;
    MachineSettings settings_;
    FileCopyJob job_;
    const std::atomic<bool>& verifyFiles_;
    std::shared_ptr<FileCopyRunState> state_;
    std::stop_token stop_;
    bool stopped_ = false;
    bool rootsOpened_ = false;
    std::vector<Root> roots_;
    std::vector<Writer> writers_;
    unsigned char* buffer_ = nullptr;         // the one copy buffer
    unsigned char* verifyBuffer_ = nullptr;   // destination chunks read back, one chunk per destination
    std::unique_ptr<ReadBackBatch> readBack_; // made on the first comparison
    std::unique_ptr<WriteBehind> writeBehind_;
    unsigned long long temporaryCounter_ = 0;
    const pid_t processId_;
};
