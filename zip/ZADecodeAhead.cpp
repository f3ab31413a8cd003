#include "zip/ZADecodeAhead.h"

#include "vcl/SysUtils.h"
#include "zip/ZAFileDates.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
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

// Moves the decoded bytes into a new unnamed file in the folder open as folder, made as a
// new file of the run would be (0666 less the umask); they stay in memory when it fails, or
// when the file would take a descriptor at bound or above.
void InFile(int folder, int bound, TZADecoded& decoded) {
    platform::UniqueFd file(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (!file || file.Get() >= bound)
        return;
    const std::uint8_t* bytes = decoded.Bytes.data();
    const std::size_t size = decoded.Bytes.size();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(file.Get(), bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
    decoded.File = std::move(file);
    decoded.FileSize = static_cast<std::int64_t>(size);
    decoded.Bytes = {};
}

// Worth decoding ahead: a plain entry with bytes to decode, small enough to hold in memory.
bool Worth(const TDirItem& item) {
    const TZACentralHeader& header = item.CentralHeader;
    return item.Selected && !item.NameTooLong && !item.Zip64ValueMissing &&
           (header.Flags & FlagEncrypted) == 0 &&
           (header.Method == MethodStored || header.Method == MethodDeflated) &&
           item.UncompressedSize() > 0 && item.UncompressedSize() < LargeEntryBytes &&
           item.CompressedSize() < LargeEntryBytes;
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
    enum class TState { Waiting, Decoding, Done };

    TJob(std::int32_t index, const TDirItem& item) : Index(index), Item(item) {}

    std::int32_t Index;
    TDirItem Item; // a copy: the run's directory is never read from another thread
    TState State = TState::Waiting;
    bool Decoded = false;
    TZADecoded Result;
};

TZADecodeAhead::TZADecodeAhead(TZAEntryBounds bounds, int workers, bool writeFiles)
    : bounds_(std::move(bounds)), workers_(std::max(workers, 1)),
      maxJobs_(JobsPerWorker * static_cast<std::size_t>(workers_)),
      maxQueuedBytes_(
          std::min(QueuedBytesPerWorker * static_cast<std::uint64_t>(workers_), MaxQueuedBytes)),
      stagedBound_(StagedDescriptorBound()) {
    runWorkspace_.Bounds = bounds_;
    stagingTried_ = !writeFiles;
}

TZADecodeAhead::~TZADecodeAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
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
            // Fewer workers, or none: the run decodes the queued entries itself while it
            // waits.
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

    // The window and what was planned are the run's alone to change: they are read here
    // without the lock the workers take for every job.
    planned_ = std::max(planned_, index + 1);
    // A pool's window is filled again once half of it is taken, so that workers wake for
    // many entries at once rather than one at a time.
    if (workers_ > 1 && (jobs_.size() > maxJobs_ / 2 || queuedBytes_ > maxQueuedBytes_ / 2))
        return;
    std::unique_lock lock(mutex_);
    int queued = 0;
    while (planned_ < directory.Count() && jobs_.size() < maxJobs_) {
        const TDirItem& item = directory.ItemPtr(planned_);
        if (Worth(item)) {
            if (!jobs_.empty() && queuedBytes_ + item.UncompressedSize() > maxQueuedBytes_)
                break;
            jobs_.push_back(std::make_shared<TJob>(planned_, item));
            queuedBytes_ += item.UncompressedSize();
            ++queued;
        }
        ++planned_;
    }
    if (queued == 0)
        return;
    if (!started_)
        StartWorkers();
    lock.unlock();
    // One worker: each worker that takes a job wakes the next while jobs wait, so that
    // waking them costs the run one call, not one per worker.
    work_.notify_one();
}

void TZADecodeAhead::Stage(const std::string& file) {
    // The run's own, called for every file: its folder is worked out only until staging is
    // tried. Only the workers' folder needs the lock.
    if (stagingTried_)
        return;
    std::lock_guard lock(mutex_);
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
    }
}

