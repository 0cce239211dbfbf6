#pragma once

#include "FileCopy/FileCopyWriter.h"
#include "FileCopy/FileIdentity.h"
#include "FileCopy/SourcePrefetch.h"
#include "System/FileHandle.h"

#include <cstddef>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

// The walk through a source folder and the same folder under every destination, without recursion and
// with a bounded number of open handles: only the deepest few levels keep theirs, and a level whose
// handles were let go is opened again from its parent when the walk comes back to it, checked to be
// the same folder by device and inode. Everything is opened relative to a folder's handle without
// following a link, so the walk never leaves the source through a link swapped in, and a path longer
// than the system's limit is no hindrance.
class FileCopyWalk {
public:
    // One folder on one side (the source, or one destination).
    struct Side {
        FileHandle fd;
        FileIdentity identity;
        std::string path;
        bool available = false; // false when the folder could not be had on this side
        bool created = false;   // made by this run
    };
    struct Level {
        std::string name; // in the parent level
        Side source;
        std::vector<Side> destinations;
        struct stat attributes {};
        std::vector<std::string> names;
        std::size_t next = 0;
        bool failed = false;
        int openError = 0; // why the source folder could not be opened, where it could not
        SourcePrefetch prefetch;
    };

    // What the walk asks of the run that drives it.
    class Visitor {
    public:
        virtual ~Visitor() = default;
        virtual bool stopRequested() = 0;
        // Also asked on the source lane, for the entries ahead of the current one (SourcePrefetch).
        virtual bool skip(const std::string& path, const struct stat* attributes) = 0;
        // Opens (creating when missing) the folder name in parent on destination i; fills created.
        virtual FileHandle openDestinationFolder(std::size_t i, int parent, const std::string& name,
                                                 const std::string& path, const struct stat& attributes,
                                                 bool& created) = 0;
        // The folder is open on destination i (found there or made), before anything is written into
        // it; entries is how many the source folder has.
        virtual void enteredFolder(std::size_t i, const Side& side, std::size_t entries) = 0;
        // The entry name of the source folder sourceFd, not a folder, to the same name in every target's
        // folder (-1 where not available). ahead is the entry as the source lane found it, with the file
        // open where it could be opened; nullptr where the lane had not come to it. entriesAfter: how
        // many entries of the folder come after this one.
        virtual void copyFile(int sourceFd, const std::string& name, const std::string& path,
                              const struct stat* attributes, const std::vector<FileCopyTarget>& targets,
                              SourcePrefetch::Entry* ahead, std::size_t entriesAfter) = 0;
        // The source folder could not be opened or read, or is no longer the one that was entered.
        virtual void folderFailed(const std::string& path, int error) = 0;
        // The listing of the source folder failed after listed entries: those are copied, the rest of
        // the folder (how many, nobody knows) is not.
        virtual void listingBrokeOff(const std::string& path, int error, std::size_t listed) = 0;
        // Every entry of the level is done: the destination folders get their attributes.
        virtual void finishFolder(const Level& level) = 0;
        // Where the files ahead of the current one are asked for (SourcePrefetch); none: on the walk's
        // own thread.
        virtual TaskLane* sourceLane() { return nullptr; }
    };

    // How every folder is opened: for reading its entries, never through a link.
    static constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Levels beyond this many from the deepest let go of their handles.
    static constexpr std::size_t kOpenLevels = 8;

    // Copies the contents of top (its handles open, its names not yet read) and of everything below it.
    static void run(Level top, Visitor& visitor);

    // The name of every entry of the open folder, or false with errno set (names then holds those
    // listed before the failure).
    static bool readNames(int folderFd, std::vector<std::string>& names);
};
