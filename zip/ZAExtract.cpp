// Extracting one entry: to a disk file below the base folder (its folders, the overwrite
// rules, date and attributes), or into any stream.
#include "zip/ZAExtract.h"

#include "platform/FileAttributes.h"
#include "vcl/SysUtils.h"
#include "zip/ZADecodeAhead.h"
#include "zip/ZADirManager.h"
#include "zip/ZAEngine.h"
#include "zip/ZAEntryStarts.h"
#include "zip/ZAExcept.h"
#include "zip/ZAExtractPath.h"
#include "zip/ZAExtractRun.h"
#include "zip/ZAFileDates.h"
#include "zip/ZAOverwrite.h"
#include "zip/ZARecords.h"
#include "zip/ZASiblingFile.h"
#include "zip/ZAStrFunc.h"
#include "zip/ZAVolumes.h"
#include "zip/ZAWriteBehind.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zip {

namespace {

// A decoding that failed raises zeBadEntryData, unless the run was cancelled, the entry
// skipped, or damaged data are to be kept.
void CheckDecoded(bool decoded, const TZAEngine& e) {
    const TZAProgressState& progress = e.Progress;
    if (!decoded && !progress.Cancel && !progress.SkipFile && !e.Settings.ExtractCorruptedFiles)
        throw EZAException(zeBadEntryData, e.Component());
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The permission bits an entry made on Unix carries in the high half of its attributes, less
// what the umask leaves out of every new file: an archive cannot make a file writable by
// others where the user's own programs would not. Never setuid, setgid or sticky; a symbolic
// link is written as a plain file holding the link's text, with the default mode, and never
// becomes a link.
bool EntryUnixMode(const TDirItem& entry, std::uint32_t attr, mode_t umask, mode_t& mode) {
    if (MadeByHost(entry.CentralHeader.VersionMadeBy) != HostUnix)
        return false;
    const auto unixMode = static_cast<mode_t>(UnixModeOf(attr));
    if (unixMode == 0 || (unixMode & S_IFMT) == S_IFLNK)
        return false;
    mode = unixMode & 0777 & ~umask;
    return true;
}

// A new file next to target, which takes target's place only once its data is complete: a
// failed extraction leaves the old file as it was. Created with 0666 less the umask, as the
// target itself would be. -1 when the folder cannot hold it.
int CreateSibling(const std::string& target, std::string& tempName) {
    return CreateRandomlyNamedFile(vcl::ExtractFilePath(target) + ".FC", ".tmp", 0666, tempName);
}

// A new file at target, never through a link; -1 with errno when it cannot be made.
int CreateNew(const std::string& target) {
    return ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Gives the unnamed file open as fd the name target, which nothing may hold yet (a link
// standing there is not followed); false with errno (EEXIST when the name is taken). By the
// descriptor itself where the process may (a third of the run's time for small files went
// into looking the descriptor up in /proc), else through /proc as any user may. Where the
// target's folder is open as folder, the name is leaf within it: its path is not walked again.
bool NameUnnamedFile(int fd, const std::string& target, int folder, const std::string_view leaf) {
    const int at = folder >= 0 ? folder : AT_FDCWD;
    const std::string inFolder(folder >= 0 ? leaf : std::string_view());
    const char* name = folder >= 0 ? inFolder.c_str() : target.c_str();
    static std::atomic<bool> byDescriptor{true};
    const bool tried = byDescriptor.load(std::memory_order_relaxed);
    if (tried) {
        if (::linkat(fd, "", at, name, AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EPERM && errno != ENOENT && errno != EINVAL)
            return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), at, name, AT_SYMLINK_FOLLOW) != 0)
        return false;
    // Refused by descriptor where /proc's way names it: every later file goes that way.
    if (tried)
        byDescriptor.store(false, std::memory_order_relaxed);
    return true;
}

// A file a worker made has the group and the default ACL of the folder it was made in: it
// takes a name only in a folder that gives a new file the same (the last one is remembered).
bool MadeAsThere(const TZAEngine& e, TZAExtractRun& run, const std::string& target) {
    const std::string_view folder = std::string_view(target).substr(0, target.rfind('/') + 1);
    if (folder != run.StagedAlikeFolder) {
        run.StagedAlikeFolder = folder;
        run.StagedAlike = NewFileTraits(run.StagedAlikeFolder) == e.DecodeAhead->StagingTraits();
    }
    return run.StagedAlike;
}

// The permission bits a new file whose bits are made gets from the entry, as the run would
// set them on a file of its own (never one that replaces another).
mode_t NewFileMode(const TZAEngine& e, const TDirItem& entry, std::uint32_t attr, mode_t umask,
                   mode_t made) {
    const bool setAttributes = e.Settings.Options.SetAttributes;
    if (mode_t mode = 0; setAttributes && EntryUnixMode(entry, attr, umask, mode))
        return (attr & platform::faReadOnly) != 0
                   ? platform::ModeWithAttr(mode, platform::faReadOnly)
                   : mode;
    return setAttributes ? platform::ModeWithAttr(made, attr) : made;
}

// Asks about removable medium once per folder and run.
bool OnRemovableDrive(TZAExtractRun& run, const std::string& target) {
    const std::string folder = vcl::ExtractFilePath(target);
    auto known = run.Removable.find(folder);
    if (known == run.Removable.end())
        known = run.Removable.emplace(folder, IsRemovableDrive(folder)).first;
    return known->second;
}

std::exception_ptr WriteFailure(const TZAEngine& e, const std::string& target, int errnum) {
    return std::make_exception_ptr(
        EZAException::CreateFmt(zeCannotWriteFile, {target}, e.Component())
            .WithSystemError(errnum));
}

TZAExtractRun& ExtractRun(TZAEngine& e, const std::string& BaseFolder) {
    if (!e.ExtractRun || e.ExtractRun->BaseFolder != BaseFolder) {
        SetExtractedFolderTimes(e);
        e.ExtractRun = std::make_unique<TZAExtractRun>(BaseFolder);
    }
    return *e.ExtractRun;
}

const TDirItem& EntryToExtract(TZAEngine& e, std::int32_t Index) {
    TZADirArray& dir = e.Dir->Directory;
    if (Index < 0 || Index >= dir.Count())
        throw EZAException(zeExtractIndex, e.Component());
    const TDirItem& entry = dir.ItemPtr(Index);
    if (entry.Zip64ValueMissing)
        throw EZAException(zeBadEntryData, e.Component())
            .WithCause("its Zip64 record lacks a size or offset its header leaves to it");
    return entry;
}

void OpenEntryVolume(TZAEngine& e, const TDirItem& Entry) {
    TZAVolumeNumberInfo volume;
    volume.LastNumber = e.Dir->LastVolume();
    const std::int32_t number = EntryVolume(Entry);
    // No volume after the last one holds anything.
    if (e.Settings.SpanningMode != smNone && volume.LastNumber >= 0 && number > volume.LastNumber)
        throw vcl::EReadError();
    volume.SetNumber(number);
    OpenVolume(e, volume);
}

// The entry's bytes when they were decoded ahead; nothing when it must be decoded now.
std::optional<TZADecoded> DecodedAhead(TZAEngine& e, std::int32_t Index, const TDirItem& Entry) {
    if (!e.DecodeAhead)
        return std::nullopt;
    OpenEntryVolume(e, Entry);
    e.DecodeAhead->Plan(e.Dir->Directory, Index, e.ArchiveStream());
    return e.DecodeAhead->Take(Index, Entry);
}

} // namespace

void ExtractItemToFile(TZAEngine& e, std::int32_t Index, const std::string& Name,
                       const std::string& BaseFolder) {
    const TDirItem& entry = EntryToExtract(e, Index);
    // A name longer than the engine holds is never cut to fit: two entries that differ only
    // past the cut would become one file.
    if (entry.NameTooLong)
        throw EZAException::CreateFmt(zeCannotCreateFile, {Name}, e.Component());
    const std::uint32_t storedAttr = entry.CentralHeader.ExternalAttributes;
    // The time the file will get, so that a file extracted before compares equal to it.
    const std::int32_t entryDate = EntryDosDateTime(entry);

    std::uint32_t attr = storedAttr;
    std::string name = Name;
    e.Host.DoExtractFile(name, attr, entry.Detail().Comment.str());
    // A handler may name a full path of its own; below the base folder it is accepted, as
    // the overwrite prompt's is. A stored name's leading "/" only roots it in the base folder.
    std::string asStored = Name;
    std::replace(asStored.begin(), asStored.end(), '/', '\\');
    if (e.Host.NamesExtractedFiles() && name != asStored && !name.empty() && name.front() == '/') {
        std::string relative;
        if (!RelativeToBase(BaseFolder, name, relative))
            throw EZAException::CreateFmt(zeCannotCreateFile, {name}, e.Component());
        name = relative;
    }

    // Control characters (a newline, an escape sequence) never reach a name on the disk.
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '_');
    // A folder named by its bits alone still makes its folder.
    if (entry.IsFolder() && !name.empty() && !IsSeparator(name.back()))
        name += '\\';

    if (!e.Settings.Options.CreateDirs) {
        auto cut = name.find_last_of("/\\:");
        if (cut != std::string::npos)
            name.erase(0, cut + 1);
    }

    // The one place where the entry's name becomes a disk path: names that would lead out of
    // the base folder are refused before anything is created. Each folder is checked once a
    // run; the file's own part is checked in full only when something already stands there.
    TZAExtractRun& run = ExtractRun(e, BaseFolder);
    std::size_t cut = name.size();
    while (cut > 0 && !IsSeparator(name[cut - 1]))
        --cut;
    const std::string_view folderName = std::string_view(name).substr(0, cut);
    const std::string_view fileName = std::string_view(name).substr(cut);
    std::string target;
    std::string folder;
    bool inLastFolder = false;
    if (e.Settings.Options.CreateDirs && !folderName.empty() && folderName == run.LastFolderName &&
        !fileName.empty() && fileName != "." && fileName != "..") {
        // The previous entry's folder, made or found confined by this run a moment ago: the
        // same text folds to the same path, every part of it known already, and the file's
        // own part is a plain name below it.
        folder = run.LastFolder;
        target = folder == "/" ? folder : folder + "/";
        target += fileName;
        inLastFolder = true;
    } else {
        target = ConfinedPath(BaseFolder, name, run.Folders, true);
        if (target.empty())
            throw EZAException::CreateFmt(zeCannotCreateFile, {name}, e.Component());
        if (e.Settings.Options.CreateDirs) {
            folder = ConfinedPath(BaseFolder, folderName, run.Folders, false);
            bool made = !folder.empty() && run.Folders.Contains(folder);
            if (!made) {
                try {
                    made = !folder.empty() && vcl::ForceDirectories(folder);
                } catch (...) {
                    made = false;
                }
                if (made)
                    run.Folders.Add(folder);
            }
            if (!made)
                throw EZAException::CreateFmt(zeCannotCreateFolder,
                                              {folder.empty() ? name : folder}, e.Component());
            run.LastFolderName = folderName;
            run.LastFolder = folder;
            run.LastFolderHandle.Reset();
        }
    }

    // A folder entry leaves only its folder. A file entry whose name names no file below the
    // base (empty, or the base itself) fails: a listed entry is never left out in silence.
    if (entry.IsFolder()) {
        if (!folder.empty())
            run.FolderTimes.emplace_back(folder, Index);
        return;
    }
    if (name.empty() || IsSeparator(name.back()) || target == run.Root())
        throw EZAException::CreateFmt(zeCannotCreateFile, {name}, e.Component());

    // An entry decoded ahead comes now, an unnamed file holding it where a worker wrote one.
    // Taking it raises no event; what fails here fails again, in its place, below.
    const bool large = entry.UncompressedSize() >= LargeEntryBytes;
    std::optional<TZADecoded> decoded;
    if (e.DecodeAhead) {
        e.DecodeAhead->Stage(target);
        try {
            decoded = DecodedAhead(e, Index, entry);
        } catch (...) {
            decoded.reset();
        }
    }

    // A new file is created in place, never through a link; a failure removes it again.
    // Only a name that exists already goes through the sibling that replaces it once whole.
    // A file a worker wrote takes the name as a new file would, or not at all.
    int fd = -1;
    if (decoded && decoded->FileSize >= 0) {
        const bool alike = MadeAsThere(e, run, target);
        // Files of one folder come one after the other: the folder is opened once for them.
        if (alike && inLastFolder && !run.LastFolderHandle)
            run.LastFolderHandle = platform::UniqueFd(
                ::open(run.LastFolder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (alike && NameUnnamedFile(decoded->File.Get(), target,
                                     inLastFolder ? run.LastFolderHandle.Get() : -1, fileName)) {
            fd = decoded->File.Release();
            decoded->InPlace = true;
        } else if (!alike || errno != EEXIST) {
            fd = CreateNew(target);
        }
    } else {
        fd = CreateNew(target);
    }
    const bool created = fd >= 0;
    bool replacing = false;
    mode_t keptMode = 0;
    std::string temp;
    if (!created) {
        if (errno != EEXIST)
            throw EZAException::CreateFmt(zeCannotCreateFile, {target}, e.Component());
        if (ConfinedPath(BaseFolder, name).empty())
            throw EZAException::CreateFmt(zeCannotCreateFile, {name}, e.Component());
        if (std::int32_t existing = platform::FileGetAttr(target); existing != -1) {
            if (!e.Settings.Options.ReplaceReadOnly && (existing & platform::faReadOnly) != 0)
                return;
            // The entry is the source here, the disk file the target.
            switch (
                OverwriteRule(e.Settings.Options.OverwriteMode, entryDate, DosFileAge(target))) {
            case TZAOverwriteAnswer::Ask: {
                std::string dest = target;
                bool confirm = false;
                e.Host.DoConfirmOverwrite(name, dest, confirm);
                if (!confirm)
                    return;
                if (dest != target) {
                    target = ConfinedFullPath(BaseFolder, dest);
                    if (target.empty())
                        throw EZAException::CreateFmt(zeCannotCreateFile, {dest}, e.Component());
                }
                break;
            }
            case TZAOverwriteAnswer::Replace:
                break;
            case TZAOverwriteAnswer::Keep:
                return;
            }
        }

        // The file being replaced keeps its permission bits (an installed program stays
        // executable), less the read-only state, which replacing clears.
        if (struct stat st{}; ::stat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                throw EZAException::CreateFmt(zeCannotCreateFile, {target}, e.Component());
            replacing = true;
            keptMode = (st.st_mode & 0777) | S_IWUSR;
        }

        fd = CreateSibling(target, temp);
        if (fd < 0)
            throw EZAException::CreateFmt(zeCannotCreateFile, {target}, e.Component());
    }

    std::exception_ptr failure;
    bool discard = false;
    {
        vcl::THandleStream out(fd);
        try {
            if (decoded) {
                CheckDecoded(e.ReplayDecoded(out, entry, *decoded), e);
            } else if (large) {
                // A large file is written beside the decoding, on another core; a write that
                // failed there fails the entry as one that failed while decoding would.
                TZAWriteBehind behind(out);
                ExtractItemToStream(e, Index, behind);
                CheckDecoded(behind.Finish(), e);
            } else {
                ExtractItemToStream(e, Index, out);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // A write that failed or came up short is the disk's failure, not the entry's: it is
        // said with the system's reason, and never kept as damaged data would be.
        if (out.WriteError() != 0)
            failure = WriteFailure(e, target, out.WriteError());
        discard = failure || e.Progress.SkipFile || e.Progress.Cancel;
        // A file a worker wrote and named has its time already.
        if (!decoded || !decoded->InPlace || !decoded->Timed)
            (void)SetEntryFileTime(fd, entry);
        // A file a worker made, whose bits it read, and that the run named.
        const bool named = decoded && decoded->InPlace && decoded->Mode != 0;
        bool handOn = false;
        if (!discard) {
            mode_t mode = 0;
            if (named) {
                // A file a worker made and the run named has known bits: only a change is made.
                mode = NewFileMode(e, entry, attr, run.Umask, decoded->Mode);
                if (mode != decoded->Mode)
                    (void)::fchmod(fd, mode);
                // A program stays busy (ETXTBSY) while a descriptor writes to it: a handler
                // may run it as soon as its end is reported.
                handOn = (mode & 0111) == 0;
            } else if (e.Settings.Options.SetAttributes &&
                       EntryUnixMode(entry, attr, run.Umask, mode)) {
                (void)::fchmod(fd, mode);
                if ((attr & platform::faReadOnly) != 0)
                    (void)platform::FileSetAttrHandle(fd, platform::faReadOnly);
            } else {
                if (replacing)
                    (void)::fchmod(fd, keptMode);
                if (e.Settings.Options.SetAttributes)
                    (void)platform::FileSetAttrHandle(fd, attr);
            }
            // The old file goes only once the new one is on the disk, so a crash between the
            // two cannot leave an empty file in its place.
            if ((replacing || (e.Settings.Options.FlushBuffers && OnRemovableDrive(run, target))) &&
                !out.Flush()) {
                failure = WriteFailure(e, target, errno);
                discard = true;
            }
        }
        // Named and whole: closing it is left to the workers.
        if (!discard && handOn && e.DecodeAhead)
            e.DecodeAhead->Close(out.Release());
    }

    if (discard) {
        ::unlink(created ? target.c_str() : temp.c_str());
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    if (!created && ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw EZAException::CreateFmt(zeCannotCreateFile, {target}, e.Component());
    }
}

void SetExtractedFolderTimes(TZAEngine& e) noexcept {
    if (!e.ExtractRun || !e.Dir)
        return;
    TZADirArray& dir = e.Dir->Directory;
    for (const auto& [folder, index] : e.ExtractRun->FolderTimes) {
        if (index >= dir.Count())
            continue;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        (void)SetEntryFileTime(fd, dir.ItemPtr(index));
        ::close(fd);
    }
    e.ExtractRun->FolderTimes.clear();
}

void ExtractItemToStream(TZAEngine& e, std::int32_t Index, vcl::TStream& Target) {
    const TDirItem& entry = EntryToExtract(e, Index);
    OpenEntryVolume(e, entry);

    // An offset the volume does not reach is read past its end (and one of 2^63 or more would
    // turn negative as a stream position).
    if (entry.LocalHeaderOffset() > static_cast<std::uint64_t>(e.ArchiveStream()->Size()))
        throw vcl::EReadError();
    e.ArchiveStream()->SetPosition(static_cast<std::int64_t>(entry.LocalHeaderOffset()));
    CheckDecoded(e.DecompressStream(*e.ArchiveStream(), Target, entry), e);
}

} // namespace zip
