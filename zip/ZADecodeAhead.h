// Decoding an extraction's next small entries on the other cores while the run writes the one
// before. An entry is decoded silently into memory, by a worker of a pool or by the run while
// it would otherwise wait, and only one that decoded whole with its CRC is kept. The run
// replays a kept entry's events and writes its bytes; it decodes every other entry itself, as
// without this, so its events, answers and failures stay those of a plain run.
#pragma once

#include "platform/UniqueFd.h"
#include "vcl/Streams.h"
#include "zip/ZADirArray.h"
#include "zip/ZAEntryReader.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zip {

// From this size on, an entry is decoded in its turn and written from a thread of its own
// as it is decoded; below it, it may be decoded ahead into memory.
constexpr std::uint64_t LargeEntryBytes = std::uint64_t{4} << 20;

// What a new file takes from the folder it is made in: its group (a set-group-ID folder's
// own) and the folder's default ACL, as one text; files made in folders of the same traits
// are made alike.
std::string NewFileTraits(const std::string& folder);

class TZADecodeAhead {
public:
    // For an extraction run on a single-file archive, within its bounds as they stand now
    // (its entry starts included), on workers threads; the window of entries decoded ahead
    // grows with them. The workers write files only where writeFiles says so (Stage).
    TZADecodeAhead(TZAEntryBounds bounds, int workers = 1, bool writeFiles = false);
    // Stops the workers; an entry one is decoding is finished first.
    ~TZADecodeAhead();
    TZADecodeAhead(const TZADecodeAhead&) = delete;
    TZADecodeAhead& operator=(const TZADecodeAhead&) = delete;

    // The run is at entry index of directory, whose archive is now read through archive:
    // the selected entries after it are queued while the window has room. Only an archive
    // that is one file of the engine's own is read ahead, through a handle of its own.
    void Plan(const TZADirArray& directory, std::int32_t index, vcl::TStream* archive);
    // From now on, entries decoded ahead are written into unnamed files in the folder of file
    // (where the file system makes them), which the run names in its turn: the writing of
    // their bytes then spreads over the workers too. Without it, or where the folder takes
    // none, they are held in memory.
    void Stage(const std::string& file);
    // What a new file takes from the folder unnamed files are made in (NewFileTraits); empty
    // while there is none.
    const std::string& StagingTraits() const { return stagingTraits_; }
    // The bytes of entry, at index, once decoded (helping with the entries after it while it
    // waits); nothing when the run must decode the entry itself.
    std::optional<TZADecoded> Take(std::int32_t index, const TDirItem& entry);
    // A file the run took, named and finished: a worker closes it, off the run's thread (a
    // named file is whole on the disk before its descriptor goes). The run closes it itself
    // when many wait already; the last ones are closed when the pool stops.
    void Close(platform::UniqueFd file);

private:
    struct TJob;

    void Work(TZAEntryWorkspace& workspace);
    // Decodes the oldest waiting job with workspace; the lock is held on entry and on return.
    // False when no job waits.
    bool DecodeNext(std::unique_lock<std::mutex>& lock, TZAEntryWorkspace& workspace);
    // Drops the oldest job; the lock is held.
    void DropFront();

    // Hands item to the workers, to close or free off the run's thread; where too many
    // wait, the caller's item stays with it (and goes with it).
    template <typename T> void PassOn(T& item, std::vector<T>& list);

    // Starts the workers; the lock is held.
    void StartWorkers();

    const TZAEntryBounds bounds_;
    const int workers_;
    const std::size_t maxJobs_;
    const std::uint64_t maxQueuedBytes_;
    const int stagedBound_; // an unnamed file takes no descriptor at or above it
    int handle_ = -1;       // the archive's file, read by position from any thread
    std::int64_t archiveSize_ = 0;
    bool unreadable_ = false;  // the archive cannot be read ahead
    std::int32_t planned_ = 0; // entries before it were considered

    std::mutex mutex_;
    std::condition_variable work_;           // a job waits, or the workers stop
    std::condition_variable done_;           // a job was decoded
    std::deque<std::shared_ptr<TJob>> jobs_; // in directory order; the run's alone to change
    std::size_t begun_ = 0; // the jobs before it are decoding or done, none after them
    std::uint64_t queuedBytes_ = 0;
    bool stopping_ = false;
    bool started_ = false;
    std::int32_t runWaitsFor_ = -1;  // the entry the run waits for
    platform::UniqueFd staging_;     // the folder unnamed files are made in
    bool stagingTried_ = false;      // or not wanted; the run's alone
    std::string stagingTraits_;      // the run's alone
    TZAEntryWorkspace runWorkspace_; // the run's, for the entries it decodes while waiting
    std::vector<std::unique_ptr<TZAEntryWorkspace>> workspaces_; // one per worker
    std::vector<std::thread> threads_;

    // What the run is done with, closed or freed by the next worker to take a job.
    std::mutex finishedMutex_;
    std::vector<platform::UniqueFd> toClose_;
    std::vector<std::shared_ptr<TJob>> retired_;
};

} // namespace zip
