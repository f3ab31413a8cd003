// The public face of the writing side: update batches, adding files from the disk by mask,
// deleting entries by mask.
#include "zip/ZAUpdateBatch.h"

#include "platform/FileAttributes.h"
#include "platform/UniqueFd.h"
#include "vcl/SysUtils.h"
#include "zip/ZADirManager.h"
#include "zip/ZAEngine.h"
#include "zip/ZAExcept.h"
#include "zip/ZAFailure.h"
#include "zip/ZAFileDates.h"
#include "zip/ZAMasks.h"
#include "zip/ZANameIndex.h"
#include "zip/ZAProcess.h"
#include "zip/ZASearch.h"
#include "zip/ZAStrFunc.h"
#include "zip/ZAUpdatePass.h"
#include "zip/ZAUpdateSteps.h"

#include <algorithm>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace zip {

namespace {

struct TFoundFile {
    std::string Path;
    bool Folder = false;
};

// What the disk search looks for and leaves out.
struct TDiskSearch {
    std::string NameMask;
    std::vector<std::string> Exclusions;
    std::int32_t SearchAttr = 0;
    bool Recurse = true;
    dev_t ArchiveDevice = 0;
    ino_t ArchiveInode = 0;
    bool HasArchive = false;

    bool Excluded(const std::string& name, const std::string& relative) const {
        for (const std::string& mask : Exclusions)
            if (MatchesFileMask(name, mask) || MatchesFileMask(relative, mask))
                return true;
        return false;
    }
    bool IsArchive(const struct stat& st) const {
        return HasArchive && st.st_dev == ArchiveDevice && st.st_ino == ArchiveInode;
    }
};

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (platform::UniqueDir d = platform::OpenDir(folder.c_str())) {
        while (const dirent* e = ::readdir(d.get())) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
    }
    // The order of the file system is arbitrary; the archive's is by name.
    std::sort(names.begin(), names.end());
    return names;
}

// The pending changes are forgotten: the live directory is the one the batch began with.
void DropPendingUpdates(TZAEngine& e) {
    if (!e.UpdatePending())
        return;
    e.UpdateCounter = 0;
    if (e.Dir)
        e.Dir->Directory.Assign(e.Dir->SavedDirectory);
}

// Marks the disk file Path for the batch: a new entry, or the entry already stored under its
// name when the overwrite rules let it be replaced. Index finds the stored names; RelativeTo
// is the resolved base folder, Status what the walk read of Path.
void AddFileToBatch(TZAEngine& e, const std::string& Path, bool Folder, TZANameIndex& Index,
                    const std::string& RelativeTo, const struct stat& Status) {
    std::string stored = StoredFileNameIn(RelativeTo, Path, e.Settings.Options.StorePath);
    if (stored.empty())
        return;
    if (Folder)
        stored += '/';
    std::uint32_t attr = platform::FileAttributesOf(Status);
    const std::uint32_t shownAttr = attr;
    std::string comment;
    const std::string proposed = stored;
    e.Host.DoStoreFile(stored, attr, comment, Path);
    if (stored.empty())
        return;
    bool confirm = true;
    e.Host.DoConfirmProcessFile(Path, poAdd, confirm);
    if (!confirm)
        return;

    TZADirArray& dir = e.Dir->Directory;
    std::int32_t i = Index.Find(stored);
    TZAProcessOperation operation = poAdd;
    if (i >= 0) {
        const TDirItem& entry = dir.ItemPtr(i);
        if (Folder || entry.IsFolder())
            return; // a folder has nothing to replace
        if (!MayReplaceEntry(e, entry, Path, stored))
            return;
        operation = poUpdate;
    } else {
        i = dir.Count();
        dir.SetCount(i + 1);
        dir.SetItem(i, TDirItem{});
        Index.Add(stored, i);
    }
    FillDirItem(e, i, Path, proposed, &Status);
    TDirItem& item = dir.ItemPtr(i);
    item.Operation = operation;
    // What the store handler chose.
    if (stored != proposed) {
        item.StoredName = stored;
        item.CentralHeader.NameLength = static_cast<std::uint16_t>(stored.size());
    }
    // The handler sees and changes the DOS attributes; the file's mode above them stays.
    if (attr != shownAttr)
        item.CentralHeader.ExternalAttributes =
            (item.CentralHeader.ExternalAttributes & 0xFFFF0000u) | (attr & 0xFFFFu);
    item.SetComment(comment);
    item.CentralHeader.CommentLength = static_cast<std::uint16_t>(comment.size());
}

} // namespace

void BeginUpdate(TZAEngine& e) {
    e.CheckActive();
    if (e.UpdateCounter == 0) {
        // Entries spread over volumes cannot be rewritten in place, and a rewrite as one file
        // would leave a set that nothing reads.
        if (e.Settings.SpanningMode != smNone && e.Dir->Directory.Count() > 0)
            throw EZAException(zeMultiVolumeUpdate, e.Component());
        // The records the directory writer writes back must be in memory before anything
        // changes.
        e.Dir->LoadExtraFields();
        e.Dir->SaveForUpdate();
    }
    ++e.UpdateCounter;
}

void EndUpdate(TZAEngine& e) {
    e.CheckActive();
    if (!e.UpdatePending())
        throw EZAException(zeUpdateNotStarted, e.Component());
    if (e.UpdateCounter > 1) {
        --e.UpdateCounter;
        return;
    }
    ApplyUpdates(e);
}

// An operation outside a batch is a batch of its own: written when the operation has done
// its marking, dropped when the marking leaves by an exception.

