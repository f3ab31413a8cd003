#include "ipwatch/IPv4Address.h"

namespace ipwatch {

bool IsIPv4Address(std::string_view text) {
    int numbers = 0;
    std::size_t at = 0;
    while (numbers < 4) {
        if (numbers > 0) {
            if (at >= text.size() || text[at] != '.')
                return false;
            ++at;
        }
        const std::size_t start = at;
        int value = 0;
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + (text[at++] - '0');
        const std::size_t digits = at - start;
        // "010" reads as octal to some resolvers and as ten to others: no such number.
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
            return false;
        ++numbers;
    }
    return at == text.size();
}

} // namespace ipwatch
