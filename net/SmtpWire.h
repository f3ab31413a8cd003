// The connection under one mail: the TCP connect within its limit, then replies and
// commands under the mail's limits (no byte for idleMs, the whole mail past its deadline or
// slower than its speed floor), with the window's messages pumped between short waits when
// the idle pump asks for it. Every failure is an EIdException: a limit is a read time-out,
// a peer that closes is EIdConnClosedGracefully.
#pragma once

#include "net/CurlTransfer.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net::detail {

struct SmtpReply {
    int code = 0;
    std::vector<std::string> lines; // each line without its code and separator
    // The last line's text: what the server says about its decision.
    const std::string& Text() const { return lines.back(); }
};

class SmtpWire {
public:
    struct Limits {
        int idleMs = 0;     // 0: none
        int deadlineMs = 0; // from Open; 0: none
        std::int64_t lowSpeedBytes = 0;
        int lowSpeedMs = 0; // 0: no speed floor
        std::size_t maxReply = 1 << 20;
    };

    // pump: waits pump the window's messages. Every call takes the token of the component's
    // call, which tells whether the component is still there.
    SmtpWire(const Limits& limits, bool pump) : limits_(limits), pump_(pump) {}

    // A name look-up and a TCP connect, both within connectMs (0: only the mail's limits).
    // Raises EIdConnectError or EIdConnectTimeout.
    void Open(const std::string& host, int port, int connectMs, const RequestToken& token);
    bool IsOpen() const { return static_cast<bool>(socket_); }

    // One reply, whole. Bytes that came after it stay for the next one.
    SmtpReply ReadReply(const RequestToken& token);
    // Bytes the server sent that no command has asked for yet, looked for without waiting.
    bool HasUnaskedBytes();
    std::string_view Unasked() const { return received_; }
    // All the bytes. untilReply: stops early, with false, once the server says anything:
    // an upload goes no further once the server has answered it.
    bool Write(std::string_view bytes, const RequestToken& token, bool untilReply = false);

    // The speed floor from here on, its first window starting now.
    void SetSpeedFloor(std::int64_t bytesPerSecond, int windowMs);
    // The limits that count from here on: the goodbye has a few seconds of its own.
    void SetLimits(const Limits& limits, bool pump);
    // Closes at once. abort: with a reset, so that the server drops whatever it got of an
    // unfinished mail rather than waiting for its end.
    void Close(bool abort);

private:
    using Clock = std::chrono::steady_clock;
    // Raises at a limit, pumps the messages when asked, and gives the longest wait until the
    // next look.
    long Allowance(const RequestToken& token, std::optional<Clock::time_point> connectBy);
    // Until the socket is ready for events (the ones that came), or a limit passes.
    short Wait(short events, const RequestToken& token, std::optional<Clock::time_point> connectBy);
    void Moved(std::size_t bytes);
    bool Receive(); // false at the end of the stream

    Limits limits_;
    bool pump_;
    platform::UniqueFd socket_;
    std::string received_;
    Clock::time_point start_{Clock::now()};
    Clock::time_point last_byte_{start_};
    Clock::time_point window_start_{start_};
    std::int64_t bytes_ = 0;
    std::int64_t window_bytes_ = 0;
};

} // namespace net::detail
