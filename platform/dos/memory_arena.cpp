/*
 * Runs a first-fit heap inside one fixed mapping of 512 KiB, made on first use, with the block
 * headers kept in the mapping itself. The blocks tile it without gaps, so a walk by Size from
 * offset 0 meets each header and ends exactly at ArenaBytes. The flags and the count of used bytes
 * live outside the mapping, in g_arena, so a byte copy of the arena does not carry them. Release
 * and retake change the pages' content and protection but not their address, so pointers into the
 * arena hold again once the bytes are copied back.
 */
#include "platform/dos/memory_arena.h"

#include "platform/dos/xms.h"

#include <sys/mman.h>

#include <cstring>

namespace pc {

namespace {
    // Every block starts with this header; sizes count the header and are multiples of 16.
    struct BlockHeader {
        uint32_t Size;
        // Also the distance back to the header before this one, so a free can join downwards
        // without a walk from the start.
        uint32_t PreviousSize; // 0 for the first block
        uint32_t Used;
        uint32_t Reserved;
    };
    // With a page-aligned base and sizes in steps of 16, this header size is what keeps the room
    // after it aligned to 16.
    static_assert(sizeof(BlockHeader) == 16);

    struct ArenaState {
        uint8_t* Base = nullptr;
        bool Released = false;
        bool Abandoned = false;
        size_t UsedBytes = 0;
    };
    ArenaState g_arena;

    BlockHeader* HeaderAt(uint32_t offset)
    {
        return reinterpret_cast<BlockHeader*>(g_arena.Base + offset);
    }

    uint32_t OffsetOf(const BlockHeader* header)
    {
        return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(header) - g_arena.Base);
    }

    void Reserve()
    {
        if (g_arena.Base)
            return;
        void* p = ::mmap(
            nullptr, ArenaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return; // every allocation then takes host memory
        g_arena.Base = static_cast<uint8_t*>(p);
        *HeaderAt(0) = { ArenaBytes, 0, 0, 0 };
        MapConventionalMemory(ArenaLinear, g_arena.Base, ArenaBytes);
    }

    // Must follow a change of where or how large a block is, or a later join would step back to a
    // wrong header. The last block ends at ArenaBytes and has no next one.
    void SetPreviousOfNext(BlockHeader* header)
    {
        const uint32_t next = OffsetOf(header) + header->Size;
        if (next < ArenaBytes)
            HeaderAt(next)->PreviousSize = header->Size;
    }
} // namespace

uint8_t* ArenaBase()
{
    Reserve();
    return g_arena.Base;
}

void* ArenaAllocate(size_t bytes)
{
    Reserve();
    // The size test comes before the sum below, so that sum cannot wrap or lose bits in the cast
    // to 32 bits.
    if (!g_arena.Base || g_arena.Released || g_arena.Abandoned || bytes > ArenaBytes)
        return nullptr;
    // 100 bytes give 100 + 16 + 15 = 131, rounded down to 128. Zero bytes give 16, a block that is
    // all header.
    const uint32_t need
        = static_cast<uint32_t>((bytes + sizeof(BlockHeader) + 15) & ~size_t { 15 });
    for (uint32_t offset = 0; offset < ArenaBytes; offset += HeaderAt(offset)->Size) {
        BlockHeader* block = HeaderAt(offset);
        if (block->Used || block->Size < need)
            continue;
        // The rest must hold a header and at least 16 bytes. With need 128, a block of 144 is
        // handed out whole and counts as 144 used bytes.
        if (block->Size - need >= 2 * sizeof(BlockHeader)) {
            // Split: the rest stays a free block of its own.
            BlockHeader* rest = HeaderAt(offset + need);
            *rest = { block->Size - need, need, 0, 0 };
            block->Size = need;
            SetPreviousOfNext(rest);
        }
        block->Used = 1;
        g_arena.UsedBytes += block->Size;
        return block + 1;
    }
    return nullptr;
}

void ArenaDeallocate(void* p)
{
    // Nothing may touch a released arena; what would be freed there is freed with it.
    if (!p || g_arena.Released || g_arena.Abandoned)
        return;
    BlockHeader* block = static_cast<BlockHeader*>(p) - 1;
    block->Used = 0;
    g_arena.UsedBytes -= block->Size;
    // Join with a free block after it, then with one before it.
    const uint32_t next = OffsetOf(block) + block->Size;
    // Two free blocks never lie side by side between calls, so one join on each side is enough.
    if (next < ArenaBytes && !HeaderAt(next)->Used)
        block->Size += HeaderAt(next)->Size;
    if (block->PreviousSize != 0) {
        BlockHeader* previous = HeaderAt(OffsetOf(block) - block->PreviousSize);
        if (!previous->Used) {
            previous->Size += block->Size;
            block = previous;
        }
    }
    SetPreviousOfNext(block);
}

bool ArenaOwns(const void* p)
{
    const auto* byte = static_cast<const uint8_t*>(p);
    return g_arena.Base && byte >= g_arena.Base && byte < g_arena.Base + ArenaBytes;
}

size_t ArenaUsedBytes()
{
    return g_arena.UsedBytes;
}

bool ReleaseArena()
{
    Reserve();
    if (!g_arena.Base || g_arena.Released)
        return g_arena.Base != nullptr;
    // Dropping the pages loses their content, so the caller must have its copy before this call.
    if (::madvise(g_arena.Base, ArenaBytes, MADV_DONTNEED) != 0
        || ::mprotect(g_arena.Base, ArenaBytes, PROT_NONE) != 0)
        return false;
    g_arena.Released = true;
    return true;
}

// Brings back the address range only. The bytes must be copied back before the next allocation:
// the headers read as zero until then, and a walk by a Size of 0 does not advance.
bool RetakeArena()
{
    if (!g_arena.Base || !g_arena.Released)
        return g_arena.Base != nullptr;
    if (::mprotect(g_arena.Base, ArenaBytes, PROT_READ | PROT_WRITE) != 0)
        return false;
    g_arena.Released = false;
    return true;
}

bool ArenaReleased()
{
    return g_arena.Released;
}

uint64_t ArenaChecksum()
{
    Reserve();
    if (!g_arena.Base || g_arena.Released)
        return 0;
    // Eight bytes a step, each mixed with its position, so moved or swapped words show too.
    uint64_t sum = 0x9E3779B97F4A7C15ull;
    for (uint32_t i = 0; i < ArenaBytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, g_arena.Base + i, 8);
        sum = (sum ^ (word + i)) * 0x100000001B3ull;
        sum ^= sum >> 29;
    }
    return sum;
}

void AbandonArena()
{
    g_arena.Abandoned = true;
}

ArenaImage SaveArenaImage()
{
    Reserve();
    ArenaImage image;
    if (g_arena.Base && !g_arena.Released)
        image.Bytes.assign(g_arena.Base, g_arena.Base + ArenaBytes);
    image.UsedBytes = g_arena.UsedBytes;
    return image;
}

// Takes the pages back first, since released ones cannot be written. An image saved from a
// released arena has no bytes; the content is then left alone and only the count and the flag are
// set.
void RestoreArenaImage(const ArenaImage& image)
{
    RetakeArena();
    if (g_arena.Base && image.Bytes.size() == ArenaBytes)
        std::memcpy(g_arena.Base, image.Bytes.data(), ArenaBytes);
    g_arena.UsedBytes = image.UsedBytes;
    g_arena.Abandoned = false;
}

} // namespace pc
