// The destinations' naming and write-out: what each destination's lane does for the copies the run has
// written (name them, start their write-out, make the next unnamed files), and the files in flight whose
// outcome waits for their lanes.
#include "FileCopyRun.h"

#include <chrono>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A lane's task: gives one whole copy its attributes and its name, starts the write-out of its last chunk
// and, where the folder will want one, makes an unnamed file for a next file. It owns all it touches.
struct FileCopyRun::NameCopy {
    // First, so that it goes last: the writer may still remove a temporary name in it.
    std::shared_ptr<const FileHandle> folder;
    FileCopyWriter writer;
    MountedRoot root;
    struct stat attributes {};
    off_t lastChunk = 0;
    std::shared_ptr<Naming> naming;
    std::shared_ptr<NamedCopies> namedCopies;
    std::shared_ptr<SpareFile> spare; // none where no unnamed file is to be made
    DestinationTime* time = nullptr;

    void operator()() {
        if (writer.finish(
                attributes, [this] { return root.stillMounted(); }, root.path, *namedCopies)) {
            const auto started = std::chrono::steady_clock::now();
            ::sync_file_range(writer.fd(), lastChunk, 0, SYNC_FILE_RANGE_WRITE);
            if (time)
                time->addTimeSince(started);
            naming->named = writer.closeNamed(root.path);
        } else {
            naming->clashesWith = std::move(writer.clashesWith);
            writer.discard();
        }
        naming->attributesRefused = writer.attributesRefused;
        // An unnamed file left unused costs as much as one used.
        if (spare)
            spare->fd = FileCopyWriter::createUnnamed(folder->get(), attributes.st_mode);
    }
};

void FileCopyRun::handOver(const std::string& source, const struct stat& attributes, off_t lastChunk,
                           bool fileFailed, std::size_t entriesAfter) {
    InFlightFile& file = inFlight_.emplace_back();
    file.source = source;
    file.failed = fileFailed;
    if (sourceHash_)
        file.hashed = hashedFile(source, attributes);
    file.heldEvents = std::move(held_);
    held_.clear();
    for (auto& writer : writers_) {
        if (!writer.ok)
            continue;
        const std::size_t i = writer.root();
        // The next files of this folder will most likely want an unnamed file of their own here.
        std::shared_ptr<SpareFile> spare = newSpare(i, writer.target().folder, entriesAfter);
        HandedCopy& copy = file.copies.emplace_back();
        copy.root = i;
        copy.naming = std::make_shared<Naming>();
        copy.ticket = lanes_[i]->submit(NameCopy{laneFolders_[i].handle, std::move(writer), roots_[i],
                                                 attributes, lastChunk, copy.naming, roots_[i].namedCopies,
                                                 spare, destinationTime(i)});
        if (spare)
            spare->ticket = copy.ticket;
    }
    writers_.clear();
    if (inFlight_.size() > kFilesInFlight)
        settleOldest();
}

std::shared_ptr<FileCopyRun::SpareFile> FileCopyRun::newSpare(std::size_t i, const FileIdentity& folder,
                                                              std::size_t entriesAfter) {
    if (!roots_[i].unnamedFiles || folder == FileIdentity{} || spares_[i].size() >= kSparesPerRoot ||
        sparesIn(i, folder) >= entriesAfter)
        return nullptr;
    auto spare = std::make_shared<SpareFile>();
    spare->folder = folder;
    spares_[i].push_back(spare);
    return spare;
}

std::size_t FileCopyRun::sparesIn(std::size_t i, const FileIdentity& folder) const {
    std::size_t count = 0;
    for (auto spare = spares_[i].rbegin(); spare != spares_[i].rend() && (*spare)->folder == folder; ++spare)
        ++count;
    return count;
}

