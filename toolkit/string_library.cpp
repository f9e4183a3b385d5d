/*
 * Finds numbered texts in a string library file by keeping one page of index entries with their
 * texts in a shared state. Opening checks the header, publishes the slot and loads the first page;
 * a lookup tries the cached page and then walks the index from the start. A lookup in another
 * library sets the open one aside, opens the other through the same state and afterwards puts the
 * first back. The cache is allocated before a slot is published, so a slot of 0 or more means that
 * it exists.
 */
#include "toolkit/string_library.h"

#include "platform/dos/dos.h"
#include "platform/runtime.h"
#include "toolkit/resources.h"

#include <algorithm>
#include <string>

namespace tk {

namespace {
    StringLibraryState g_libraries;

    constexpr uint8_t SignatureLow = 0x01, SignatureHigh = 0xDD;
    constexpr size_t IndexEntrySize = 8;
    constexpr std::string_view LibraryExtension = ".slb";

    uint16_t Le16(const uint8_t* p)
    {
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }

    // The high word is widened before the shift, because a 16-bit value is promoted to int and one
    // of 8000h or more would overflow it.
    uint32_t Le32(const uint8_t* p)
    {
        return static_cast<uint32_t>(Le16(p)) | static_cast<uint32_t>(Le16(p + 2)) << 16;
    }

    int EntryCount()
    {
        // The count is the last word of the 27-byte header, at offsets 25 and 26.
        return Le16(g_libraries.Header.data() + 25);
    }

    // Fills the cache with the entries from index number first on, as many as the index
    // holds up to a page. An index or a text cut short by the end of the file gives what
    // could be read; nothing is read outside the file. Returns the entries loaded; 0 leaves
    // the cache as it was.
    int LoadPage(int first)
    {
        const int slot = g_libraries.Slot;
        if (slot < 0 || first + 1 > EntryCount())
            return 0;
        // With 40 entries, the page starting at 32 asks for 8, and a start of 48 has already
        // returned 0 above.
        const int wanted = std::min(StringPageSize, EntryCount() - first);
        uint8_t index[StringPageSize * IndexEntrySize];
        SeekResource(slot, pc::DosSeekStart,
            static_cast<int64_t>(StringLibraryHeaderSize + IndexEntrySize * first));
        // The index part is read whole, since fetching the texts moves the file position. The
        // division drops an entry that was cut off: 20 bytes give 2 entries.
        const int loaded = ReadResource(slot, index, static_cast<uint16_t>(wanted * IndexEntrySize))
            / static_cast<int>(IndexEntrySize);
        if (loaded == 0)
            return 0;
        auto& cache = *g_libraries.Cache;
        for (int i = 0; i < loaded; ++i) {
            const uint8_t* entry = index + i * IndexEntrySize;
            cache[i].Index = static_cast<uint16_t>(first + i);
            cache[i].Id = Le16(entry);
            // A text holds at most 255 characters; a longer length is a damaged index.
            const uint16_t length = std::min<uint16_t>(Le16(entry + 2), 255);
            char text[255];
            SeekResource(slot, pc::DosSeekStart, Le32(entry + 4));
            const uint16_t got = ReadResource(slot, text, length);
            cache[i].Text = std::string_view(text, got);
        }
        g_libraries.PageFirst = first;
        g_libraries.PageLoaded = loaded;
        return loaded;
    }

    // Looks only at the first PageLoaded slots; those behind may still hold entries of an earlier
    // page. The pointer goes into the cache, so the next LoadPage changes what it points to.
    const pc::String255* FindInPage(uint16_t key, LookupBy by)
    {
        for (int i = 0; i < g_libraries.PageLoaded; ++i) {
            const auto& slot = (*g_libraries.Cache)[i];
            if ((by == LookupBy::Index ? slot.Index : slot.Id) == key)
                return &slot.Text;
        }
        return nullptr;
    }

    pc::String255 Lookup(uint16_t key, LookupBy by)
    {
        if (g_libraries.Slot < 0)
            return {};
        if (const auto* text = FindInPage(key, by))
            return *text;
        // The last page loaded stays cached, even after a failed search. If an id occurs twice, an
        // entry in the cached page therefore wins over an earlier one in the index.
        for (int first = 0; LoadPage(first) > 0; first += StringPageSize) {
            if (const auto* text = FindInPage(key, by))
                return *text;
        }
        return {};
    }

