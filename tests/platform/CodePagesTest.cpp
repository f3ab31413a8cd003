#include "platform/CodePages.h"

#include <gtest/gtest.h>

namespace {

struct OemCase {
    const char* label;
    std::string utf8;
    std::string oem;
    bool exact;
    bool back; // the CP850 bytes give the text again
};

const OemCase oemCases[] = {
    {"ascii", "dir/file.txt", "dir/file.txt", true, true},
    {"accents", "café/Über.txt",
     "caf\x82/\x9A"
     "ber.txt",
     true, true},
    {"box drawing", "╔═╗", "\xC9\xCD\xBB", true, true},
    {"no CP850 form", "prix €.txt", "prix ?.txt", false, false},
    {"not UTF-8", "caf\xE9", "caf\xE9", true, false},
};

class CodePages : public ::testing::TestWithParam<OemCase> {};

TEST_P(CodePages, BothDirections) {
    const OemCase& c = GetParam();
    std::string oem;
    EXPECT_EQ(platform::AnsiToOem(c.utf8, oem), c.exact);
    EXPECT_EQ(oem, c.oem);
    if (c.back) {
        EXPECT_EQ(platform::OemToAnsi(c.oem), c.utf8);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, CodePages, ::testing::ValuesIn(oemCases), [](const auto& p) {
    std::string name = p.param.label;
    for (char& ch : name)
        if (ch == ' ' || ch == '-')
            ch = '_';
    return name;
});

// Settings written by the Windows program: every byte of the upper half, and the test that
// tells them from UTF-8 (Python's codecs agree on all of them).
TEST(WindowsCodePage, BecomesUtf8) {
    EXPECT_EQ(platform::WindowsToUtf8("Adresse IP chang\xE9"
                                      "e"),
              "Adresse IP changée");
    EXPECT_EQ(platform::WindowsToUtf8("\x80 \x85 \x8C\x9C \x99 \xFF"), "€ … Œœ ™ ÿ");
    // Undefined in the code page: the control character of that number.
    EXPECT_EQ(platform::WindowsToUtf8("\x81\x9D"), "\xC2\x81\xC2\x9D");
    std::string every;
    for (int b = 0x80; b <= 0xFF; ++b)
        every += static_cast<char>(b);
    EXPECT_TRUE(platform::IsUtf8(platform::WindowsToUtf8(every)));
}

TEST(WindowsCodePage, OnlyWellFormedUtf8IsUtf8) {
    struct Case {
        const char* label;
        std::string text;
        bool utf8;
    } cases[] = {
        {"ascii", "Kestrova", true},
        {"accents", "changée €", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"a Windows-1252 accent",
         "chang\xE9"
         "e",
         false},
        {"a stray continuation byte", "\x80", false},
        {"cut short", "\xC3", false},
        {"overlong", "\xC0\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::IsUtf8(c.text), c.utf8) << c.label;
}

} // namespace
