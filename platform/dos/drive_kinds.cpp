/*
 * Answers what kind a drive is and which label it carries by consulting the host anew at each
 * query. The mount table's text becomes MountEntry records, the mount above the drive's root is
 * picked from them, and its type, device numbers and sysfs attributes are tested in a fixed order
 * until one kind fits. Overrides and the host paths to consult share one file-wide state, which
 * the setters write and DescribeDrive reads. A host read that fails gives an empty string, so a
 * query falls back to Fixed or to no label and reports no error.
 */
#include "platform/dos/drive_kinds.h"

#include "platform/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace pc {

namespace {
    DriveKindsState g_kinds;

    constexpr size_t LabelLength = 11;
    constexpr uint32_t ScsiCdMajor = 11;
    // Kept as text because it is compared with the first line of a sysfs file.
    constexpr std::string_view ScsiTypeCdRom = "5";

    // File systems whose files lie on another machine.
    constexpr std::string_view RemoteTypes[] = {
        "nfs",
        "nfs4",
        "cifs",
        "smb3",
        "smbfs",
        "ncpfs",
        "9p",
        "afs",
        "ceph",
        "coda",
        "glusterfs",
        "lustre",
        "davfs",
        "sshfs",
        "fuse.sshfs",
        "fuse.rclone",
        "fuse.s3fs",
        "fuse.glusterfs",
        "fuse.davfs2",
    };

    // A file that cannot be opened gives an empty string, just as an empty one does. The stream is
    // read to its end without asking for a size, since files under /proc report size 0.
    std::string ReadWholeFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Sysfs values end in a newline; without the cut, "1\n" would never equal "1".
    std::string FirstLine(const std::string& path)
    {
        std::string text = ReadWholeFile(path);
        size_t end = text.find_first_of("\r\n");
        return end == std::string::npos ? text : text.substr(0, end);
    }

    // A backslash is an escape only with three octal digits behind it: "\040" gives 0 * 64 + 4 * 8
    // + 0 = 32, a blank. Everything else is copied unchanged, a lone backslash too.
    std::string Unescape(std::string_view field)
    {
        std::string out;
        for (size_t i = 0; i < field.size(); ++i) {
            if (field[i] == '\\' && i + 3 < field.size()
                && std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(
                    (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
                // Moves to the last digit; the loop's own increment then steps past it.
                i += 3;
            } else {
                out += field[i];
            }
        }
        return out;
    }

    // Runs of blanks part fields and no field is empty, so fields can be counted by position. The
    // views point into the caller's text and must not outlive it. Split before unescaping, or a
    // decoded blank in a path would part it.
    std::vector<std::string_view> Fields(std::string_view line)
    {
        std::vector<std::string_view> fields;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ')
                ++i;
            size_t start = i;
            while (i < line.size() && line[i] != ' ')
                ++i;
            if (i > start)
                fields.push_back(line.substr(start, i - start));
        }
        return fields;
    }

    // The digits are checked first because strtoul would also take signs, leading blanks and
    // trailing text: "8:1" gives 8 and 1, "8:" and "8:1x" are refused. On failure both outputs
    // stay untouched.
    bool ParseDevice(std::string_view field, uint32_t& major, uint32_t& minor)
    {
        size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            return false;
        std::string a(field.substr(0, colon));
        std::string b(field.substr(colon + 1));
        if (a.empty() || b.empty() || a.find_first_not_of("0123456789") != std::string::npos
            || b.find_first_not_of("0123456789") != std::string::npos)
            return false;
        major = static_cast<uint32_t>(std::strtoul(a.c_str(), nullptr, 10));
        minor = static_cast<uint32_t>(std::strtoul(b.c_str(), nullptr, 10));
        return true;
    }

    // The prefix must end at a name boundary: "/mnt/usb2" starts with "/mnt/usb", but the next
    // character is "2", so it is not under that mount. "/" is handled apart because it already
    // ends in the slash the test looks for.
    bool IsUnderMount(std::string_view path, std::string_view mount_point)
    {
        if (mount_point == "/")
            return !path.empty() && path[0] == '/';
        return path.substr(0, mount_point.size()) == mount_point
            && (path.size() == mount_point.size() || path[mount_point.size()] == '/');
    }

    std::string DeviceDirectory(const MountEntry& mount, const std::string& sys_root)
    {
        return sys_root + "/dev/block/" + std::to_string(mount.Major) + ":"
            + std::to_string(mount.Minor);
    }

    // The source name and the major number are tested before sysfs is read. Major 0 belongs to
    // mounts without a block device, which have no entry under dev/block.
    bool IsCdDevice(const MountEntry& mount, const std::string& sys_root)
    {
        std::string_view source = mount.Source;
        if (source.substr(0, 7) == "/dev/sr" || source.substr(0, 8) == "/dev/scd")
            return true;
        if (mount.Major == ScsiCdMajor)
            return true;
        return mount.Major != 0
            && FirstLine(DeviceDirectory(mount, sys_root) + "/device/type") == ScsiTypeCdRom;
    }

    bool IsRemovableDevice(const MountEntry& mount, const std::string& sys_root)
    {
        if (mount.Major == 0)
            return false; // no block device behind it
        std::string dir = DeviceDirectory(mount, sys_root);
        std::string removable = FirstLine(dir + "/removable");
        // A partition's directory has no such file, so the first read comes back empty. The
        // dev/block entry is a link, and ".." is taken from its target: 8:1 may lead to
        // .../sda/sda1, whose parent is the disk's directory.
        if (removable.empty())
            removable = FirstLine(dir + "/../removable"); // a partition: ask its disk
        return removable == "1";
    }

    // Empty when the path does not resolve. With a null buffer realpath allocates the result, so
    // it is copied and then freed.
    std::string RealPath(const std::string& path)
    {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real)
            return {};
        std::string result = real;
        std::free(real);
        return result;
    }

