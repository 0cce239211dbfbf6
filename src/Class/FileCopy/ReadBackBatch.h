#pragma once

#include <cstddef>
#include <vector>

#include <linux/aio_abi.h>
#include <sys/types.h>

// Reads one range from several files at once: the reads are handed to the kernel together (its
// asynchronous I/O) and then waited for together, so that several disks, or one disk's queue, serve them
// side by side instead of one after the other. Files opened with O_DIRECT are read from the device;
// others are read by the kernel as it would for pread, before io_submit returns. Where the kernel offers
// no asynchronous I/O, or refuses a read, that read is done with pread.
class ReadBackBatch {
public:
    struct Read {
        int fd = -1;
        unsigned char* buffer = nullptr;
        std::size_t size = 0;
        off_t offset = 0;
        ssize_t result = -1; // bytes read (short only at the end of the file), or -1 with error set
        int error = 0;
    };

    explicit ReadBackBatch(unsigned maxReads);
    ~ReadBackBatch();
    ReadBackBatch(const ReadBackBatch&) = delete;
    ReadBackBatch& operator=(const ReadBackBatch&) = delete;

    void run(std::vector<Read>& reads);
    // One read with pread, to its size or the end of the file.
    static void readSequentially(Read& read);

private:
    aio_context_t context_ = 0;
    unsigned maxReads_;
    std::vector<iocb> blocks_;
    std::vector<iocb*> pointers_;
    std::vector<io_event> events_;
};
