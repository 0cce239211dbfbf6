/*
 * Mounts a tiny file system and plays its server by hand, speaking the FUSE protocol over the
 * device's descriptor without a library. The constructor mounts with that descriptor and then
 * starts a thread, which reads one request at a time and hands it on to be answered or left
 * pending. The thread shares the descriptor with the destructor, which therefore joins it before
 * closing. A failed set-up leaves a reason text and no thread.
 */
#include "StuckFileSystem.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
constexpr std::uint64_t kRoot = FUSE_ROOT_ID;
constexpr std::uint64_t kStuck = 2;
constexpr const char* kStuckName = "stuck";
constexpr std::uint64_t kStuckSize = 4096;

fuse_attr attributesOf(std::uint64_t node) {
    fuse_attr attr{};
    attr.ino = node;
    if (node == kRoot) {
        attr.mode = S_IFDIR | 0755;
        attr.nlink = 2;
    } else {
        attr.mode = S_IFREG | 0644;
        attr.nlink = 1;
        attr.size = kStuckSize;
        attr.blocks = kStuckSize / 512;
    }
    return attr;
}

void reply(int fd, std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0) {
    // The length counts header and body, and the error goes out negated: ENOENT (2) is sent as -2.
    // The device takes one whole reply per write, so both parts must go in a single writev.
    fuse_out_header header{static_cast<std::uint32_t>(sizeof header + size), -error, unique};
    iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(body), size}};
    (void)!::writev(fd, parts, body ? 2 : 1);
}
} // namespace

StuckFileSystem::StuckFileSystem(const std::filesystem::path& where, Hold hold) : where_(where), hold_(hold) {
    std::filesystem::create_directories(where);
    fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        unusable_ = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
        return;
    }
    // The mount finds its connection by the descriptor's number. rootmode is octal: 40000 is the
    // file type of a directory.
    const std::string options = "fd=" + std::to_string(fd_) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("stuck", where.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        unusable_ = std::string("no FUSE mount: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
    server_ = std::thread([this] { serve(); });
}

StuckFileSystem::~StuckFileSystem() {
    // Set before the join: the thread checks it between polls of at most 50 ms, so a request still
    // held does not delay the end.
    ending_.store(true);
    if (server_.joinable())
        server_.join();
    if (mounted_)
        ::umount2(where_.c_str(), MNT_DETACH);
    // Closing the device ends the connection: a read still held fails.
    if (fd_ >= 0)
        ::close(fd_);
}

void StuckFileSystem::serve() {
    // The kernel refuses a read whose buffer could not take its largest request; the extra 1 MiB
    // leaves room for writes of 64 KiB, the max_write given in answer().
    std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
    while (!ending_.load()) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        const ssize_t size = ::read(fd_, buffer.data(), buffer.size());
        if (size < 0 && errno == ENODEV)
            return;
        // The cast keeps the comparison signed. Against a plain sizeof, the -1 of a failed read
        // would turn into a huge unsigned number and pass.
        if (size >= static_cast<ssize_t>(sizeof(fuse_in_header)))
            answer(buffer.data());
    }
}

void StuckFileSystem::answer(const void* request) {
    const auto& in = *static_cast<const fuse_in_header*>(request);
    const char* body = static_cast<const char*>(request) + sizeof in;
    // Never answered: the caller waits until the connection ends.
    const bool held =
        hold_ == Hold::stats ? in.opcode == FUSE_GETATTR || in.opcode == FUSE_LOOKUP : in.opcode == FUSE_READ;
    // Neither node nor name is looked at, so with Hold::stats a stat of the mount's root waits
    // too. Once set, the flag is not cleared.
    if (held) {
        holding_.store(true);
        return;
    }
    // The kernel asks only once the caller is being killed; answering then lets its process end, as a
    // share mounted to honour interrupts does.
    if (in.opcode == FUSE_INTERRUPT)
        return reply(fd_, reinterpret_cast<const fuse_interrupt_in*>(body)->unique, EINTR);
    switch (in.opcode) {
    case FUSE_INIT: {
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = 31;
        out.max_readahead = reinterpret_cast<const fuse_init_in*>(body)->max_readahead;
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.max_write = 1 << 16;
        out.time_gran = 1;
        out.max_pages = 16;
        return reply(fd_, in.unique, 0, &out, sizeof out);
    }
    case FUSE_LOOKUP: {
        if (in.nodeid != kRoot || std::strcmp(body, kStuckName) != 0)
            return reply(fd_, in.unique, ENOENT);
        // The validity times stay 0, so the kernel caches neither the name nor the attributes for
        // later calls and asks again.
        fuse_entry_out out{};
        out.nodeid = kStuck;
        out.generation = 1;
        out.attr = attributesOf(kStuck);
        return reply(fd_, in.unique, 0, &out, sizeof out);
    }
    case FUSE_GETATTR: {
        fuse_attr_out out{};
        out.attr = attributesOf(in.nodeid);
        return reply(fd_, in.unique, 0, &out, sizeof out);
    }
    case FUSE_OPEN:
    case FUSE_OPENDIR: {
        fuse_open_out out{};
        return reply(fd_, in.unique, 0, &out, sizeof out);
    }
    case FUSE_READDIR: {
        // One entry, at offset 0; a listing that goes on past it finds nothing more.
        if (reinterpret_cast<const fuse_read_in*>(body)->offset > 0)
            return reply(fd_, in.unique, 0, "", 0);
        // The name starts at byte 24 and "stuck" has 5, which makes 29, padded with zeros to 32
        // because entries are aligned to 8 bytes.
        std::vector<char> out(FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + std::strlen(kStuckName)), 0);
        auto* entry = reinterpret_cast<fuse_dirent*>(out.data());
        entry->ino = kStuck;
        // The kernel sends this back as the offset of its next request; 1 is above 0, so that one
        // gets the empty reply that ends the listing.
        entry->off = 1;
        entry->namelen = static_cast<std::uint32_t>(std::strlen(kStuckName));
        entry->type = DT_REG;
        std::memcpy(out.data() + FUSE_NAME_OFFSET, kStuckName, entry->namelen);
        return reply(fd_, in.unique, 0, out.data(), out.size());
    }
    // The protocol has no reply to these two.
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
        return;
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR:
    case FUSE_FLUSH:
        return reply(fd_, in.unique, 0);
    default:
        return reply(fd_, in.unique, ENOSYS);
    }
}
