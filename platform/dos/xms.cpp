/*
 * Models extended memory as one host mapping and a fixed table of blocks, both held in g_xms. The
 * allocation calls work on the table alone: free space is not stored but worked out from the
 * blocks in use, and a handle is a table index plus one. Locking a block yields a linear address,
 * which BiosMoveBlock later translates back into host bytes, as it does for conventional memory
 * registered through MapConventionalMemory. The size is settled on first use and holds until
 * ResetExtendedMemory.
 */
#include "platform/dos/xms.h"

#include "platform/runtime.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pc {

namespace {
    constexpr int32_t DefaultExtendedKb = 16384;
    constexpr int32_t MostExtendedKb = 0xFFFF; // what the 16-bit calls can count

    struct XmsBlock {
        bool InUse = false;
        uint32_t StartKb = 0; // from the start of extended memory
        uint16_t SizeKb = 0;
        uint8_t LockCount = 0;
    };

    struct ConventionalMapping {
        uint32_t Linear = 0;
        uint8_t* Host = nullptr;
        uint32_t Bytes = 0;
    };

    struct ExtendedMemoryState {
        int32_t TotalKb = -1; // -1 until the first use reads the setting
        uint8_t* Memory = nullptr; // host memory, taken page by page where it is touched
        size_t MappedBytes = 0;
        XmsBlock Blocks[XmsHandleCount];
        std::vector<ConventionalMapping> Conventional;
    };
    ExtendedMemoryState g_xms;

    int32_t ConfiguredKb()
    {
        // Text that is not wholly a decimal number, or is negative, counts as unset: "8M" gives
        // 16384, while "0" leaves no extended memory and "100000" is capped at 65535.
        const std::string value = Environment("KARU_XMS");
        if (value.empty())
            return DefaultExtendedKb;
        char* end = nullptr;
        const long kb = std::strtol(value.c_str(), &end, 10);
        if (end == value.c_str() || *end != '\0' || kb < 0)
            return DefaultExtendedKb;
        return static_cast<int32_t>(std::min<long>(kb, MostExtendedKb));
    }

    int32_t TotalKb()
    {
        if (g_xms.TotalKb < 0)
            g_xms.TotalKb = ConfiguredKb();
        return g_xms.TotalKb;
    }

    // The kilobytes the driver hands out, after the high memory area.
    uint32_t UsableKb()
    {
        // The default of 16384 KB leaves 16320 to hand out. With 64 KB or less the driver has
        // nothing to allocate, though XmsInstalled still answers yes for a total above 0.
        const int32_t total = TotalKb();
        return total > HighMemoryAreaKb ? static_cast<uint32_t>(total - HighMemoryAreaKb) : 0;
    }

