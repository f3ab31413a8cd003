/*
 * Answers the volume questions (free space, labels, flushing) for the file system. hooks_mutex
 * guards the two pieces of shared state: the label map, keyed by folder, and the free-space
 * override that TFreeSpaceScope installs. DiskFreeBytes takes a copy of the override under the
 * lock and calls it after the lock is released. Without an override it falls back to statvfs on
 * the nearest existing ancestor. Scopes chain: each saves the query it replaced and restores it on
 * destruction, so nested scopes must end in reverse order.
 */
#include "platform/Volumes.h"

#include "platform/Drives.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex hooks_mutex;
std::map<std::string, std::string> folder_labels;
TFreeSpaceQuery free_space_query;

// The path itself when it exists, else its nearest existing parent folder.
std::string NearestExisting(const std::string& path) {
    // Trailing slashes are trimmed, but a lone "/" stays; for "/mnt/a/b/" with only /mnt existing
    // the walk goes "/mnt/a/b", then "/mnt/a", then "/mnt".
    std::string p = path.empty() ? std::string(".") : path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    struct stat st {};
    while (::stat(p.c_str(), &st) != 0) {
        auto slash = p.rfind('/');
        if (slash == std::string::npos)
            return ".";
        if (slash == 0)
            return "/";
        p.erase(slash);
    }
    return p;
}

// The folder a volume file stands in: the part before its last "/".
std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    // The trailing "/" is kept, so "/d/x.zip" gives "/d/", and a name without a slash gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

} // namespace

std::int64_t DiskFreeBytes(const std::string& path) {
    TFreeSpaceQuery query;
    {
        std::lock_guard lock(hooks_mutex);
        // The query runs outside the lock, so it may call VolumeLabel or SetVolumeLabel without
        // deadlocking on the non-recursive mutex.
        query = free_space_query;
    }
    if (query)
        return query(path);
    struct statvfs vfs {};
    if (::statvfs(NearestExisting(path).c_str(), &vfs) != 0)
        return -1;
    // f_bavail counts the blocks open to unprivileged users; 1000 blocks of f_frsize 4096 give
    // 4,096,000 bytes.
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

bool SetVolumeLabel(const std::string& path, const std::string& label) {
    std::string folder = FolderOf(path);
    // Only folders standing in for disks can be labelled; a real medium's name is not ours.
    struct stat st {};
    if (!IsRemovablePath(path) || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::lock_guard lock(hooks_mutex);
    // A later label for the same folder replaces the earlier one.
    folder_labels[folder] = label;
    return true;
}

std::string VolumeLabel(const std::string& path) {
    std::lock_guard lock(hooks_mutex);
    auto it = folder_labels.find(FolderOf(path));
    return it == folder_labels.end() ? std::string() : it->second;
}

bool FlushFileBuffers(int handle) {
    return ::fsync(handle) == 0;
}

void SyncFolder(const std::string& folder) {
    // O_DIRECTORY makes the open fail on a non-folder; failures of open and fsync are both
    // ignored.
    if (const UniqueFd fd(
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        fd)
        (void)::fsync(fd.Get());
}

TFreeSpaceScope::TFreeSpaceScope(TFreeSpaceQuery query) {
    std::lock_guard lock(hooks_mutex);
    // The previous query is saved so that the destructor can put it back.
    previous_ = std::move(free_space_query);
    free_space_query = std::move(query);
}

TFreeSpaceScope::~TFreeSpaceScope() {
    std::lock_guard lock(hooks_mutex);
    free_space_query = std::move(previous_);
}

} // namespace platform
