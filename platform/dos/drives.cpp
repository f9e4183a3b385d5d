/*
 * Translates DOS paths with drive letters to host paths and back. On the way in, a path is split
 * into a drive and names with the current directory folded in, then followed name by name through
 * the host's directories. On the way back, the host path has its links resolved, the drive whose
 * root holds it is found, and each further component is looked up for its DOS name. Both ways
 * share one map of roots and current directories, loaded from the configuration on first use; code
 * that reads g_drives directly relies on DriveMap() having run before.
 */
#include "platform/dos/drives.h"

#include "platform/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace pc {

namespace {
    DriveMapState g_drives;

    constexpr uint8_t DriveC = 2;

    bool IsSeparator(char c)
    {
        return c == '\\' || c == '/';
    }

    // "//a//b/" becomes "/a/b"; the root stays "/".
    std::string TidyHostPath(std::string_view path)
    {
        std::string out;
        for (char c : path) {
            if (c == '/' && !out.empty() && out.back() == '/')
                continue;
            out += c;
        }
        while (out.size() > 1 && out.back() == '/')
            out.pop_back();
        return out;
    }

    // A root as it is kept: with its links resolved when it exists.
    std::string CanonicalRoot(std::string_view host_root)
    {
        // Roots are kept resolved because DosPathOf compares them with realpath results; a root
        // spelt through a link would never be a prefix of those. A root that does not exist yet is
        // still accepted, in its tidied spelling.
        std::string tidy = TidyHostPath(host_root);
        char* real = ::realpath(tidy.c_str(), nullptr);
        if (!real)
            return tidy;
        std::string result = real;
        std::free(real);
        return result;
    }

    // Empty when getcwd fails, for example because the directory has been removed.
    std::string HostWorkingDirectory()
    {
        char buffer[PATH_MAX];
        if (!::getcwd(buffer, sizeof buffer))
            return {};
        return buffer;
    }

    // The root must end at a name boundary: "/data/x" and "/data" are under "/data", "/database"
    // is not. Expects a root without a trailing slash, except "/" itself.
    bool IsUnder(const std::string& path, const std::string& root)
    {
        if (root == "/")
            return !path.empty() && path[0] == '/';
        return path.compare(0, root.size(), root) == 0
            && (path.size() == root.size() || path[root.size()] == '/');
    }

    // The drive whose root is the longest prefix of a host path; the first letter wins a tie.
    int DriveHolding(const std::string& real_path)
    {
        int best = -1;
        for (int d = 0; d < 26; ++d) {
            const std::string& root = g_drives.Roots[d];
            if (root.empty() || !IsUnder(real_path, root))
                continue;
            if (best < 0 || root.size() > g_drives.Roots[best].size())
                best = d;
        }
        return best;
    }

    // The configuration split at single ";"; ";;" stands for a ";" in a path.
    std::vector<std::string> SplitEntries(std::string_view config)
    {
        // Starts with one entry so that back() is valid at once. "C=/a;;b;D=/d" gives "C=/a;b" and
        // "D=/d"; an empty configuration gives one empty entry, which ConfigureDrives skips.
        std::vector<std::string> entries(1);
        for (size_t i = 0; i < config.size(); ++i) {
            if (config[i] != ';') {
                entries.back() += config[i];
            } else if (i + 1 < config.size() && config[i + 1] == ';') {
                entries.back() += ';';
                ++i;
            } else {
                entries.emplace_back();
            }
        }
        return entries;
    }

    // Gives 0 to 25, or -1 for anything but a letter. "c" (63h) becomes "C" (43h) and gives 2; the
    // backquote becomes "@", just below "A", and is refused.
    int DriveLetterIndex(char c)
    {
        char upper = DosUpperChar(c);
        return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
    }

    // Needs the roots in place and Loaded set, since DosPathOf goes through DriveMap(). When no
    // drive holds the working directory, the start is the root of C:.
    void SetStartDirectories()
    {
        g_drives.CurrentDirs = {};
        g_drives.CurrentDrive = DriveC;
        std::string cwd = HostWorkingDirectory();
        auto dos = DosPathOf(cwd);
        if (!dos.Failed()) {
            g_drives.CurrentDrive = static_cast<uint8_t>(dos.Value[0] - 'A');
            // Current directories are kept without drive and leading backslash: "C:\WORK" is
            // stored as "WORK", and "C:\" as an empty string, position 3 being its end.
            g_drives.CurrentDirs[g_drives.CurrentDrive] = dos.Value.substr(3);
            return;
        }
        // Too deep or unreadable on the way: the drive that holds it, at its root.
        char* real = ::realpath(cwd.c_str(), nullptr);
        if (real) {
            int drive = DriveHolding(real);
            std::free(real);
            if (drive >= 0)
                g_drives.CurrentDrive = static_cast<uint8_t>(drive);
        }
    }

