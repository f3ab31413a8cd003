#include "zip/ZADecodeAhead.h"

#include "vcl/SysUtils.h"
#include "zip/ZAFileDates.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <system_error>
#include <typeinfo>
#include <unistd.h>

namespace zip {

namespace {

// The window for each worker: entries queued ahead of the run, and their bytes. Small files
// take little time each: with fewer queued, the decoders run out of work between two of the
// run's turns. However many workers, the bytes held stay bounded.
constexpr std::size_t JobsPerWorker = 32;
constexpr std::uint64_t QueuedBytesPerWorker = std::uint64_t{4} << 20;
constexpr std::uint64_t MaxQueuedBytes = std::uint64_t{24} << 20;

// The archive read by position through a handle many decoders share, each with a position of
// its own. Its size is the one taken when the handle was made.
class TArchiveView : public vcl::TStream {
public:
    TArchiveView(int handle, std::int64_t size) : handle_(handle), size_(size) {}

    std::int64_t Read(void* buffer, std::int64_t count) override {
        auto* bytes = static_cast<char*>(buffer);
        std::int64_t done = 0;
        while (done < count && position_ < size_) {
            const ssize_t n =
                ::pread(handle_, bytes + done, static_cast<std::size_t>(count - done), position_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
            position_ += n;
        }
        return done;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, vcl::TSeekOrigin origin) override {
        switch (origin) {
        case vcl::TSeekOrigin::soBeginning:
            position_ = offset;
            break;
        case vcl::TSeekOrigin::soCurrent:
            position_ += offset;
            break;
        case vcl::TSeekOrigin::soEnd:
            position_ = size_ + offset;
            break;
        }
        return position_;
    }
    std::int64_t Size() override { return size_; }
    void SetSize(std::int64_t) override { throw vcl::EWriteError(); }

private:
    int handle_;
    std::int64_t size_;
    std::int64_t position_ = 0;
};

// Decoded bytes gathered in memory, in room reserved for the size the entry declares.
class TByteSink : public vcl::TStream {
public:
    explicit TByteSink(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), bytes, bytes + count);
        return count;
    }
    std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override {
        return static_cast<std::int64_t>(bytes_.size());
    }
    void SetSize(std::int64_t) override { throw vcl::EWriteError(); }

private:
    std::vector<std::uint8_t>& bytes_;
};

// The lowest descriptor an unnamed file may take: a new descriptor is the lowest free one,
// so one at half the process's limit or above means half the descriptors are taken. The
// window's files never take the rest, which the run needs for the files it writes itself.
int StagedDescriptorBound() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur / 2 > static_cast<rlim_t>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(limit.rlim_cur / 2);
}

// An unnamed file written ahead, handed over once whole. With stop, it takes nothing more
// once stop is set: a run that ends (a cancel, an abort) waits for no large entry to be
// written whole.
class TAheadFile : public vcl::THandleStream {
public:
    TAheadFile(platform::UniqueFd file, const std::atomic<bool>* stop = nullptr)
        : THandleStream(file.Release()), stop_(stop) {}

    std::int64_t Write(const void* buffer, std::int64_t count) override {
        if (stop_ && stop_->load(std::memory_order_relaxed))
            return 0;
        return THandleStream::Write(buffer, count);
    }

private:
    const std::atomic<bool>* stop_;
};

// Moves the decoded bytes into a new unnamed file in the folder open as folder, made as a
// new file of the run would be (0666 less the umask); they stay in memory when it fails, or
// when the file would take a descriptor at bound or above.
void InFile(int folder, int bound, TZADecoded& decoded) {
    platform::UniqueFd file(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (!file || file.Get() >= bound)
        return;
    const auto size = static_cast<std::int64_t>(decoded.Bytes.size());
    TAheadFile out(std::move(file));
    if (out.Write(decoded.Bytes.data(), size) != size)
        return;
    decoded.File = out.Release();
    decoded.FileSize = size;
    decoded.Bytes = {};
}

// Worth decoding ahead: a plain entry with bytes to decode.
bool Worth(const TDirItem& item) {
    const TZACentralHeader& header = item.CentralHeader;
    return item.Selected && !item.NameTooLong && !item.Zip64ValueMissing &&
           (header.Flags & FlagEncrypted) == 0 &&
           (header.Method == MethodStored || header.Method == MethodDeflated) &&
           item.UncompressedSize() > 0;
}

// Too large to hold in memory: decoded ahead only straight into a file of its own.
bool IsLarge(const TDirItem& item) {
    return item.UncompressedSize() >= LargeEntryBytes || item.CompressedSize() >= LargeEntryBytes;
}

// The run's entry at an index is still the one that was queued.
bool SameEntry(const TDirItem& queued, const TDirItem& entry) {
    return queued.LocalHeaderOffset() == entry.LocalHeaderOffset() &&
           queued.CompressedSize() == entry.CompressedSize() &&
           queued.UncompressedSize() == entry.UncompressedSize() &&
           queued.CentralHeader.Crc32 == entry.CentralHeader.Crc32 &&
           queued.CentralHeader.Method == entry.CentralHeader.Method &&
           queued.CentralHeader.Flags == entry.CentralHeader.Flags &&
           queued.StoredName == entry.StoredName;
}

} // namespace

