// The simplest one-pass copy to several folders: open, read 1 MiB, write it to each destination, close.
// No events, no attributes, no temporary names, no checks beyond what keeps it correct. The benchmark
// measures the engine against it.
//
//   ulvane-bench-refloop SOURCE DEST...      copy the contents of SOURCE into every DEST
//   ulvane-bench-refloop --drop-cache DIR    drop the cached pages of every file under DIR

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr std::size_t kChunk = 1048576;
char buffer[kChunk];

void copyFile(const std::string& source, const std::vector<std::string>& targets) {
    const int in = ::open(source.c_str(), O_RDONLY);
    if (in < 0)
        return;
    std::vector<int> outs;
    for (const auto& target : targets)
        outs.push_back(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    for (;;) {
        const ssize_t n = ::read(in, buffer, kChunk);
        if (n <= 0)
            break;
        for (int out : outs) {
            if (out >= 0 && ::write(out, buffer, static_cast<std::size_t>(n)) != n)
                std::perror("write");
        }
    }
    for (int out : outs)
        ::close(out);
    ::close(in);
}

template <typename OnFile, typename OnFolder>
void walk(const std::string& folder, OnFile onFile, OnFolder onFolder, const std::string& relative = "") {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string path = folder + "/" + entry->d_name;
        const std::string rel = relative + "/" + entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            onFolder(rel);
            walk(path, onFile, onFolder, rel);
        } else if (S_ISREG(st.st_mode)) {
            onFile(path, rel);
        }
    }
    ::closedir(dir);
}
} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--drop-cache") == 0) {
        walk(
            argv[2],
            [](const std::string& path, const std::string&) {
                const int fd = ::open(path.c_str(), O_RDONLY);
                if (fd >= 0) {
                    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                    ::close(fd);
                }
            },
            [](const std::string&) {});
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: ulvane-bench-refloop SOURCE DEST... | --drop-cache DIR\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::vector<std::string> roots(argv + 2, argv + argc);
    std::vector<std::string> targets(roots.size());
    walk(
        source,
        [&](const std::string& path, const std::string& rel) {
            for (std::size_t i = 0; i < roots.size(); ++i)
                targets[i] = roots[i] + rel;
            copyFile(path, targets);
        },
        [&](const std::string& rel) {
            for (const auto& root : roots)
                ::mkdir((root + rel).c_str(), 0755);
        });
    return 0;
}
