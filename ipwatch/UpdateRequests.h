// The dynamic-DNS update requests, built from their parts: the provider's server fixed, each
// value percent-encoded into the query, and the account apart from the URL, for the HTTP
// client to send as Basic authorization. Nothing the user types can change which server a
// request goes to or what it asks. Values made of letters, digits, '.', '-' and '_' go as
// typed, so that such requests are byte for byte those the providers always had.
#pragma once

#include <string>

namespace ipwatch {

struct TUpdateRequest {
    std::string Url;
    std::string Username;
    std::string Password;
};

// origin: the scheme and the provider's server ("https://members.dyndns.org").
TUpdateRequest DynDnsUpdate(const std::string& origin, const std::string& login,
                            const std::string& password, const std::string& hostname);
TUpdateRequest NoIpUpdate(const std::string& origin, const std::string& login,
                          const std::string& password, const std::string& hostname);
TUpdateRequest OvhUpdate(const std::string& origin, const std::string& login,
                         const std::string& password, const std::string& hostname,
                         const std::string& address);

} // namespace ipwatch
