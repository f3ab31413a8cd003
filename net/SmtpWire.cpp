/*
 * Drives one SMTP connection over a non-blocking socket: Open resolves the host in a detached
 * thread and connects, then ReadReply and Write move bytes, blocking only through Wait, which
 * polls in slices that Allowance sizes. Allowance checks every limit against timing state that
 * Moved advances and that Open, SetLimits and SetSpeedFloor restart. Bytes read but not yet
 * consumed stay in received_, shared by ReadReply, HasUnaskedBytes and Write, so a reply that
 * comes during an upload is kept for ReadReply. Open must come first, since the other calls use
 * its socket.
 */
#include "net/SmtpWire.h"

#include "net/IdException.h"
#include "vcl/Forms.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace net::detail {

namespace {

using std::chrono::milliseconds;

// A name look-up in a short-lived thread: the caller waits for it within the connect limit,
// and a look-up that outlasts the limit ends alone and frees what it found.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int status = 0;
    // Owned from the moment the thread stores it, so it is freed by whichever of thread and caller
    // lets go of the Lookup last.
    addrinfo* found = nullptr;
    ~Lookup() {
        if (found)
            freeaddrinfo(found);
    }
};

std::shared_ptr<Lookup> StartLookup(const std::string& host, int port) {
    auto lookup = std::make_shared<Lookup>();
    // The lambda holds copies of host and the port text and its own reference to lookup, so
    // nothing it touches dies if Open gives up first.
    std::thread([lookup, host, service = std::to_string(port)] {
        // Zeroed hints leave the family unspecified, so IPv4 and IPv6 addresses both come back;
        // AI_NUMERICSERV fits because the service is the port's digits.
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->status = status;
        lookup->found = found;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    return lookup;
}

[[noreturn]] void RaiseSocketError(int error) {
    const std::string text = SocketErrorText(error);
    // An error without text is reported as a graceful close rather than as a socket error.
    if (text.empty())
        throw EIdConnClosedGracefully();
    throw EIdSocketError(error, text);
}

long Since(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(to - from).count());
}

} // namespace

void SmtpWire::SetLimits(const Limits& limits, bool pump) {
    limits_ = limits;
    pump_ = pump;
    // The deadline counts from this call, and only bytes moved from here on count in the first
    // speed window.
    start_ = last_byte_ = window_start_ = Clock::now();
    window_bytes_ = bytes_;
}

void SmtpWire::SetSpeedFloor(std::int64_t bytesPerSecond, int windowMs) {
    limits_.lowSpeedBytes = bytesPerSecond;
    limits_.lowSpeedMs = windowMs;
    window_start_ = Clock::now();
    window_bytes_ = bytes_;
}

void SmtpWire::Moved(std::size_t bytes) {
    bytes_ += static_cast<std::int64_t>(bytes);
    last_byte_ = Clock::now();
}

long SmtpWire::Allowance(const RequestToken& token, std::optional<Clock::time_point> connectBy) {
    const auto now = Clock::now();
    long allowed = pump_ ? PumpStepMs : 1000;
    if (connectBy) {
        if (now >= *connectBy)
            throw EIdConnectTimeout();
        allowed = std::min(allowed, Since(now, *connectBy));
    }
    if (limits_.deadlineMs > 0) {
        const long elapsed = Since(start_, now);
        if (elapsed >= limits_.deadlineMs)
            throw EIdReadTimeout();
        // With a 120000 ms deadline and 119600 ms gone, allowed falls from 1000 to 400, so the
        // poll wakes at the deadline and the next call throws.
        allowed = std::min(allowed, limits_.deadlineMs - elapsed);
    }
    // While a connect limit runs, it alone decides; otherwise waiting for the connection
    // counts as receiving nothing.
    if (!connectBy && limits_.lowSpeedMs > 0) {
        const long window = Since(window_start_, now);
        if (window >= limits_.lowSpeedMs) {
            // Compared without division: a window of 60000 ms at a floor of 1024 bytes a second
            // needs 61440 bytes or more, else the mail fails.
            if ((bytes_ - window_bytes_) * 1000 < limits_.lowSpeedBytes * window)
                throw EIdReadTimeout();
            window_start_ = now;
            window_bytes_ = bytes_;
        }
        allowed = std::min(allowed, limits_.lowSpeedMs - Since(window_start_, now));
    }
    if (!connectBy && limits_.idleMs > 0) {
        const long idle = Since(last_byte_, now);
        if (idle >= limits_.idleMs)
            throw EIdReadTimeout();
        allowed = std::min(allowed, limits_.idleMs - idle);
    }
    if (pump_ && vcl::HasApplication()) {
        // Pumping runs the program's handlers, which may destroy the component, so the token and
        // termination are checked only afterwards.
        vcl::Application().ProcessMessages();
        if (token.ownerGone)
            throw EIdException("The SMTP session was abandoned: its component was destroyed");
        // The program is ending: the mail is given up like a connection the server closed.
        if (vcl::Application().Terminated())
            throw EIdConnClosedGracefully();
    }
    // At least 1 ms, because poll treats zero as no wait at all and a negative value as waiting
    // for ever.
    return std::max(allowed, 1L);
}

short SmtpWire::Wait(short events, const RequestToken& token,
                     std::optional<Clock::time_point> connectBy) {
    for (;;) {
        const long allowed = Allowance(token, connectBy);
        pollfd one{socket_.Get(), events, 0};
        const int ready = ::poll(&one, 1, static_cast<int>(allowed));
        if (ready > 0)
            return one.revents;
        if (ready < 0 && errno != EINTR)
            RaiseSocketError(errno);
    }
}

