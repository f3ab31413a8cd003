// The entry search behind FindFirst and FindNext: what it reports about an entry and where it
// stands between calls.
#pragma once

#include <cstdint>
#include <string>

namespace zip {

class TZAEngine;
struct TDirItem;

// Where a search stands; FindNext goes on from EntryIndex.
struct TInternalSearchRec {
    // The mask holds at most this many characters (the original field had room for 259 and
    // a terminating zero); FindFirst refuses a longer one.
    static constexpr std::size_t MaxMaskLength = 259;

    std::int32_t EntryIndex = 0;
    std::string Mask; // "/" separates folders
    std::int32_t AttributeFilter = 0;
    std::string ExclusionMask;
    bool MaskList = false; // match against FileMasks/ExclusionMasks instead of Mask
};

// What FindFirst and FindNext report about an entry.
struct TZAArchiveItem {
    std::string FileName; // name part of the stored name
    std::string Folder;   // folder part, ending with "/"; empty for a top-level entry
    std::int64_t PackedSize = 0;
    std::int64_t UnpackedSize = 0;
    double SavingRatio = 0; // percent
    bool Encrypted = false;
    std::uint16_t DosDate = 0;
    std::uint16_t DosTime = 0;
    std::uint32_t CRC = 0;
    std::uint32_t Attributes = 0;
    std::string Comment;
    TInternalSearchRec Search;
};

// The first entry of the open archive that matches, from the start; False when none does.
bool FindFirst(TZAEngine& e, const std::string& fileMask, TZAArchiveItem& item,
               std::int32_t searchAttr, const std::string& exclusionMask);
// The next entry that matches the search item holds.
bool FindNext(TZAEngine& e, TZAArchiveItem& item);
// Whether a file or entry with these attributes is one a search for searchAttr admits.
bool AttributesMatch(std::uint32_t attr, std::int32_t searchAttr);
// Fills the reported fields of item from a directory entry (the search state is left alone).
void FillArchiveItem(const TDirItem& entry, TZAArchiveItem& item);

} // namespace zip
