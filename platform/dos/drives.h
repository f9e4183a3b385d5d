#pragma once
// The drive map: which host directory each drive letter stands for, the current drive and
// each drive's own current directory, and the translation of DOS paths into host paths and
// back.
//
// With no configuration C: is the host root "/", so /srv/daten is C:\SRV\DATEN. More drives
// come from the environment variable KARUDRIVES:
//
//     KARUDRIVES="D=/home/user/My Files;E=/mnt/cd"
//
// Entries are separated by ";", each a drive letter (either case), "=" and an absolute
// host path, taken exactly as written: blanks are part of the path and nothing is trimmed;
// a ";" inside a path is written ";;". An entry may name C: too, which then no longer is
// "/", and host paths outside every drive have no DOS form. Empty entries are skipped;
// an entry of another shape is left out and kept in RejectedEntries. Roots that exist are
// kept with their symbolic links resolved, so the DOS form of a host path is found however
// the path is spelt.
//
// DOS paths: a drive letter and ":" (either case) or the current drive; "\" or "/" between
// names; relative to the drive's current directory unless the path starts with a
// separator; "." and ".." are followed by name (".." at the root is an error, 3). Each name
// is a valid 8.3 name (see NormalizeDosName), looked up by the name layer,
// case-insensitively and alias-aware; or, typed as the host has it, a name DOS could not
// pass ("C:\TMP\NX-PERMDST" for /tmp/nx-permdst), which finds the one host name that it is
// case aside and nothing else. Wildcards and control codes are never names (3). A path is at most
// 127 characters, given and in its full form "X:\..."; what lies deeper is unreachable (3), never
// silently another path.

#include "platform/dos/dos.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

inline constexpr size_t DosPathLimit = 127;

struct DriveMapState {
    bool Loaded = false; // read from KARUDRIVES at first use after a reset
    std::array<std::string, 26> Roots; // host directory of drive A: to Z:; empty when none
    // Each drive's current directory as function 47h gives it: "SRV\DATEN", empty at the
    // root.
    std::array<std::string, 26> CurrentDirs;
    uint8_t CurrentDrive = 2; // 0 = A:
    std::vector<std::string> RejectedEntries; // configuration entries that were left out
};

// The drive map, read from KARUDRIVES and the host working directory at first use.
DriveMapState& DriveMap();
// Forgets the map; the next use reads KARUDRIVES again.
void ResetDriveMap();

// Sets up the map from a configuration text in the form of KARUDRIVES: C: is "/" unless the
// text names it. The current drive and its directory become the DOS form of the host
// working directory (its drive's root when the form would be longer than 127 characters,
// C: when no drive holds it); every other drive stands at its root. Returns the rejected
// entries.
std::vector<std::string> ConfigureDrives(std::string_view config);

// Adds or moves drive (0 = A:) to host_root, an absolute host path; the drive's current
// directory becomes its root. 15 for a letter beyond Z:, 3 for a relative path.
DosError MapDrive(uint8_t drive, std::string_view host_root);
bool DriveExists(uint8_t drive);
std::string DriveRoot(uint8_t drive); // empty when the drive does not exist

// One name of a DOS path: upper-cased for lookup, and as the caller wrote it (a lone
// trailing dot dropped), which is the host name a new file gets.
struct DosPathName {
    std::string Name;
    std::string Given;
    // No DOS name (too long, blanks, several dots), so it can only name a host name that is
    // this name case aside (see DirListing::FindTypedHostName); it never names a new file.
    bool HostNameOnly = false;
};

// A DOS path read against the current drive and directories, without touching the host:
// 15 for a drive that does not exist, 3 for a name that is no valid DOS name, ".." above
// the root, or a path longer than 127 characters.
struct DosPathParts {
    uint8_t Drive = 0;
    std::vector<DosPathName> Names; // from the root down
};
DosResult<DosPathParts> ParseDosPath(std::string_view dos_path);

enum class PathUse {
    Existing, // everything must exist (else 3 on the way, 2 for the last name)
    MayCreate, // the directories must exist; the last name need not
    Directory, // everything must exist and be a directory (else 3)
};

struct ResolvedPath {
    uint8_t Drive = 0;
    // The full DOS form: "C:\SRV\DATEN\RE~B445T.PDF", each name as the directory shows it;
    // a last name that does not exist yet upper-cased.
    std::string DosPath;
    std::string HostPath;
    // The host directory that holds the last name (for the root, the root itself).
    std::string HostDir;
    bool Exists = false;
};
DosResult<ResolvedPath> ResolveDosPath(std::string_view dos_path, PathUse use);

// The host path of a DOS path; the last name need not exist (it then stands as given).
DosResult<std::string> HostPathOf(std::string_view dos_path);
// The DOS path of a host path (relative ones against the host working directory): the
// drive whose root is the longest prefix of it, each name as its directory shows it. 2 or
// 3 when it does not exist, 3 when no drive holds it or the DOS path would be longer than
// 127 characters.
DosResult<std::string> DosPathOf(std::string_view host_path);
// The DOS form of a host directory ending in "\", as ProgramDir is kept: "C:\SRV\KARU\".
DosResult<std::string> DosDirectoryOf(std::string_view host_dir);
// A name inside a directory: one separator between them, none doubled ("/" for host paths,
// "\" for DOS paths).
std::string JoinHostPath(std::string_view dir, std::string_view name);
std::string JoinDosPath(std::string_view dir, std::string_view name);

// The DOS form of the host working directory, as StartDir is kept: "C:\SRV\DATEN".
DosResult<std::string> DosWorkingDirectory();
// The host directory of the current drive's current directory, for programs started from
// here.
DosResult<std::string> CurrentHostDirectory();

} // namespace pc
