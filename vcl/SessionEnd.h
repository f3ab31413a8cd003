// The end of the session, as the application hears it (vcl/SessionEnd.cpp).
#pragma once

#include "vcl/Forms.h"

#include <array>
#include <csignal>
#include <memory>

class QSocketNotifier;

namespace vcl {

inline constexpr std::array<int, 3> kSessionSignals = {SIGTERM, SIGHUP, SIGINT};

class TApplication::TSessionEnd {
public:
    explicit TSessionEnd(TApplication& app);
    // The signals get back the actions they had.
    ~TSessionEnd();
    TSessionEnd(const TSessionEnd&) = delete;
    TSessionEnd& operator=(const TSessionEnd&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    std::array<struct sigaction, kSessionSignals.size()> previous_{};
};

} // namespace vcl