void FileCopyRun::makeSpares(std::size_t i, std::shared_ptr<const FileHandle> folder,
                             const FileIdentity& identity, std::size_t count) {
    std::vector<std::shared_ptr<SpareFile>> made;
    while (made.size() < count && spares_[i].size() < kSparesPerRoot) {
        made.push_back(std::make_shared<SpareFile>());
        made.back()->folder = identity;
        spares_[i].push_back(made.back());
    }
    if (made.empty())
        return;
    // Made private; each copy gets its own bits before it is named.
    const TaskLane::Ticket ticket = lanes_[i]->submit([folder = std::move(folder), made] {
        for (const auto& spare : made)
            spare->fd = FileCopyWriter::createUnnamed(folder->get(), S_IRUSR | S_IWUSR);
    });
    for (const auto& spare : made)
        spare->ticket = ticket;
}

FileHandle FileCopyRun::takeSpare(std::size_t i, const FileCopyTarget& target) {
    auto& spares = spares_[i];
    if (!roots_[i].unnamedFiles || target.folder == FileIdentity{})
        return {};
    // Spares of a folder the copy has left are of no use; closed, they leave nothing behind.
    while (!spares.empty() && lanes_[i]->done(spares.front()->ticket)) {
        const std::shared_ptr<SpareFile> spare = std::move(spares.front());
        spares.pop_front();
        if (spare->fd && spare->folder == target.folder)
            return std::move(spare->fd);
    }
    return {};
}

void FileCopyRun::startWriteOut(std::size_t i, int fd, off_t offset, off_t length) {
    // A handle of the lane's own: the copy may close its handle before the lane comes to it.
    FileHandle duplicate(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!duplicate) {
        ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
        return;
    }
    lanes_[i]->submit([file = std::move(duplicate), offset, length, time = destinationTime(i)] {
        const auto started = std::chrono::steady_clock::now();
        ::sync_file_range(file.get(), offset, length, SYNC_FILE_RANGE_WRITE);
        if (time)
            time->addTimeSince(started);
    });
}

std::shared_ptr<const FileHandle> FileCopyRun::laneFolder(std::size_t i, int dirFd,
                                                          const FileIdentity& identity) {
    LaneFolder& latest = laneFolders_[i];
    if (latest.handle && identity != FileIdentity{} && latest.identity == identity)
        return latest.handle;
    auto handle = std::make_shared<const FileHandle>(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!handle->valid())
        return nullptr;
    latest = {identity, handle};
    return handle;
}

void FileCopyRun::settleOldest() {
    InFlightFile& file = inFlight_.front();
    for (const HandedCopy& copy : file.copies)
        lanes_[copy.root]->waitFor(copy.ticket);
    bool failed = file.failed;
    std::uint64_t where = 0;
    postingOutcome_ = true;
    for (const HandedCopy& copy : file.copies) {
        if (copy.naming->attributesRefused)
            noteAttributesRefused(copy.root);
        if (!copy.naming->named) {
            reportDestination(file.source, copy.root, state_->writeFailures);
            if (!copy.naming->clashesWith.empty())
                reportClash(file.source, copy.root, copy.naming->clashesWith);
            failed = true;
        } else {
            if (copy.root < 64)
                where |= std::uint64_t{1} << copy.root;
            if (file.hashed)
                listFile(copy.root, *file.hashed, HashAction::original);
        }
    }
    postingOutcome_ = false;
    countFile(failed, where);
    inFlight_.pop_front();
    const std::vector<Event> released =
        inFlight_.empty() ? std::move(held_) : std::move(inFlight_.front().heldEvents);
    if (inFlight_.empty())
        held_.clear();
    for (const auto& event : released)
        postNow(event.name, event.userInfo);
}

void FileCopyRun::settleNamed() {
    while (!inFlight_.empty()) {
        for (const HandedCopy& copy : inFlight_.front().copies) {
            if (!lanes_[copy.root]->done(copy.ticket))
                return;
        }
        settleOldest();
    }
}

void FileCopyRun::settleAll() {
    while (!inFlight_.empty())
        settleOldest();
    for (auto& lane : lanes_)
        lane->drain();
}
