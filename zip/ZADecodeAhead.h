// Decoding an extraction's next entries on the other cores while the run writes the one
// before. An entry is decoded silently, into memory or an unnamed file (a large one into a
// file only), by a worker of a pool or by the run while it would otherwise wait, and only one
// that decoded whole with its CRC is kept. The run replays a kept entry's events and writes or
// names its file; it decodes every other entry itself, as without this, so its events,
// answers and failures stay those of a plain run.
#pragma once

#include "platform/UniqueFd.h"
#include "vcl/Streams.h"
#include "zip/ZADirArray.h"
#include "zip/ZAEntryReader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zip {

// From this size on, an entry is never held in memory: it is decoded in its turn and written
// from a thread of its own as it is decoded, or decoded ahead by a pool straight into a file;
// below it, it may be decoded ahead into memory.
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
    // Stops the workers; a small entry one is decoding is finished first, a large one is
    // given up at its next step.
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
    // The file the run took last, named and finished: whoever decodes into its slot next
    // closes it, off the run's thread (a named file is whole on the disk before its
    // descriptor goes). The run closes it itself when descriptors run short; the last ones
    // are closed when the pool stops.
    void Close(platform::UniqueFd file);

private:
    struct TJob;
    static constexpr std::uint64_t NoJob = ~std::uint64_t{0};

    void Work(TZAEntryWorkspace& workspace);
    // The oldest job waiting, now the caller's to decode; none when no job waits.
    TJob* Claim();
    // Decodes a job claimed with workspace and hands it over done.
    void Decode(TJob& job, TZAEntryWorkspace& workspace);
    // Wakes a sleeping worker when jobs wait.
    void Post();
    // A large entry is decoded ahead, into a file, with a pool and room enough on the disk.
    bool LargeAhead(const TDirItem& item) const;
    // Drops the oldest job of the window.
    void DropFront();

    // Starts the workers.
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

    // The window: a ring of maxJobs_ jobs, numbered in directory order. The run fills it at
    // tail_ and empties it at head_; decoders claim jobs by their state, the oldest first
    // (next_). No lock: on each small file the run and every worker would take it.
    std::unique_ptr<TJob[]> ring_;
    std::uint64_t head_ = 0; // the run's: jobs before it are gone
    std::atomic<std::uint64_t> tail_{0};
    std::atomic<std::uint64_t> next_{0};
    bool taken_ = false;                   // the job at head_ was taken and is not gone yet
    std::uint64_t queuedBytes_ = 0;        // the run's: what the jobs from head_ on decode to
    std::size_t largeJobs_ = 0;            // the run's: the large jobs from head_ on,
    std::uint64_t largeBytes_ = 0;         // and what they decode to (outside queuedBytes_)
    std::atomic<std::uint32_t> posted_{0}; // changes when jobs were queued, or at the end
    std::atomic<int> sleeping_{0};         // workers waiting for posted_ to change
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> runWaitsFor_{NoJob}; // the job the run sleeps on
    bool started_ = false;
    platform::UniqueFd staging_;     // the folder unnamed files are made in
    std::atomic<int> stagingFd_{-1}; // its descriptor, as the workers read it
    bool stagingTried_ = false;      // or not wanted; the run's alone
    std::string stagingTraits_;      // the run's alone
    TZAEntryWorkspace runWorkspace_; // the run's, for the entries it decodes itself
    std::vector<std::unique_ptr<TZAEntryWorkspace>> workspaces_; // one per worker
    std::vector<std::thread> threads_;
};

} // namespace zip
