/*
 * Hands a group of reads to the kernel in one io_submit call and gathers their outcomes with
 * io_getevents, leaving a byte count or an error number in each Read. A context of zero stands for
 * no asynchronous I/O, and the group then goes through pread one by one. The blocks, pointers and
 * events are members, so their storage is reused from run to run and one object serves one run at
 * a time.
 */
#include "ReadBackBatch.h"

#include "System/FileIo.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

ReadBackBatch::ReadBackBatch(unsigned maxReads) : maxReads_(maxReads) {
    if (maxReads_ == 0 || ::syscall(SYS_io_setup, maxReads_, &context_) != 0)
        context_ = 0;
}

ReadBackBatch::~ReadBackBatch() {
    if (context_ != 0)
        ::syscall(SYS_io_destroy, context_);
}

void ReadBackBatch::readSequentially(Read& read) {
    read.result = FileIo::preadFull(read.fd, read.buffer, read.size, read.offset);
    read.error = read.result < 0 ? errno : 0;
}

void ReadBackBatch::run(std::vector<Read>& reads) {
    // A lone read has nothing to run beside, and a larger group than the context was set up for is
    // not offered to it.
    if (context_ == 0 || reads.size() > maxReads_ || reads.size() < 2) {
        for (auto& read : reads)
            readSequentially(read);
        return;
    }
    blocks_.assign(reads.size(), iocb{});
    pointers_.resize(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        iocb& block = blocks_[i];
        // The index comes back as event.data, which is how completions arriving in any order find
        // their Read.
        block.aio_data = i;
        block.aio_lio_opcode = IOCB_CMD_PREAD;
        block.aio_fildes = static_cast<std::uint32_t>(reads[i].fd);
        block.aio_buf = reinterpret_cast<std::uintptr_t>(reads[i].buffer);
        block.aio_nbytes = reads[i].size;
        block.aio_offset = reads[i].offset;
        pointers_[i] = &block;
    }
    long submitted = 0;
    for (;;) {
        // The kernel may take only the first few: of 5 reads with 3 taken, reads 3 and 4 go to
        // pread below and three events are awaited.
        submitted = ::syscall(SYS_io_submit, context_, static_cast<long>(reads.size()), pointers_.data());
        if (submitted >= 0 || errno != EINTR)
            break;
    }
    if (submitted < 0)
        submitted = 0;
    // What the kernel did not take is read here while the rest is under way.
    for (std::size_t i = static_cast<std::size_t>(submitted); i < reads.size(); ++i)
        readSequentially(reads[i]);

    events_.resize(static_cast<std::size_t>(submitted));
    long done = 0;
    while (done < submitted) {
        // Waits for at least one event and accepts at most those still due, placed after the ones
        // already held.
        const long n =
            ::syscall(SYS_io_getevents, context_, 1L, submitted - done, events_.data() + done, nullptr);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Not expected once the reads are submitted; the context cannot be trusted any more.
            ::syscall(SYS_io_destroy, context_);
            // Zero sends later runs to pread and keeps the destructor from destroying the context
            // again.
            context_ = 0;
            for (long i = 0; i < submitted; ++i)
                readSequentially(reads[static_cast<std::size_t>(i)]);
            return;
        }
        done += n;
    }
    for (long e = 0; e < submitted; ++e) {
        const io_event& event = events_[static_cast<std::size_t>(e)];
        Read& read = reads[static_cast<std::size_t>(event.data)];
        if (event.res < 0) {
            read.result = -1;
            // A failure arrives as a negated errno, so -5 is stored as 5 (EIO).
            read.error = static_cast<int>(-event.res);
        } else {
            read.result = static_cast<ssize_t>(event.res);
            read.error = 0;
        }
    }
}
