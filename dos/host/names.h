// DOS names on host directories (names.cpp), shared by the host primitives
// and the tests.
//
// A drive is a host directory (Settings().driveRoot).  A DOS name is walked
// one component at a time from that directory with directory descriptors,
// never as a host path string, so nothing in a name reaches above the drive:
//   - "\" and "/" both separate; a leading one starts at the drive's root,
//     otherwise the name starts at the drive's current directory (its root)
//   - "." stays, ".." goes up one level; ".." at the root is 3 (path not found)
//   - every component is looked up by its DOS name among the directory's host
//     entries, case-insensitively; symbolic links are never followed and
//     never seen: for DOS they do not exist
//   - a component is cut as DOS cuts it: 8 characters of base, 3 of extension
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

enum class HostKind : uint8_t { kFile, kDirectory, kSpecial };

struct HostEntry {
    std::string hostName;
    char dosName[13];  // 8.3, upper case
    HostKind kind;
    uint8_t attributes;  // DOS attributes from the host mode bits
    int64_t size;
    dev_t device;  // with inode, what the host file is: set where the status is read
    ino_t inode;
};

// The DOS attributes of a host entry (see docs/host-platform.md).
uint8_t HostAttributes(mode_t mode);

// Gives every entry its DOS name: valid 8.3 names (upper-cased) first, in
// host-name byte order, each keeping its name unless an earlier one took it;
// then the others, in the same order, a BASIS~N.EXT short name with the
// smallest N not taken.  Entries for which no name can be made get "".
void AssignDosNames(std::vector<HostEntry>& entries);

// Directory listings.  The listing of an open host directory holds its
// regular files, directories and special files (FIFOs, devices, sockets),
// without symbolic links, "." and "..", with their DOS names, sorted by DOS
// name.  It holds names and kinds only: attributes and sizes are read afresh
// for each entry a lookup or a search step uses (StatHostEntry).
//
// A listing is kept per directory (device and inode) and used again while
// the directory's modification and change times and its size stand as they
// were, so a search over n entries, with an open and a create per entry,
// reads each directory once rather than n times.  A listing read in the
// same clock tick as the directory's last change is used for that one call
// only: a change later in that tick would leave the times as they are (on a
// file system with coarser times, such as FAT, within 2 s of the change).
// Entries this layer makes itself are added to the kept listing
// (NoteHostEntryMade) instead of reading the directory again.
//
// Returns the listing, valid until the next call of these functions, or
// nullptr with `error` set to the DOS code of the failure: 162 (general
// failure) for a directory that cannot be read or an entry whose status
// cannot be read, 152 for a missing medium.  An entry that vanishes while
// it is read is no failure: it is not listed.
const std::vector<HostEntry>* DirectoryListing(int dirfd, uint16_t& error);

// Reads the status of a listed entry afresh: 0 with kind, attributes and
// size set; 2 when it has vanished or is now a symbolic link; else 162, or
// 152 for a missing medium.
uint16_t StatHostEntry(int dirfd, HostEntry& entry);

// Looks up a canonical component in an open directory: 0 with the entry
// (its status fresh), 2 when there is none, else the code of a listing or
// status failure.
uint16_t FindHostEntry(int dirfd, const char* dosName, HostEntry& out);

// The layer has just made `hostName` (its canonical DOS name) in the
// directory: the kept listing takes it in.
void NoteHostEntryMade(int dirfd, const char* hostName, HostKind kind);

// True on a file system that keeps a directory's times to the clock tick
// (ext4, tmpfs, xfs, btrfs, overlayfs, ...); elsewhere a listing is trusted
// only once its directory has stood for 2 s.
bool HostFileTimesFine(int dirfd);

// Directory listings read from the host since the program started (tests).
uint64_t HostListingCount();
// Forgets every kept listing and closes the kept directories (tests, and
// the layer's reset).
void ForgetHostListings();

// One DOS name component in its canonical form: upper case, base cut to 8
// and extension to 3.  Wildcards are kept when `wild`, else refused.
// False for a component DOS would not take (empty, a second dot, a
// character DOS forbids).  "." and ".." are returned as they are.
bool CanonicalComponent(const char* text, size_t length, bool wild, char out[13]);

// The 11-character blank-padded form a search compares ("README  TXT").
void PaddedName(const char* dosName, char out[11]);
// The 11-character template of a search pattern component: '*' fills its
// field with '?'.
bool PatternTemplate(const char* text, size_t length, char out[11]);
bool TemplateMatches(const char pattern[11], const char name[11]);
// The DOS attribute-mask rule of find first/next.
bool AttributesMatch(uint8_t attributes, uint8_t mask);

// Directories walked are kept open, by device and inode, for the walks that
// follow: a walk looks each one up afresh and takes the kept descriptor
// when the entry still is that directory.  A kept descriptor is closed only
// while no ResolvedName is alive.
struct ResolvedName {
    int dirfd = -1;         // the directory holding the last component (kept by the walk)
    bool atRoot = false;    // that directory is the drive's root
    uint8_t drive = 0;
    char last[13] = {};     // the last component, canonical; "" when the name ends in "\"
    const char* lastText = nullptr;  // the last component as written
    size_t lastLength = 0;
    ResolvedName();
    ResolvedName(const ResolvedName&) = delete;
    ResolvedName& operator=(const ResolvedName&) = delete;
    ~ResolvedName();
};

// Walks every component but the last.  Returns 0, or the DOS code: 3 for a
// drive that is not mapped (DOSBox's answer to open, create, make and find),
// 152 when its directory cannot be opened, 3 for a missing or invalid
// directory on the way, 162 for a directory on the way that cannot be
// listed.  The last component is left unchecked (the caller knows whether
// wildcards may appear).
uint16_t ResolveParent(const char* dosName, ResolvedName& out);

// "\" and "/" both separate a name's components.
bool IsSeparator(char c);
// The drive a DOS name is on (0 = A:), a letter and colon in front or the
// current drive, and in `rest` the name after them.
uint8_t NameDrive(const char* name, const char*& rest);

// DOS code for a host errno.
uint16_t DosCodeForErrno(int error, uint16_t notFound);
