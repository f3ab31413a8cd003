// Compressing the files an update pass adds on every core the process may use, ahead of the
// pass that writes them in order. A file is cut into the entry writer's blocks. At the modes
// whose matcher inserts every string into its hash chains (4 to 9), a block deflated on its own
// with the 32 KiB before it as dictionary gives the very bytes of the running stream, so the
// blocks of one file go to several cores; at the fast modes (1 to 3) zlib leaves the strings
// inside long matches out of its chains, which a dictionary does not, so there a file's blocks
// stay with one worker. The pass takes the blocks in order with the events and answers of a
// plain run; whatever the workers could not do, it does itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zip {

struct TZAAheadSource {
    std::string Path;
    std::uint8_t Mode = 0; // 1 to 9: deflated at that level
};

// One state of one file: which file it is, its size and its last changes. A file read ahead
// is used in its turn only when its stamp then is the one it had when it was read.
struct TZAFileStamp {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = -1;    // -1: no regular file
    std::int64_t Modified = 0; // nanoseconds, of the data
    std::int64_t Changed = 0;  // nanoseconds, of the data or the file's own record
    bool operator==(const TZAFileStamp&) const = default;
};

// The stamp of an open file; Size -1 when it cannot be read or is no regular file.
TZAFileStamp FileStampOf(int fd);

// One block of a file deflated raw (no zlib header or trailer), ended by a sync flush or, for
// the file's last block, finished; Crc is the CRC-32 of the block's bytes alone.
struct TZACompressedBlock {
    std::vector<std::uint8_t> Data;
    std::uint32_t Crc = 0;
};

// Whether a block deflated alone, primed with the bytes before it, gives the running stream's
// bytes at this mode.
constexpr bool BlocksStandAlone(std::uint8_t mode) {
    return mode >= 4;
}

class TZACompressAhead {
public:
    // Reads count bytes of an open file at offset: the count read, fewer at its end, or -1.
    using TReader =
        std::function<std::int64_t(int fd, std::uint8_t* to, std::int64_t count, std::int64_t at)>;

    // The files in the order the pass comes to them; at least one worker. Without a reader,
    // files are read by position with pread.
    TZACompressAhead(std::vector<TZAAheadSource> plan, int workers, TReader reader = {});
    // Stops the workers; a block being compressed is finished first.
    ~TZACompressAhead();
    TZACompressAhead(const TZACompressAhead&) = delete;
    TZACompressAhead& operator=(const TZACompressAhead&) = delete;

    // The pass's hold on one file's blocks; what it did not take is dropped when it goes.
    class TClaim {
    public:
        TClaim() = default;
        TClaim(TClaim&& other) noexcept;
        TClaim& operator=(TClaim&& other) noexcept;
        ~TClaim();

        explicit operator bool() const { return owner_ != nullptr; }
        // The file's size and mode when it was planned: its blocks hold that much at that mode.
        std::int64_t Size() const { return size_; }
        std::uint8_t Mode() const { return mode_; }
        // Block k, waiting for it; False when the worker could not read or compress it.
        bool Take(std::int32_t k, TZACompressedBlock& block);
        void Reset();

    private:
        friend class TZACompressAhead;
        TZACompressAhead* owner_ = nullptr;
        std::int32_t index_ = -1;
        std::int64_t size_ = 0;
        std::uint8_t mode_ = 0;
    };

    // The next planned file of this path and mode, when the file opened for it has the stamp
    // it had when planned; the planned files before it are dropped. Otherwise an empty claim:
    // the pass compresses the file itself.
    TClaim Claim(const std::string& path, std::uint8_t mode, const TZAFileStamp& opened);

    // Bytes of source the blocks in flight may hold, running or waiting to be taken.
    std::int64_t Budget() const { return budget_; }

private:
    struct TEntry;
    struct TJob;
    struct TWorkspace;

    void Work();
    // The next job a worker may start; the lock is held. False when there is none for now.
    bool NextJob(TJob& job);
    void RunJob(const TJob& job, TWorkspace& workspace);
    bool Compress(TEntry& entry, std::int32_t k, bool running, int fd, TWorkspace& workspace,
                  TZACompressedBlock& block);
    // Whether a block of bytes may start now; the lock is held.
    bool Admits(const TEntry& entry, std::int64_t bytes) const;
    TEntry* EntryAt(std::int32_t index);
    // The entry's blocks and their room in the budget go; the lock is held. The bytes freed.
    std::int64_t Drop(std::int32_t index);
    // Workers for the jobs that room freed (or one more file) makes possible; the lock is held.
    void Wake(std::int64_t freed);
    bool Take(std::int32_t index, std::int32_t k, TZACompressedBlock& block);
    void Release(std::int32_t index);

    const std::vector<TZAAheadSource> plan_;
    const TReader reader_;
    const std::int64_t budget_;

    std::mutex mutex_;
    std::condition_variable work_;                 // a job may have become possible
    std::condition_variable done_;                 // a block is ready or failed
    std::vector<std::shared_ptr<TEntry>> entries_; // by plan index, while they may be used
    std::int32_t next_ = 0;      // the planned file whose jobs are handed out next
    std::int32_t nextBlock_ = 0; // and its next block
    std::int32_t claimed_ = 0;   // planned files before it were claimed or dropped
    std::int32_t current_ = -1;  // the claimed file being written
    std::int64_t inFlight_ = 0;  // source bytes of the blocks begun and not yet taken
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace zip
