// The volumes of the open archive: their names, getting the one needed through the volume
// requests, and writing across them. Volume numbers are 0-based, -1 the last one.
#pragma once

#include "vcl/Streams.h"

#include <cstdint>
#include <string>

namespace zip {

class TZAEngine;
class TZAVolumeNumberInfo;

void GetVolumeFileName(TZAEngine& e, std::string& fileName, std::int32_t volumeNumber,
                       bool checkExists);
// Makes the volume the archive stream, asking for it through the volume events when the
// archive has several.
void OpenVolume(TZAEngine& e, const TZAVolumeNumberInfo& info);
// Writes as much of buffer as the volumes take, moving to the next volume when one is full;
// fewer bytes than count only when a volume has no room left.
std::int32_t WriteToVolumes(TZAEngine& e, const void* buffer, std::int32_t count,
                            vcl::TStream*& stream, TZAVolumeNumberInfo& info,
                            std::int32_t keepTogether, vcl::TStream* staging);
// The same, all of it or zeWriteError.
void WriteBufferToVolumes(TZAEngine& e, const void* buffer, std::int32_t count,
                          vcl::TStream*& stream, TZAVolumeNumberInfo& info,
                          std::int32_t keepTogether, vcl::TStream* staging);
void CopyToVolumes(TZAEngine& e, vcl::TStream& source, vcl::TStream*& dest,
                   TZAVolumeNumberInfo& info, bool& cancel, std::int64_t count,
                   std::int32_t keepTogether, vcl::TStream* staging, bool showProgress);

} // namespace zip