    // udev writes a blank in a label link's name as "\x20".
    std::string UnescapeUdev(std::string_view name)
    {
        std::string out;
        for (size_t i = 0; i < name.size(); ++i) {
            if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x'
                && std::isxdigit(static_cast<unsigned char>(name[i + 2]))
                && std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
                // Both digits were checked above, so stoi cannot throw: "20" in base 16 is 32, a
                // blank.
                out += static_cast<char>(
                    std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
                i += 3;
            } else {
                out += name[i];
            }
        }
        return out;
    }

    // Sources such as "tmpfs" are no device paths and have no link. Device and links are compared
    // fully resolved, because the mount's source may itself be a link.
    std::string LabelFromLinks(const MountEntry& mount)
    {
        if (mount.Source.empty() || mount.Source[0] != '/')
            return {};
        std::string device = RealPath(mount.Source);
        // Must return here: a dangling link resolves to an empty string too and would otherwise
        // match.
        if (device.empty())
            return {};
        DIR* dir = ::opendir(g_kinds.LabelDirectory.c_str());
        if (!dir)
            return {};
        std::string label;
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (RealPath(g_kinds.LabelDirectory + "/" + name) == device) {
                label = UnescapeUdev(name);
                break;
            }
        }
        ::closedir(dir);
        return label;
    }

    // Any directory of the file system will do for the call, so the root need not be the mount
    // point. Empty when the directory cannot be opened or the file system does not support the
    // call.
    std::string LabelFromFileSystem(const std::string& root)
    {
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return {};
        char label[FSLABEL_MAX] = {};
        int result = ::ioctl(fd, FS_IOC_GETFSLABEL, label);
        ::close(fd);
        if (result != 0)
            return {};
        // The length is bounded by the buffer, so a label without a terminating zero is not read
        // past its end.
        return std::string(label, ::strnlen(label, sizeof label));
    }

    // Conversion comes first because upper-casing and the length limit work on code page 437
    // bytes: "ü" is two bytes in UTF-8 but one here. Text that cannot be converted goes on with
    // its bytes as they are.
    std::string DosLabel(const std::string& utf8)
    {
        std::string cp437;
        if (!Utf8ToCp437(utf8, cp437))
            cp437 = utf8;
        cp437 = DosUpperCopy(cp437);
        while (!cp437.empty() && cp437.back() == ' ')
            cp437.pop_back();
        if (cp437.size() > LabelLength)
            cp437.resize(LabelLength);
        return cp437;
    }
} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> mounts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::vector<std::string_view> f = Fields(text.substr(start, end - start));
        // Advanced before the checks below, so that skipping a line cannot loop on it forever.
        start = end + 1;
        // id, parent, major:minor, root, mount point, options, optional fields, "-", type,
        // source, super options.
        auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        // With no optional fields the dash has index 6, with one it has index 7; below 6 the fixed
        // fields are incomplete. At least two fields must follow it, since dash[1] and dash[2] are
        // read below.
        if (f.size() < 7 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3)
            continue;
        MountEntry mount;
        if (!ParseDevice(f[2], mount.Major, mount.Minor))
            continue;
        mount.Root = Unescape(f[3]);
        mount.MountPoint = Unescape(f[4]);
        mount.FsType = Unescape(dash[1]);
        mount.Source = Unescape(dash[2]);
        if (mount.MountPoint.empty() || mount.MountPoint[0] != '/')
            continue;
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

