#include "updater/UpdateLock.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace updater {

namespace {

int Locked(int fd) {
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -2;
    }
    return fd;
}

} // namespace

TUpdateLock::TUpdateLock(const std::string& folder) {
    // The folder itself is locked: no file is left in it.
    folder_ = Locked(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The user's runtime folder is theirs alone (no other user can hold the lock there); a
    // session without one has the folder's lock only.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        user_ = Locked(::open((std::string(runtime) + "/tamrel.lock").c_str(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    held_ = folder_ != -2 && user_ != -2;
}

TUpdateLock::~TUpdateLock() {
    for (int fd : {folder_, user_})
        if (fd >= 0)
            ::close(fd);
}

} // namespace updater
