// Installing a release all or nothing. The release is extracted into a staging folder inside
// the program folder (one file system, so that every move is a rename) while the installed
// programs still run; only once every entry is there are its files moved over the installed
// ones. Each replaced file is first kept in the staging folder by a hard link (a copy where
// the file system has none), then the new one takes its place by a single rename over it: at
// no moment is a program of the folder missing or half written, whatever step a kill cuts.
// The kept files are put back on any failure. A journal in the staging folder lists the
// moves, so that a kill or a power loss in the middle is finished or undone at the next start
// of either program. The program folder holds the whole old release or the whole new one,
// and once done nothing of the staging.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace updater {

// The staging folder's name in the program folder.
inline constexpr const char* kStagingName = ".tamrel-staging";

// One move of an installation, as its journal lists it.
struct TInstallMove {
    std::string Path;      // relative to the program folder
    bool Folder = false;   // a folder made, else a file moved in
    bool Replaces = false; // a file moved in over an installed one
};

class TReleaseInstall {
public:
    // folder: the program folder, with its trailing "/".
    explicit TReleaseInstall(std::string folder);
    TReleaseInstall(const TReleaseInstall&) = delete;
    TReleaseInstall& operator=(const TReleaseInstall&) = delete;

    // Makes the staging folder anew and gives the folder the release is extracted into. An
    // installation that an earlier run left unfinished is recovered first; when its undo
    // cannot put every replaced file back, they stay in the staging and this gives "".
    std::string Prepare();
    // Files the release replaces keep their permission bits (an installed program stays
    // executable) unless the archive gives its own: for each stored name that names an
    // installed file, an empty stand-in with that file's mode is put in its place, which the
    // extraction replaces as it replaces any file. A stand-in the extraction did not replace
    // is no part of the release and goes again.
    void KeepModes(const std::vector<std::string>& names);
    // Lists the moves once the release is extracted, and refuses, before anything moves, a
    // release whose file would take the place of an installed folder or whose folder would
    // take that of a file. False with the reason.
    bool Plan(std::string& reason);
    // Moves the release into place. On a failure every file moved is put back, and false
    // comes with the reason; either way the staging folder is gone afterwards, unless a
    // replaced file could not be put back (the reason then says where it is).
    bool Commit(std::string& reason);
    // Removes the staging folder Prepare made: the release is not installed.
    void Discard();

    // For tests: runs after each step that changes the folder (a link or copy kept, a rename,
    // an unlink), of the commit ("commit") or of an undo ("undo"), with their count; a test
    // stands for a kill there, or throws to stand for a failed step.
    std::function<void(const char* step, int count)> AfterStep;

private:
    std::string Staging() const;
    bool WriteJournal(std::string& reason);
    void Undo(std::string& reason);
    void Stepped(const char* step);

    std::string folder_;
    std::vector<TInstallMove> moves_;
    struct TStandIn {
        std::string Path;
        unsigned long long Inode;
    };
    std::vector<TStandIn> standIns_;
    int steps_ = 0;
    bool staged_ = false;
};

// Stuck: the undo could not put every replaced file back; the staging folder stays with them
// and its journal, for the next start to try again.
enum class TRecovered { Nothing, Finished, Undone, Stuck };

// At start, under the update lock: an installation that a kill or a power loss interrupted in
// the folder is finished when its journal is whole, undone when it had begun to be undone (or
// cannot be finished), and the staging folder removed. Nothing when there was no journal;
// Stuck, the staging kept, when the undo could not put every replaced file back.
TRecovered RecoverInstall(const std::string& folder);

// Where an undo that was not whole left the replaced files, as the user is told.
std::string ReplacedFilesPlace(const std::string& folder);

// The downloaded release, beside the programs.
inline constexpr const char* kReleaseArchive = "Kestrova.zip";

// At the start of either program: an installation left in the middle in the folder is
// finished or undone under the update lock, and the downloaded release removed with it (also
// one whose download was cut short before the installation began). While
// another program holds the lock over a journal (an installation moving its files right now),
// waits up to waitMs for it to let go or to end the installation; Nothing when it did not.
TRecovered FinishInterruptedInstall(const std::string& folder, int waitMs);

} // namespace updater