    struct OpenLibrary {
        pc::PathString Name;
        int Slot = -1;
        std::array<uint8_t, StringLibraryHeaderSize> Header {};
        int PageFirst = 0;
    };

    OpenLibrary Remember()
    {
        return { g_libraries.Name, g_libraries.Slot, g_libraries.Header, g_libraries.PageFirst };
    }

    // Only the page's start was remembered, so its texts are read again. PageLoaded is cleared
    // first because a failed LoadPage would otherwise leave the other library's texts to be found.
    void PutBack(const OpenLibrary& library)
    {
        g_libraries.Name = library.Name;
        g_libraries.Slot = library.Slot;
        g_libraries.Header = library.Header;
        g_libraries.PageLoaded = 0;
        if (library.Slot >= 0)
            LoadPage(library.PageFirst);
        g_libraries.PageFirst = library.PageFirst;
    }

    void CloseOpenLibrary()
    {
        if (g_libraries.Slot >= 0)
            CloseResource(g_libraries.Slot);
        g_libraries.Slot = -1;
        g_libraries.PageLoaded = 0;
    }
} // namespace

StringLibraryState& StringLibraries()
{
    return g_libraries;
}

void ResetStringLibraries()
{
    // Must come before the assignment, which overwrites the slot number without closing it.
    CloseOpenLibrary();
    g_libraries = {};
}

void InitStringLibraries()
{
    pc::AddExitProcedure([] {
        CloseOpenLibrary();
        g_libraries.Name = "";
    });
}

int OpenStringLibrary(std::string_view name)
{
    CloseOpenLibrary();
    if (g_libraries.Name.View() != name)
        g_libraries.Name = "";
    const int slot = OpenResource(std::string(name) + std::string(LibraryExtension), ResourceData);
    if (slot < 0) {
        g_libraries.Name = "";
        return -1;
    }
    g_libraries.Name = name;
    if (!g_libraries.Cache)
        g_libraries.Cache = std::make_unique<std::array<StringCacheSlot, StringPageSize>>();
    g_libraries.PageLoaded = 0;
    std::array<uint8_t, StringLibraryHeaderSize> header {};
    const uint16_t got = ReadResource(slot, header.data(), static_cast<uint16_t>(header.size()));
    if (got < header.size() || header[0] != SignatureLow || header[1] != SignatureHigh) {
        CloseResource(slot);
        g_libraries.Name = "";
        return -2;
    }
    // Set only after the header has passed, so a failed open leaves the slot at -1.
    g_libraries.Slot = slot;
    g_libraries.Header = header;
    g_libraries.PageFirst = 0;
    LoadPage(0);
    return 0;
}

pc::String255 GetLibraryString(std::string_view library, uint16_t key, LookupBy by)
{
    // The comparison is case-sensitive, so another spelling of the open library's name also takes
    // the detour.
    const bool other = library != g_libraries.Name.View();
    OpenLibrary remembered;
    if (other) {
        remembered = Remember();
        g_libraries.Name = "";
        // Hides the remembered slot from OpenStringLibrary, which would otherwise close it before
        // opening the other library.
        g_libraries.Slot = -1;
        if (OpenStringLibrary(library) != 0) {
            PutBack(remembered);
            g_libraries.Result = "";
            return g_libraries.Result;
        }
    }
    g_libraries.Result = Lookup(key, by);
    if (other) {
        // The same library under another spelling shares the open one's slot, which must
        // stay open.
        if (g_libraries.Slot != remembered.Slot)
            CloseResource(g_libraries.Slot);
        PutBack(remembered);
    }
    return g_libraries.Result;
}

pc::String255 DosErrorText(int code)
{
    if (code == -1)
        code = pc::DosExtendedError();
    // The code is used as an index number counted from 0, so error 2 gives the third entry.
    return GetLibraryString("DOSERRMS", static_cast<uint16_t>(code), LookupBy::Index);
}

} // namespace tk