    // A typed name that is no DOS name but may be a host name: no wildcard, no control code.
    bool CouldBeHostName(std::string_view name)
    {
        return std::none_of(name.begin(), name.end(),
            [](char c) { return c == '*' || c == '?' || static_cast<uint8_t>(c) < 0x20; });
    }

    // Without names the result is "X:\" with its backslash; with names there is none at the end.
    // The fixed three-character front is what lets SetStartDirectories cut it off.
    std::string DosPathText(uint8_t drive, const std::vector<std::string>& names)
    {
        std::string text = std::string(1, static_cast<char>('A' + drive)) + ":\\";
        for (size_t i = 0; i < names.size(); ++i) {
            if (i > 0)
                text += '\\';
            text += names[i];
        }
        return text;
    }
} // namespace

DriveMapState& DriveMap()
{
    if (!g_drives.Loaded)
        ConfigureDrives(Environment("KARUDRIVES"));
    return g_drives;
}

// Leaves the map unloaded, so the next DriveMap() call configures it from the environment again.
void ResetDriveMap()
{
    g_drives = {};
}

// Replaces the whole map, earlier MapDrive calls and current directories included. A bad entry is
// recorded and the rest still apply; when a letter comes twice, the later entry wins, and C: can
// be moved away from "/" this way.
std::vector<std::string> ConfigureDrives(std::string_view config)
{
    g_drives = {};
    // Set before the start directories are looked up: that lookup calls DriveMap(), which would
    // otherwise configure again without end.
    g_drives.Loaded = true;
    g_drives.Roots[DriveC].assign(1, '/'); // not = "/": g++ 12 warns wrongly (-Wrestrict)
    for (const std::string& entry : SplitEntries(config)) {
        if (entry.empty())
            continue;
        // Accepts only a single letter, "=" and an absolute path: "D=/data" passes, while "D=data"
        // and "DD=/x" give -1.
        int drive = entry.size() >= 3 && entry[1] == '=' && entry[2] == '/'
            ? DriveLetterIndex(entry[0])
            : -1;
        if (drive < 0) {
            g_drives.RejectedEntries.push_back(entry);
            continue;
        }
        g_drives.Roots[drive] = CanonicalRoot(std::string_view(entry).substr(2));
    }
    // Comes last because the working directory is translated with the finished roots.
    SetStartDirectories();
    return g_drives.RejectedEntries;
}

DosError MapDrive(uint8_t drive, std::string_view host_root)
{
    // Loads the map even before the checks; were it loaded only later, that configuration would
    // wipe out the new mapping.
    DriveMapState& map = DriveMap();
    if (drive >= 26)
        return DosInvalidDrive;
    if (host_root.empty() || host_root[0] != '/')
        return DosPathNotFound;
    map.Roots[drive] = CanonicalRoot(host_root);
    // The old current directory was relative to the old root and means nothing under the new one.
    map.CurrentDirs[drive].clear();
    return DosOk;
}

bool DriveExists(uint8_t drive)
{
    return drive < 26 && !DriveMap().Roots[drive].empty();
}

std::string DriveRoot(uint8_t drive)
{
    return drive < 26 ? DriveMap().Roots[drive] : std::string {};
}

