/*
 * Converts text between CP850, UTF-8, UTF-16 and a Windows single-byte text. The CP850 paths go
 * through iconv with one descriptor per direction and thread, reset before each use so no shift
 * state carries over between calls. The UTF-8 check and the UTF-16 and Windows conversions are
 * done by hand, the latter two building their output with AppendUtf8.
 */
#include "platform/CodePages.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

// One conversion descriptor per direction and thread: iconv keeps shift state in it.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter() {
        if (Valid())
            ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open signals failure with (iconv_t)-1; then OemToAnsi returns its input as it stands
    // and CharToOem reports no CP850 form.
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return cd_; }

private:
    iconv_t cd_;
};

Converter& ToUtf8() {
    // The descriptor holds state, so each thread opens its own on first use instead of sharing
    // one.
    thread_local Converter converter("UTF-8", "CP850");
    return converter;
}

Converter& ToCp850() {
    thread_local Converter converter("CP850", "UTF-8");
    return converter;
}

// Length of the UTF-8 sequence that starts with lead, 1 for a byte that starts none.
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    // Leads of 0xF8 and above start nothing, so they count as 1 like a stray byte.
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// One UTF-8 character as CP850; false when it has no CP850 form.
bool CharToOem(std::string_view in, std::string& out) {
    Converter& converter = ToCp850();
    if (!converter.Valid())
        return false;
    char buffer[8];
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    ::iconv(converter.Handle(), nullptr, nullptr, nullptr, nullptr);
    // The reset call just before clears shift state an earlier call may have left; any failure
    // here counts as no CP850 form.
    if (::iconv(converter.Handle(), &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
        return false;
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    return true;
}

} // namespace

std::string OemToAnsi(std::string_view oem) {
    Converter& converter = ToUtf8();
    // Without a converter the bytes are passed on unchanged.
    if (!converter.Valid())
        return std::string(oem);
    ::iconv(converter.Handle(), nullptr, nullptr, nullptr, nullptr);
    std::string out;
    // Every CP850 byte takes at most three UTF-8 bytes.
    out.resize(oem.size() * 3);
    std::string in(oem);
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (::iconv(converter.Handle(), &src, &srcLeft, &dst, &dstLeft) !=
            static_cast<std::size_t>(-1))
            break;
        // Any other error, such as a full output, stops with what was converted so far.
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A byte without a mapping goes through unchanged rather than ending the name.
        *dst++ = *src++;
        --srcLeft;
        --dstLeft;
    }
    out.resize(out.size() - dstLeft);
    return out;
}

bool AnsiToOem(std::string_view ansi, std::string& oem) {
    oem.clear();
    // Plain ASCII is the same in both, and is what nearly every name is.
    if (std::all_of(ansi.begin(), ansi.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        oem.assign(ansi);
        return true;
    }
    oem.reserve(ansi.size());
    // Stays true unless a well-formed character had no CP850 form and became "?"; raw bytes copied
    // over do not clear it.
    bool exact = true;
    std::size_t i = 0;
    while (i < ansi.size()) {
        const auto lead = static_cast<unsigned char>(ansi[i]);
        if (lead < 0x80) {
            oem += ansi[i++];
            continue;
        }
        std::size_t n = SequenceLength(lead);
        // A lead needs all its continuation bytes, each 10xxxxxx: a "\xC3" at the end of the text,
        // or a lone 0x80 whose length is 1, is kept as the raw byte.
        bool wellFormed = n > 1 && i + n <= ansi.size();
        for (std::size_t k = 1; wellFormed && k < n; ++k)
            wellFormed = (static_cast<unsigned char>(ansi[i + k]) & 0xC0) == 0x80;
        if (!wellFormed) {
            oem += ansi[i++]; // not UTF-8: the byte is all there is to keep
            continue;
        }
        // Only this character's bytes are converted, so a failure costs one "?" rather than the
        // rest of the name.
        if (!CharToOem(ansi.substr(i, n), oem)) {
            oem += '?';
            exact = false;
        }
        i += n;
    }
    return exact;
}

bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        char32_t c;
        // Leads 0xC0, 0xC1 and 0xF5 up are rejected at once, since they could start only overlong
        // or out-of-range forms.
        if (lead >= 0xC2 && lead <= 0xDF) {
            n = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            n = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            n = 4;
            c = lead & 0x07;
        } else {
            return false;
        }
        if (i + n > text.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = c << 6 | (next & 0x3F);
        }
        // The smallest value each length may carry: "\xE0\x80\x80" decodes to 0, below 0x800, so
        // it is overlong and rejected.
        const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
        // The surrogates D800 to DFFF are no characters in UTF-8.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

namespace {

// 0xE9 gives 0xC3 0xA9, from 0xC0|(0xE9>>6) then 0x80|(0xE9&0x3F).
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string Utf16ToUtf8(std::string_view text, bool bigEndian) {
    std::string out;
    out.reserve(text.size());
    auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(text[i + 1]);
        return static_cast<char32_t>(bigEndian ? a << 8 | b : b << 8 | a);
    };
    // A trailing odd byte is dropped.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < text.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D followed by DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A surrogate without its partner becomes U+FFFD.
        AppendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
    }
    return out;
}

std::string WindowsToUtf8(std::string_view text) {
    // 0x80 to 0x9F; the rest of the upper half is Latin-1.
    static constexpr char16_t High[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char byte : text) {
        const auto b = static_cast<unsigned char>(byte);
        // Bytes 0xA0 and up become the code point of the same number.
        AppendUtf8(out, b < 0x80 ? b : b < 0xA0 ? High[b - 0x80] : b);
    }
    return out;
}

} // namespace platform
