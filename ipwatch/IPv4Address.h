// What the address check takes for an address: a dotted-quad IPv4 address, four decimal
// numbers from 0 to 255, each without a leading zero, with nothing before or after them.
// Whatever else a check page or the fallback service sends is no address, so that no text of
// a server reaches a dynamic-DNS request, the mail or the notice.
#pragma once

#include <string_view>

namespace ipwatch {

bool IsIPv4Address(std::string_view text);

} // namespace ipwatch
