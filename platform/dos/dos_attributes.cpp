/*
 * Maps DOS attribute bytes and packed dates onto a host file's permission bits, its extended
 * attribute and its Unix times. Reading starts from bits guessed from the name, replaces them with
 * what a decodable blob says, then adds the directory and read-only bits from stat. Writing
 * decodes the old blob first, so that its further bits and creation time survive, and orders its
 * chmod calls around the attribute write. Decoding accepts five record versions and bare text,
 * while encoding produces version 3. One shared switch can make the attribute calls behave as if
 * the file system had none.
 */
#include "platform/dos/dos_attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace pc {

namespace {
    // ReadBlob and WriteBlob consult this before they touch the host, so the switch covers both
    // directions.
    DosAttributesState g_attributes;

    constexpr uint8_t AttrReadOnly = 0x01;
    constexpr uint8_t AttrHidden = 0x02;
    constexpr uint8_t AttrSystem = 0x04;
    constexpr uint8_t AttrDirectory = 0x10;
    constexpr uint8_t AttrArchive = 0x20;
    // 02h, 04h and 20h, together 26h. Read-only and directory stay out because the host's mode
    // answers for them.
    constexpr uint8_t KeptInXattr = AttrHidden | AttrSystem | AttrArchive;
    constexpr uint32_t FileAttributeNormal = 0x80; // Windows: a file with no other bit
    constexpr uint32_t ValidAttrib = 0x01;
    constexpr uint32_t ValidCreateTime = 0x10;
    // Samba's blobs are a few dozen bytes; its own reader takes at most this many.
    constexpr size_t MaxBlob = 256;

    // A little-endian cursor over a blob it does not own. Read does no bounds check, so a caller
    // must ask Has for the bytes first.
    class Reader {
    public:
        explicit Reader(std::span<const uint8_t> bytes)
            : m_bytes(bytes)
        {
        }
        // Rounds up relative to the start of the blob: with n = 4, position 10 becomes 12 and 12
        // stays.
        void Align(size_t n) { m_pos = (m_pos + n - 1) / n * n; }
        void Skip(size_t n) { m_pos += n; }
        size_t Position() const { return m_pos; }
        // Skip and Align may move past the end; the first comparison keeps the unsigned
        // subtraction from wrapping then.
        bool Has(size_t n) const { return m_pos <= m_bytes.size() && m_bytes.size() - m_pos >= n; }
        uint64_t Read(size_t n)
        {
            uint64_t value = 0;
            for (size_t i = 0; i < n; ++i)
                value |= static_cast<uint64_t>(m_bytes[m_pos + i]) << (8 * i);
            m_pos += n;
            return value;
        }

    private:
        std::span<const uint8_t> m_bytes;
        size_t m_pos = 0;
    };

    // Low byte first, the order Reader::Read expects.
    void Put(std::vector<uint8_t>& out, uint64_t value, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }

    void PadTo(std::vector<uint8_t>& out, size_t n)
    {
        while (out.size() % n != 0)
            out.push_back(0);
    }

    // "0x22" or "22", as the oldest blobs and the text in front of the NDR form hold it.
    std::optional<uint32_t> ParseHex(std::string_view text)
    {
        if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            text.remove_prefix(2);
        // Eight digits fill 32 bits exactly, so the shift below cannot push a digit out.
        if (text.empty() || text.size() > 8)
            return std::nullopt;
        uint32_t value = 0;
        for (char c : text) {
            int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'       ? c - 'a' + 10
                : c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                             : -1;
            if (digit < 0)
                return std::nullopt;
            value = value << 4 | static_cast<uint32_t>(digit);
        }
        return value;
    }

    // The record of a version: where attrib and create_time lie, and how long it is at least.
    struct Layout {
        // Offsets count from the start of the record, after the version and level. Both fields
        // must end within Length, since that is the one size checked before they are read.
        size_t Attrib;
        size_t CreateTime;
        size_t Length;
        bool CreateTimeFlagged; // valid only with bit 10h of valid_flags
    };

