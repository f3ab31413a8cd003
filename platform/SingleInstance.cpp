/*
 * Keeps one running copy per user and display through an abstract Unix stream socket named from
 * the program, the user id and the display. The constructor first tries to bind and listen. On
 * success it keeps the listener, which Handle exposes and TakeRequests drains. If the name is
 * already taken (EADDRINUSE), the connection itself is the request to the first copy, and first_
 * turns false only when that copy's owner is this user. Any other failure leaves first_ true with
 * no listener, so the program runs unchecked.
 */
#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// The socket's abstract address: a NUL, then the name (no file, nothing left behind).
socklen_t Address(const std::string& name, sockaddr_un& address) {
    // Zeroing leaves sun_path[0] as NUL, and that leading NUL is what makes the address abstract
    // rather than a file.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // One byte of sun_path goes to the leading NUL, so a longer name is cut to fit the rest.
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    // The length covers only the NUL and the name, not the zero tail, because abstract names are
    // matched over the given length; a 12-byte name gives offsetof(sun_path) + 13.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool PeerIsMe(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // If getsockopt fails, the peer counts as not this user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(const std::string& program, const std::string& display) {
    sockaddr_un address{};
    const socklen_t length =
        Address(program + "-" + std::to_string(::getuid()) + "-" + display, address);
    // The listener is non-blocking so that TakeRequests' accept loop ends with EAGAIN once the
    // queue is empty, instead of waiting.
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener)
        return;
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(listener.Get(), 8) == 0) {
        listener_ = std::move(listener);
        return;
    }
    // Errors other than EADDRINUSE leave first_ true and listener_ empty.
    if (errno != EADDRINUSE)
        return;
    // Another copy holds the name: it is asked to come forward by the connection itself.
    UniqueFd asking(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A failed connect, or a listener owned by another uid, also leaves first_ true; the asking
    // socket closes when the constructor returns.
    if (asking && ::connect(asking.Get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        PeerIsMe(asking.Get()))
        first_ = false;
}

int SingleInstance::TakeRequests() {
    int taken = 0;
    if (!listener_)
        return taken;
    for (;;) {
        UniqueFd request(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!request) {
            if (errno == EINTR)
                continue;
            // EAGAIN (nothing left to accept) or any other error ends the drain with the count so
            // far.
            return taken;
        }
        // Only this user's own starts are heard.
        taken += PeerIsMe(request.Get()) ? 1 : 0;
    }
}

// $DISPLAY wins over $WAYLAND_DISPLAY; an empty value counts as unset.
std::string SingleInstance::CurrentDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return {};
}

} // namespace platform
