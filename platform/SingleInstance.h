// One running copy of a program per user and display. The first copy listens on a local
// socket named after the program, the user and the display (an abstract one, which goes with
// the process however it ends); a later start finds it there, asks it to come forward, and
// ends. A socket of that name held by another user's process is not trusted: the program then
// runs without the check.
#pragma once

#include "platform/UniqueFd.h"

#include <string>

namespace platform {

class SingleInstance {
public:
    // program: a short name ("kestrova"); display: the display the program shows on.
    SingleInstance(const std::string& program, const std::string& display);

    // False when another copy of this user's runs on the display; it has been asked to come
    // forward.
    bool First() const { return first_; }
    // Readable when a later start asked this copy to come forward; -1 when not listening.
    int Handle() const { return listener_.Get(); }
    // Takes the requests waiting; the number taken.
    int TakeRequests();

    // The display named by the environment ($DISPLAY, else $WAYLAND_DISPLAY), or "".
    static std::string CurrentDisplay();

private:
    UniqueFd listener_;
    bool first_ = true;
};

} // namespace platform
