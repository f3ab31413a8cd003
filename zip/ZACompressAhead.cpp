#include "zip/ZACompressAhead.h"

#include "platform/UniqueFd.h"
#include "zip/ZACrc32.h"
#include "zip/ZAZlib.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace zip {

namespace {

// What deflate may reach back to: its window.
constexpr std::int64_t DictionaryBytes = 32768;
// Files begun ahead of the one the pass writes, whatever their size: many small files then
// keep the workers busy without every one of them being set up at once.
constexpr std::int32_t MaxFilesAhead = 4096;

std::int64_t ReadAt(int fd, std::uint8_t* to, std::int64_t count, std::int64_t at) {
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t r = ::pread(fd, to + done, static_cast<std::size_t>(count - done), at + done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        done += r;
    }
    return done;
}

TZAFileStamp StampOf(const struct stat& st) {
    TZAFileStamp stamp;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = S_ISREG(st.st_mode) ? st.st_size : -1;
    stamp.Modified = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    stamp.Changed = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

} // namespace

TZAFileStamp FileStampOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? StampOf(st) : TZAFileStamp{};
}

struct TZACompressAhead::TEntry {
    enum class TState : std::uint8_t { Waiting, Running, Ready, Failed, Taken };
    struct TBlock {
        TState State = TState::Waiting;
        TZACompressedBlock Result;
    };

    std::int32_t Index = 0;
    std::uint8_t Mode = 0;
    TZAFileStamp Stamp;
    std::int64_t Size = -1; // -1: no regular file to be read
    std::int64_t BlockSize = 0;
    bool Whole = false; // its blocks are deflated in order by one worker
    bool Dropped = false;
    std::int32_t Unconsumed = 0; // blocks ready and not yet taken
    std::vector<TBlock> Blocks;

    std::int64_t Length(std::int32_t k) const {
        return std::min(BlockSize, Size - std::int64_t{k} * BlockSize);
    }
    std::int32_t Count() const { return static_cast<std::int32_t>(Blocks.size()); }
};

struct TZACompressAhead::TJob {
    std::shared_ptr<TEntry> Entry;
    std::int32_t First = 0;
    std::int32_t Count = 0;
};

struct TZACompressAhead::TWorkspace {
    std::unique_ptr<TZDeflater> Deflater;
    std::vector<std::uint8_t> In;
    std::vector<std::uint8_t> Out;

    TZDeflater& DeflaterFor(int level) {
        if (!Deflater || Deflater->Level() != level)
            Deflater = std::make_unique<TZDeflater>(level, TZInflateFormat::Raw);
        else
            Deflater->Reset();
        return *Deflater;
    }
};

TZACompressAhead::TZACompressAhead(std::vector<TZAAheadSource> plan, int workers, TReader reader)
    : plan_(std::move(plan)), reader_(reader ? std::move(reader) : TReader(ReadAt)),
      // Two normal blocks a worker: each has one running and one waiting for the pass.
      budget_(std::int64_t{2} * std::max(workers, 1) * BufferSizeForMode(6)),
      entries_(plan_.size()) {
    workers_.reserve(static_cast<std::size_t>(std::max(workers, 1)));
    for (int i = 0; i < std::max(workers, 1); ++i)
        workers_.emplace_back([this] { Work(); });
}

TZACompressAhead::~TZACompressAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    done_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

TZACompressAhead::TEntry* TZACompressAhead::EntryAt(std::int32_t index) {
    std::shared_ptr<TEntry>& slot = entries_[static_cast<std::size_t>(index)];
    // A planned file below the claimed ones that has no entry was dropped.
    if (slot || index < claimed_)
        return slot.get();
    slot = std::make_shared<TEntry>();
    TEntry& e = *slot;
    const TZAAheadSource& source = plan_[static_cast<std::size_t>(index)];
    e.Index = index;
    e.Mode = source.Mode;
    e.BlockSize = BufferSizeForMode(source.Mode);
    struct stat st {};
    // Only a regular file is read ahead: a pipe or a device would be consumed, or block.
    if (::stat(source.Path.c_str(), &st) == 0) {
        e.Stamp = StampOf(st);
        e.Size = e.Stamp.Size;
    }
    const std::int64_t blocks = e.Size > 0 ? (e.Size + e.BlockSize - 1) / e.BlockSize : 0;
    e.Blocks.resize(static_cast<std::size_t>(blocks));
    e.Whole = !BlocksStandAlone(e.Mode);
    return &e;
}

bool TZACompressAhead::Admits(const TEntry& entry, std::int64_t bytes) const {
    // The file being written always gets the block the pass waits for, so no budget held by
    // later files can stall it.
    return inFlight_ == 0 || inFlight_ + bytes <= budget_ ||
           (entry.Index == current_ && entry.Unconsumed == 0);
}

