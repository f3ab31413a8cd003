// One update at a time: a second Tamrel of the same user, or on the same program folder, does
// not update while one is updating. Each Tamrel holds, for as long as it updates, a lock on the
// program folder and one in the user's runtime folder; the system lets them go with the
// process, however it ends.
#pragma once

#include <string>

namespace updater {

class TUpdateLock {
public:
    // Taken without waiting. folder: the program folder.
    explicit TUpdateLock(const std::string& folder);
    ~TUpdateLock();
    TUpdateLock(const TUpdateLock&) = delete;
    TUpdateLock& operator=(const TUpdateLock&) = delete;

    // False when another update holds either lock.
    bool Held() const { return held_; }

private:
    int folder_ = -1;
    int user_ = -1;
    bool held_ = false;
};

} // namespace updater
