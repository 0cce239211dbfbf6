#pragma once

#include "EventCenter/EventCenter.h"
#include "FileCopy/FileCopyJob.h"
#include "FileCopy/FileCopyVerifier.h"
#include "FileCopy/FileCopyWalk.h"
#include "FileCopy/FileCopyWriter.h"
#include "FileCopy/TaskLane.h"
#include "HashManifest/ManifestGeneration.h"
#include "HashManifest/Xxh128Hasher.h"
#include "OutlineViewController/EntryExclusions.h"
#include "System/FileHandle.h"
#include "System/MachineSettings.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <stop_token>
#include <string>
#include <vector>

#include <sys/stat.h>

// One run of a copy job, on the thread that calls it (the engine's worker, or a test). It holds its own
// copy of the job, one handle per destination root and the chunk buffer, all reused for the whole run.
// Every folder and file, on the source side as on the destinations, is opened relative to its folder's
// handle and no symbolic link is followed; files are written unnamed (or under a temporary name where the
// file system cannot) and get their final name only once whole. A source that changes while it is read
// fails its file, and every destination is flushed once before the run reports its result.
//
// The copy's own thread reads each chunk once and writes it to the destinations one after another; the
// rest of a destination's work on its files runs on that destination's lane (TaskLane), so that the
// destinations do it side by side while the copy reads and writes the next files: the lane makes the
// next unnamed files of the folder ahead of time, names each whole copy (attributes, then its name),
// starts its write-out, and gives a finished folder its attributes. The source's lane looks at the next
// entries of the folder and opens them (SourcePrefetch). Up to kFilesInFlight copies may be waiting for
// their names; the events of the files copied meanwhile are held back until the outcome of the copies
// before them is known and posted, so that every event and log line comes in the order a copy one file
// after the other gives.
//
// The code is in four files by concern: the run's state (FileCopyRun.cpp), a file's copy
// (FileCopyRunFile.cpp), the destinations' naming and write-out (FileCopyRunNaming.cpp) and the walk's
// visit of the destination folders (FileCopyRunVisit.cpp).
class FileCopyRun : private FileCopyWalk::Visitor {
public:
    static constexpr std::size_t kChunkSize = kFileCopyChunkSize;

    FileCopyRun(EventCenter& center, const MachineSettings& settings, FileCopyJob job,
                const std::atomic<bool>& verifyFiles, std::shared_ptr<FileCopyRunState> state,
                std::stop_token stop = {});
    ~FileCopyRun() override;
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
    // Public, the system's scratch folders): EntryExclusions::copySkips.
    static bool isSkipFile(const std::string& path, const MachineSettings& settings, bool bHiddenFiles);
    // The same with the item's own attributes already read (nullptr when they cannot be).
    static bool isSkipFile(const std::string& path, const struct stat* attributes,
                           const MachineSettings& settings, bool bHiddenFiles);

private:
    // A destination root as the run found it mounted; a task on a lane keeps its own copy.
    struct MountedRoot {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        // The same file system still mounted at path.
        bool stillMounted() const;
    };
    struct Root : MountedRoot {
        FileHandle fd;
        bool lost = false;
        bool unnamedFiles = true; // the file system can make files without a name (O_TMPFILE)
        std::shared_ptr<NamedCopies> namedCopies; // its lane's, or the copy's thread's once the lane is idle
        bool toldAttributesRefused = false;
    };
    struct OpenTargets {
        std::vector<FileHandle> folders;
        std::vector<FileCopyTarget> targets;
    };
    struct Event {
        std::string name;
        NotificationUserInfo userInfo;
    };
    // How a copy's naming went: set by the lane's task, read once its ticket is done.
    struct Naming {
        bool named = false;
        bool attributesRefused = false;
        std::string clashesWith;
    };
    // A file hashed from the copy's read, as each destination's manifest lists it (path: "" where the
    // destination has none for it).
    struct HashedFile {
        std::int64_t size = 0;
        std::chrono::sys_seconds lastModification{};
        Xxh128Digest digest{};
        std::vector<std::string> paths;
    };
    // One copy handed to its lane to be named.
    struct HandedCopy {
        std::size_t root = 0;
        TaskLane::Ticket ticket = 0;
        std::shared_ptr<Naming> naming;
    };
    // A file whose data are all written, its copies handed to their lanes to be named.
    struct InFlightFile {
        std::string source;
        bool failed = false;              // on some destination already, before the hand-over
        std::optional<HashedFile> hashed; // with hash manifests
        std::vector<HandedCopy> copies;
        // Events posted while earlier files were in flight: released once the file before it is settled.
        std::vector<Event> heldEvents;
    };
    // An unnamed file a lane makes ahead of time for the next file of a folder; fd is set by the lane's
    // task and read once its ticket is done.
    struct SpareFile {
        TaskLane::Ticket ticket = 0;
        FileHandle fd;
        FileIdentity folder;
    };
    // The run's own handle of the destination folder it works in last on a root.
    struct LaneFolder {
        FileIdentity identity;
        std::shared_ptr<const FileHandle> handle;
    };
    struct NameCopy;
    // How the data of one file went.
    enum class DataCopied { whole, stopped, readFailed };
    static constexpr std::size_t kFilesInFlight = 16;
    // Unnamed files made ahead on each destination, and how many of them a folder gets on entry.
    static constexpr std::size_t kSparesPerRoot = 12;
    static constexpr std::size_t kSparesOnEntry = 4;