    std::optional<Layout> LayoutOf(uint16_t version)
    {
        switch (version) {
        case 1:
            return Layout { 0, 24, 40, false };
        case 2:
            // The 32-bit flags, attrib and ea_size and the 64-bit size and alloc_size put
            // create_time at 4 + 4 + 4 + 8 + 8 = 28. The length of 52 ends after write_time, so
            // the name that follows is not required.
            return Layout { 4, 28, 52, false };
        case 3:
            return Layout { 4, 28, 44, true };
        case 4:
            return Layout { 4, 16, 24, true };
        case 5:
            return Layout { 4, 8, 16, true };
        default:
            return std::nullopt;
        }
    }

    // Sets error to 0 on success and to an errno value otherwise, which lets callers tell a file
    // system without attributes from a file that has none. A value longer than MaxBlob makes
    // getxattr fail, so it yields no blob either.
    std::optional<std::vector<uint8_t>> ReadBlob(const std::string& host_path, int& error)
    {
        if (!g_attributes.HostXattrs) {
            error = ENOTSUP;
            return std::nullopt;
        }
        std::vector<uint8_t> blob(MaxBlob);
        ssize_t n = ::getxattr(host_path.c_str(), DosAttribName, blob.data(), blob.size());
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        error = 0;
        blob.resize(static_cast<size_t>(n));
        return blob;
    }

    std::optional<SambaDosInfo> ReadDosInfo(const std::string& host_path)
    {
        int error = 0;
        auto blob = ReadBlob(host_path, error);
        if (!blob)
            return std::nullopt;
        return DecodeDosAttrib(*blob);
    }

    // What a file without user.DOSATTRIB shows.
    uint8_t FallbackBits(std::string_view host_name, bool directory)
    {
        // A file ".profile" gives 22h, a directory "src" gives 0.
        uint8_t bits = directory ? 0 : AttrArchive;
        if (!host_name.empty() && host_name[0] == '.')
            bits |= AttrHidden;
        return bits;
    }

    // The view points into host_path and must not outlive it. A path ending in a slash gives an
    // empty name, which FallbackBits accepts.
    std::string_view BaseName(const std::string& host_path)
    {
        size_t slash = host_path.rfind('/');
        return slash == std::string::npos ? std::string_view(host_path)
                                          : std::string_view(host_path).substr(slash + 1);
    }

    bool IsUnsupported(int error)
    {
        return error == ENOTSUP || error == EOPNOTSUPP;
    }

    // Writes the blob; a read-only file is made writable for the moment, since the host asks
    // for write permission to change a user attribute.
    int WriteBlob(const std::string& host_path, const std::vector<uint8_t>& blob, mode_t mode)
    {
        if (!g_attributes.HostXattrs)
            return ENOTSUP;
        // Only the owner's bit counts here, as in SetReadOnly. The 07777 mask drops the file type
        // that st_mode also carries.
        bool lift = (mode & S_IWUSR) == 0;
        if (lift && ::chmod(host_path.c_str(), (mode | S_IWUSR) & 07777) != 0)
            return errno;
        int result = ::setxattr(host_path.c_str(), DosAttribName, blob.data(), blob.size(), 0);
        // errno is saved before the second chmod can overwrite it.
        int error = result == 0 ? 0 : errno;
        if (lift)
            ::chmod(host_path.c_str(), mode & 07777);
        return error;
    }

    // Returns 0 or an errno value, and makes no chmod call when the owner's bit already agrees.
    // Setting turns 0664 into 0444; clearing that gives 0644, so the group's write permission does
    // not come back.
    int SetReadOnly(const std::string& host_path, mode_t mode, bool read_only)
    {
        bool now_read_only = (mode & S_IWUSR) == 0;
        if (now_read_only == read_only)
            return 0;
        // Read-only takes every write bit away; clearing it gives the owner's back.
        mode_t wanted = read_only ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
        return ::chmod(host_path.c_str(), wanted & 07777) == 0 ? 0 : errno;
    }
} // namespace

