/*
 * Sets up a libcurl easy handle for one HTTP request and reads two facts from its answer.
 * SetUpHttp runs before the transfer and hands both curl callbacks the same context pointer.
 * AnswerWasMalformed is read after a failed transfer, and DeclaresLengthBeyondCounts is read on
 * each header line as it arrives.
 */
#include "net/HttpRequest.h"

#include "vcl/SysUtils.h"

#include <cstdint>
#include <limits>

namespace net::detail {

void SetUpHttp(CURL* easy, const HttpRequest& request) {
    curl_easy_setopt(easy, CURLOPT_CURLU, request.url);
    // With redirects held to http and https as well, a redirect to any other scheme fails as
    // CURLE_UNSUPPORTED_PROTOCOL, the case AnswerWasMalformed separates out.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, request.agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request.headers);
    // An https URL is held against the system's trust store, the certificate and the server's
    // name alike: libcurl's defaults, said here once for every request that may carry an
    // account.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Only Basic is offered; without basicAuthentication no username or password is set at all.
    if (request.basicAuthentication) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, request.username.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.c_str());
    }
    if (request.followRedirects) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, request.maxRedirects);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, request.onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, request.context);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, request.onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.context);
}

bool AnswerWasMalformed(CURL* easy, CURLcode code) {
    if (code == CURLE_WEIRD_SERVER_REPLY)
        return true;
    if (code != CURLE_UNSUPPORTED_PROTOCOL)
        return false;
    char* url = nullptr;
    // A null URL becomes an empty view and so counts as not malformed; an http(s) URL here means
    // the unreadable reply came from an HTTP server.
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    const std::string_view reading = url ? url : "";
    return reading.starts_with("http://") || reading.starts_with("https://");
}

bool DeclaresLengthBeyondCounts(std::string_view headerLine) {
    constexpr std::string_view name = "content-length:";
    if (!vcl::StartsText(name, headerLine))
        return false;
    std::string_view value = headerLine.substr(name.size());
    // Leading blanks and a single '+' are skipped; digits stop at the first other character, so
    // "12abc" or an empty value gives false.
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    if (!value.empty() && value.front() == '+')
        value.remove_prefix(1);
    constexpr std::uint64_t most = std::numeric_limits<std::int64_t>::max();
    std::uint64_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            break;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks length*10+digit > most without overflowing: with length 922337203685477580, digit
        // 8 gives (most-8)/10 = 922337203685477579, so true, while digit 7 lands exactly on most.
        if (length > (most - digit) / 10)
            return true;
        length = length * 10 + digit;
    }
    return false;
}

} // namespace net::detail