    static std::string shown(const std::string& path);
    static bool outOfHandles(int error);
    // Read-ahead only pays where there is more than one chunk to read.
    static void adviseSequential(int fd, const struct stat& st);

    // The run's state (FileCopyRun.cpp).
    void openRoots();
    FileCopyVerifier& verifier();
    // Returns the destinations whose flush failed, bit i for root i.
    std::uint64_t flushDestinations();
    // Hash manifests (FileCopyRun.cpp): the item being copied, so that each file's path below every
    // root is known; the file listed on root i; every generation written at the end.
    void beginManifestItem(const std::string& source, const std::vector<std::string>& outArray);
    HashedFile hashedFile(const std::string& source, const struct stat& st) const;
    void listFile(std::size_t i, const HashedFile& file, HashAction action);
    void writeManifests(std::uint64_t flushFailed);
    DestinationTime* destinationTime(std::size_t i) const;
    void countFile(bool failed, std::uint64_t where);
    void reportDestination(const std::string& source, std::size_t i, std::atomic<std::int64_t>& count);
    void reportReadFailure(const std::string& source);
    void reportOpenFailure(const std::string& what, int error);
    // The copy of source could not be named on root i: the destination takes its name for the copy
    // named first.
    void reportClash(const std::string& source, std::size_t i, const std::string& first);
    // Once per destination: it keeps no extended attributes or ACLs.
    void noteAttributesRefused(std::size_t i);
    void checkRoot(std::size_t i);
    // Every event of the run goes through here: nothing is posted once a stop has been asked for.
    void post(const std::string& name, const NotificationUserInfo& userInfo);
    void postNow(const std::string& name, const NotificationUserInfo& userInfo);
    void postMessage(const std::string& text);
    void postCopyFailure(const std::string& source, std::size_t i);
    void postFileProgress(float percent);
    void postTotalProgress(float fraction);
    bool stopRequested() override;

    // A file's copy (FileCopyRunFile.cpp).
    // The folder holding path on the source side, opened from the source root without following a link
    // where path lies under it; name gets the last component.
    FileHandle openSourceParent(const std::string& path, std::string& name);
    FileHandle openRegularSource(int sourceDir, const std::string& name, const std::string& path,
                                 struct stat& attributes);
    // ahead: the file as the source lane found it, already open where it could be opened (or nullptr);
    // entriesAfter: how many entries of its folder follow it, so many unnamed files may be made ahead.
    int copyOneFile(int sourceDir, const std::string& name, const std::string& source,
                    const struct stat* known, const std::vector<FileCopyTarget>& targets,
                    SourcePrefetch::Entry* ahead = nullptr, std::size_t entriesAfter = 0);
    // The source file open, its attributes in st; none where it is not a regular file or cannot be opened.
    FileHandle openSourceFile(int sourceDir, const std::string& name, const std::string& source,
                              const struct stat* known, SourcePrefetch::Entry* ahead, struct stat& st);
    // One writer per destination that can take the file into writers_; false when some cannot.
    bool openWriters(const std::string& source, const struct stat& st,
                     const std::vector<FileCopyTarget>& targets);
    // Reads the file chunk by chunk and writes every chunk to each writer; lastChunk gets the offset of
    // the last one; fileFailed is set when a destination fails.
    DataCopied copyData(int in, const std::string& source, const struct stat& st, off_t& lastChunk,
                        bool& fileFailed);
    // With verification: names every copy here, reads them back and counts the file.
    void nameAndVerify(int in, const std::string& source, const struct stat& st,
                       const std::vector<FileCopyTarget>& targets, bool fileFailed);
    // With hash manifests: lists on every root in where whose copy matched the file with its read-back's
    // hash; false when some read-back's hash is not the source's.
    bool listVerified(const std::string& source, const struct stat& st, std::uint64_t where);

    // The destinations' naming and write-out (FileCopyRunNaming.cpp).
    // The file's copies go to their lanes to be named; its outcome is posted when it is settled.
    void handOver(const std::string& source, const struct stat& attributes, off_t lastChunk, bool fileFailed,
                  std::size_t entriesAfter);
    // Unnamed files waiting in folder on root i, made or being made.
    std::size_t sparesIn(std::size_t i, const FileIdentity& folder) const;
    // A new spare for folder on root i where the root has room for one and the folder more entries.
    std::shared_ptr<SpareFile> newSpare(std::size_t i, const FileIdentity& folder, std::size_t entriesAfter);
    // Has root i's lane make up to count unnamed files in the folder at once (private ones).
    void makeSpares(std::size_t i, std::shared_ptr<const FileHandle> folder, const FileIdentity& identity,
                    std::size_t count);
    // Starts the write-out of a range already written, on root i's lane.
    void startWriteOut(std::size_t i, int fd, off_t offset, off_t length);
    // An unnamed file made ahead of time in the folder of target on root i, if the lane has one ready.
    FileHandle takeSpare(std::size_t i, const FileCopyTarget& target);
    // The run's own handle of the folder dirFd on root i (the latest one again when it is the same
    // folder), shared by the tasks that work in it, so that the walk may close its handle without
    // waiting for the lane; nullptr with errno set when no handle can be had.
    std::shared_ptr<const FileHandle> laneFolder(std::size_t i, int dirFd, const FileIdentity& identity);
    // Waits for the oldest file in flight, posts its outcome and releases the events held behind it.
    void settleOldest();
    // The same for the oldest files whose copies all have their names by now; never waits.
    void settleNamed();
    // The same for every file in flight, and waits until every lane is idle: before verification and
    // at the end of the run.
    void settleAll();