std::optional<SambaDosInfo> DecodeDosAttrib(std::span<const uint8_t> blob)
{
    if (blob.empty() || blob.size() > MaxBlob)
        return std::nullopt;
    size_t text_end = 0;
    while (text_end < blob.size() && blob[text_end] != 0)
        ++text_end;
    std::string_view text(reinterpret_cast<const char*>(blob.data()), text_end);
    // True when no zero byte was found or when it is the last byte: "0x22" has text_end 4 with a
    // size of 4 or 5.
    if (text_end + 1 >= blob.size()) {
        // The bare text, zero-terminated or not.
        auto value = ParseHex(text);
        if (!value)
            return std::nullopt;
        return SambaDosInfo { .Attributes = *value };
    }
    Reader in(blob);
    // With "0x22" in front, the zero is byte 4, the version starts at 6 and the level at 8, and
    // the record starts at 12. For version 3 that puts attrib at 16 and create_time at 40.
    in.Skip(text_end + 1);
    in.Align(2);
    if (!in.Has(4))
        return std::nullopt;
    auto version = static_cast<uint16_t>(in.Read(2));
    auto level = static_cast<uint16_t>(in.Read(2));
    auto layout = LayoutOf(version);
    if (!layout || level != version)
        return std::nullopt;
    in.Align(4);
    // This one check covers the reads below, which start again from the front of the blob and stay
    // inside the record.
    if (!in.Has(layout->Length))
        return std::nullopt;
    size_t start = in.Position();
    uint32_t valid = layout->CreateTimeFlagged ? static_cast<uint32_t>(in.Read(4)) : 0;
    in = Reader(blob);
    in.Skip(start + layout->Attrib);
    SambaDosInfo info;
    info.Attributes = static_cast<uint32_t>(in.Read(4));
    in = Reader(blob);
    in.Skip(start + layout->CreateTime);
    uint64_t create_time = in.Read(8);
    // A zero time counts as none, even when its flag is set.
    info.HasCreateTime = (!layout->CreateTimeFlagged || (valid & ValidCreateTime)) && create_time;
    info.CreateTime = info.HasCreateTime ? create_time : 0;
    return info;
}

// Must stay in step with the version 3 row of LayoutOf. Attributes of 22h give 5 bytes of text, 1
// of padding, 4 of version and level, 2 of padding and a 44-byte record, 56 in all.
std::vector<uint8_t> EncodeDosAttrib(const SambaDosInfo& info)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(info.Attributes));
    std::vector<uint8_t> out;
    for (const char* p = text; *p; ++p)
        out.push_back(static_cast<uint8_t>(*p));
    out.push_back(0);
    PadTo(out, 2);
    Put(out, 3, 2); // version
    Put(out, 3, 2); // the union's level
    PadTo(out, 4);
    // The size and change time fields below are written as zero, and their flags stay clear.
    Put(out, ValidAttrib | (info.HasCreateTime ? ValidCreateTime : 0), 4);
    Put(out, info.Attributes, 4);
    Put(out, 0, 4); // ea_size
    Put(out, 0, 8); // size
    Put(out, 0, 8); // alloc_size
    Put(out, info.HasCreateTime ? info.CreateTime : 0, 8);
    Put(out, 0, 8); // change_time
    return out;
}

uint8_t DosAttributesFrom(
    const std::string& host_path, std::string_view host_name, bool directory, bool owner_writable)
{
    uint8_t bits = FallbackBits(host_name, directory);
    // A decoded blob replaces the guess completely: ".profile" with a stored 20h is not hidden.
    // The mask ignores read-only and directory bits in the blob.
    if (auto info = ReadDosInfo(host_path))
        bits = static_cast<uint8_t>(info->Attributes & KeptInXattr);
    if (directory)
        bits |= AttrDirectory;
    if (!owner_writable)
        bits |= AttrReadOnly;
    return bits;
}

DosResult<uint8_t> HostDosAttributes(const std::string& host_path)
{
    struct stat st { };
    if (::stat(host_path.c_str(), &st) != 0)
        return { .Error = DosErrorFromErrno(errno, host_path) };
    return { .Value = DosAttributesFrom(host_path, BaseName(host_path), S_ISDIR(st.st_mode),
                 (st.st_mode & S_IWUSR) != 0) };
}

// Errors other than "not supported" count as yes, among them the one for a file that merely lacks
// the attribute. The path must therefore exist.
bool HostTakesDosAttrib(const std::string& host_path)
{
    int error = 0;
    ReadBlob(host_path, error);
    return !IsUnsupported(error);
}

