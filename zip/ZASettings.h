// The archiver's stored properties, as the engine reads them. The component holds them and
// guards the ones with rules behind its setters; the engine keeps a reference.
#pragma once

#include "vcl/Classes.h"
#include "zip/ZAOptions.h"
#include "zip/ZATypes.h"

#include <cstdint>
#include <string>

namespace zip {

struct TZASettings {
    bool ExtractCorruptedFiles = false;
    std::string Password; // the password prompt answers into it
    std::string BaseDir;
    std::string TempDir;
    std::string SFXStub;
    std::string FileName;
    TZAOptions Options;
    TZASpanningOptions SpanningOptions;
    vcl::TStringList FileMasks;
    vcl::TStringList ExclusionMasks;
    vcl::TStringList NoCompressionMasks;
    bool InMemory = false;
    TZASpanningMode SpanningMode = smNone;
    // Whether an archive without a valid end record is still opened, rebuilt from its local
    // headers.
    bool OpenCorruptedArchives = true;
    // True selects the standard record signatures, False the alternate set.
    bool ZipFormat = false;
    TZip64Mode Zip64Mode = zmAuto;
    // The method code the next new entry gets.
    std::uint16_t CompressionMethod = 0xFFFF;
    std::uint8_t CompressionMode = 1;
    TZACompressionLevel CompressionLevel = clFastest;
};

} // namespace zip
