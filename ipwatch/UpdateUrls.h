// The dynamic-DNS update requests: "http://account:password@host/path?query", every value
// put in exactly as typed. The HTTP client takes the account and password out of the URL and
// sends them as Basic authorization.
#pragma once

#include <string>

namespace ipwatch {

std::string DynDnsUpdateUrl(const std::string& host, const std::string& login,
                            const std::string& password, const std::string& hostname);
std::string NoIpUpdateUrl(const std::string& host, const std::string& login,
                          const std::string& password, const std::string& hostname);
std::string OvhUpdateUrl(const std::string& host, const std::string& login,
                         const std::string& password, const std::string& hostname,
                         const std::string& address);

} // namespace ipwatch
