// Code pages of text from elsewhere. Names are UTF-8 inside the programs; archives written by
// DOS-era tools hold them in CP850 (the OEM code page), and archives that keep their names that
// way are written in it. Settings files written by the Windows program are in Windows-1252.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// CP850 bytes as UTF-8. A byte the conversion cannot take is kept as it stands.
std::string OemToAnsi(std::string_view oem);

// UTF-8 text as CP850 bytes. Returns false, with oem holding a '?' for every character that
// CP850 has no place for, when the text cannot be written in CP850 exactly; bytes that are not
// valid UTF-8 are taken over as they stand.
bool AnsiToOem(std::string_view ansi, std::string& oem);

// True when the bytes are UTF-8 throughout: no stray continuation byte, sequence cut short,
// overlong form, surrogate or code point past U+10FFFF.
bool IsUtf8(std::string_view text);

// UTF-16 text (little-endian, or big-endian when bigEndian) as UTF-8; a lone surrogate becomes
// U+FFFD, and an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view text, bool bigEndian);

// Windows-1252 bytes as UTF-8. The five bytes the code page leaves undefined stand for the
// control characters of the same number, as Windows reads them.
std::string WindowsToUtf8(std::string_view text);

} // namespace platform
