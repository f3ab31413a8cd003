// The engine's message table and the map from native error codes to its entries.
#pragma once

#include <string_view>

namespace zip {

// The table's entries, by what they say.
enum TZAMessage : int {
    msNoText = -1, // the codes that carry no text
    msUnknown = 0,
    msIndexOutOfBounds,
    msCompressionMode,
    msNilPointer,
    msBadSizeOrChecksum,
    msBlankFileName,
    msFileNotFound,
    msArchiveNotOpen,
    msNoSFXStub,
    msCannotCreateFile,
    msCannotCreateFolder,
    msUpdateNotStarted,
    msCannotOpenFile,
    msUpdateNotEnded,
    msCannotDeleteFile,
    msInMemoryCreateOnly,
    msReadOnly,
    msCompressedSize,
    msInvalidArchive,
    msCannotCreateOutput,
    msArchiveIsOpen,
    msCannotMakeDirectory,
    msNoZip64EndRecord,
    msZip64NotEnabled,
    msCannotOpenArchive,
    msWriteError,
    msStubExceedsVolume,
    msArchiveDamaged,
    msMakeSFXOnVolumes,
    msHasSFXStub,
    msVolumesOnCustomStream,
    msMultiVolumeUpdate,
    msDeflate64,
    msMakeSFX,
    msUnsupportedMethod,
    msUnsupportedEncryption,
    msCannotWriteFile,
};

constexpr int ZAMessageCount = msCannotWriteFile + 1;

// The message index for a native error code: 0 ("Unknown error") for a code the map does not
// know, -1 for the codes that carry no text.
int ZAMessageIndex(int nativeCode);

// The text at a message index; empty for -1 or any index outside the table.
std::string_view ZAMessageText(int index);

} // namespace zip