std::string NewFileTraits(const std::string& folder) {
    struct stat st {};
    const gid_t group =
        ::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISGID) != 0 ? st.st_gid : ::getegid();
    std::string traits = std::to_string(group) + "\n";
    char acl[4096];
    const ssize_t n = ::getxattr(folder.c_str(), "system.posix_acl_default", acl, sizeof acl);
    if (n > 0)
        traits.append(acl, static_cast<std::size_t>(n));
    else if (n < 0 && errno == ERANGE)
        traits += "a default ACL too long to compare";
    return traits;
}

struct TZADecodeAhead::TJob {
    // Waiting: queued, nobody's yet. Decoding: one decoder's. Done: decoded, the run's. Free:
    // the run's, to fill again. The run fills a job only while it is no decoder's.
    enum TState : int { Free, Waiting, Decoding, Done };

    std::atomic<int> State{Free};
    std::uint64_t Number = 0; // in the window's order
    std::int32_t Index = -1;
    TDirItem Item;      // a copy: the run's directory is never read from another thread
    bool Large = false; // decoded straight into a file, never into memory
    bool Decoded = false;
    TZADecoded Result;
    platform::UniqueFd Named; // a file the run finished, for the next decoder here to close
};

TZADecodeAhead::TZADecodeAhead(TZAEntryBounds bounds, int workers, bool writeFiles)
    : bounds_(std::move(bounds)), workers_(std::max(workers, 1)),
      maxJobs_(JobsPerWorker * static_cast<std::size_t>(workers_)),
      maxQueuedBytes_(
          std::min(QueuedBytesPerWorker * static_cast<std::uint64_t>(workers_), MaxQueuedBytes)),
      stagedBound_(StagedDescriptorBound()), ring_(std::make_unique<TJob[]>(maxJobs_)) {
    runWorkspace_.Bounds = bounds_;
    stagingTried_ = !writeFiles;
}

TZADecodeAhead::~TZADecodeAhead() {
    stopping_.store(true);
    posted_.fetch_add(1);
    posted_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    if (handle_ >= 0)
        ::close(handle_);
}

void TZADecodeAhead::StartWorkers() {
    started_ = true;
    for (int k = 0; k < workers_; ++k) {
        auto workspace = std::make_unique<TZAEntryWorkspace>();
        workspace->Bounds = bounds_;
        TZAEntryWorkspace& own = *workspace;
        workspaces_.push_back(std::move(workspace));
        try {
            threads_.emplace_back([this, &own] { Work(own); });
        } catch (const std::system_error&) {
            // Fewer workers, or none: the run decodes the queued entries itself in their turn.
            break;
        }
    }
}

void TZADecodeAhead::Plan(const TZADirArray& directory, std::int32_t index, vcl::TStream* archive) {
    if (handle_ < 0 && !unreadable_) {
        // Only the engine's own file stream reads what the file holds; any other stream
        // (a caller's, one in memory) is read in the run's turn only.
        struct stat st {};
        if (archive && typeid(*archive) == typeid(vcl::TFileStream))
            handle_ =
                ::fcntl(static_cast<vcl::TFileStream*>(archive)->Handle(), F_DUPFD_CLOEXEC, 0);
        if (handle_ >= 0 && ::fstat(handle_, &st) == 0 && S_ISREG(st.st_mode)) {
            archiveSize_ = st.st_size;
        } else {
            unreadable_ = true;
            if (handle_ >= 0)
                ::close(handle_);
            handle_ = -1;
        }
    }
    if (unreadable_)
        return;

    planned_ = std::max(planned_, index + 1);
    std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    // A pool's window is filled again once half of it is taken, so that workers wake for
    // many entries at once rather than one at a time.
    if (workers_ > 1 && (tail - head_ > maxJobs_ / 2 || queuedBytes_ > maxQueuedBytes_ / 2))
        return;
    const std::uint64_t first = tail;
    while (planned_ < directory.Count() && tail - head_ < maxJobs_) {
        const TDirItem& item = directory.ItemPtr(planned_);
        const bool large = IsLarge(item);
        if (Worth(item) && (!large || LargeAhead(item))) {
            if (large ? largeJobs_ >= static_cast<std::size_t>(workers_)
                      : tail != head_ && queuedBytes_ + item.UncompressedSize() > maxQueuedBytes_)
                break;
            TJob& job = ring_[tail % maxJobs_];
            // A job the run passed by while a worker decoded it is filled once it is done.
            if (job.State.load(std::memory_order_acquire) == TJob::Decoding)
                break;
            if (job.Result.File || !job.Result.Bytes.empty())
                job.Result = TZADecoded{};
            job.Number = tail;
            job.Index = planned_;
            job.Item = item;
            job.Large = large;
            job.Decoded = false;
            job.State.store(TJob::Waiting, std::memory_order_release);
            if (large) {
                ++largeJobs_;
                largeBytes_ += item.UncompressedSize();
            } else {
                queuedBytes_ += item.UncompressedSize();
            }
            ++tail;
        }
        ++planned_;
    }
    if (tail == first)
        return;
    tail_.store(tail);
    if (!started_)
        StartWorkers();
    Post();
}

