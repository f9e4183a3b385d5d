#pragma once
// The name layer: which DOS name each host name of a directory shows as, and which host
// name a DOS name finds.
//
// A host name that is a valid 8.3 name once upper-cased (legal DOS characters, every one
// representable in code page 437, at most one dot and not in front) shows upper-cased.
// Every other host name gets an alias "ST~HHHHH.EXT", derived from the host name alone:
// the first two characters of the name before its last dot that are legal in DOS names,
// upper-cased (blanks, dots and illegal characters dropped), then "~", then a hash of the
// whole host name in digits and letters filling the eight characters, then "." and the
// first three such characters of the last extension, if any: "Report 2024.pdf" shows as
// RE~B445T.PDF in every directory, in every process and in every run. Aliases go to
//  - long names, names with blanks, several dots, a leading or trailing dot;
//  - names that are not UTF-8 or hold a character code page 437 lacks;
//  - names with a backquote, which the programs' own upper-casing turns into "@", so the
//    upper-cased name would not find the file again;
//  - case twins: of host names that upper-case alike, the one spelt as the plain name
//    itself (all upper case) keeps it, else the one in lower case, else the first in
//    bytewise order ("README.TXT", then "readme.txt", then "ReadMe.txt"); the others get
//    aliases.
// The clash rule: plain names are given first; then the aliased host names, in bytewise
// order, each take their alias unless another name of the directory has it already, in
// which case the hash is taken again over the host name followed by "~1", "~2" and so on
// until the alias is free. Files appearing or going beside a name therefore never shift
// its alias, except in the rare clash of two hashes in one directory.
//
// Lookup of a DOS name is case-insensitive (the programs' upper-casing) and alias-aware. A
// name that matches no DOS name but is exactly a host name (a name with a backquote, as a
// program may have created it) finds that host name too.
//
// Listings are cached per host directory. A cached listing is used again while the
// directory's identity and modification time are unchanged and the listing was taken
// clearly after that time (a change within the file system's timestamp granularity would
// otherwise go unseen); every service that creates, deletes or renames drops the listing of
// the directory it changed.

#include "platform/dos/dos.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pc {

// The programs' only upper-casing: 41h to 7Ah are ANDed with 5Fh (so the backquote becomes
// "@"), ä ö ü become Ä Ö Ü, every other character stays.
char DosUpperChar(char c);
std::string DosUpperCopy(std::string_view text);
// The way back for letters only: A to Z and Ä Ö Ü become lower case, all else stays.
std::string DosLowerCopy(std::string_view text);

// Characters allowed in a DOS name: 21h to 7Eh except " * + , . / : ; < = > ? [ \ ] |, and
// everything from 80h up. Blanks and control codes are not.
bool IsDosNameChar(char c);

// A name as a caller passes it to DOS (code page 437, "readme.txt", "FILE.") checked as an
// 8.3 name and upper-cased ("README.TXT", "FILE"). Empty when it is no valid DOS name:
// empty, too long, several dots, a leading dot, illegal characters or wildcards.
std::string NormalizeDosName(std::string_view name);
// The name as given without a lone trailing dot ("FILE." is "FILE"): the host name a file
// created under this name gets, once converted to UTF-8.
std::string_view DosNameAsGiven(std::string_view name);

// The DOS name of one host name of a directory.
struct DosNameEntry {
    std::string HostName; // the host's bytes, usually UTF-8
    std::string DosName; // code page 437, upper-case; empty only when no alias was left
    bool Alias = false;
};

// The DOS names of a directory's host names, in bytewise order of host names. The result
// depends on the set of names only, never on their order.
std::vector<DosNameEntry> AssignDosNames(std::vector<std::string> host_names);
// The alias a host name gets where no other name of its directory clashes with it.
std::string AliasOf(std::string_view host_name);
// The DOS name a host name shows as when it needs no alias (before case twins are taken
// into account); empty when it needs one.
std::string PlainDosName(std::string_view host_name);

// One directory's names with both lookups.
struct DirListing {
    std::vector<DosNameEntry> Entries; // bytewise order of host names
    std::unordered_map<std::string, size_t> ByDosName;
    std::unordered_map<std::string, size_t> ByHostName;

    // name as a caller passes it; nullptr when nothing matches or name is no DOS name.
    const DosNameEntry* Find(std::string_view name) const;
    const DosNameEntry* FindHost(std::string_view host_name) const;
    // A name that is no DOS name, as a user may type a host name ("NX-PERMDST" for
    // "nx-permdst"): the one host name that is this name once both are upper-cased; of
    // several, the one spelt exactly so. nullptr when none or no such one.
    const DosNameEntry* FindTypedHostName(std::string_view typed) const;
};

// The listing of a host directory, from the cache when it is still valid. Fails with 3 when
// the directory is missing or no directory, 5 when it may not be read.
DosResult<std::shared_ptr<const DirListing>> ListDirectory(const std::string& host_dir);

// The entry a DOS name finds in a host directory: 2 when none, 3 when name is no valid DOS
// name or the directory cannot be listed (see ListDirectory).
DosResult<DosNameEntry> FindDosName(const std::string& host_dir, std::string_view name);
// The DOS name a host name shows as in its directory: 2 when the directory has no such name.
DosResult<std::string> DosNameOf(const std::string& host_dir, std::string_view host_name);

// The host name a plain DOS name (upper-cased, no "~") finds without listing the directory:
// the name spelt as DOS spells it, else in lower case, which the twin rule gives the plain
// name first. Nothing when neither is there (the name may be spelt otherwise, or be
// missing) or the file system ignores case: then only the listing can answer.
std::optional<std::string> DirectHostName(const std::string& host_dir, std::string_view dos_name);

// How far apart two changes of a file on this file system must lie for its times to tell
// them apart: 50 ms where the times have nanoseconds from the kernel's clock (ext4, tmpfs,
// btrfs, xfs, f2fs, overlays of them), two seconds elsewhere (FAT keeps two seconds; remote
// file systems keep what their server keeps). A cached reading of something changed within
// this time of the reading is not trusted. Kept per device.
int64_t TimestampGranularityNs(const std::string& host_path, uint64_t device);

// The host name an alias names, from the directory's last listing even when the directory
// has changed since, where nothing but a new name with the same hash could have moved the
// alias (see the clash rule); nothing when only a new listing can tell.
std::optional<std::string> KeptAliasHostName(const std::string& host_dir, std::string_view alias);

// Drops the cached listing of a directory the program has just changed.
void InvalidateDirectory(const std::string& host_dir);

struct CachedDirectory;

struct DosNamesState {
    std::unordered_map<std::string, std::shared_ptr<CachedDirectory>> Directories;
    uint64_t Scans = 0; // directory listings read from the host, for tests
};

DosNamesState& DosNames();
void ResetDosNames();

} // namespace pc
