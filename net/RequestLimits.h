// What a peer can make one HTTP request hold, for both HTTP components. An answer read into
// memory (a string or a TMemoryStream) may have MaxAnswerSize bytes, far above any real answer
// of the servers these programs ask; a download into any other stream (a file)
// MaxDownloadSize. Besides the idle limit, the whole request must end within AnswerDeadline or
// DownloadDeadline milliseconds (0: no such limit): a server dripping its answer never lets
// the idle limit trip. Once connected, a request that moves fewer than LowSpeedLimit bytes a
// second over LowSpeedTime milliseconds fails too: a trickle ends within a minute, not at the
// deadline (0: no floor). Past a limit the request fails.
#pragma once

#include <cstdint>

namespace net {

namespace detail {
struct TransferLimits;
}

struct TRequestLimits {
    std::int64_t MaxAnswerSize = std::int64_t{1} << 20;
    std::int64_t MaxDownloadSize = std::int64_t{1} << 30;
    int AnswerDeadline = 120000;
    int DownloadDeadline = 3600000;
    std::int64_t LowSpeedLimit = 1024;
    int LowSpeedTime = 60000;

    std::int64_t SizeLimit(bool inMemory) const {
        return inMemory ? MaxAnswerSize : MaxDownloadSize;
    }
    // The transfer's limits, with idleMs milliseconds allowed without a byte.
    detail::TransferLimits ForTransfer(bool inMemory, int idleMs) const;
};

} // namespace net