// Works on text alone and does not look for the names on the host, so "\A\..\B" is just B whether
// or not A exists. "D:FILE" starts from the current directory of D:, "D:\FILE" from its root.
DosResult<DosPathParts> ParseDosPath(std::string_view dos_path)
{
    DriveMapState& map = DriveMap();
    if (dos_path.empty() || dos_path.size() > DosPathLimit)
        return { .Error = DosPathNotFound };

    DosPathParts parts;
    parts.Drive = map.CurrentDrive;
    std::string_view rest = dos_path;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        int drive = DriveLetterIndex(dos_path[0]);
        if (drive < 0 || map.Roots[drive].empty())
            return { .Error = DosInvalidDrive };
        parts.Drive = static_cast<uint8_t>(drive);
        rest.remove_prefix(2);
    }
    if (parts.Drive >= 26 || map.Roots[parts.Drive].empty())
        return { .Error = DosInvalidDrive };

    std::vector<std::string_view> names;
    // Runs one step past the text so that the last name is added too. Neighbouring separators give
    // no empty names.
    auto add_names = [&names](std::string_view text) {
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || IsSeparator(text[i])) {
                if (i > start)
                    names.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
    };
    // The collected names are views into this string and into dos_path, so neither may change
    // before the loop below is done.
    const std::string& current = map.CurrentDirs[parts.Drive];
    if (rest.empty() || !IsSeparator(rest[0]))
        add_names(current);
    add_names(rest);

    size_t length = 3; // "X:\"
    for (std::string_view name : names) {
        if (name == ".")
            continue;
        if (name == "..") {
            // Going above the root is an error; the path does not simply stay at the root.
            if (parts.Names.empty())
                return { .Error = DosPathNotFound };
            parts.Names.pop_back();
            continue;
        }
        std::string upper = NormalizeDosName(name);
        if (!upper.empty()) {
            // Keeps two spellings: upper-case for lookup and DOS paths, and the caller's own for
            // the host name of a new file.
            parts.Names.push_back({ upper, std::string(DosNameAsGiven(name)) });
            continue;
        }
        if (!CouldBeHostName(name))
            return { .Error = DosPathNotFound };
        // A name that is not 8.3 is kept as typed and flagged, so that it can match an existing
        // host name but never create one.
        parts.Names.push_back({ DosUpperCopy(name), std::string(name), true });
    }
    // Counts the full path as it would be written: "C:\AB\CD.TXT" is 3 + 2 + 6 + 1 = 12. The check
    // at the top saw only the caller's text, without the current directory.
    for (size_t i = 0; i < parts.Names.size(); ++i)
        length += parts.Names[i].Name.size() + (i > 0 ? 1 : 0);
    if (length > DosPathLimit)
        return { .Error = DosPathNotFound };
    return { .Value = std::move(parts) };
}

