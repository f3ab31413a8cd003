#include "updater/Install.h"

#include "updater/UpdateLock.h"

#include "platform/AtomicFile.h"
#include "platform/UniqueFd.h"
#include "platform/Volumes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace updater {

namespace fs = std::filesystem;

namespace {

// The journal: a first line, one line per move ("d " a folder made, "f " a new file moved in,
// "r " a file moved in over an installed one), the line that makes it whole ("commit"), and
// "undo" once the moves are being undone. The first version, whose files were moved away
// before the new ones came, said "f " for both kinds of file: its journals are still read.
constexpr const char* kJournalHead = "tamrel-journal 2";
constexpr const char* kJournalHeadV1 = "tamrel-journal 1";

struct TJournal {
    bool Whole = false;
    bool Undoing = false;
    std::vector<TInstallMove> Moves;
};

std::string StagingOf(const std::string& folder) {
    return folder + kStagingName + "/";
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + " : " + std::strerror(errno);
}

// A path the journal may name: below the program folder, as the plan made it.
bool InsideFolder(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return false;
    for (const auto& part : fs::path(path))
        if (part == "..")
            return false;
    return true;
}

TJournal ReadJournal(const std::string& staging) {
    TJournal journal;
    std::ifstream in(staging + "journal");
    std::string line;
    if (!std::getline(in, line) || (line != kJournalHead && line != kJournalHeadV1))
        return journal;
    // A file of the first version may have replaced one: an undo puts back what was kept and
    // never removes the file in place.
    const bool firstVersion = line == kJournalHeadV1;
    while (std::getline(in, line)) {
        if (line == "commit")
            journal.Whole = true;
        else if (line == "undo")
            journal.Undoing = true;
        else if (!journal.Whole && line.size() > 2 &&
                 (line[0] == 'd' || line[0] == 'f' || line[0] == 'r') && line[1] == ' ')
            journal.Moves.push_back({line.substr(2), line[0] == 'd',
                                     line[0] == 'r' || (firstVersion && line[0] == 'f')});
    }
    // A journal that names a place outside the folder was not written here: nothing moves.
    if (!std::all_of(journal.Moves.begin(), journal.Moves.end(),
                     [](const TInstallMove& m) { return InsideFolder(m.Path); }))
        journal.Whole = false;
    return journal;
}

// Keeps the installed file at kept, the same file under a second name; a copy, made whole
// before it takes that name, where the file system has no hard links.
bool KeepInstalled(const std::string& target, const std::string& kept) {
    if (::link(target.c_str(), kept.c_str()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    const std::string part = kept + ".part";
    std::error_code ec;
    fs::copy_file(target, part, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        errno = ec.value();
        return false;
    }
    if (const platform::UniqueFd fd(::open(part.c_str(), O_RDONLY | O_CLOEXEC)); fd)
        (void)::fsync(fd.Get());
    return ::rename(part.c_str(), kept.c_str()) == 0;
}

// The moves, forward: each installed file that the release replaces is kept in the staging's
// old/ folder first, then the new one is renamed over it, so that its name always holds the
// old file or the new one. A move already made is passed over, so that a run cut short is
// finished by the same steps. Throws the system's reason.
void MoveIn(const std::string& folder, const std::vector<TInstallMove>& moves,
            const std::function<void()>& stepped) {
    const std::string staging = StagingOf(folder);
    for (const TInstallMove& move : moves) {
        const std::string target = folder + move.Path;
        if (move.Folder) {
            struct stat st {};
            if (::stat((staging + "new/" + move.Path).c_str(), &st) != 0)
                st.st_mode = 0755;
            if (!Exists(target) && ::mkdir(target.c_str(), st.st_mode & 07777) != 0)
                throw std::runtime_error(Reason("impossible de créer le dossier", target));
            continue;
        }
        const std::string incoming = staging + "new/" + move.Path;
        if (!Exists(incoming))
            continue;
        const std::string kept = staging + "old/" + move.Path;
        if (Exists(target) && !Exists(kept)) {
            std::error_code ec;
            fs::create_directories(fs::path(kept).parent_path(), ec);
            if (!KeepInstalled(target, kept))
                throw std::runtime_error(Reason("impossible de conserver", target));
            stepped();
        }
        if (::rename(incoming.c_str(), target.c_str()) != 0)
            throw std::runtime_error(Reason("impossible de remplacer", target));
        stepped();
    }
}

// The moves, backward: every file kept goes back over its place by a rename, every new file
// moved in goes, every folder made goes. False when something could not be put back.
bool MoveOut(const std::string& folder, const std::vector<TInstallMove>& moves,
             const std::function<void()>& stepped) {
    const std::string staging = StagingOf(folder);
    bool whole = true;
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        const TInstallMove& move = *it;
        const std::string target = folder + move.Path;
        if (move.Folder) {
            ::rmdir(target.c_str());
            continue;
        }
        const std::string incoming = staging + "new/" + move.Path;
        const std::string kept = staging + "old/" + move.Path;
        if (Exists(kept)) {
            if (::rename(kept.c_str(), target.c_str()) != 0) {
                whole = false;
                continue;
            }
            stepped();
        } else if (!move.Replaces && !Exists(incoming) && Exists(target)) {
            if (::unlink(target.c_str()) != 0) {
                whole = false;
                continue;
            }
            stepped();
        }
    }
    return whole;
}

// The folders the moves changed, made durable before the journal goes.
void SyncTargets(const std::string& folder, const std::vector<TInstallMove>& moves) {
    std::set<std::string> folders{folder};
    for (const TInstallMove& move : moves) {
        const std::size_t cut = move.Path.rfind('/');
        folders.insert(folder + (cut == std::string::npos ? "" : move.Path.substr(0, cut + 1)));
    }
    for (const std::string& f : folders)
        platform::SyncFolder(f);
}

// From then on a kill goes on undoing at the next start.
void MarkUndo(const std::string& staging) {
    const platform::UniqueFd fd(
        ::open((staging + "journal").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!fd)
        return;
    constexpr std::string_view line = "undo\n";
    (void)!::write(fd.Get(), line.data(), line.size());
    (void)::fsync(fd.Get());
}

// The journal first: from then on the staging is only leftovers.
void RemoveStaging(const std::string& folder, const std::function<void()>& stepped = {}) {
    const std::string staging = StagingOf(folder);
    if (::unlink((staging + "journal").c_str()) == 0 && stepped)
        stepped();
    platform::SyncFolder(staging);
    std::error_code ec;
    fs::remove_all(staging, ec);
}

} // namespace

TReleaseInstall::TReleaseInstall(std::string folder) : folder_(std::move(folder)) {
}

std::string TReleaseInstall::Staging() const {
    return StagingOf(folder_);
}

std::string TReleaseInstall::Prepare() {
    moves_.clear();
    standIns_.clear();
    steps_ = 0;
    // A staging still holding replaced files is theirs, not to be made anew over them.
    staged_ = RecoverInstall(folder_) != TRecovered::Stuck;
    if (!staged_)
        return {};
    std::error_code ec;
    fs::remove_all(Staging(), ec);
    fs::create_directories(Staging() + "new", ec);
    return Staging() + "new/";
}

void TReleaseInstall::KeepModes(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos)
            continue;
        struct stat installed {};
        if (::lstat((folder_ + name).c_str(), &installed) != 0 || !S_ISREG(installed.st_mode))
            continue;
        const std::string standIn = Staging() + "new/" + name;
        std::error_code ec;
        fs::create_directories(fs::path(standIn).parent_path(), ec);
        const platform::UniqueFd fd(
            ::open(standIn.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd)
            continue;
        struct stat made {};
        (void)::fchmod(fd.Get(), installed.st_mode & 0777);
        (void)::fstat(fd.Get(), &made);
        standIns_.push_back({name, static_cast<unsigned long long>(made.st_ino)});
    }
}

bool TReleaseInstall::Plan(std::string& reason) {
    const std::string incoming = Staging() + "new/";
    for (const TStandIn& s : standIns_) {
        struct stat st {};
        if (::lstat((incoming + s.Path).c_str(), &st) == 0 &&
            static_cast<unsigned long long>(st.st_ino) == s.Inode)
            ::unlink((incoming + s.Path).c_str());
    }
    moves_.clear();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(incoming, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = fs::relative(it->path(), incoming).string();
        moves_.push_back({path, it->is_directory() && !it->is_symlink()});
    }
    if (ec) {
        reason = "impossible de lire " + incoming + " : " + ec.message();
        return false;
    }
    // Parents before what they hold.
    std::sort(moves_.begin(), moves_.end(),
              [](const TInstallMove& a, const TInstallMove& b) { return a.Path < b.Path; });
    std::vector<TInstallMove> planned;
    for (const TInstallMove& m : moves_) {
        if (m.Path.find('\n') != std::string::npos ||
            m.Path.substr(0, m.Path.find('/')) == kStagingName) {
            reason = "nom de fichier refusé : " + m.Path;
            return false;
        }
        struct stat st {};
        const bool there = ::lstat((folder_ + m.Path).c_str(), &st) == 0;
        if (m.Folder) {
            // Not through a link either, which would lead the files below it out of the
            // program folder.
            if (there && !S_ISDIR(st.st_mode)) {
                reason = "un fichier occupe la place du dossier " + folder_ + m.Path;
                return false;
            }
            if (!there)
                planned.push_back(m);
        } else {
            if (there && S_ISDIR(st.st_mode)) {
                reason = "un dossier occupe la place du fichier " + folder_ + m.Path;
                return false;
            }
            planned.push_back({m.Path, false, there});
        }
    }
    moves_ = std::move(planned);
    return true;
}

bool TReleaseInstall::WriteJournal(std::string& reason) {
    // The release's data on the disk before any journal names it.
    if (const platform::UniqueFd fd(::open(Staging().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        fd)
        (void)::syncfs(fd.Get());
    std::ostringstream text;
    text << kJournalHead << "\n";
    for (const TInstallMove& m : moves_)
        text << (m.Folder ? "d " : m.Replaces ? "r " : "f ") << m.Path << "\n";
    text << "commit\n";
    // Whole or not at all, durable with its folder.
    if (!platform::ReplaceFileContents(Staging() + "journal", text.str(), 0600)) {
        reason = Reason("impossible d'écrire", Staging() + "journal");
        return false;
    }
    return true;
}

void TReleaseInstall::Stepped(const char* step) {
    ++steps_;
    if (AfterStep)
        AfterStep(step, steps_);
}

bool TReleaseInstall::Commit(std::string& reason) {
    if (!WriteJournal(reason)) {
        Discard();
        return false;
    }
    try {
        MoveIn(folder_, moves_, [this] { Stepped("commit"); });
    } catch (const std::exception& e) {
        reason = e.what();
        Undo(reason);
        return false;
    }
    SyncTargets(folder_, moves_);
    RemoveStaging(folder_, [this] { Stepped("commit"); });
    return true;
}

void TReleaseInstall::Undo(std::string& reason) {
    MarkUndo(Staging());
    steps_ = 0;
    bool whole = false;
    try {
        whole = MoveOut(folder_, moves_, [this] { Stepped("undo"); });
    } catch (const std::exception&) {
        whole = false;
    }
    SyncTargets(folder_, moves_);
    if (!whole) {
        // What could not be put back stays in the staging with its journal, for the next
        // start to try again.
        reason += "\r" + ReplacedFilesPlace(folder_);
        return;
    }
    RemoveStaging(folder_);
}

void TReleaseInstall::Discard() {
    if (staged_)
        RemoveStaging(folder_);
}

TRecovered RecoverInstall(const std::string& folder) {
    const std::string staging = StagingOf(folder);
    if (!Exists(staging))
        return TRecovered::Nothing;
    const TJournal journal = ReadJournal(staging);
    if (!journal.Whole) {
        // Cut before its first move: the program folder is as it was.
        RemoveStaging(folder);
        return TRecovered::Nothing;
    }
    if (!journal.Undoing) {
        try {
            MoveIn(folder, journal.Moves, [] {});
            SyncTargets(folder, journal.Moves);
            RemoveStaging(folder);
            return TRecovered::Finished;
        } catch (const std::exception&) {
            MarkUndo(staging);
        }
    }
    const bool whole = MoveOut(folder, journal.Moves, [] {});
    SyncTargets(folder, journal.Moves);
    if (!whole)
        return TRecovered::Stuck;
    RemoveStaging(folder);
    return TRecovered::Undone;
}

std::string ReplacedFilesPlace(const std::string& folder) {
    return "les fichiers remplacés sont dans " + StagingOf(folder) + "old";
}

TRecovered FinishInterruptedInstall(const std::string& folder, int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // A download that a kill cut short, before any staging, is a leftover too.
        if (!Exists(StagingOf(folder)) && !Exists(folder + kReleaseArchive))
            return TRecovered::Nothing;
        if (const TUpdateLock lock(folder); lock.Held()) {
            // The download first: once the staging is gone, nothing of the update is left.
            ::unlink((folder + kReleaseArchive).c_str());
            return RecoverInstall(folder);
        }
        // An updater holds the folder: its download and staging are its own until its journal
        // is written.
        if (!Exists(StagingOf(folder) + "journal") || std::chrono::steady_clock::now() > deadline)
            return TRecovered::Nothing;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace updater
