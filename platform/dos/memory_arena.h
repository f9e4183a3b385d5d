#pragma once
// The program's memory block: an arena of conventional memory reserved at start, where the
// file manager keeps its heap records and large buffers (the panels' entry tables, the saved
// screens). It lies at a fixed place of the PC's conventional memory (ArenaLinear), so the
// BIOS block move reaches it by linear address. A command run in place copies the arena out
// to extended memory or a swap file, gives it back to the host while the command runs
// (ReleaseArena: the pages go, and a touch of them while released is a crash, never a
// silent read of nothing), takes it again (RetakeArena) and copies it back byte for byte.
//
// Allocation is first fit over blocks with a 16-byte header kept inside the arena itself,
// so a copy of the arena is a copy of the whole heap. When the arena is full, or released,
// ArenaAllocator takes host memory instead: nothing ever fails for want of room here.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace pc {

inline constexpr uint32_t ArenaBytes = 512 * 1024; // a multiple of 16 and of the page size
inline constexpr uint16_t ArenaSegment = 0x1000; // linear address 10000h
inline constexpr uint32_t ArenaLinear = uint32_t { ArenaSegment } * 16;

uint8_t* ArenaBase();
// Room for bytes, aligned to 16; nullptr when the arena has no block that large or is
// released.
void* ArenaAllocate(size_t bytes);
void ArenaDeallocate(void* p);
bool ArenaOwns(const void* p);
// The bytes of all blocks in use, headers included.
size_t ArenaUsedBytes();

// The block shrinks (the arena's pages go back to the host and cannot be touched) and grows
// again (the pages are there, holding zeros until the copy back). False when the host
// refuses, with errno set.
bool ReleaseArena();
bool RetakeArena();
bool ArenaReleased();

// A checksum over the whole arena, to see that a copy came back unchanged.
uint64_t ArenaChecksum();

// Memory that came back damaged is given up: nothing allocates or frees in it any more (the
// program ends), so its broken headers are never followed.
void AbandonArena();

// The whole arena as it is, and back: for tests that fill it with a pattern.
struct ArenaImage {
    std::vector<uint8_t> Bytes;
    size_t UsedBytes = 0;
};
ArenaImage SaveArenaImage();
void RestoreArenaImage(const ArenaImage& image); // also takes an abandoned arena again

// An allocator for standard containers whose storage belongs to the arena.
template <typename T> struct ArenaAllocator {
    using value_type = T;

    ArenaAllocator() noexcept = default;
    template <typename U> ArenaAllocator(const ArenaAllocator<U>&) noexcept { }

    T* allocate(size_t n)
    {
        static_assert(alignof(T) <= 16);
        if (void* p = ArenaAllocate(n * sizeof(T)))
            return static_cast<T*>(p);
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }

    void deallocate(T* p, size_t) noexcept
    {
        if (ArenaOwns(p))
            ArenaDeallocate(p);
        else
            ::operator delete(p);
    }

    template <typename U> bool operator==(const ArenaAllocator<U>&) const noexcept { return true; }
};

// A byte buffer in the arena (screen saves, line images).
using ArenaBuffer = std::vector<uint8_t, ArenaAllocator<uint8_t>>;

} // namespace pc