DosResult<ResolvedPath> ResolveDosPath(std::string_view dos_path, PathUse use)
{
    auto parts = ParseDosPath(dos_path);
    if (parts.Failed())
        return { .Error = parts.Error };

    ResolvedPath resolved;
    resolved.Drive = parts.Value.Drive;
    resolved.HostPath = g_drives.Roots[resolved.Drive];
    resolved.HostDir = resolved.HostPath;
    resolved.Exists = true;
    std::vector<std::string> dos_names;
    const auto& names = parts.Value.Names;
    for (size_t i = 0; i < names.size(); ++i) {
        bool last = i + 1 == names.size();
        // HostDir trails HostPath by one name, so at the end it is the directory holding the last
        // one. For a bare root both are the root.
        resolved.HostDir = resolved.HostPath;
        // A name the host holds as DOS spells it needs no listing: one component, one or two
        // host lookups, however large the directory.
        auto direct = names[i].HostNameOnly ? std::nullopt
                                            : DirectHostName(resolved.HostDir, names[i].Name);
        // Tried second, for names not found under their plain spelling; only when both shortcuts
        // fail is the directory listed.
        if (!direct && !names[i].HostNameOnly)
            direct = KeptAliasHostName(resolved.HostDir, names[i].Name);
        if (direct) {
            resolved.HostPath = JoinHostPath(resolved.HostDir, *direct);
            dos_names.push_back(names[i].Name);
            continue;
        }
        auto listing = ListDirectory(resolved.HostPath);
        if (listing.Failed())
            return { .Error = listing.Error };
        const DosNameEntry* entry = names[i].HostNameOnly
            ? listing.Value->FindTypedHostName(names[i].Given)
            : listing.Value->Find(names[i].Given);
        if (entry && entry->DosName.empty())
            entry = nullptr; // no alias was left for it: DOS cannot name it
        if (!entry && names[i].HostNameOnly)
            return { .Error = DosPathNotFound }; // never a new name DOS could not pass
        if (!entry) {
            // Only the last name may be missing. With NEW absent, "C:\NEW\A.TXT" fails with
            // DosPathNotFound for every use; an absent "C:\A.TXT" fails with DosFileNotFound for
            // Existing and succeeds with Exists false for MayCreate.
            if (!last || use == PathUse::Directory)
                return { .Error = DosPathNotFound };
            if (use == PathUse::Existing)
                return { .Error = DosFileNotFound };
            // The caller's case is kept for the host: "readme.txt" will be created so, while the
            // DOS path shows README.TXT.
            resolved.HostPath = JoinHostPath(resolved.HostDir, Cp437ToUtf8(names[i].Given));
            resolved.Exists = false;
            dos_names.push_back(names[i].Name);
            break;
        }
        resolved.HostPath = JoinHostPath(resolved.HostDir, entry->HostName);
        dos_names.push_back(entry->DosName);
    }
    if (use == PathUse::Directory) {
        struct stat st { };
        // stat follows links, so a link that leads to a directory passes.
        if (::stat(resolved.HostPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return { .Error = DosPathNotFound };
    }
    resolved.DosPath = DosPathText(resolved.Drive, dos_names);
    // Checked again because a typed host name may have been replaced by a DOS name of another
    // length.
    if (resolved.DosPath.size() > DosPathLimit)
        return { .Error = DosPathNotFound };
    return { .Value = std::move(resolved) };
}

// The last name may be missing, so success does not mean that the file exists.
DosResult<std::string> HostPathOf(std::string_view dos_path)
{
    auto resolved = ResolveDosPath(dos_path, PathUse::MayCreate);
    if (resolved.Failed())
        return { .Error = resolved.Error };
    return { .Value = std::move(resolved.Value.HostPath) };
}

// The whole path must exist, since realpath fails otherwise. Links are followed first, so a link
// is judged by where its target lies: if no drive holds the target, the call fails.
DosResult<std::string> DosPathOf(std::string_view host_path)
{
    DriveMap();
    if (host_path.empty())
        return { .Error = DosPathNotFound };
    std::string absolute = host_path[0] == '/' ? std::string(host_path)
                                               : JoinHostPath(HostWorkingDirectory(), host_path);
    char* real = ::realpath(absolute.c_str(), nullptr);
    if (!real)
        return { .Error = DosErrorFromErrno(errno, TidyHostPath(absolute)) };
    std::string path = real;
    std::free(real);

    int drive = DriveHolding(path);
    if (drive < 0)
        return { .Error = DosPathNotFound };
    std::string host = g_drives.Roots[drive];
    std::vector<std::string> dos_names;
    // Skips the root and the slash behind it: for "/data/x" under "/data" that is position 6. A
    // path equal to its root starts beyond its end, so no names are added.
    size_t start = host == "/" ? 1 : host.size() + 1;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string name = path.substr(start, end - start);
        auto dos_name = DosNameOf(host, name);
        if (dos_name.Failed()) {
            // A component missing before the end is reported as a missing path; only the last one
            // keeps the file error.
            bool on_the_way = end < path.size();
            DosError error = dos_name.Error;
            return { .Error
                = on_the_way && error == DosFileNotFound ? DosError(DosPathNotFound) : error };
        }
        dos_names.push_back(dos_name.Value);
        // Extended with the host's name, not the DOS name, because the next lookup is in the
        // host's directory.
        host = JoinHostPath(host, name);
        start = end + 1;
    }
    std::string text = DosPathText(static_cast<uint8_t>(drive), dos_names);
    if (text.size() > DosPathLimit)
        return { .Error = DosPathNotFound };
    return { .Value = std::move(text) };
}

// A drive root already ends in a backslash, other paths get one. That extra character can pass the
// limit, hence the second length check.
DosResult<std::string> DosDirectoryOf(std::string_view host_dir)
{
    auto dos = DosPathOf(host_dir);
    if (dos.Failed())
        return dos;
    if (dos.Value.back() != '\\')
        dos.Value += '\\';
    if (dos.Value.size() > DosPathLimit)
        return { .Error = DosPathNotFound };
    return dos;
}

// Asks the host for the process's directory, which may differ from the current directory kept in
// the drive map.
DosResult<std::string> DosWorkingDirectory()
{
    std::string cwd = HostWorkingDirectory();
    if (cwd.empty())
        return { .Error = DosPathNotFound };
    return DosPathOf(cwd);
}

// Builds a full path from the map, "C:\WORK\SRC" for drive 2 and "WORK\SRC", and resolves it anew,
// so a directory that has gone since is reported as an error.
DosResult<std::string> CurrentHostDirectory()
{
    DriveMapState& map = DriveMap();
    std::string path = std::string(1, static_cast<char>('A' + map.CurrentDrive)) + ":\\"
        + map.CurrentDirs[map.CurrentDrive];
    auto resolved = ResolveDosPath(path, PathUse::Directory);
    if (resolved.Failed())
        return { .Error = resolved.Error };
    return { .Value = std::move(resolved.Value.HostPath) };
}

namespace {
    // Adds the separator only where it is lacking: "/" and "a" give "/a", not "//a". An empty dir
    // also gives "/a".
    std::string Joined(std::string_view dir, std::string_view name, char separator)
    {
        std::string path(dir);
        if (path.empty() || path.back() != separator)
            path += separator;
        path += name;
        return path;
    }
} // namespace

std::string JoinHostPath(std::string_view dir, std::string_view name)
{
    return Joined(dir, name, '/');
}

std::string JoinDosPath(std::string_view dir, std::string_view name)
{
    return Joined(dir, name, '\\');
}

} // namespace pc