    // The walk's visit and the destination folders (FileCopyRunVisit.cpp).
    // The first level of a walk: the source folder and its counterpart under every root (the roots
    // themselves where intoRoots).
    void copyTree(FileCopyWalk::Level top);
    FileCopyWalk::Level topLevel(FileHandle source, const std::string& sourcePath,
                                 const std::vector<std::string>& outArray, bool intoRoots);
    // Walks from root i through the components of relative, creating missing folders with the attributes
    // (made usable when they are a file's).
    FileHandle openFolderUnderRoot(std::size_t i, const std::string& relative, const struct stat* attributes,
                                   bool attributesOfFile, bool* created = nullptr);
    FileHandle openChildFolder(int parent, const std::string& name, const std::string& path,
                               const struct stat* attributes, bool attributesOfFile, bool* created);
    bool relativeToRoot(std::size_t i, const std::string& path, std::string& relative) const;
    OpenTargets targetsFor(const std::vector<std::string>& outArray, const struct stat* attributes);
    // Removes what runs that died left in a destination folder that was already there, once per folder.
    void removeLeftovers(int dirFd, const std::string& folderPath);

    // The walk's questions.
    bool skip(const std::string& path, const struct stat* attributes) override;
    FileHandle openDestinationFolder(std::size_t i, int parent, const std::string& name,
                                     const std::string& path, const struct stat& attributes,
                                     bool& created) override;
    void enteredFolder(std::size_t i, const FileCopyWalk::Side& side, std::size_t entries) override;
    void copyFile(int sourceFd, const std::string& name, const std::string& path,
                  const struct stat* attributes, const std::vector<FileCopyTarget>& targets,
                  SourcePrefetch::Entry* ahead, std::size_t entriesAfter) override {
        copyOneFile(sourceFd, name, path, attributes, targets, ahead, entriesAfter);
    }
    void folderFailed(const std::string& path, int error) override;
    void listingBrokeOff(const std::string& path, int error, std::size_t listed) override;
    void finishFolder(const FileCopyWalk::Level& level) override;
    TaskLane* sourceLane() override { return sourceLane_.get(); }

    EventCenter& center_;
    MachineSettings settings_;
    FileCopyJob job_;
    const std::atomic<bool>& verifyFiles_;
    std::shared_ptr<FileCopyRunState> state_;
    std::stop_token stop_;
    const EntryExclusions exclusions_; // the copy's skip rule, asked on the source lane too
    bool stopped_ = false;
    bool rootsOpened_ = false;
    std::vector<Root> roots_;
    TemporaryNames temporaryNames_; // before the lanes: the writers in their tasks use it
    std::vector<FileCopyWriter> writers_;
    unsigned char* buffer_ = nullptr;                            // the one copy buffer
    std::unique_ptr<FileCopyVerifier> verifier_;                 // made on the first comparison
    std::vector<std::unique_ptr<TaskLane>> lanes_;               // one per destination root
    std::unique_ptr<TaskLane> sourceLane_;                       // asks for the next files (SourcePrefetch)
    std::vector<std::deque<std::shared_ptr<SpareFile>>> spares_; // per root, oldest first
    std::vector<LaneFolder> laneFolders_;                        // per root
    std::deque<InFlightFile> inFlight_;                          // oldest first
    // With hash manifests: the source file's hash, fed from the chunks the copy reads, and one generation
    // per root; the item being copied (its source path, and its path below each root).
    std::optional<Xxh128Hasher> sourceHash_;
    std::vector<std::unique_ptr<ManifestGeneration>> manifests_;
    std::string manifestItemSource_;
    std::vector<std::optional<std::string>> manifestItemPaths_;
    // Events of the files begun since the newest file in flight; posted once no file is in flight
    // before them.
    std::vector<Event> held_;
    bool postingOutcome_ = false; // the oldest file's outcome is posted now, ahead of what is held
    // Files counted as copied since the destinations were last flushed, by the set of roots (bit i for
    // root i) that hold them: a destination whose flush fails takes them back.
    std::map<std::uint64_t, std::int64_t> copiedSinceFlush_;
    // Destination folders already rid of the temporary files of runs that died.
    std::set<std::pair<dev_t, ino_t>> sweptFolders_;
};
