/*
 * Fills a transfer's limits from these fields: an in-memory answer takes AnswerDeadline, a
 * download DownloadDeadline, and the speed floor passes unchanged.
 */
#include "net/RequestLimits.h"

#include "net/CurlTransfer.h"

namespace net {

detail::TransferLimits TRequestLimits::ForTransfer(bool inMemory, int idleMs) const {
    detail::TransferLimits limits;
    limits.idleMs = idleMs;
    limits.deadlineMs = inMemory ? AnswerDeadline : DownloadDeadline;
    limits.lowSpeedBytes = LowSpeedLimit;
    limits.lowSpeedMs = LowSpeedTime;
    return limits;
}

} // namespace net
