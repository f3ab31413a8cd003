// The MS-DOS file attributes: what the file layer reports for a file and the low byte of a ZIP
// entry's external attributes.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t faReadOnly = 0x01;
inline constexpr std::uint32_t faHidden = 0x02;
inline constexpr std::uint32_t faSysFile = 0x04;
inline constexpr std::uint32_t faVolumeID = 0x08;
inline constexpr std::uint32_t faDirectory = 0x10;
inline constexpr std::uint32_t faArchive = 0x20;

} // namespace platform
