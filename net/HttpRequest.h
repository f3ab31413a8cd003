// The libcurl set-up that every HTTP request of the clients shares, written once.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace net::detail {

struct HttpRequest {
    CURLU* url = nullptr;          // must outlive the transfer
    curl_slist* headers = nullptr; // the same
    std::string agent;
    bool basicAuthentication = false;
    std::string username;
    std::string password;
    bool followRedirects = false;
    long maxRedirects = 0;
    // Each header line and each piece of the body, with their context.
    curl_write_callback onHeader = nullptr;
    curl_write_callback onBody = nullptr;
    void* context = nullptr;
};

// HTTP and HTTPS only, also when redirected; curl sends the credentials to the first host
// only.
void SetUpHttp(CURL* easy, const HttpRequest& request);

// Whether a finished transfer failed because the server's answer was malformed. libcurl
// reports a status line it cannot read as an unsupported protocol, as it does a redirect to
// a scheme the clients do not follow: only the URL it was reading tells the two apart.
bool AnswerWasMalformed(CURL* easy, CURLcode code);

// Whether a header line declares a Content-Length beyond what a signed 64-bit count holds.
// libcurl takes such an answer for one without a length and reads it up to the end of the
// connection, so that an answer cut after a few bytes would pass for a whole one: the clients
// fail it, as an answer announced above their size limit.
bool DeclaresLengthBeyondCounts(std::string_view headerLine);

} // namespace net::detail
