#include "platform/dos/dos_names.h"

#include "platform/cp437.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <unordered_set>

namespace pc {

// A listing with what it was taken from: the directory's identity and modification time,
// and whether it was taken so soon after that time that a later change might not move it.
struct CachedDirectory {
    std::shared_ptr<const DirListing> Listing;
    dev_t Device = 0;
    ino_t Inode = 0;
    int64_t ModifiedNs = 0;
    bool Racy = false;
};

namespace {
    DosNamesState g_names;

    // Beyond this many directories the cache starts afresh; a walk touches few of them.
    constexpr size_t MaxCachedDirectories = 256;
    constexpr int64_t CoarseGranularityNs = 2'000'000'000;
    constexpr int64_t FineGranularityNs = 50'000'000;
    std::unordered_map<uint64_t, int64_t> g_granularity; // per device
    // An alias is eight characters before its extension: a stem of at most two, "~" and
    // the hash.
    constexpr size_t AliasNameLength = 8;
    constexpr size_t AliasStemLength = 2;
    // Tries of a clash before a name is left without an alias (never met in practice).
    constexpr uint32_t MaxAliasAttempts = 1000;

    int64_t Nanoseconds(const timespec& t)
    {
        return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    // A host name in code page 437 as far as it goes: bytes that are no UTF-8 and characters
    // without a code page 437 glyph are dropped. Whole tells whether nothing was dropped and
    // the text converts back to exactly the host name.
    struct Cp437Name {
        std::string Text;
        bool Whole = true;
    };

    Cp437Name HostNameInCp437(std::string_view host_name)
    {
        Cp437Name name;
        size_t i = 0;
        while (i < host_name.size()) {
            size_t start = i;
            char32_t c = 0;
            if (!detail::DecodeUtf8(host_name.data(), host_name.size(), i, c)) {
                name.Whole = false;
                i = start + 1;
                continue;
            }
            int code = Cp437FromUnicode(c);
            if (code <= 0) {
                name.Whole = false;
                continue;
            }
            name.Text += static_cast<char>(code);
        }
        if (name.Whole && Cp437ToUtf8(name.Text) != host_name)
            name.Whole = false; // an overlong or otherwise unusual encoding
        return name;
    }

    // An 8.3 name exactly as it stands: no dot in front or at the end, at most one dot.
    bool IsEightDotThree(std::string_view name)
    {
        size_t dot = name.find('.');
        std::string_view base = name.substr(0, dot);
        std::string_view ext
            = dot == std::string_view::npos ? std::string_view {} : name.substr(dot + 1);
        if (base.empty() || base.size() > 8 || ext.size() > 3)
            return false;
        if (dot != std::string_view::npos && ext.empty())
            return false;
        return std::all_of(base.begin(), base.end(), IsDosNameChar)
            && std::all_of(ext.begin(), ext.end(), IsDosNameChar);
    }

    // The DOS name a host name shows as without an alias, or empty when it needs one.
    std::string PlainNameOf(std::string_view host_name)
    {
        Cp437Name name = HostNameInCp437(host_name);
        if (!name.Whole || !IsEightDotThree(name.Text) || name.Text.find('`') != std::string::npos)
            return {};
        return DosUpperCopy(name.Text);
    }

    std::string LegalUpper(std::string_view text, size_t limit)
    {
        std::string out;
        for (char c : text) {
            if (out.size() == limit)
                break;
            if (IsDosNameChar(c))
                out += DosUpperChar(c);
        }
        return out;
    }

    // The parts an alias is made of: the legal characters before the last dot (dots in
    // front do not count as one) and the first three of the last extension.
    struct AliasBasis {
        std::string Stem; // up to six characters
        std::string Extension;
    };

    AliasBasis AliasBasisOf(std::string_view host_name)
    {
        // A "." byte is a dot in UTF-8 and in anything else, so the name splits before it
        // is converted.
        size_t lead = host_name.find_first_not_of('.');
        std::string_view rest
            = lead == std::string_view::npos ? std::string_view {} : host_name.substr(lead);
        size_t dot = rest.rfind('.');
        std::string_view base = rest.substr(0, dot);
        std::string_view ext
            = dot == std::string_view::npos ? std::string_view {} : rest.substr(dot + 1);
        return { LegalUpper(HostNameInCp437(base).Text, 6),
            LegalUpper(HostNameInCp437(ext).Text, 3) };
    }

    // FNV-1a over the host name's bytes, and for a clash's further tries a "~" and the
    // number of the try: stable across processes, builds and machines.
    uint64_t NameHash(std::string_view host_name, uint32_t attempt)
    {
        uint64_t hash = 14695981039346656037ull;
        auto add = [&hash](char c) {
            hash ^= static_cast<uint8_t>(c);
            hash *= 1099511628211ull;
        };
        for (char c : host_name)
            add(c);
        if (attempt > 0) {
            add('~');
            for (char c : std::to_string(attempt))
                add(c);
        }
        return hash;
    }

    // Stem, "~" and as many hash digits (0-9, A-Z) as fill the eight characters of a name.
    std::string AliasName(const AliasBasis& basis, std::string_view host_name, uint32_t attempt)
    {
        static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string alias = basis.Stem.substr(0, AliasStemLength) + "~";
        std::string hash_text(AliasNameLength - alias.size(), '0');
        uint64_t hash = NameHash(host_name, attempt);
        for (size_t i = hash_text.size(); i-- > 0;) {
            hash_text[i] = digits[hash % 36];
            hash /= 36;
        }
        alias += hash_text;
        if (!basis.Extension.empty())
            alias += "." + basis.Extension;
        return alias;
    }

    // Of case twins, the one DOS's own spelling would name keeps the plain name: the host
    // name that is the plain name itself (all upper case), then the one in lower case, then
    // the first of the others in bytewise order. So a host lookup of those two spellings
    // answers without a listing.
    int TwinRank(const std::string& host_name, const std::string& plain)
    {
        if (host_name == Cp437ToUtf8(plain))
            return 0;
        if (host_name == Cp437ToUtf8(DosLowerCopy(plain)))
            return 1;
        return 2;
    }

    std::shared_ptr<DirListing> MakeListing(std::vector<std::string> host_names)
    {
        auto listing = std::make_shared<DirListing>();
        listing->Entries = AssignDosNames(std::move(host_names));
        for (size_t i = 0; i < listing->Entries.size(); ++i) {
            const auto& entry = listing->Entries[i];
            if (!entry.DosName.empty())
                listing->ByDosName.emplace(entry.DosName, i);
            listing->ByHostName.emplace(entry.HostName, i);
        }
        return listing;
    }

    // A directory that is not there is a missing path, never a missing file.
    DosError DirectoryError(int error_number, const std::string& host_dir)
    {
        if (error_number == ENOENT)
            return DosPathNotFound;
        return DosErrorFromErrno(error_number, host_dir);
    }

    DosError ReadHostNames(const std::string& host_dir, std::vector<std::string>& names)
    {
        DIR* dir = ::opendir(host_dir.c_str());
        if (!dir)
            return DirectoryError(errno, host_dir);
        for (;;) {
            errno = 0;
            dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        int read_error = errno;
        ::closedir(dir);
        return DosErrorFromErrno(read_error, host_dir);
    }
} // namespace

char DosUpperChar(char c)
{
    auto b = static_cast<uint8_t>(c);
    switch (b) {
    case 0x81: // ü
        return static_cast<char>(0x9A);
    case 0x94: // ö
        return static_cast<char>(0x99);
    case 0x84: // ä
        return static_cast<char>(0x8E);
    default:
        break;
    }
    if (b >= 0x41 && b <= 0x7A)
        return static_cast<char>(b & 0x5F);
    return c;
}

std::string DosUpperCopy(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = DosUpperChar(c);
    return out;
}

std::string DosLowerCopy(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        switch (static_cast<uint8_t>(c)) {
        case 0x9A: // Ü
            c = static_cast<char>(0x81);
            break;
        case 0x99: // Ö
            c = static_cast<char>(0x94);
            break;
        case 0x8E: // Ä
            c = static_cast<char>(0x84);
            break;
        default:
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 0x20);
        }
    }
    return out;
}

bool IsDosNameChar(char c)
{
    auto b = static_cast<uint8_t>(c);
    if (b >= 0x80)
        return true;
    if (b <= 0x20 || b == 0x7F)
        return false;
    return std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
}

std::string_view DosNameAsGiven(std::string_view name)
{
    // "FILE." names the file without an extension, as DOS reads it.
    if (name.size() > 1 && name.back() == '.' && name.find('.') == name.size() - 1)
        name.remove_suffix(1);
    return name;
}

std::string NormalizeDosName(std::string_view name)
{
    name = DosNameAsGiven(name);
    if (!IsEightDotThree(name))
        return {};
    return DosUpperCopy(name);
}

std::vector<DosNameEntry> AssignDosNames(std::vector<std::string> host_names)
{
    std::sort(host_names.begin(), host_names.end());
    host_names.erase(std::unique(host_names.begin(), host_names.end()), host_names.end());

    std::vector<DosNameEntry> entries(host_names.size());
    // The plain names first: per plain name the host name that takes it (see TwinRank).
    std::unordered_map<std::string, std::pair<size_t, int>> owner;
    std::vector<std::string> plain(host_names.size());
    for (size_t i = 0; i < host_names.size(); ++i) {
        entries[i].HostName = host_names[i];
        plain[i] = PlainNameOf(host_names[i]);
        if (plain[i].empty())
            continue;
        const int rank = TwinRank(host_names[i], plain[i]);
        auto [it, inserted] = owner.try_emplace(plain[i], i, rank);
        if (!inserted && rank < it->second.second)
            it->second = { i, rank };
    }
    std::unordered_set<std::string> taken;
    for (size_t i = 0; i < host_names.size(); ++i) {
        if (!plain[i].empty() && owner[plain[i]].first == i) {
            entries[i].DosName = plain[i];
            taken.insert(plain[i]);
        } else {
            entries[i].Alias = true;
        }
    }

    // Then the aliases, in bytewise order of host names: the first try's hash unless that
    // alias is taken, else the next try's.
    for (auto& entry : entries) {
        if (!entry.Alias)
            continue;
        const AliasBasis basis = AliasBasisOf(entry.HostName);
        for (uint32_t attempt = 0; attempt < MaxAliasAttempts; ++attempt) {
            std::string alias = AliasName(basis, entry.HostName, attempt);
            if (taken.insert(alias).second) {
                entry.DosName = std::move(alias);
                break;
            }
        }
    }
    return entries;
}

std::string PlainDosName(std::string_view host_name)
{
    return PlainNameOf(host_name);
}

std::string AliasOf(std::string_view host_name)
{
    return AliasName(AliasBasisOf(host_name), host_name, 0);
}

const DosNameEntry* DirListing::Find(std::string_view name) const
{
    std::string dos_name = NormalizeDosName(name);
    if (dos_name.empty())
        return nullptr;
    if (auto it = ByDosName.find(dos_name); it != ByDosName.end())
        return &Entries[it->second];
    return FindHost(Cp437ToUtf8(DosNameAsGiven(name)));
}

const DosNameEntry* DirListing::FindHost(std::string_view host_name) const
{
    auto it = ByHostName.find(std::string(host_name));
    return it == ByHostName.end() ? nullptr : &Entries[it->second];
}

const DosNameEntry* DirListing::FindTypedHostName(std::string_view typed) const
{
    const std::string wanted = DosUpperCopy(typed);
    const std::string exact = Cp437ToUtf8(typed);
    const DosNameEntry* found = nullptr;
    int matches = 0;
    for (const DosNameEntry& entry : Entries) {
        const Cp437Name name = HostNameInCp437(entry.HostName);
        if (!name.Whole || DosUpperCopy(name.Text) != wanted)
            continue;
        if (entry.HostName == exact)
            return &entry;
        found = &entry;
        ++matches;
    }
    return matches == 1 ? found : nullptr;
}

DosResult<std::shared_ptr<const DirListing>> ListDirectory(const std::string& host_dir)
{
    struct stat st { };
    if (::stat(host_dir.c_str(), &st) != 0)
        return { .Error = DirectoryError(errno, host_dir) };
    if (!S_ISDIR(st.st_mode))
        return { .Error = DosPathNotFound };

    auto& cache = g_names.Directories;
    int64_t modified = Nanoseconds(st.st_mtim);
    if (auto it = cache.find(host_dir); it != cache.end()) {
        const CachedDirectory& cached = *it->second;
        if (!cached.Racy && cached.Device == st.st_dev && cached.Inode == st.st_ino
            && cached.ModifiedNs == modified)
            return { .Value = cached.Listing };
    }

    // The clock is read before the names, so a change while they are read counts as racy.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::vector<std::string> names;
    if (DosError error = ReadHostNames(host_dir, names))
        return { .Error = error };
    ++g_names.Scans;

    auto cached = std::make_shared<CachedDirectory>();
    cached->Listing = MakeListing(std::move(names));
    cached->Device = st.st_dev;
    cached->Inode = st.st_ino;
    cached->ModifiedNs = modified;
    cached->Racy
        = modified >= Nanoseconds(now) - TimestampGranularityNs(host_dir, uint64_t(st.st_dev));
    if (cache.size() >= MaxCachedDirectories)
        cache.clear();
    cache[host_dir] = cached;
    return { .Value = cached->Listing };
}

DosResult<DosNameEntry> FindDosName(const std::string& host_dir, std::string_view name)
{
    if (NormalizeDosName(name).empty())
        return { .Error = DosPathNotFound };
    auto listing = ListDirectory(host_dir);
    if (listing.Failed())
        return { .Error = listing.Error };
    const DosNameEntry* entry = listing.Value->Find(name);
    if (!entry)
        return { .Error = DosFileNotFound };
    return { .Value = *entry };
}

namespace {
    bool HostNameExists(const std::string& host_dir, std::string_view host_name, struct stat& st)
    {
        std::string path = host_dir;
        if (path.empty() || path.back() != '/')
            path += '/';
        path += host_name;
        return ::lstat(path.c_str(), &st) == 0;
    }
} // namespace

std::optional<std::string> DirectHostName(const std::string& host_dir, std::string_view dos_name)
{
    if (dos_name.find('~') != std::string_view::npos)
        return std::nullopt; // perhaps an alias, which only the listing knows
    const std::string upper = Cp437ToUtf8(dos_name);
    const std::string lower = Cp437ToUtf8(DosLowerCopy(dos_name));
    struct stat upper_st {
    }, lower_st {};
    const bool has_upper = HostNameExists(host_dir, upper, upper_st);
    const bool has_lower = lower != upper && HostNameExists(host_dir, lower, lower_st);
    // One file under both spellings: a file system that ignores case, where the name as
    // stored is another spelling perhaps.
    if (has_upper && has_lower && upper_st.st_dev == lower_st.st_dev
        && upper_st.st_ino == lower_st.st_ino)
        return std::nullopt;
    if (has_upper && PlainNameOf(upper) == dos_name)
        return upper;
    if (has_lower && PlainNameOf(lower) == dos_name)
        return lower;
    return std::nullopt;
}

namespace {
    // The host name an alias stood for in the directory's last listing, where that still
    // holds without a new listing: the directory is the same, the host name is still there
    // and needs an alias whatever its neighbours (no 8.3 name, so no twin rule moves it), it
    // had its alias at the first try, and no plain name spelt as the alias has come. Only a
    // name that came since and hashes alike, a chance of one in sixty million per name, could
    // take the alias from it; a listing for any other reason would cost the whole directory.
    const DosNameEntry* KeptAlias(const std::string& host_dir, const std::string& alias)
    {
        auto it = g_names.Directories.find(host_dir);
        if (it == g_names.Directories.end())
            return nullptr;
        const CachedDirectory& cached = *it->second;
        auto found = cached.Listing->ByDosName.find(alias);
        if (found == cached.Listing->ByDosName.end())
            return nullptr;
        const DosNameEntry& entry = cached.Listing->Entries[found->second];
        if (!entry.Alias || !PlainNameOf(entry.HostName).empty()
            || AliasOf(entry.HostName) != alias)
            return nullptr;
        struct stat st { };
        if (::stat(host_dir.c_str(), &st) != 0 || st.st_dev != cached.Device
            || st.st_ino != cached.Inode || !HostNameExists(host_dir, entry.HostName, st))
            return nullptr;
        if (HostNameExists(host_dir, Cp437ToUtf8(alias), st)
            || HostNameExists(host_dir, Cp437ToUtf8(DosLowerCopy(alias)), st))
            return nullptr;
        return &entry;
    }
} // namespace

std::optional<std::string> KeptAliasHostName(const std::string& host_dir, std::string_view alias)
{
    const DosNameEntry* entry = KeptAlias(host_dir, std::string(alias));
    return entry ? std::optional<std::string>(entry->HostName) : std::nullopt;
}

DosResult<std::string> DosNameOf(const std::string& host_dir, std::string_view host_name)
{
    // A plain name spelt as DOS spells it, or in lower case with no upper-case twin, needs
    // no listing.
    if (std::string plain = PlainNameOf(host_name); !plain.empty()) {
        auto direct = DirectHostName(host_dir, plain);
        if (direct && *direct == host_name)
            return { .Value = std::move(plain) };
    } else if (std::string alias = AliasOf(host_name);
               KeptAliasHostName(host_dir, alias) == std::optional<std::string>(host_name)) {
        return { .Value = std::move(alias) };
    }
    auto listing = ListDirectory(host_dir);
    if (listing.Failed())
        return { .Error = listing.Error };
    const DosNameEntry* entry = listing.Value->FindHost(host_name);
    if (!entry || entry->DosName.empty())
        return { .Error = DosFileNotFound };
    return { .Value = entry->DosName };
}

int64_t TimestampGranularityNs(const std::string& host_path, uint64_t device)
{
    if (auto it = g_granularity.find(device); it != g_granularity.end())
        return it->second;
    struct statfs fs { };
    int64_t granularity = CoarseGranularityNs;
    if (::statfs(host_path.c_str(), &fs) == 0) {
        switch (static_cast<uint64_t>(fs.f_type)) {
        case 0xEF53: // ext2, ext3, ext4
        case 0x01021994: // tmpfs
        case 0x9123683E: // btrfs
        case 0x58465342: // xfs
        case 0xF2F52010: // f2fs
        case 0x794C7630: // overlay
            granularity = FineGranularityNs;
            break;
        default:
            break;
        }
    }
    g_granularity[device] = granularity;
    return granularity;
}

void InvalidateDirectory(const std::string& host_dir)
{
    g_names.Directories.erase(host_dir);
}

DosNamesState& DosNames()
{
    return g_names;
}

void ResetDosNames()
{
    g_names = {};
}

} // namespace pc