void TZADecodeAhead::Post() {
    // One worker: each worker that takes a job wakes the next while jobs wait, so that waking
    // them costs the run one call, not one per worker.
    posted_.fetch_add(1);
    if (sleeping_.load() > 0)
        posted_.notify_one();
}

bool TZADecodeAhead::LargeAhead(const TDirItem& item) const {
    // Only a pool writing files: one worker beside the run, or a window in memory, would only
    // move the decoding from the run's core. And only while the disk keeps room for every file
    // written ahead and more: ahead of its turn, a file must never take the room an entry
    // before it needs, nor leave too little for the files a run without workers would write.
    if (workers_ < 2 || !staging_)
        return false;
    struct statvfs disk {};
    if (::fstatvfs(staging_.Get(), &disk) != 0)
        return false;
    // Every sum stays below half the room: a size an archive declares (up to 2^64 - 1) must
    // not wrap the count around.
    const std::uint64_t half = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize / 2;
    const std::uint64_t size = item.UncompressedSize();
    return size < half && largeBytes_ < half - size && MaxQueuedBytes < half - size - largeBytes_;
}

void TZADecodeAhead::Stage(const std::string& file) {
    // The run's own, called for every file: its folder is worked out only until staging is
    // tried.
    if (stagingTried_)
        return;
    const int fd = ::open(vcl::ExtractFilePath(file).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // a later entry's folder may exist
    stagingTried_ = true;
    // Only where unnamed files can be made and named: elsewhere every worker would try.
    platform::UniqueFd probe(::openat(fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    platform::UniqueFd folderFd(fd);
    if (probe) {
        staging_ = std::move(folderFd);
        stagingTraits_ = NewFileTraits(vcl::ExtractFilePath(file));
        stagingFd_.store(staging_.Get(), std::memory_order_release);
    }
}

std::optional<TZADecoded> TZADecodeAhead::Take(std::int32_t index, const TDirItem& entry) {
    // The job taken last goes (an entry tried again is decoded again), and so do the entries
    // the run passed by (not confirmed, kept, failed before their data).
    if (taken_)
        DropFront();
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    while (head_ != tail && ring_[head_ % maxJobs_].Index < index)
        DropFront();
    if (head_ == tail || ring_[head_ % maxJobs_].Index != index)
        return std::nullopt;
    TJob& job = ring_[head_ % maxJobs_];
    for (;;) {
        const int state = job.State.load(std::memory_order_acquire);
        if (state == TJob::Done)
            break;
        int waiting = TJob::Waiting;
        if (state == TJob::Waiting) {
            // Its turn came before a worker's: the run decodes it rather than wait, a large
            // one as in any run (writing beside its decoding).
            if (job.State.compare_exchange_strong(waiting, job.Large ? TJob::Free : TJob::Decoding,
                                                  std::memory_order_acq_rel)) {
                if (job.Large) {
                    taken_ = true;
                    return std::nullopt;
                }
                Decode(job, runWorkspace_);
            }
            continue;
        }
        // Beside a single worker, the run decodes the entries after it while it waits; a
        // pool keeps up with them.
        if (workers_ == 1) {
            if (TJob* other = Claim()) {
                Decode(*other, runWorkspace_);
                continue;
            }
        }
        runWaitsFor_.store(job.Number);
        if (job.State.load() == TJob::Decoding)
            job.State.wait(TJob::Decoding, std::memory_order_acquire);
        runWaitsFor_.store(NoJob, std::memory_order_relaxed);
    }
    // The job stays at the head, the run's, until the run is done with its file.
    taken_ = true;
    std::optional<TZADecoded> result;
    if (job.Decoded && SameEntry(job.Item, entry))
        result = std::move(job.Result);
    return result;
}

void TZADecodeAhead::DropFront() {
    TJob& job = ring_[head_ % maxJobs_];
    // One nobody began is nobody's; one being decoded is filled again once it is done.
    int waiting = TJob::Waiting;
    job.State.compare_exchange_strong(waiting, TJob::Free, std::memory_order_acq_rel);
    if (job.Large) {
        --largeJobs_;
        largeBytes_ -= job.Item.UncompressedSize();
    } else {
        queuedBytes_ -= job.Item.UncompressedSize();
    }
    ++head_;
    taken_ = false;
    std::uint64_t next = next_.load();
    while (next < head_ && !next_.compare_exchange_weak(next, head_))
        ;
}

void TZADecodeAhead::Close(platform::UniqueFd file) {
    // Left with the job taken last, in whose slot the next decoder closes it; when half the
    // descriptors are taken, the run closes it now.
    if (taken_ && !threads_.empty() && file.Get() < stagedBound_)
        ring_[head_ % maxJobs_].Named = std::move(file);
}

TZADecodeAhead::TJob* TZADecodeAhead::Claim() {
    std::uint64_t next = next_.load();
    while (next < tail_.load(std::memory_order_acquire)) {
        TJob& job = ring_[next % maxJobs_];
        int waiting = TJob::Waiting;
        const bool mine =
            job.State.compare_exchange_strong(waiting, TJob::Decoding, std::memory_order_acq_rel);
        // Whoever took this one, the next claim looks past it.
        if (next_.compare_exchange_strong(next, next + 1))
            ++next;
        if (mine)
            return &job;
    }
    return nullptr;
}

void TZADecodeAhead::Work(TZAEntryWorkspace& workspace) {
    for (;;) {
        const std::uint32_t seen = posted_.load();
        if (stopping_.load())
            return;
        if (TJob* job = Claim()) {
            if (next_.load() < tail_.load())
                Post();
            Decode(*job, workspace);
            continue;
        }
        sleeping_.fetch_add(1);
        if (!stopping_.load() && next_.load() >= tail_.load())
            posted_.wait(seen);
        sleeping_.fetch_sub(1);
    }
}

void TZADecodeAhead::Decode(TJob& job, TZAEntryWorkspace& workspace) {
    // What the run finished here before goes first, off its thread.
    job.Named.Reset();
    const int staging = stagingFd_.load(std::memory_order_acquire);
    const std::uint64_t number = job.Number;
    TZADecoded out;
    bool decoded = false;
    try {
        const TDirItem& item = job.Item;
        TArchiveView archive(handle_, archiveSize_);
        // A large entry goes straight into a file of its own, made first; without one it is
        // left to the run.
        platform::UniqueFd file;
        if (job.Large) {
            file = platform::UniqueFd(::openat(staging, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
            if (file.Get() >= stagedBound_)
                file.Reset();
        } else {
            out.Bytes.reserve(static_cast<std::size_t>(item.UncompressedSize()));
        }
        const bool toFile = static_cast<bool>(file);
        TByteSink inMemory(out.Bytes);
        TAheadFile inFile(std::move(file), &stopping_);
        vcl::TStream& sink = job.Large ? static_cast<vcl::TStream&>(inFile) : inMemory;
        if ((!job.Large || toFile) &&
            item.LocalHeaderOffset() <= static_cast<std::uint64_t>(archiveSize_)) {
            archive.SetPosition(static_cast<std::int64_t>(item.LocalHeaderOffset()));
            TZAEntryDecoder decoder(&archive, sink, item, workspace.Progress, workspace.Buffers);
            decoded = decoder.Run(workspace.Bounds);
            out.Crc = decoder.Crc();
        }
        if (decoded && job.Large) {
            out.File = inFile.Release();
            out.FileSize = static_cast<std::int64_t>(item.UncompressedSize());
        }
        // Written by this decoder: the run then only names the file. A file that cannot be
        // made or written leaves the bytes in memory.
        if (decoded && !job.Large && staging >= 0)
            InFile(staging, stagedBound_, out);
        // Its time too, which depends on the entry alone, and the mode it was made with.
        if (out.File) {
            out.Timed = SetEntryFileTime(out.File.Get(), item);
            if (struct stat st{}; ::fstat(out.File.Get(), &st) == 0)
                out.Mode = st.st_mode & 07777;
        }
    } catch (...) {
        // Whatever went wrong, the run meets it again when it decodes the entry itself.
        decoded = false;
    }
    job.Decoded = decoded;
    job.Result = std::move(out);
    job.State.store(TJob::Done);
    // The job is the run's from here on. Only the run waits for a job, and for one only.
    if (runWaitsFor_.load() == number)
        job.State.notify_one();
}

} // namespace zip
