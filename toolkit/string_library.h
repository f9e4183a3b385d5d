#pragma once
// String libraries (.SLB): numbered texts kept outside the code, normally carried as
// resources of the executable, and the German texts of the DOS error codes taken from the
// library "DOSERRMS".
//
// The file: the signature bytes 01h DDh (the only header field that is checked), 08h 08h,
// "STRINGLIB" and eleven blanks, 1Ah, the entry count n, then n index entries of id,
// length (at most 255) and the 32-bit offset of the text from the start of the file, then
// the texts in code page 437 without length bytes or terminators; little-endian. An
// entry's position in the index is its index number; its id is a separate key.
//
// At most one library is open. Sixteen consecutive entries (a page) are kept in memory;
// a key that the page lacks is looked for page by page from the start.

#include "platform/short_string.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tk {

inline constexpr int StringPageSize = 16;
inline constexpr size_t StringLibraryHeaderSize = 27;

enum class LookupBy : uint8_t {
    Index = 0,
    Id = 1,
};

struct StringCacheSlot {
    uint16_t Index = 0;
    uint16_t Id = 0;
    pc::String255 Text;
};

struct StringLibraryState {
    pc::PathString Name; // of the open library, empty when none
    int Slot = -1; // its resource slot, -1 when none
    std::array<uint8_t, StringLibraryHeaderSize> Header {};
    int PageFirst = 0; // the index number of the first entry of the cached page
    int PageLoaded = 0; // how many slots of the page hold entries
    // Reserved on the first open and kept to the end.
    std::unique_ptr<std::array<StringCacheSlot, StringPageSize>> Cache;
    pc::String255 Result;
};

StringLibraryState& StringLibraries();
// Closes the open library and forgets the cache.
void ResetStringLibraries();
// At program start: makes the end of the program close the open library.
void InitStringLibraries();

// Opens name + ".slb" (through the resource container, type 4) as the open library and
// loads its first page. 0 when opened; -1 when neither resource nor file opens; -2 when it
// is not a string library.
int OpenStringLibrary(std::string_view name);
// The text of the entry whose index number or id is key, from library (opened for this one
// lookup when it is not the open one, which stays open); empty when there is none.
pc::String255 GetLibraryString(std::string_view library, uint16_t key, LookupBy by);
// The "DOSERRMS" text of a DOS error code; -1 asks for the last DOS error (function 59h).
pc::String255 DosErrorText(int code);

} // namespace tk