void DeleteFiles(TZAEngine& e, const std::string& FileMask, std::int32_t SearchAttr,
                 const std::string& ExclusionMask) {
    e.CheckActive();
    const bool own = !e.UpdatePending();
    if (own)
        BeginUpdate(e);
    try {
        SelectFiles(e, FileMask, SearchAttr, ExclusionMask);
        ProcessFiles(e, poDelete);
    } catch (...) {
        if (own)
            DropPendingUpdates(e);
        throw;
    }
    // An aborted run has dropped the batch already.
    if (own && e.UpdatePending())
        EndUpdate(e);
}

void AddFiles(TZAEngine& e, const std::string& FileMask, std::int32_t SearchAttr,
              const std::string& ExclusionMask) {
    e.CheckActive();
    TDiskSearch search;
    search.SearchAttr = SearchAttr;
    search.Recurse = e.Settings.Options.Recurse;
    if (!vcl::Trim(ExclusionMask).empty())
        search.Exclusions.push_back(ExclusionMask);
    for (std::int32_t i = 0; i < e.Settings.ExclusionMasks.Count(); ++i)
        if (!vcl::Trim(e.Settings.ExclusionMasks.Get(i)).empty())
            search.Exclusions.push_back(e.Settings.ExclusionMasks.Get(i));
    // The archive never goes into itself.
    struct stat archive {};
    if (!e.Settings.InMemory && ::stat(e.Settings.FileName.c_str(), &archive) == 0) {
        search.HasArchive = true;
        search.ArchiveDevice = archive.st_dev;
        search.ArchiveInode = archive.st_ino;
    }

    // The mask's folder part says where to search; a mask that names a folder adds the
    // folder with what it holds.
    std::string mask = FileMask;
    std::replace(mask.begin(), mask.end(), '\\', '/');
    const std::string full = ResolvePath(e.Settings.BaseDir, mask);
    std::string root;
    bool withRoot = false;
    if (vcl::DirectoryExists(full) && mask.find_first_of("*?") == std::string::npos) {
        root = full;
        search.NameMask = std::string(1, '*');
        withRoot = true;
    } else {
        root = vcl::ExtractFilePath(full);
        search.NameMask = vcl::ExtractFileName(full);
    }
    if (!root.empty() && root.back() == '/')
        root.pop_back();

    const bool own = !e.UpdatePending();
    if (own)
        BeginUpdate(e);
    try {
        TZANameIndex index(e.Dir->Directory);
        // Stored names are taken relative to the base folder, resolved once for them all.
        const std::string relativeTo = ResolvePath(e.Settings.BaseDir, {});
        bool abort = false;
        // Folders before what they hold, each folder's names in order.
        auto visit = [&](auto& recurse, const std::string& folder, const std::string& relative,
                         bool folderItself) -> void {
            struct stat self {};
            if (folderItself && ::stat(folder.c_str(), &self) == 0 &&
                AttributesMatch(platform::FileAttributesOf(self), SearchAttr))
                AddFileToBatch(e, folder, true, index, relativeTo, self);
            for (const std::string& name : FolderNames(folder)) {
                if (abort)
                    return;
                const std::string path = folder + "/" + name;
                const std::string below = relative.empty() ? name : relative + "/" + name;
                if (search.Excluded(name, below))
                    continue;
                struct stat link {};
                if (::lstat(path.c_str(), &link) != 0)
                    continue;
                // A link to a folder is not followed: it could lead back up the tree.
                if (S_ISDIR(link.st_mode)) {
                    if (!search.Recurse)
                        continue;
                    recurse(recurse, path, below, MatchesFileMask(name, search.NameMask));
                    continue;
                }
                if (!MatchesFileMask(name, search.NameMask))
                    continue;
                bool first = true;
                std::optional<struct stat> file;
                const TZAAction answer = RetryOnFailure(e.Host, path, poAdd, false, [&] {
                    // A link is followed to what it names; anything else is what lstat saw,
                    // unless a retry has to look again.
                    struct stat st = link;
                    const bool found =
                        (first && !S_ISLNK(link.st_mode)) || ::stat(path.c_str(), &st) == 0;
                    first = false;
                    if (found && (search.IsArchive(st) || S_ISDIR(st.st_mode)))
                        return; // the archive itself, or a link to a folder
                    if (found && S_ISREG(st.st_mode)) {
                        file = st;
                        return;
                    }
                    // A pipe, socket or device would block or never end; a dangling link has
                    // nothing to read.
                    throw EZAException::CreateFmt(zeCannotOpenFile, {path}, e.Component());
                });
                if (answer == fxaAbort)
                    abort = true;
                if (file && AttributesMatch(platform::FileAttributesOf(*file), SearchAttr))
                    AddFileToBatch(e, path, false, index, relativeTo, *file);
            }
        };
        if (vcl::DirectoryExists(root))
            visit(visit, root, {}, withRoot);
        if (abort) {
            DropPendingUpdates(e);
            return;
        }
    } catch (...) {
        if (own)
            DropPendingUpdates(e);
        throw;
    }
    if (own)
        EndUpdate(e);
}

void ApplyUpdates(TZAEngine& e) {
    if (e.UpdateCounter <= 0)
        return;
    e.UpdateCounter = 0;
    if (!e.Dir || !e.ArchiveStream())
        throw EZAException(zeArchiveNotOpen, e.Component());
    // Refused before anything is written; the pending changes are dropped as by a rollback.
    const bool readOnly =
        !e.Settings.InMemory && e.OpenMode != 0xFFFF && (e.OpenMode & 3) == vcl::fmOpenRead;
    const bool volumes = e.Settings.SpanningMode != smNone && e.Dir->SavedDirectory.Count() > 0;
    if (readOnly || volumes) {
        e.Dir->Directory.Assign(e.Dir->SavedDirectory);
        throw EZAException(readOnly ? zeReadOnlyArchive : zeMultiVolumeUpdate, e.Component());
    }
    TZAUpdatePass(e).Run();
}

} // namespace zip
