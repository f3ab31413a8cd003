// Where the outside services are reached: the host names of the build settings, which the
// tests point at servers on loopback. A host text may carry a port ("127.0.0.1:8080").
#pragma once

#include "ipwatch/Hosts.h"
#include "net/RequestLimits.h"

#include <string>

namespace ipwatch {

struct TOutsideServices {
    std::string CheckPage = kCheckPageHost;
    std::string Fallback = kFallbackHost;
    std::string DynDns = kDynDnsHost;
    std::string NoIp = kNoIpHost;
    std::string Ovh = kOvhHost;
    // The providers' updates carry the DNS account: they go over HTTPS, the server's
    // certificate and name checked against the system's trust store. The check page and the
    // fallback service carry nothing of the user's and stay plain HTTP. Tests of what an
    // update carries may point the updates at plain servers on loopback.
    std::string ProviderScheme = "https";
    int SmtpPort = 25; // the user's SMTP server is a setting; only its port is fixed
    // Milliseconds without a reply from the SMTP server before the mail is given up, so that
    // a stalled server cannot freeze the watcher.
    int SmtpReadTimeout = 60000;
    // The mail as a whole: its deadline and speed floor, and how long its goodbye may wait.
    net::TRequestLimits SmtpLimits;
    int SmtpQuitTimeout = 5000;

    // "https://" and a provider's server.
    std::string ProviderOrigin(const std::string& host) const {
        return ProviderScheme + "://" + host;
    }
};

} // namespace ipwatch
