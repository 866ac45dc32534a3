// The installer: copies the product from the install floppy in A: or B: into
// a destination directory (INSTALL <destination>, by default C:\KESTRANO).
//
//   main.cpp       the main sequence
//   flow.cpp       the usage block, the copy passes, the choice of the drive
//   make_path.cpp  MakePath: every level of a directory path, top down
//   copy_file.cpp  CopyFile: one file's bytes, in one block or in pieces
//   probe.cpp      ProbeDrive: one BIOS read of a floppy's first sector
//   text.cpp       bounded texts of up to 255 characters
#pragma once

#include <stdint.h>

// ---- Texts ----------------------------------------------------------------
// Every path the installer builds lives in a buffer of kTextMax + 1 chars.
constexpr uint16_t kTextMax = 255;

// Copies `src` into `dst` (room for kTextMax + 1); false, with `dst` left
// as it was, when `src` is longer than kTextMax.
bool TextCopy(char* dst, const char* src);
// Joins `tail` to `dst`; false, with `dst` left as it was, when the result
// would be longer than kTextMax.  Nothing is ever cut.
bool TextJoin(char* dst, const char* tail);
bool TextEndsWith(const char* s, char c);


// ---- The installer's operations ---------------------------------------------
// The six-line usage block, then exit code 0.  Its writes are not checked.
[[noreturn]] void ShowUsageAndStop();

// A failure the installer found: the reason (ExplainStop: the step and the
// name it was working on), then the usage block.
[[noreturn]] void StopOnFailure(const char* step, const char* name);

// Copies every plain file of `source` into `destination` (both end with
// "\"), one "." per file; with `announce`, "Installing : " is written once
// the first file has been found.  Any failure ends in ShowUsageAndStop: a
// destination that is the source (the directory, or the file about to be
// created), a found name that is no 8.3 name or that DOS takes for a device
// (NUL.TXT, CON), a name found again (the directory loops), a failed copy,
// and a search that ends on anything but "no more files" (a listing error
// in the middle of a pass).
void CopyPass(const char* source, const char* destination, bool announce);

// A directory whose chain of clusters loops back yields its names again and
// again, for ever: a copy pass feeds each name it finds to FoundAgain, which
// tells when one comes back.  Brent's cycle check: one name kept, taken
// afresh at the 1st, 2nd, 4th, 8th ... name after the last take, so that a
// loop of any length is seen within twice its length and the memory stays
// one name whatever the floppy holds.  Two entries of one name, which DOS
// never makes (it opens the first of them either way), count as a loop.
struct RepeatCheck {
    char kept[13];
    uint16_t power;  // names between takes
    uint16_t since;  // names since the last take
};
void StartRepeatCheck(RepeatCheck& c);
bool FoundAgain(RepeatCheck& c, const char* name);

// Joins `tail` to `dst`, or ends in ShowUsageAndStop: a path that would
// outgrow its buffer is never cut.
void JoinOrStop(char* dst, const char* tail);

// Probes drive 0 and 1 as the installer does (A:, then B: if A: failed, then
// A: and B: again, only the last two deciding) and sets `source` to "A:\" or
// "B:\"; false when neither drive reads.
bool ChooseSourceDrive(char* source);

// True when every directory level of `path` exists afterwards (found at
// once, or each missing level made).
bool MakePath(const char* path);

// Copies the bytes of `source` into a new (or truncated) `destination`; true
// when no operation of the group failed and the reads delivered exactly the
// size the source gave at its open.  PendingIoError is 0 on return and must
// be 0 on entry.
bool CopyFile(const char* source, const char* destination);

// 0 when the first sector (cylinder 0, head 0, sector 1) of the disk in BIOS
// floppy drive `drive` (0 = A:, 1 = B:) was read, else the BIOS status.
uint8_t ProbeDrive(uint8_t drive);

// Fatal stop sites of the installer's checked console writes.
enum : uint16_t {
    kSiteAnnounce = 0x0201,
    kSiteDot = 0x0202,
    kSiteLineEnd = 0x0203,
};
