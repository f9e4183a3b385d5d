#pragma once
// The CD catalogue: the titles of audio discs, which the discs themselves do not carry, in
// one small file per disc in CDPath ("KARU@CD." and a number, hidden and system), found
// again by an identification computed from the disc's table of contents.
//
// File: the 10-byte disc id, the number of title records, the CD title (a length byte and
// 45 characters), then the title records of 47 bytes (an unused byte, a length byte and 45
// characters), first track first, at most 9.

#include "platform/short_string.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace tk {
struct ListItem;
}

namespace fm {

using DiscId = std::array<uint8_t, 10>;

struct TitleRecord {
    std::array<uint8_t, 47> Bytes {};
    std::string_view Text() const;
    void SetText(std::string_view text); // cut to 45
};

struct CdTexts {
    pc::ShortString<45> Title;
    DiscId Id {};
    int Count = 0;
    std::array<TitleRecord, 10> Records {};
};

inline constexpr size_t CatalogueHeaderSize = 57;
inline constexpr size_t TitleRecordSize = 47;

void ComputeDiscId(DiscId& id);
void LoadCdTexts(std::string_view path, const DiscId& id, pc::ShortString<45>& title, int& count,
    std::array<TitleRecord, 10>& records);
void ListCatalogue(std::string_view path, tk::ListItem*& titles, tk::ListItem*& ids, int& count);
// False when the save failed (the message was shown).
bool SaveCdTexts(std::string_view path, const DiscId& id, std::string_view title, int count,
    const std::array<TitleRecord, 10>& records);
void EditCdTexts(const DiscId& id, pc::ShortString<45>& title, int& count,
    std::array<TitleRecord, 10>& records);
void CdCatalogueDialog();

} // namespace fm