    // Maps the whole extended memory at first need. The result is nullptr when the total is 0 or
    // the mapping fails; after a failure the next call tries again.
    uint8_t* Memory()
    {
        if (!g_xms.Memory && TotalKb() > 0) {
            const size_t bytes = static_cast<size_t>(TotalKb()) * 1024;
            void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p != MAP_FAILED) {
                g_xms.Memory = static_cast<uint8_t*>(p);
                g_xms.MappedBytes = bytes;
            }
        }
        return g_xms.Memory;
    }

    // Handles run from 1 to 32, so 0, which XmsAllocate leaves behind on failure, never names a
    // block.
    XmsBlock* BlockOf(uint16_t handle)
    {
        if (handle < 1 || handle > XmsHandleCount || !g_xms.Blocks[handle - 1].InUse)
            return nullptr;
        return &g_xms.Blocks[handle - 1];
    }

    // The free gaps of extended memory, in address order: start and size in KB.
    std::vector<std::pair<uint32_t, uint32_t>> FreeGaps()
    {
        std::vector<std::pair<uint32_t, uint32_t>> used;
        for (const XmsBlock& b : g_xms.Blocks) {
            if (b.InUse && b.SizeKb > 0)
                used.emplace_back(b.StartKb, b.SizeKb);
        }
        std::sort(used.begin(), used.end());
        std::vector<std::pair<uint32_t, uint32_t>> gaps;
        // Walks the sorted blocks and notes each hole before the next one. With 164 KB in all and
        // blocks at 64 (10 KB) and 84 (20 KB), the gaps are 74 (10 KB) and 104 (60 KB). Blocks of
        // size 0 occupy nothing and were left out above.
        uint32_t at = HighMemoryAreaKb;
        const uint32_t end = HighMemoryAreaKb + UsableKb();
        for (const auto& [start, size] : used) {
            if (start > at)
                gaps.emplace_back(at, start - at);
            at = std::max(at, start + size);
        }
        if (end > at)
            gaps.emplace_back(at, end - at);
        return gaps;
    }

    // The host bytes behind a linear range, or nullptr when the PC has no memory there.
    uint8_t* HostBytes(uint32_t linear, uint32_t bytes)
    {
        // The range must lie wholly inside one mapping; two adjoining mappings are not joined. The
        // sums are made in 64 bits so that a range near the top of the address space cannot wrap
        // round and seem to fit.
        for (const ConventionalMapping& m : g_xms.Conventional) {
            if (linear >= m.Linear
                && uint64_t { linear } + bytes <= uint64_t { m.Linear } + m.Bytes)
                return m.Host + (linear - m.Linear);
        }
        if (linear >= ExtendedMemoryStart) {
            const uint64_t offset = linear - ExtendedMemoryStart;
            if (offset + bytes <= static_cast<uint64_t>(TotalKb()) * 1024 && Memory())
                return Memory() + offset;
        }
        return nullptr;
    }

    struct Descriptor {
        uint32_t Limit;
        uint32_t Base;
    };

    Descriptor ReadDescriptor(std::span<const uint8_t, 48> table, size_t at)
    {
        // The base is scattered over bytes 2, 3, 4 and 7: 12345678h is stored as 78h, 56h, 34h
        // and, at offset 7, 12h. The limit is taken from its low 16 bits alone.
        return { uint32_t { table[at] } | uint32_t { table[at + 1] } << 8,
            uint32_t { table[at + 2] } | uint32_t { table[at + 3] } << 8
                | uint32_t { table[at + 4] } << 16 | uint32_t { table[at + 7] } << 24 };
    }

    void WriteDescriptor(std::span<uint8_t, 48> table, size_t at, uint32_t base)
    {
        table[at] = 0xFF; // limit FFFFh
        table[at + 1] = 0xFF;
        table[at + 2] = static_cast<uint8_t>(base);
        table[at + 3] = static_cast<uint8_t>(base >> 8);
        table[at + 4] = static_cast<uint8_t>(base >> 16);
        table[at + 5] = 0x92; // present, data, writable
        table[at + 6] = 0;
        table[at + 7] = static_cast<uint8_t>(base >> 24);
    }
} // namespace

void ResetExtendedMemory(int32_t kb)
{
    // The mapping has to go before g_xms is overwritten, which holds the only record of its
    // address and length. Linear addresses from earlier locks then no longer lead to the old
    // contents.
    if (g_xms.Memory)
        ::munmap(g_xms.Memory, g_xms.MappedBytes);
    std::vector<ConventionalMapping> conventional = std::move(g_xms.Conventional);
    g_xms = {};
    g_xms.Conventional = std::move(conventional); // the memory block stays where it is
    g_xms.TotalKb = kb < 0 ? -1 : std::min(kb, MostExtendedKb);
}

bool XmsInstalled()
{
    return TotalKb() > 0;
}

uint16_t XmsQueryFree(uint16_t& total_kb, uint8_t& error)
{
    uint32_t largest = 0, total = 0;
    for (const auto& [start, size] : FreeGaps()) {
        largest = std::max(largest, size);
        total += size;
    }
    // Both figures fit 16 bits, as the total is at most 65535 - 64 = 65471 KB.
    total_kb = static_cast<uint16_t>(total);
    error = largest == 0 ? XmsOutOfMemory : XmsOk;
    return static_cast<uint16_t>(largest);
}

bool XmsAllocate(uint16_t kb, uint16_t& handle, uint8_t& error)
{
    handle = 0;
    int slot = -1;
    for (int i = 0; i < XmsHandleCount && slot < 0; ++i) {
        if (!g_xms.Blocks[i].InUse)
            slot = i;
    }
    if (slot < 0) {
        error = XmsOutOfHandles;
        return false;
    }
    uint32_t start = HighMemoryAreaKb;
    // A request for 0 KB succeeds even when memory is full: it takes a handle but no space. Any
    // other size goes into the lowest gap that holds it, and blocks never move afterwards, so a
    // large request can fail although the free total would suffice.
    bool found = kb == 0;
    for (const auto& [gap_start, gap_size] : FreeGaps()) {
        if (!found && gap_size >= kb) {
            start = gap_start;
            found = true;
        }
    }
    if (!found) {
        error = XmsOutOfMemory;
        return false;
    }
    g_xms.Blocks[slot] = { true, start, kb, 0 };
    handle = static_cast<uint16_t>(slot + 1);
    error = XmsOk;
    return true;
}

