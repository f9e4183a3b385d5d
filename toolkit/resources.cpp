#include "toolkit/resources.h"

#include "toolkit/strings.h"

#include <algorithm>

namespace tk {

namespace {
    ResourcesState g_resources;

    void Succeed()
    {
        g_resources.Failed = false;
        g_resources.LastError = pc::DosOk;
    }

    void Fail(pc::DosError error)
    {
        g_resources.Failed = true;
        g_resources.LastError = error;
    }

    uint32_t Le32(const uint8_t* p)
    {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
            | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    // Reads exactly size bytes at offset of the executable, or fails.
    bool ReadOwnAt(int64_t offset, uint8_t* buffer, uint16_t size)
    {
        const auto handle = static_cast<uint16_t>(g_resources.OwnHandle);
        const auto seek = pc::DosSeek(handle, offset, pc::DosSeekStart);
        if (seek.Failed() || seek.Value != offset)
            return false;
        const auto read = pc::DosRead(handle, buffer, size);
        return !read.Failed() && read.Value == size;
    }

    // The directory behind the program image. Everything it names must lie inside the file:
    // the entries between the data and the trailer, each resource's data before the entries
    // and after the file's first byte (a start of 0 marks a plain file). Any entry that does
    // not makes the whole directory void; the run of entries ends at the first block without
    // the signature, as the directory in a DOS header did.
    std::vector<ResourceEntry> ReadDirectory()
    {
        const auto handle = static_cast<uint16_t>(g_resources.OwnHandle);
        const auto end = pc::DosSeek(handle, 0, pc::DosSeekEnd);
        if (end.Failed() || end.Value < static_cast<int64_t>(ResourceTrailerSize))
            return {};
        const int64_t trailer_at = end.Value - static_cast<int64_t>(ResourceTrailerSize);
        uint8_t trailer[ResourceTrailerSize];
        if (!ReadOwnAt(trailer_at, trailer, sizeof trailer)
            || std::string_view(reinterpret_cast<const char*>(trailer), ResourceSignature.size())
                != ResourceSignature)
            return {};
        const int64_t first = Le32(trailer + 8), count = Le32(trailer + 12);
        if (first + count * static_cast<int64_t>(ResourceEntrySize) > trailer_at)
            return {};

        std::vector<ResourceEntry> directory;
        for (int64_t i = 0; i < count; ++i) {
            uint8_t raw[ResourceEntrySize];
            if (!ReadOwnAt(first + i * static_cast<int64_t>(ResourceEntrySize), raw, sizeof raw))
                return {};
            if (std::string_view(reinterpret_cast<const char*>(raw), ResourceSignature.size())
                != ResourceSignature)
                break;
            ResourceEntry entry;
            entry.Type = raw[8];
            entry.Offset = Le32(raw + 9);
            entry.Size = Le32(raw + 13);
            const size_t name_length = raw[17];
            if (name_length > entry.Name.capacity() || entry.Offset == 0
                || static_cast<int64_t>(entry.Offset) + entry.Size > first)
                return {};
            entry.Name = std::string_view(reinterpret_cast<const char*>(raw + 18), name_length);
            directory.push_back(entry);
        }
        return directory;
    }

    void CloseOwn()
    {
        if (g_resources.OwnHandle >= 0)
            pc::DosClose(static_cast<uint16_t>(g_resources.OwnHandle));
        g_resources.OwnHandle = -1;
    }

    bool SlotInUse(int slot)
    {
        return slot >= 0 && slot <= g_resources.HighestSlot && g_resources.Slots[slot].InUse;
    }

    int FirstFreeSlot()
    {
        for (int i = 0; i < ResourceSlotCount; ++i) {
            if (!g_resources.Slots[i].InUse)
                return i;
        }
        return -1;
    }

    void TakeSlot(int slot, const ResourceSlot& contents)
    {
        g_resources.Slots[slot] = contents;
        g_resources.Slots[slot].InUse = true;
        g_resources.Slots[slot].Position = 0;
        g_resources.HighestSlot = std::max(g_resources.HighestSlot, slot);
        g_resources.LastSlot = slot;
    }

    // The name a resource is asked for by: what follows the last separator, through the
    // programs' upper-casing, cut to 13 characters. DOS takes "/" between names as well as
    // "\", so a path written either way finds the resource.
    pc::ShortString<ResourceNameLimit> ResourceNameOf(std::string_view path)
    {
        const size_t separator = path.find_last_of("\\/:");
        if (separator != std::string_view::npos)
            path.remove_prefix(separator + 1);
        pc::ShortString<ResourceNameLimit> name;
        UpperCopy(name, path);
        return name;
    }

    int OpenPlainFile(std::string_view path)
    {
        const int slot = FirstFreeSlot();
        if (slot < 0) {
            Fail(pc::DosTooManyOpenFiles);
            return -1;
        }
        // A longer path is refused by the DOS layer (3) rather than cut to another file.
        const auto open = pc::DosOpen(path, pc::DosOpenRead);
        if (open.Failed()) {
            Fail(open.Error);
            return -1;
        }
        const auto size = pc::DosSeek(open.Value, 0, pc::DosSeekEnd);
        pc::DosSeek(open.Value, 0, pc::DosSeekStart);
        ResourceSlot contents;
        contents.Type = ResourcePlainFile;
        contents.Size = static_cast<uint32_t>(std::min<int64_t>(size.Value, UINT32_MAX));
        contents.Handle = open.Value;
        TakeSlot(slot, contents);
        Succeed();
        return slot;
    }
} // namespace

ResourcesState& Resources()
{
    return g_resources;
}

void ResetResources()
{
    for (auto& slot : g_resources.Slots) {
        if (slot.InUse && slot.Handle >= 0)
            pc::DosClose(static_cast<uint16_t>(slot.Handle));
    }
    CloseOwn();
    g_resources = {};
}

void InitResources(std::string_view dos_exe_path)
{
    ResetResources();
    if (dos_exe_path.size() > g_resources.OwnPath.capacity())
        return; // a shorter cut of the path would name another file
    g_resources.OwnPath = dos_exe_path;
    const auto open = pc::DosOpen(dos_exe_path, pc::DosOpenRead);
    if (open.Failed())
        return;
    g_resources.OwnHandle = open.Value;
    g_resources.Directory = ReadDirectory();
}

int OpenResource(std::string_view path, uint8_t type)
{
    const auto name = ResourceNameOf(path);
    for (int i = 0; i <= g_resources.HighestSlot; ++i) {
        const auto& slot = g_resources.Slots[i];
        if (slot.InUse && slot.Type != ResourcePlainFile && slot.Type == type
            && slot.Name.View() == name.View()) {
            SeekResource(i, pc::DosSeekStart, 0);
            Succeed();
            return i;
        }
    }
    for (const auto& entry : g_resources.Directory) {
        if (entry.Type != type || entry.Name.View() != name.View())
            continue;
        const int slot = FirstFreeSlot();
        if (slot < 0) {
            Fail(pc::DosTooManyOpenFiles);
            return -1;
        }
        ResourceSlot contents;
        contents.Type = entry.Type;
        contents.Start = entry.Offset;
        contents.Size = entry.Size;
        contents.Name = entry.Name;
        TakeSlot(slot, contents);
        Succeed();
        return slot;
    }
    return OpenPlainFile(path);
}

uint16_t ReadResource(int slot, void* buffer, uint16_t count)
{
    if (!SlotInUse(slot)) {
        Fail(pc::DosInvalidHandle);
        return 0;
    }
    auto& s = g_resources.Slots[slot];
    if (s.Position > s.Size || (s.Type != ResourcePlainFile && s.Position == s.Size)) {
        Succeed();
        return 0;
    }
    pc::DosResult<uint16_t> read;
    if (s.Type == ResourcePlainFile) {
        read = pc::DosRead(static_cast<uint16_t>(s.Handle), buffer, count);
    } else {
        // The resource ends where its size says, whatever follows it in the file.
        count = static_cast<uint16_t>(std::min<int64_t>(count, s.Size - s.Position));
        const auto handle = static_cast<uint16_t>(g_resources.OwnHandle);
        const auto seek = pc::DosSeek(handle, s.Start + s.Position, pc::DosSeekStart);
        read = seek.Failed() ? pc::DosResult<uint16_t> { .Error = seek.Error }
                             : pc::DosRead(handle, buffer, count);
    }
    if (read.Failed()) {
        Fail(read.Error);
        return 0;
    }
    s.Position += read.Value;
    Succeed();
    return read.Value;
}

int64_t SeekResource(int slot, uint8_t method, int64_t offset)
{
    if (!SlotInUse(slot)) {
        Fail(pc::DosInvalidHandle);
        return 0;
    }
    auto& s = g_resources.Slots[slot];
    if (s.Type == ResourcePlainFile) {
        const auto seek = pc::DosSeek(static_cast<uint16_t>(s.Handle), offset, method);
        if (seek.Failed()) {
            Fail(seek.Error);
            return s.Position;
        }
        s.Position = seek.Value;
        Succeed();
        return s.Position;
    }
    // A resource is a window on the executable: its position counts from its own start,
    // and no position leads in front of it.
    int64_t base = 0;
    switch (method) {
    case pc::DosSeekStart:
        break;
    case pc::DosSeekCurrent:
        base = s.Position;
        break;
    case pc::DosSeekEnd:
        base = s.Size;
        break;
    default:
        Fail(pc::DosInvalidFunction);
        return s.Position;
    }
    if (base + offset < 0) {
        Fail(pc::DosInvalidFunction);
        return s.Position;
    }
    s.Position = base + offset;
    Succeed();
    return s.Position;
}

void CloseResource(int slot)
{
    if (!SlotInUse(slot)) {
        Fail(pc::DosInvalidHandle);
        return;
    }
    auto& s = g_resources.Slots[slot];
    if (s.Type == ResourcePlainFile)
        pc::DosClose(static_cast<uint16_t>(s.Handle));
    s = {};
    if (slot == g_resources.HighestSlot)
        --g_resources.HighestSlot;
    Succeed();
}

} // namespace tk
