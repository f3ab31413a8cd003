// The engine's English error texts and the map from native error codes to them. Both are
// public vocabulary: the failure event hands code, index and text to the application.
#include "zip/ZAConst.h"

#include "zip/ZAExcept.h"

#include <array>

namespace zip {

namespace {

// The texts stand as users have always seen them, misspellings included.
constexpr std::array<std::string_view, ZAMessageCount> Messages = {
    /*  0 */ "Unknown error",
    /*  1 */ "Index out of bounds",
    /*  2 */ "Invalid compression mode. Mode must be in [0-9] range",
    /*  3 */ "Unexpected nil pointer",
    /*  4 */ "Invalid size or check sum of file or unsupported compression format",
    /*  5 */ "File name is blank. Specify appropriate file name",
    /*  6 */ "File \"%s\" not found",
    /*  7 */ "Archive is not open",
    /*  8 */ "SFXStub property is not specified",
    /*  9 */ "Cannot create file \"%s\"",
    /* 10 */ "Cannot create directory \"%s\"",
    /* 11 */ "Internal error. Update is not started",
    /* 12 */ "Cannot open file \"%s\"",
    /* 13 */ "Cannot proceed when update is not ended. Preceding EndUpdate call is required.",
    /* 14 */ "Cannot delete file \"%s\"",
    /* 15 */ "In-memory archive can be created only",
    /* 16 */ "File is open in read-only mode",
    /* 17 */ "Invalid compressed size, rfs.size = %d, count = %d",
    /* 18 */ "Invalid archive file.",
    /* 19 */
    "Cannot create output file. Probably file is locked by another process. FileName = '%s'.",
    /* 20 */ "Archive is open. You should close it beore performing this operation.",
    /* 21 */ "Unable to create directory",
    /* 22 */ "Cannot find Zip64 directory end record",
    /* 23 */ "Cannot compress file '%s'. Zip64 mode is not enabled",
    /* 24 */ "Cannot open archive file. Opening aborted or invalid file",
    /* 25 */ "Write to stream error",
    /* 26 */ "Cannot place SFX stub on volume. Volume size limit is too small",
    /* 27 */ "Archive is damaged. Open failed",
    /* 28 */
    "MakeSFX is not allowed for splitted or spanned archives. Set SFXStub before archive creation "
    "instead of MakeSFX",
    /* 29 */ "Archive already has SFX stub",
    /* 30 */ "Multi-volume archive is not allowed for custom stream",
    /* 31 */
    "Multi-spanned archive is not allowed for modification. Use BeginUpdate/EndUpdate methods to "
    "add files several times",
    /* 32 */ "Deflate64 compression method is not supported",
    /* 33 */ "MakeSFX error",
    // Beside Deflate64, what other writers use and the engine does not decode, by name.
    /* 34 */ "Compression method %s is not supported",
    /* 35 */ "%s encryption is not supported",
    // A file that could not be written whole: the system's reason follows.
    /* 36 */ "Cannot write file \"%s\"",
};

// Pairs one native error code with the message table entry it reports. Several codes may share one
// entry, as the many codes that map to msIndexOutOfBounds or msFileNotFound do.
struct CodeMapEntry {
    // The native code. ZAMessageIndex compares it for exact equality, and the first entry in the
    // map that matches wins.
    int Code;
    // The index into Messages. msNoText (-1) marks a code that carries no text; ZAMessageText
    // turns that index into an empty view.
    TZAMessage Message;
};

// The codes nothing here raises keep their texts by number.
constexpr std::array<CodeMapEntry, 64> CodeMap = {{
    {0, msUnknown},
    {zeDirectoryIndex, msIndexOutOfBounds},
    {zeGetItemIndex, msIndexOutOfBounds},
    {zeItemPtrIndex, msIndexOutOfBounds},
    {zeDeleteIndex, msIndexOutOfBounds},
    {zeCompressionMode, msCompressionMode},
    {6, msNilPointer},
    {zeNoOldEntry, msIndexOutOfBounds},
    {zeBadEntryData, msBadSizeOrChecksum},
    {zeBlankFileName, msBlankFileName},
    {zeBlankFileNameForMode, msBlankFileName},
    {11, msFileNotFound},
    {zeArchiveNotFound, msFileNotFound},
    {zeArchiveNotOpen, msArchiveNotOpen},
    {14, msArchiveNotOpen},
    {15, msFileNotFound},
    {zeExtractIndex, msIndexOutOfBounds},
    {17, msNoSFXStub},
    {18, msFileNotFound},
    {zeCannotCreateFile, msCannotCreateFile},
    {zeCannotCreateFolder, msCannotCreateFolder},
    {zeRemoveIndex, msIndexOutOfBounds},
    {zeUpdateNotStarted, msUpdateNotStarted},
    {23, msCannotCreateFile},
    {zeMarkIndex, msIndexOutOfBounds},
    {zeMarkNotStarted, msUpdateNotStarted},
    {zeUpdateNotEnded, msUpdateNotEnded},
    {zeCannotDeleteFile, msCannotDeleteFile},
    {zeInMemoryCreateOnly, msInMemoryCreateOnly},
    {zeInMemoryBlankFileName, msBlankFileName},
    {30, msFileNotFound},
    {31, msFileNotFound},
    {zeReadOnlyArchive, msReadOnly},
    {zeCannotOpenFile, msCannotOpenFile},
    {zeCompressedSize, msCompressedSize},
    {zeInvalidArchive, msInvalidArchive},
    {36, msCannotCreateOutput},
    {37, msArchiveIsOpen},
    {38, msFileNotFound},
    {39, msCannotMakeDirectory},
    {zeNoZip64EndRecord, msNoZip64EndRecord},
    {zeZip64DisabledCompress, msZip64NotEnabled},
    {42, msFileNotFound},
    {zeZip64DisabledAdd, msZip64NotEnabled},
    {zeVolumeSetInvalid, msCannotOpenArchive},
    {zeVolumeCancelled, msCannotOpenArchive},
    {zeWriteError, msWriteError},
    {zeStubExceedsVolume, msStubExceedsVolume},
    {zeArchiveDamaged, msArchiveDamaged},
    {49, msMakeSFXOnVolumes},
    {50, msHasSFXStub},
    {51, msVolumesOnCustomStream},
    {zeMultiVolumeUpdate, msMultiVolumeUpdate},
    {53, msFileNotFound},
    {54, msFileNotFound},
    {zeDeflate64, msDeflate64},
    {56, msMakeSFX},
    {57, msNoText},
    {58, msNoText},
    {59, msNoText},
    {60, msNoText},
    {zeUnsupportedMethod, msUnsupportedMethod},
    {zeUnsupportedEncryption, msUnsupportedEncryption},
    {zeCannotWriteFile, msCannotWriteFile},
}};

} // namespace

// Gets its result by a linear scan of the 64 map entries, returning the first match's enum value
// as an int. For example, code 6 maps to msNilPointer (3), whose text is "Unexpected nil pointer".
// Code 57 maps to msNoText and gives -1.
int ZAMessageIndex(int nativeCode) {
    // The map is small and fixed, so a scan costs little and needs no sorting or hashing. The
    // entries are not ordered in a way this loop depends on.
    for (const CodeMapEntry& entry : CodeMap)
        if (entry.Code == nativeCode)
            return entry.Message;
    // A code absent from the map falls back to msUnknown (0), which still has a text ("Unknown
    // error"). This keeps an unknown code apart from the -1 of a code mapped to no text.
    return 0;
}

// Turns an index into its text, and the result can be passed straight on with the failure event.
// The view refers to a string literal held by a constexpr array, so it stays valid for the
// program's whole life. Texts such as "File \"%s\" not found" come back with their placeholders
// unfilled.
std::string_view ZAMessageText(int index) {
    // The check turns away msNoText (-1), any other negative index, and any index of
    // ZAMessageCount (37) or above. Each of these gets an empty view instead of reading outside
    // the array.
    if (index < 0 || index >= ZAMessageCount)
        return {};
    // Once the bounds check has passed, the index is known to be non-negative, so the cast to
    // size_t cannot wrap.
    return Messages[static_cast<std::size_t>(index)];
}

} // namespace zip
