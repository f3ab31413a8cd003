// Extracting one entry of the open archive: to a disk file below the base folder, or into
// any stream. Name is the entry's stored name, baseFolder ends in "/".
#pragma once

#include "vcl/Streams.h"

#include <cstdint>
#include <string>

namespace zip {

class TZAEngine;

void ExtractItemToFile(TZAEngine& e, std::int32_t index, const std::string& name,
                       const std::string& baseFolder);
void ExtractItemToStream(TZAEngine& e, std::int32_t index, vcl::TStream& target);
// Gives the folders the run made for folder entries their entries' times, now that their
// files are written; failures are passed over, as for a file's time.
void SetExtractedFolderTimes(TZAEngine& e) noexcept;

} // namespace zip
