#include "ipwatch/UpdateRequests.h"

#include "net/PercentEncoding.h"

namespace ipwatch {

using net::PercentEncode;

TUpdateRequest DynDnsUpdate(const std::string& origin, const std::string& login,
                            const std::string& password, const std::string& hostname) {
    return {origin + "/nic/update?system=dyndns&hostname=" + PercentEncode(hostname) +
                "&wildcard=NOCHG&mx=NOCHG&backmx=NOCHG",
            login, password};
}

TUpdateRequest NoIpUpdate(const std::string& origin, const std::string& login,
                          const std::string& password, const std::string& hostname) {
    return {origin + "/nic/update?hostname=" + PercentEncode(hostname), login, password};
}

TUpdateRequest OvhUpdate(const std::string& origin, const std::string& login,
                         const std::string& password, const std::string& hostname,
                         const std::string& address) {
    return {origin + "/nic/update?system=dyndns&hostname=" + PercentEncode(hostname) +
                "&myip=" + PercentEncode(address),
            login, password};
}

} // namespace ipwatch