bool TZACompressAhead::NextJob(TJob& job) {
    for (;;) {
        // The file being written comes first, should the workers not have reached it yet;
        // the files passed over are skipped.
        if (current_ >= 0 && next_ < current_) {
            next_ = current_;
            nextBlock_ = 0;
        } else if (next_ < claimed_ && next_ != current_) {
            next_ = claimed_;
            nextBlock_ = 0;
        }
        if (next_ >= static_cast<std::int32_t>(plan_.size()) || next_ - claimed_ >= MaxFilesAhead)
            return false;
        TEntry* e = EntryAt(next_);
        if (!e || e->Dropped || nextBlock_ >= e->Count()) {
            ++next_;
            nextBlock_ = 0;
            continue;
        }
        const std::int64_t bytes = e->Length(nextBlock_);
        if (!Admits(*e, bytes))
            return false;
        job.Entry = entries_[static_cast<std::size_t>(next_)];
        job.First = nextBlock_;
        job.Count = e->Whole ? e->Count() : 1;
        e->Blocks[static_cast<std::size_t>(nextBlock_)].State = TEntry::TState::Running;
        inFlight_ += bytes;
        nextBlock_ += job.Count;
        return true;
    }
}

void TZACompressAhead::Work() {
    TWorkspace workspace;
    std::unique_lock lock(mutex_);
    for (;;) {
        TJob job;
        work_.wait(lock, [&] { return stopping_ || NextJob(job); });
        if (stopping_)
            return;
        lock.unlock();
        RunJob(job, workspace);
        job = {};
        lock.lock();
    }
}

void TZACompressAhead::RunJob(const TJob& job, TWorkspace& workspace) {
    TEntry& e = *job.Entry;
    const std::string& path = plan_[static_cast<std::size_t>(e.Index)].Path;
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    const bool running = job.Count > 1;
    for (std::int32_t k = job.First; k < job.First + job.Count; ++k) {
        if (k > job.First) {
            // A file deflated in order waits for room block by block, as separate jobs do.
            std::unique_lock lock(mutex_);
            const std::int64_t bytes = e.Length(k);
            work_.wait(lock, [&] { return stopping_ || e.Dropped || Admits(e, bytes); });
            if (stopping_ || e.Dropped)
                return;
            e.Blocks[static_cast<std::size_t>(k)].State = TEntry::TState::Running;
            inFlight_ += bytes;
        }
        TZACompressedBlock block;
        const bool ok = fd && Compress(e, k, running, fd.Get(), workspace, block);
        {
            std::lock_guard lock(mutex_);
            if (!e.Dropped) {
                TEntry::TBlock& b = e.Blocks[static_cast<std::size_t>(k)];
                b.State = ok ? TEntry::TState::Ready : TEntry::TState::Failed;
                if (ok) {
                    b.Result = std::move(block);
                    ++e.Unconsumed;
                }
            }
        }
        done_.notify_all();
        // The pass goes on from a failed block itself; the ones after it are not needed.
        if (!ok)
            return;
    }
}

bool TZACompressAhead::Compress(TEntry& e, std::int32_t k, bool running, int fd,
                                TWorkspace& workspace, TZACompressedBlock& block) {
    try {
        const std::int64_t start = std::int64_t{k} * e.BlockSize;
        const std::int64_t n = e.Length(k);
        const std::int64_t dictionary = running ? 0 : std::min(start, DictionaryBytes);
        std::vector<std::uint8_t>& in = workspace.In;
        if (in.size() < static_cast<std::size_t>(dictionary + n))
            in.resize(static_cast<std::size_t>(dictionary + n));
        if (reader_(fd, in.data(), dictionary + n, start - dictionary) != dictionary + n)
            return false;
        block.Crc = ~UpdateCrc32(Crc32Start, in.data() + dictionary, n);

        if (!running || k == 0) {
            TZDeflater& fresh = workspace.DeflaterFor(e.Mode);
            if (dictionary > 0)
                fresh.SetDictionary({in.data(), static_cast<std::size_t>(dictionary)});
        }
        TZDeflater& deflater = *workspace.Deflater;
        const bool last = k + 1 == e.Count();
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        const std::size_t length = deflater.DeflateAll(
            {in.data() + dictionary, static_cast<std::size_t>(n)}, workspace.Out, flush);
        block.Data.assign(workspace.Out.begin(),
                          workspace.Out.begin() + static_cast<std::ptrdiff_t>(length));
        return true;
    } catch (...) {
        // zlib or memory: the pass compresses the block itself and meets the error there.
        return false;
    }
}

