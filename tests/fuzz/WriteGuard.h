// The fuzz targets' write guard: every path the engine and the layers below it create, open
// for writing, rename, link, remove or change is checked before the call, and one outside the
// places a target allows ends the run as a finding, even when it is gone again by the time
// the target lists its folders. The linker sends these calls here (-Wl,--wrap=NAME, set by
// tests/fuzz/CMakeLists.txt): the project's code and libFuzzer's, which is linked in too and
// keeps its corpus elsewhere, so the guard checks only while a target's run holds a Scope.
// libstdc++'s calls, the harness's own, are not wrapped (it is a shared library).
// Include it in one source file of a target.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace writeguard {

// Absolute folders below which (and at which) writing is allowed.
inline std::vector<std::filesystem::path>& Places() {
    static std::vector<std::filesystem::path> places;
    return places;
}

inline bool& Checking() {
    static bool checking = false;
    return checking;
}

// Checks every call while it lives: one input's run.
class Scope {
public:
    Scope() { Checking() = true; }
    ~Scope() { Checking() = false; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

inline void Allow(const std::filesystem::path& folder) {
    std::error_code ec;
    Places().push_back(std::filesystem::weakly_canonical(folder, ec).lexically_normal());
}

// The path as the call would take it: relative to the folder of dirfd or the current one,
// its folder with symbolic links resolved (a link there could lead anywhere), its last part
// as it stands (the calls here do not follow it, or refuse a link).
inline std::filesystem::path Resolve(int dirfd, const char* path) {
    namespace fs = std::filesystem;
    fs::path p(path ? path : "");
    if (p.is_relative()) {
        std::error_code ec;
        const fs::path base = dirfd == AT_FDCWD
                                  ? fs::current_path(ec)
                                  : fs::read_symlink("/proc/self/fd/" + std::to_string(dirfd), ec);
        p = base / p;
    }
    p = p.lexically_normal();
    if (p.has_filename() && p.has_parent_path()) {
        std::error_code ec;
        const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
        if (!ec)
            p = folder / p.filename();
    }
    return p;
}

inline void Check(const char* call, int dirfd, const char* path) {
    if (!Checking() || Places().empty())
        return;
    const std::filesystem::path p = Resolve(dirfd, path);
    for (const std::filesystem::path& place : Places()) {
        if (std::mismatch(place.begin(), place.end(), p.begin(), p.end()).first == place.end())
            return;
    }
    std::fprintf(stderr, "write guard: %s outside the allowed places: %s\n", call,
                 p.string().c_str());
    // libFuzzer writes the finding down after this.
    Checking() = false;
    std::abort();
}

} // namespace writeguard

extern "C" {

int __real_open(const char* path, int flags, ...);
int __real_rename(const char* from, const char* to);
int __real_linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
int __real_unlink(const char* path);
int __real_mkdir(const char* path, mode_t mode);
int __real_chmod(const char* path, mode_t mode);

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0)
        writeguard::Check("open", AT_FDCWD, path);
    return __real_open(path, flags, mode);
}

int __wrap_rename(const char* from, const char* to) {
    writeguard::Check("rename from", AT_FDCWD, from);
    writeguard::Check("rename to", AT_FDCWD, to);
    return __real_rename(from, to);
}

int __wrap_linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    writeguard::Check("linkat", toDir, to);
    return __real_linkat(fromDir, from, toDir, to, flags);
}

int __wrap_unlink(const char* path) {
    writeguard::Check("unlink", AT_FDCWD, path);
    return __real_unlink(path);
}

int __wrap_mkdir(const char* path, mode_t mode) {
    writeguard::Check("mkdir", AT_FDCWD, path);
    return __real_mkdir(path, mode);
}

int __wrap_chmod(const char* path, mode_t mode) {
    writeguard::Check("chmod", AT_FDCWD, path);
    return __real_chmod(path, mode);
}

} // extern "C"
