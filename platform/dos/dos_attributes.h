#pragma once
// DOS attributes and dates of host files.
//
// Read-only is the owner's write permission. Hidden, system and archive live in the
// extended attribute user.DOSATTRIB in the form Samba keeps there, so a directory shared by
// Samba and this program shows the same bits on both sides. A file that carries no such
// attribute (on any file system) is hidden when its host name starts with a dot and shows
// archive when it is a file; directories show no archive. Where the file system takes no
// extended attributes, setting hidden, system or archive keeps only the read-only bit, as
// Samba does without "store dos attributes".
//
// Dates are packed as DOS keeps them, from the modification time in local time: the date
// (year - 1980) << 9 | month << 5 | day, the time hour << 11 | minute << 5 | second / 2,
// clamped to 1980-01-01 00:00:00 and 2107-12-31 23:59:58.

#include "platform/dos/dos.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

inline constexpr const char* DosAttribName = "user.DOSATTRIB";

// What a user.DOSATTRIB blob says. Samba writes one of these forms:
//  - the bare text "0x%x" (its oldest form), with or without a closing zero byte;
//  - NDR: that text or an empty one, zero-terminated, then at the next even offset the
//    16-bit version and again the version as the union's level, then at the next offset
//    divisible by four the record of the version (little-endian):
//      1: attrib, ea_size (32 bit), size, alloc_size, create_time, change_time (64 bit);
//      2: flags, attrib, ea_size, size, alloc_size, create_time, change_time, write_time,
//         name;
//      3: valid_flags, attrib, ea_size, size, alloc_size, create_time, change_time;
//      4: valid_flags, attrib, itime, create_time;
//      5: valid_flags, attrib, create_time.
// Versions 3 to 5 mark a valid create_time with bit 4 (10h) of valid_flags.
struct SambaDosInfo {
    uint32_t Attributes = 0; // Windows file attribute bits; the low six are DOS's
    bool HasCreateTime = false;
    uint64_t CreateTime = 0; // NTTIME: 100 ns since 1601
};

// Nothing for a blob of none of these forms (then the file counts as carrying none).
std::optional<SambaDosInfo> DecodeDosAttrib(std::span<const uint8_t> blob);
// Version 3 with the text "0x%x" in front: the form every Samba since 3.x and the kernel's
// SMB server read.
std::vector<uint8_t> EncodeDosAttrib(const SambaDosInfo& info);

// The DOS attribute byte of a host file or directory (links followed); 2 or 3 when it is
// not there.
DosResult<uint8_t> HostDosAttributes(const std::string& host_path);
// Sets read-only, hidden, system and archive (the bits 01h, 02h, 04h and 20h of
// attributes); directory and volume bits are the caller's to refuse.
DosError SetHostDosAttributes(const std::string& host_path, uint8_t attributes);
// Whether the file system of an existing host path takes user.DOSATTRIB.
bool HostTakesDosAttrib(const std::string& host_path);

// The attribute byte from what a directory listing knows, for a search over many entries:
// the xattr is read, the rest comes from the caller's stat.
uint8_t DosAttributesFrom(
    const std::string& host_path, std::string_view host_name, bool directory, bool owner_writable);

struct DosAttributesState {
    // False makes every extended-attribute call answer as on a file system without them:
    // for tests on machines where no such file system can be mounted.
    bool HostXattrs = true;
};
DosAttributesState& DosAttributes();
void ResetDosAttributes();

// Packed DOS date (high word) and time (low word) of a host time in seconds.
uint32_t DosDateTimeOf(int64_t unix_seconds);
// The host time in seconds of a packed date and time, read as local time.
int64_t UnixTimeOf(uint16_t date, uint16_t time);

} // namespace pc