std::optional<TZADecoded> TZADecodeAhead::Take(std::int32_t index, const TDirItem& entry) {
    std::unique_lock lock(mutex_);
    // Entries the run passed by (not confirmed, kept, failed before their data) go.
    while (!jobs_.empty() && jobs_.front()->Index < index)
        DropFront();
    if (jobs_.empty() || jobs_.front()->Index != index)
        return std::nullopt;
    std::shared_ptr<TJob> job = jobs_.front();
    while (job->State != TJob::TState::Done) {
        // Rather than wait, the run decodes the next entry waiting, this one first; beside a
        // pool, this one only: the workers keep up with the others.
        if ((workers_ == 1 || job->State == TJob::TState::Waiting) &&
            DecodeNext(lock, runWorkspace_))
            continue;
        runWaitsFor_ = index;
        done_.wait(lock, [&] { return job->State == TJob::TState::Done; });
        runWaitsFor_ = -1;
    }
    DropFront();
    lock.unlock();
    // A job done is no worker's any more.
    std::optional<TZADecoded> result;
    if (job->Decoded && SameEntry(job->Item, entry))
        result = std::move(job->Result);
    PassOn(job, retired_);
    return result;
}

void TZADecodeAhead::DropFront() {
    queuedBytes_ -= jobs_.front()->Item.UncompressedSize();
    jobs_.pop_front();
    if (begun_ > 0)
        --begun_;
}

void TZADecodeAhead::Close(platform::UniqueFd file) {
    PassOn(file, toClose_);
}

template <typename T> void TZADecodeAhead::PassOn(T& item, std::vector<T>& list) {
    // As many as the run finishes while the workers sleep between two fillings of the window,
    // within a bound on what is held: the window holds its unnamed files too.
    const std::size_t maxWaiting = std::min<std::size_t>(maxJobs_ / 2, 128);
    std::lock_guard lock(finishedMutex_);
    if (!threads_.empty() && list.size() < maxWaiting)
        list.push_back(std::move(item));
}

void TZADecodeAhead::Work(TZAEntryWorkspace& workspace) {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!DecodeNext(lock, workspace))
            work_.wait(lock);
    }
}

bool TZADecodeAhead::DecodeNext(std::unique_lock<std::mutex>& lock, TZAEntryWorkspace& workspace) {
    // Jobs are begun in order, the oldest waiting first, whoever decodes them.
    if (begun_ == jobs_.size())
        return false;
    const std::shared_ptr<TJob> job = jobs_[begun_++];
    job->State = TJob::TState::Decoding;
    const int staging = staging_.Get();
    const bool more = begun_ < jobs_.size();
    const bool worker = &workspace != &runWorkspace_;
    lock.unlock();
    if (worker) {
        if (more)
            work_.notify_one();
        std::vector<platform::UniqueFd> named;
        std::vector<std::shared_ptr<TJob>> retired;
        {
            std::lock_guard finished(finishedMutex_);
            named.swap(toClose_);
            retired.swap(retired_);
        }
    }

    TZADecoded out;
    bool decoded = false;
    try {
        const TDirItem& item = job->Item;
        out.Bytes.reserve(static_cast<std::size_t>(item.UncompressedSize()));
        TArchiveView archive(handle_, archiveSize_);
        TByteSink sink(out.Bytes);
        if (item.LocalHeaderOffset() <= static_cast<std::uint64_t>(archiveSize_)) {
            archive.SetPosition(static_cast<std::int64_t>(item.LocalHeaderOffset()));
            TZAEntryDecoder decoder(&archive, sink, item, workspace.Progress, workspace.Buffers);
            decoded = decoder.Run(workspace.Bounds);
            out.Crc = decoder.Crc();
        }
        // Written by this worker: the run then only names the file. A file that cannot be
        // made or written leaves the bytes in memory.
        if (decoded && staging >= 0)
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

    lock.lock();
    job->Decoded = decoded;
    job->Result = std::move(out);
    job->State = TJob::TState::Done;
    // Only the run waits for a job to be done, and for one only.
    if (job->Index == runWaitsFor_)
        done_.notify_one();
    return true;
}

} // namespace zip
