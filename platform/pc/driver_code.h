#pragma once
// The host code of a sound driver file. A driver file begins with the 25-byte header the
// program reads (the signature "SND_DRV" and the offsets of the eight entries); on this
// host the code behind the entries is a shared object carried in the same file:
//
//   offset 25, 4 bytes: file offset of the shared object (little-endian)
//   offset 29, 4 bytes: its size
//   at each entry's offset: the name of the entry's function in the shared object, ended by
//   a zero byte; an empty name leaves that entry unset
//
// The shared object is loaded straight from memory (an anonymous memory file), so no copy
// of it lands on disk, and it is given the host services (sound_driver_abi.h) before any
// entry runs. Loading a driver runs its code: only the file the settings name is loaded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pc {

inline constexpr size_t DriverHeaderSize = 25;
inline constexpr size_t DriverEntryCount = 8;
inline constexpr size_t DriverHostHeaderSize = 33; // the header and the shared object's place

// Function addresses, in the order of the header's offsets; nullptr for an unset entry.
using DriverEntries = std::array<void*, DriverEntryCount>;

// Loads the code of the driver image (the whole file) and resolves the entries at the
// header's offsets. False, and nothing loaded, when the image is not of this form, the
// shared object does not load or a named function is missing. A driver loaded before is
// unloaded first.
bool LoadDriverCode(std::span<const uint8_t> image, DriverEntries& entries);
void UnloadDriverCode();

} // namespace pc
