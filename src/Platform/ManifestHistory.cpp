/*
 * Writes and reads the manifest history in a root's manifest folder. Writing goes in a fixed
 * order: read the old chain, choose a number, write the generation file, write the chain that
 * names it, flush the folder. A stop between the two writes thus leaves an unnamed file but no
 * chain entry without its file. Reading walks the chain from old to new, merges the listed files
 * and collects problems instead of giving up at the first bad generation.
 */
#include "ManifestHistory.h"

#include "AtomicFile.h"
#include "BuildSettings.h"
#include "HashManifest/C4Id.h"
#include "HashManifest/ManifestNames.h"
#include "System/FileHandle.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
fs::path manifestFolder(const fs::path& root) {
    return root / ManifestGeneration::kManifestFolder;
}

// With a trailing slash the normal form has no filename, so the parent's is taken: "/mnt/disk/"
// and "/mnt/disk" both give "disk". The root "/" gives an empty name.
std::string rootName(const fs::path& root) {
    const fs::path normal = root.lexically_normal();
    const fs::path name = normal.has_filename() ? normal.filename() : normal.parent_path().filename();
    return name.string();
}

// The generation files in the folder by sequence number.
std::map<int, std::string> generationFiles(const fs::path& folder) {
    // The map sorts by number, so its last key is the highest in use. A folder that cannot be
    // opened gives an empty map, not an error.
    std::map<int, std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (const auto number = ManifestNames::sequenceNumberOf(name))
            found.emplace(*number, name);
    }
    return found;
}

// Flushing a file does not make its name durable; the folder that holds the renamed entries needs
// its own fsync.
Failure flushFolder(const fs::path& folder) {
    const FileHandle handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle || ::fsync(handle.get()) != 0)
        return "cannot flush " + folder.string() + ": " + std::strerror(errno);
    return std::nullopt;
}

Result<std::vector<MhlChainEntry>> readChain(const fs::path& chainFile) {
    using R = Result<std::vector<MhlChainEntry>>;
    auto text = AtomicFile::read(chainFile, ManifestHistory::kLargestManifest);
    if (!text)
        return R::failure(text.error());
    auto entries = MhlDocument::parseChain(text.value());
    if (!entries)
        return R::failure(chainFile.string() + ": " + entries.error());
    return entries;
}
} // namespace

namespace ManifestHistory {
ManifestCreator creatorNow() {
    // The last byte is kept out of the call and stays zero, so a host name cut to fit is still
    // terminated.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    return {std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()), host,
            BuildSettings::productName, BuildSettings::version};
}

// The creator's time is taken at this call, not when a root's manifest is written. The callback
// reports success as an empty string.
std::shared_ptr<const HashManifestOutput> copyOutput() {
    return std::make_shared<const HashManifestOutput>(
        HashManifestOutput{creatorNow(), [](const std::string& root, const ManifestGeneration& generation) {
                               const auto written = writeGeneration(root, generation);
                               return written ? std::string() : written.error();
                           }});
}

