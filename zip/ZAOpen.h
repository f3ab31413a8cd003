// Opening and closing the archive the settings name.
#pragma once

#include <cstdint>

namespace zip {

class TZAEngine;

// Closes what is open, then opens FileName (or a new archive in memory) in mode, 0xFFFF
// making a new archive; the directory is read and AfterOpen fired.
void OpenArchive(TZAEngine& e, std::uint16_t mode);
// Writes a pending update (its errors swallowed: closing always closes), gives a new archive
// its empty directory, and lets the stream and directory go.
void CloseArchive(TZAEngine& e);

} // namespace zip
