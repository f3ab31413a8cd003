/*
 * Encodes byte by byte: unreserved bytes stay, a blank becomes "+" only when asked, and any other
 * byte becomes "%" and two hex digits.
 */
#include "net/PercentEncoding.h"

namespace net {

std::string PercentEncode(std::string_view text, TBlank blank) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += byte;
        } else if (c == ' ' && blank == TBlank::Plus) {
            out += '+';
        } else {
            out += '%';
            // "&" (0x26) gives "%26"; a byte 0xE9 gives "%E9".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace net