TZACompressAhead::TClaim TZACompressAhead::Claim(const std::string& path, std::uint8_t mode,
                                                 const TZAFileStamp& opened) {
    std::lock_guard lock(mutex_);
    if (current_ >= 0) {
        Drop(current_);
        current_ = -1;
    }
    const auto count = static_cast<std::int32_t>(plan_.size());
    std::int32_t found = claimed_;
    while (found < count && (plan_[static_cast<std::size_t>(found)].Path != path ||
                             plan_[static_cast<std::size_t>(found)].Mode != mode))
        ++found;
    if (found == count)
        return {};
    std::int64_t freed = 0;
    for (std::int32_t j = claimed_; j < found; ++j)
        freed += Drop(j);
    claimed_ = found;
    // Planned now if the workers have not come to it yet: they take it next.
    const TEntry* e = EntryAt(found);
    claimed_ = found + 1;
    // The file opened in its turn must be the one planned, as it was: another file renamed
    // into its place, or data written since, and the workers' blocks are not its bytes.
    const bool same = e && e->Stamp == opened && !e->Blocks.empty();
    if (!same)
        freed += Drop(found);
    // One more file may be begun ahead; room freed may let more blocks start.
    Wake(freed);
    if (!same)
        return {};
    current_ = found;
    TClaim claim;
    claim.owner_ = this;
    claim.index_ = found;
    claim.size_ = opened.Size;
    claim.mode_ = mode;
    return claim;
}

std::int64_t TZACompressAhead::Drop(std::int32_t index) {
    std::shared_ptr<TEntry>& slot = entries_[static_cast<std::size_t>(index)];
    if (!slot)
        return 0;
    TEntry& e = *slot;
    e.Dropped = true;
    std::int64_t freed = 0;
    for (std::int32_t k = 0; k < e.Count(); ++k) {
        const TEntry::TState state = e.Blocks[static_cast<std::size_t>(k)].State;
        if (state != TEntry::TState::Waiting && state != TEntry::TState::Taken)
            freed += e.Length(k);
    }
    inFlight_ -= freed;
    slot.reset();
    return freed;
}

void TZACompressAhead::Wake(std::int64_t freed) {
    // Each block taken or file claimed makes room for about one job: waking every worker for
    // it would have them all queue for the lock, thousands of times a second with small files.
    if (freed > BufferSizeForMode(9))
        work_.notify_all();
    else
        work_.notify_one();
}

bool TZACompressAhead::Take(std::int32_t index, std::int32_t k, TZACompressedBlock& block) {
    std::unique_lock lock(mutex_);
    TEntry* e = entries_[static_cast<std::size_t>(index)].get();
    if (!e || k < 0 || k >= e->Count())
        return false;
    TEntry::TBlock& b = e->Blocks[static_cast<std::size_t>(k)];
    auto arrived = [&] {
        return stopping_ || b.State == TEntry::TState::Ready || b.State == TEntry::TState::Failed;
    };
    if (!arrived()) {
        // Whichever worker may make it is woken, should a wake have gone to another.
        work_.notify_all();
        done_.wait(lock, arrived);
    }
    if (b.State != TEntry::TState::Ready && b.State != TEntry::TState::Failed)
        return false;
    const bool ok = b.State == TEntry::TState::Ready;
    if (ok) {
        block = std::move(b.Result);
        --e->Unconsumed;
    }
    b.State = TEntry::TState::Taken;
    inFlight_ -= e->Length(k);
    Wake(e->Length(k));
    return ok;
}

void TZACompressAhead::Release(std::int32_t index) {
    std::lock_guard lock(mutex_);
    const std::int64_t freed = Drop(index);
    if (current_ == index)
        current_ = -1;
    if (freed > 0)
        Wake(freed);
}

TZACompressAhead::TClaim::TClaim(TClaim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), index_(other.index_), size_(other.size_),
      mode_(other.mode_) {
}

TZACompressAhead::TClaim& TZACompressAhead::TClaim::operator=(TClaim&& other) noexcept {
    if (this != &other) {
        Reset();
        owner_ = std::exchange(other.owner_, nullptr);
        index_ = other.index_;
        size_ = other.size_;
        mode_ = other.mode_;
    }
    return *this;
}

TZACompressAhead::TClaim::~TClaim() {
    Reset();
}

void TZACompressAhead::TClaim::Reset() {
    if (owner_)
        std::exchange(owner_, nullptr)->Release(index_);
}

bool TZACompressAhead::TClaim::Take(std::int32_t k, TZACompressedBlock& block) {
    return owner_ && owner_->Take(index_, k, block);
}

} // namespace zip
