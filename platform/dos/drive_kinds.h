#pragma once
// What kind of drive each drive letter is, and its volume label, from the host's mounts.
//
// The mount that holds a drive's root is the entry of /proc/self/mountinfo with the longest
// mount point above it (the last such entry when several share it: it lies on top). Its
// file system type and device decide the kind:
//  - network file systems (nfs, cifs, smb3, sshfs and the like) are remote;
//  - iso9660 and udf, and any file system on a CD device (sr*, SCSI major 11, or a SCSI
//    device of type 5 in sysfs), are CD-ROM drives;
//  - tmpfs and ramfs are RAM drives;
//  - a block device whose sysfs "removable" says 1 (for a partition: its disk's) is
//    removable;
//  - everything else is fixed.
// The volume label is the file system's own label (FS_IOC_GETFSLABEL, else the name under
// /dev/disk/by-label that leads to the mount's device), in code page 437, upper-cased and
// cut to 11 characters; empty when the file system has none.
//
// A drive may also be given its kind and label outright, as a drive of the program's own
// (the virtual CD-ROM drive) is.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

enum class HostDriveKind : uint8_t {
    Fixed,
    Removable,
    Remote,
    CdRom,
    Ram,
};

struct MountEntry {
    uint32_t Major = 0;
    uint32_t Minor = 0;
    std::string Root; // the directory of the file system that is mounted
    std::string MountPoint;
    std::string FsType;
    std::string Source;
};

// The lines of a mountinfo text; a line of another shape is left out. Octal escapes
// ("\040" for a blank) are decoded.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// The mount that holds an absolute path with its links resolved; nullptr when none does.
const MountEntry* MountHolding(const std::vector<MountEntry>& mounts, std::string_view path);
// The kind of a mount; sys_root is where sysfs is mounted ("/sys").
HostDriveKind KindOfMount(const MountEntry& mount, const std::string& sys_root);

struct DriveDescription {
    HostDriveKind Kind = HostDriveKind::Fixed;
    std::string Label; // code page 437, at most 11 characters
};

// The kind and label of a drive (0 = A:) that exists; a fixed drive without a label for
// one whose mount cannot be read.
DriveDescription DescribeDrive(uint8_t drive);
// Gives a drive its kind or label outright (nullopt: from the host again).
void SetDriveKind(uint8_t drive, std::optional<HostDriveKind> kind);
void SetDriveLabel(uint8_t drive, std::optional<std::string> cp437_label);

struct DriveKindsState {
    std::string MountInfoPath = "/proc/self/mountinfo";
    std::string SysRoot = "/sys";
    std::string LabelDirectory = "/dev/disk/by-label";
    std::array<std::optional<HostDriveKind>, 26> Kinds {};
    std::array<std::optional<std::string>, 26> Labels {};
};

DriveKindsState& DriveKinds();
void ResetDriveKinds();

} // namespace pc