Result<fs::path> writeGeneration(const fs::path& root, const ManifestGeneration& generation) {
    using R = Result<fs::path>;
    const fs::path folder = manifestFolder(root);
    // One level is made, so the root itself must exist. A folder left by an earlier run is the
    // normal case and no error.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return R::failure("cannot create " + folder.string() + ": " + std::strerror(errno));
    // A link in its place (copied from a source, say) could point off the disk: never written through.
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return R::failure(folder.string() + " is not a folder");

    const fs::path chainFile = folder / ManifestNames::kChainFileName;
    std::vector<MhlChainEntry> chain;
    // The link itself is looked at, so a link that points nowhere counts as a chain and goes to
    // readChain instead of passing for a fresh history.
    if (fs::exists(fs::symlink_status(chainFile, error))) {
        auto entries = readChain(chainFile);
        if (!entries)
            return R::failure(entries.error());
        chain = std::move(entries.value());
    }
    // The next number lies above both the chain and the files on disk. If the chain ends at 3 but
    // a file numbered 4 was left unnamed, the new generation gets 5.
    int sequence = chain.empty() ? 0 : chain.back().sequenceNumber;
    if (const auto files = generationFiles(folder); !files.empty())
        sequence = std::max(sequence, files.rbegin()->first);
    ++sequence;

    // The XML is built in full before a file is touched, so a generation that cannot be written as
    // XML leaves the history as it was.
    std::string xml;
    try {
        xml = MhlDocument::generationXml(generation);
    } catch (const std::runtime_error& failure) {
        return R::failure(failure.what());
    }
    const std::string name =
        ManifestNames::generationFileName(sequence, rootName(root), generation.creator().creationDate);
    const fs::path file = folder / name;
    if (fs::exists(fs::symlink_status(file, error)))
        return R::failure(file.string() + " exists already");
    if (auto failure = AtomicFile::write(file, xml))
        return R::failure(*failure);
    // The id is taken from the same bytes that were written to the file, which is what read()
    // compares it with.
    chain.push_back({sequence, name, C4Id::of(xml)});
    if (auto failure = AtomicFile::write(chainFile, MhlDocument::chainXml(chain)))
        return R::failure(*failure);
    if (auto failure = flushFolder(folder))
        return R::failure(*failure);
    return R::success(file);
}

Result<ManifestHistoryContent> read(const fs::path& root) {
    using R = Result<ManifestHistoryContent>;
    const fs::path folder = manifestFolder(root);
    const fs::path chainFile = folder / ManifestNames::kChainFileName;
    std::error_code error;
    if (!fs::exists(chainFile, error))
        return R::failure(
            root.string() + " holds no manifest history (no " +
            (fs::path(ManifestGeneration::kManifestFolder) / ManifestNames::kChainFileName).string() + ")");
    auto chain = readChain(chainFile);
    if (!chain)
        return R::failure(chain.error());

    ManifestHistoryContent content;
    content.chain = std::move(chain.value());
    std::map<std::string, ManifestFile> files;
    std::vector<std::string> named;
    for (const auto& entry : content.chain) {
        // Noted before the checks below, so that an entry with a problem is not reported a second
        // time as missing from the chain.
        named.push_back(entry.path);
        content.newestSequenceNumber = std::max(content.newestSequenceNumber, entry.sequenceNumber);
        const auto problem = [&](const std::string& what) {
            content.problems.push_back(entry.path + ": " + what);
        };
        // The name comes from a file on the disk; a slash or a dot name could lead the read out of
        // the manifest folder.
        if (entry.path.find('/') != std::string::npos || entry.path == "." || entry.path == "..") {
            problem("not a file of the manifest folder");
            continue;
        }
        auto text = AtomicFile::read(folder / entry.path, kLargestManifest);
        if (!text) {
            problem(text.error());
            continue;
        }
        // A wrong id is reported, but the generation is still parsed and its files still count.
        if (C4Id::of(text.value()) != entry.c4)
            problem("its bytes do not give the C4 id the chain holds for it");
        auto generation = MhlDocument::parseGeneration(text.value());
        if (!generation) {
            problem(generation.error());
            continue;
        }
        // The chain is sorted by sequence number, so a later generation overwrites an earlier
        // entry for the same path.
        for (auto& file : generation.value().files)
            files[file.relativePath] = std::move(file);
        // Replaced, not merged: the patterns of the newest generation that could be parsed remain.
        content.ignorePatterns = generation.value().ignorePatterns;
    }
    for (const auto& [number, name] : generationFiles(folder)) {
        if (std::find(named.begin(), named.end(), name) == named.end())
            content.problems.push_back(name + ": not named in the chain");
    }
    for (auto& [path, file] : files)
        content.files.push_back(std::move(file));
    return R::success(std::move(content));
}
} // namespace ManifestHistory