bool XmsFree(uint16_t handle, uint8_t& error)
{
    XmsBlock* block = BlockOf(handle);
    if (!block) {
        error = XmsInvalidHandle;
        return false;
    }
    if (block->LockCount > 0) {
        error = XmsBlockLocked;
        return false;
    }
    // The host gets the block's pages back.
    if (g_xms.Memory && block->SizeKb > 0) {
        const size_t page = 4096;
        size_t from = static_cast<size_t>(block->StartKb) * 1024;
        size_t to = from + static_cast<size_t>(block->SizeKb) * 1024;
        // Blocks are counted in single kilobytes but pages hold four, so the range is narrowed to
        // the pages wholly inside the block; a neighbour may share the outer ones. A 10 KB block
        // at 65 KB covers 65 to 75 and gives back only 68 to 72.
        from = (from + page - 1) / page * page;
        to = to / page * page;
        if (to > from)
            ::madvise(g_xms.Memory + from, to - from, MADV_DONTNEED);
    }
    *block = {};
    error = XmsOk;
    return true;
}

bool XmsLock(uint16_t handle, uint32_t& linear, uint8_t& error)
{
    XmsBlock* block = BlockOf(handle);
    if (!block) {
        error = XmsInvalidHandle;
        return false;
    }
    if (block->LockCount == 0xFF) {
        error = XmsLockOverflow;
        return false;
    }
    ++block->LockCount;
    // The first block starts at 64 KB and so locks at 110000h. Locks are counted, and XmsFree
    // refuses the block until each has been undone.
    linear = ExtendedMemoryStart + block->StartKb * 1024;
    error = XmsOk;
    return true;
}

bool XmsUnlock(uint16_t handle, uint8_t& error)
{
    XmsBlock* block = BlockOf(handle);
    if (!block) {
        error = XmsInvalidHandle;
        return false;
    }
    if (block->LockCount == 0) {
        error = XmsBlockNotLocked;
        return false;
    }
    --block->LockCount;
    error = XmsOk;
    return true;
}

bool XmsGetHandleInformation(uint16_t handle, XmsHandleInfo& info, uint8_t& error)
{
    XmsBlock* block = BlockOf(handle);
    if (!block) {
        error = XmsInvalidHandle;
        return false;
    }
    info.LockCount = block->LockCount;
    info.FreeHandles = 0;
    // The table is counted afresh; the queried block is itself in use, so at most 31 can be free.
    for (const XmsBlock& b : g_xms.Blocks)
        info.FreeHandles += b.InUse ? 0 : 1;
    info.SizeKb = block->SizeKb;
    error = XmsOk;
    return true;
}

void MapConventionalMemory(uint32_t linear, uint8_t* host, uint32_t bytes)
{
    // A new mapping replaces one with the same start address, so mapping a block again leaves no
    // stale pointer. The host memory is not copied and must outlive its entry.
    auto& maps = g_xms.Conventional;
    maps.erase(std::remove_if(maps.begin(), maps.end(),
                   [&](const ConventionalMapping& m) { return m.Linear == linear; }),
        maps.end());
    maps.push_back({ linear, host, bytes });
}

uint8_t BiosMoveBlock(std::span<const uint8_t, 48> descriptors, uint16_t words)
{
    constexpr uint8_t Fault = 0x02;
    const Descriptor source = ReadDescriptor(descriptors, 0x10);
    const Descriptor target = ReadDescriptor(descriptors, 0x18);
    const uint32_t bytes = uint32_t { words } * 2;
    if (words == 0)
        return 0;
    // The most that one move can carry is 8000h words, 64 KB, whose last byte has offset FFFFh,
    // just within the largest limit. A count of 0 has already succeeded, before bytes - 1 could
    // wrap.
    if (words > 0x8000 || bytes - 1 > source.Limit || bytes - 1 > target.Limit)
        return Fault;
    uint8_t* from = HostBytes(source.Base, bytes);
    uint8_t* to = HostBytes(target.Base, bytes);
    if (!from || !to)
        return Fault;
    // Source and target may overlap, which memcpy would not allow.
    std::memmove(to, from, bytes);
    return 0;
}

void FillMoveDescriptors(std::span<uint8_t, 48> descriptors, uint32_t source, uint32_t target)
{
    // Clears the entries that BiosMoveBlock does not read; the two that it does read are written
    // next.
    std::fill(descriptors.begin(), descriptors.end(), uint8_t { 0 });
    WriteDescriptor(descriptors, 0x10, source);
    WriteDescriptor(descriptors, 0x18, target);
}

} // namespace pc