void SmtpWire::Open(const std::string& host, int port, int connectMs, const RequestToken& token) {
    start_ = Clock::now();
    std::optional<Clock::time_point> connectBy;
    if (connectMs > 0)
        connectBy = start_ + milliseconds(connectMs);

    const std::shared_ptr<Lookup> lookup = StartLookup(host, port);
    {
        std::unique_lock<std::mutex> lock(lookup->mutex);
        // The mutex is let go around Allowance, which may pump or throw, and wait_for is bounded
        // by its answer so the limits are checked again on each wake.
        while (!lookup->finished) {
            lock.unlock();
            // If this throws, the look-up thread still finishes alone and frees what it found.
            const long allowed = Allowance(token, connectBy);
            lock.lock();
            lookup->done.wait_for(lock, milliseconds(allowed), [&] { return lookup->finished; });
        }
    }
    if (lookup->status != 0)
        throw EIdConnectError(0, "Host not found.");

    // When every address fails, the last one's error is reported; it starts as a refusal.
    int lastError = ECONNREFUSED;
    for (const addrinfo* at = lookup->found; at; at = at->ai_next) {
        socket_.Reset(::socket(at->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket_) {
            lastError = errno;
            continue;
        }
        int error = 0;
        if (::connect(socket_.Get(), at->ai_addr, at->ai_addrlen) != 0) {
            error = errno;
            // A non-blocking connect normally reports EINPROGRESS; writability marks its end and
            // SO_ERROR holds its outcome, zero on success.
            if (error == EINPROGRESS) {
                Wait(POLLOUT, token, connectBy);
                socklen_t size = sizeof error;
                if (::getsockopt(socket_.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
            }
        }
        if (error == 0) {
            // The idle clock and speed window start at the connection, so the look-up and the
            // connect are not counted as silence or slowness.
            last_byte_ = window_start_ = Clock::now();
            window_bytes_ = bytes_;
            return;
        }
        lastError = error;
        socket_.Reset();
    }
    const std::string text = SocketErrorText(lastError);
    throw EIdConnectError(lastError, text.empty() ? "Connection refused." : text);
}

bool SmtpWire::Receive() {
    char buffer[16384];
    // MSG_DONTWAIT: a wake with nothing to read gives EAGAIN, returned as true so the caller
    // simply waits again.
    const ssize_t got = ::recv(socket_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
        received_.append(buffer, static_cast<std::size_t>(got));
        Moved(static_cast<std::size_t>(got));
        return true;
    }
    if (got == 0)
        return false;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return true;
    RaiseSocketError(errno);
}

SmtpReply SmtpWire::ReadReply(const RequestToken& token) {
    // The lines read so far stay read: each arrival is scanned from where the last one ended.
    SmtpReply reply;
    // from is the first unscanned byte; received_ is trimmed only once the final line is found, so
    // continuation lines are not parsed twice after more data arrives.
    std::size_t from = 0;
    for (;;) {
        for (std::size_t end; (end = received_.find('\n', from)) != std::string::npos;
             from = end + 1) {
            std::string_view line(received_.data() + from, end - from);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            const bool coded =
                line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c));
                });
            // A line must be three digits followed by nothing, a blank or a dash; anything else
            // throws with at most 80 of its characters.
            if (!coded || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
                throw EIdException("Invalid reply from the SMTP server: " +
                                   std::string(line.substr(0, 80)));
            reply.code = std::stoi(std::string(line.substr(0, 3)));
            reply.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
            // A dash means more lines follow: "250-mx\r\n250 OK\r\n" gives code 250 with lines
            // "mx" and "OK", the last line's code being the one kept.
            if (line.size() == 3 || line[3] == ' ') {
                received_.erase(0, end + 1);
                return reply;
            }
        }
        // Checked only after scanning, so a reply already whole in the buffer is returned even
        // when the buffer holds more than maxReply.
        if (received_.size() > limits_.maxReply)
            throw EIdAnswerTooLarge();
        Wait(POLLIN, token, std::nullopt);
        if (!Receive())
            throw EIdConnClosedGracefully();
    }
}

bool SmtpWire::HasUnaskedBytes() {
    // Reads at most once and without waiting, and only when nothing is buffered; an end of stream
    // here goes unreported.
    if (received_.empty() && socket_)
        (void)Receive();
    return !received_.empty();
}

bool SmtpWire::Write(std::string_view bytes, const RequestToken& token, bool untilReply) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns writing to a closed peer into an EPIPE error instead of a signal that
        // ends the process.
        const ssize_t sent =
            ::send(socket_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            Moved(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            RaiseSocketError(errno);
        const short ready = Wait(untilReply ? POLLOUT | POLLIN : POLLOUT, token, std::nullopt);
        if (untilReply && (ready & POLLIN)) {
            // Receive can succeed with nothing read, and the upload then carries on; bytes that
            // did come stay in received_ for ReadReply.
            if (!Receive())
                throw EIdConnClosedGracefully();
            if (!received_.empty())
                return false;
        }
    }
    return true;
}

void SmtpWire::Close(bool abort) {
    if (abort && socket_) {
        // Lingering on with a zero time makes the close send a reset and discard unsent data.
        const linger reset{1, 0};
        ::setsockopt(socket_.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    socket_.Reset();
}

} // namespace net::detail
