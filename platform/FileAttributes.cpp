/*
 * Maps the DOS attribute bits onto POSIX file modes in both directions. A stat result becomes the
 * directory, archive and read-only bits, and setting attributes rewrites only the write permission
 * bits, through chmod or fchmod. It also reads the process umask and a file's modification time.
 */
#include "platform/FileAttributes.h"

#include <fstream>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr mode_t WriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

} // namespace

mode_t ModeWithAttr(mode_t mode, std::uint32_t attr) {
    // Drops the file-type bits so chmod gets permission bits only. For example, 0100644 with
    // read-only gives 0444, and 0444 without read-only gives 0644.
    mode &= 07777;
    return (attr & faReadOnly) != 0 ? (mode & ~WriteBits) : (mode | S_IWUSR);
}

std::int32_t FileGetAttr(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<std::int32_t>(FileAttributesOf(st));
}

std::uint32_t FileAttributesOf(const struct stat& st) {
    std::uint32_t attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    else
        attr |= faArchive;
    // Read-only only when no class may write: 0444 gives 0x21, while 0400|0200 stays 0x20.
    if ((st.st_mode & WriteBits) == 0)
        attr |= faReadOnly;
    return attr;
}

bool FileSetAttr(const std::string& path, std::uint32_t attr) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return ::chmod(path.c_str(), ModeWithAttr(st.st_mode, attr)) == 0;
}

bool FileSetAttrHandle(int handle, std::uint32_t attr) {
    struct stat st {};
    if (::fstat(handle, &st) != 0)
        return false;
    return ::fchmod(handle, ModeWithAttr(st.st_mode, attr)) == 0;
}

mode_t ProcessUmask() {
    // Read, not set and set back: changing it, even for a moment, would change it for every
    // thread that creates a file meanwhile.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    // Used when the status file is unreadable or has no Umask line: the mask is set briefly and
    // then restored.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool FileModificationTime(const std::string& path, std::time_t& when) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    when = st.st_mtim.tv_sec;
    return true;
}

} // namespace platform