// The result points into the given vector and is valid only while that vector lives unchanged.
const MountEntry* MountHolding(const std::vector<MountEntry>& mounts, std::string_view path)
{
    const MountEntry* best = nullptr;
    for (const MountEntry& mount : mounts) {
        if (!IsUnderMount(path, mount.MountPoint))
            continue;
        // With mounts at "/", "/mnt" and "/mnt" again, the second "/mnt" replaces the first
        // because equal lengths count.
        if (!best || mount.MountPoint.size() >= best->MountPoint.size())
            best = &mount;
    }
    return best;
}

// The order decides: a CD drive commonly reports itself as removable too, so it must be recognised
// before that test. Type names are compared whole, so plain "fuse" is not taken as remote.
HostDriveKind KindOfMount(const MountEntry& mount, const std::string& sys_root)
{
    std::string_view type = mount.FsType;
    if (std::find(std::begin(RemoteTypes), std::end(RemoteTypes), type) != std::end(RemoteTypes))
        return HostDriveKind::Remote;
    if (type == "iso9660" || type == "udf" || IsCdDevice(mount, sys_root))
        return HostDriveKind::CdRom;
    if (type == "tmpfs" || type == "ramfs")
        return HostDriveKind::Ram;
    if (IsRemovableDevice(mount, sys_root))
        return HostDriveKind::Removable;
    return HostDriveKind::Fixed;
}

DriveDescription DescribeDrive(uint8_t drive)
{
    DriveDescription description;
    // An unmapped drive gets the same answer as a fixed one without a label; callers that care
    // must ask DriveExists.
    if (drive >= 26 || !DriveExists(drive))
        return description;
    const auto& kind = g_kinds.Kinds[drive];
    const auto& label = g_kinds.Labels[drive];
    // Only when both are overridden can the mount table be left unread.
    if (kind && label) {
        description.Kind = *kind;
        description.Label = *label;
        return description;
    }
    std::string root = DriveRoot(drive);
    std::vector<MountEntry> mounts = ParseMountInfo(ReadWholeFile(g_kinds.MountInfoPath));
    const MountEntry* mount = MountHolding(mounts, root);
    if (mount)
        description.Kind = KindOfMount(*mount, g_kinds.SysRoot);
    if (kind)
        description.Kind = *kind;
    // An override holding an empty string still counts as set and keeps the host's label out.
    if (label) {
        description.Label = *label;
    } else if (mount) {
        std::string host_label = LabelFromFileSystem(root);
        if (host_label.empty())
            host_label = LabelFromLinks(*mount);
        description.Label = DosLabel(host_label);
    }
    return description;
}

void SetDriveKind(uint8_t drive, std::optional<HostDriveKind> kind)
{
    if (drive < 26)
        g_kinds.Kinds[drive] = kind;
}

// Only the length is enforced; unlike a host label, this one keeps its case and trailing blanks.
void SetDriveLabel(uint8_t drive, std::optional<std::string> cp437_label)
{
    if (drive >= 26)
        return;
    if (cp437_label && cp437_label->size() > LabelLength)
        cp437_label->resize(LabelLength);
    g_kinds.Labels[drive] = std::move(cp437_label);
}

DriveKindsState& DriveKinds()
{
    return g_kinds;
}

// Puts the host paths back to their defaults as well as dropping the overrides.
void ResetDriveKinds()
{
    g_kinds = {};
}

} // namespace pc