DosError SetHostDosAttributes(const std::string& host_path, uint8_t attributes)
{
    struct stat st { };
    if (::stat(host_path.c_str(), &st) != 0)
        return DosErrorFromErrno(errno, host_path);
    bool directory = S_ISDIR(st.st_mode);
    bool read_only = (attributes & AttrReadOnly) != 0;
    uint8_t wanted = attributes & KeptInXattr;

    int error = 0;
    auto blob = ReadBlob(host_path, error);
    // A blob that does not decode is handled like a missing one: the wanted bits are compared with
    // the fallback, and a write replaces it.
    std::optional<SambaDosInfo> old = blob ? DecodeDosAttrib(*blob) : std::nullopt;
    // Nothing is written where the bits are what a file without the attribute shows.
    bool write = old ? (old->Attributes & KeptInXattr) != wanted
                     : wanted != FallbackBits(BaseName(host_path), directory);
    if (write && IsUnsupported(error))
        write = false; // the file system keeps only the read-only bit
    // Clearing read-only first lets the attribute be written without lifting it.
    if (!read_only) {
        if (int e = SetReadOnly(host_path, st.st_mode, false))
            return DosErrorFromErrno(e, host_path);
        // Keeps the local mode in step with the file, so WriteBlob sees it as writable and skips
        // its own chmod.
        st.st_mode |= S_IWUSR;
    }
    if (write) {
        // Starting from the old record carries its creation time into the new blob.
        SambaDosInfo info = old.value_or(SambaDosInfo {});
        // Bits beyond DOS's stay as Samba left them; read-only and the directory bit follow
        // the host, so a Samba that maps read-only from the attribute agrees.
        uint32_t kept = info.Attributes & ~uint32_t(0x3F | FileAttributeNormal);
        // An old value of 2022h with 20h wanted keeps 2000h and becomes 2020h on a writable file.
        info.Attributes
            = kept | wanted | (read_only ? AttrReadOnly : 0) | (directory ? AttrDirectory : 0);
        // Clearing archive on a plain file stores 80h, which reads back as 0 through KeptInXattr.
        // The stored blob is what stops the fallback from showing archive again.
        if (info.Attributes == 0)
            info.Attributes = FileAttributeNormal;
        if (int e = WriteBlob(host_path, EncodeDosAttrib(info), st.st_mode))
            return DosErrorFromErrno(e, host_path);
    }
    // Comes last so that a file still writable at this point has had its attribute written without
    // a lift.
    if (read_only) {
        if (int e = SetReadOnly(host_path, st.st_mode, true))
            return DosErrorFromErrno(e, host_path);
    }
    return DosOk;
}

DosAttributesState& DosAttributes()
{
    return g_attributes;
}

// Turns the extended attributes back on, the default of the state.
void ResetDosAttributes()
{
    g_attributes = {};
}

uint32_t DosDateTimeOf(int64_t unix_seconds)
{
    auto seconds = static_cast<time_t>(unix_seconds);
    std::tm local {};
    if (!::localtime_r(&seconds, &local))
        return 0x0021u << 16; // a time the host cannot show: the earliest DOS date
    int year = local.tm_year + 1900;
    if (year < 1980)
        return 0x0021u << 16; // 1980-01-01 00:00:00
    if (year > 2107)
        return (uint32_t((127 << 9) | (12 << 5) | 31) << 16) | ((23 << 11) | (59 << 5) | 29);
    // 2024-03-15 13:45:30 packs to date 586Fh and time 6DAFh, returned as 586F6DAFh.
    uint32_t date = uint32_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // A leap second of 60 would give 30 in the seconds field, one past the largest valid value, so
    // it is held at 59.
    uint32_t time
        = uint32_t((local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2));
    return date << 16 | time;
}

// Seconds come back even, since DOS stores them halved. Fields out of range are not refused but
// normalized by mktime: a date of 0 has month 0 and day 0 and lands on 1979-11-30.
int64_t UnixTimeOf(uint16_t date, uint16_t time)
{
    std::tm local {};
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    // A negative value makes mktime work out itself whether daylight saving time applied on that
    // date.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}

} // namespace pc
