// The DOS services both programs use: files, directory search, make
// directory, console, command line, memory blocks, time of day and program
// end, with one error model.
//
// Error model.  PendingIoError holds the code of the last failure (0: none).
// File, size and directory operations run whatever it holds; success leaves
// it alone, failure overwrites it.  Console writes do nothing while it is
// non-zero.  TakeIoError() returns it and resets it to 0.  A checked
// operation is an operation followed by CheckIo(site): a non-zero pending
// error then ends the program through the fatal stop.
//
// Codes: DOS error codes (2 file not found, 3 path not found, 5 access
// denied, ...), the layer's own 100 to 103, 150 + n for a critical error n
// that DOS would have put to the user, 203 out of memory (fatal only).
//
// One implementation per platform: dos/pc (int 21h) and dos/host (POSIX with
// DOS rules); what does not depend on the platform is in dos/*.cpp.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

enum : uint16_t {
    // DOS's own
    kErrInvalidFunction = 1,
    kErrFileNotFound = 2,
    kErrPathNotFound = 3,
    kErrTooManyOpenFiles = 4,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrBlocksDestroyed = 7,  // memory control blocks destroyed
    kErrInsufficientMemory = 8,
    kErrInvalidBlockAddress = 9,
    kErrInvalidAccess = 12,
    kErrInvalidDrive = 15,
    kErrCurrentDirectory = 16,  // removing the current directory
    kErrNotSameDevice = 17,
    kErrNoMoreFiles = 18,
    kErrFileExists = 80,
    kErrCannotMake = 82,  // no directory entry can be made
    // the layer's own
    kErrShortRead = 100,
    kErrShortWrite = 101,
    kErrNoFileName = 102,   // a handle without a name
    kErrFileNotOpen = 103,
    // critical errors: kErrCritical + the critical-error number
    kErrCritical = 150,
    kErrWriteProtected = kErrCritical + 0x00,
    kErrUnknownUnit = kErrCritical + 0x01,
    kErrDriveNotReady = kErrCritical + 0x02,
    kErrUnknownCommand = kErrCritical + 0x03,
    kErrDataError = kErrCritical + 0x04,
    kErrBadRequestLength = kErrCritical + 0x05,
    kErrSeekError = kErrCritical + 0x06,
    kErrUnknownMedia = kErrCritical + 0x07,
    kErrSectorNotFound = kErrCritical + 0x08,
    kErrOutOfPaper = kErrCritical + 0x09,
    kErrWriteFault = kErrCritical + 0x0A,
    kErrReadFault = kErrCritical + 0x0B,
    kErrGeneralFailure = kErrCritical + 0x0C,
    kErrOutOfMemory = 203,  // the fatal stop of AllocBlock
};

extern uint16_t PendingIoError;

// Returns the pending error and resets it to 0.
uint16_t TakeIoError();

// Fatal stop if an error is pending.  `site` names the check in the message:
// "Runtime error 002 at 0001:0007." prints the program unit (high byte of
// site) and the check's number (low byte), so the text is the same on every
// platform.  Units: 00 this layer, 01 the show, 02 the installer; the tools
// 10h conform, 11h vgadump, 12h holdmem.
void CheckIo(uint16_t site);

// "Runtime error ccc at uuuu:ssss." and exit code `code` (1 to 255).
[[noreturn]] void FatalStop(uint8_t code, uint16_t site);

// ---- Texts ----------------------------------------------------------------
// Characters before the terminating NUL (the programs' texts stay far below
// 65535).
uint16_t TextLength(const char* s);
// True for a DOS short name: 1 to 8 name characters, optionally "." and 1 to
// 3 more.  Name characters are letters of either case, digits, code page
// characters (80h and up) and !#$%&'()-@^_`{}~; never a separator, a drive
// colon, a wildcard, a blank or a control character.
bool IsShortName(const char* name);
bool IsShortNameChar(char c);
// True when DOS takes `name` (a path's last component) for one of its
// devices: CON, PRN, AUX, NUL, COM1-COM4, LPT1-LPT3 or CLOCK$, in either
// case and with any extension.  Opening or creating such a name reaches the
// device, never a file of that name on the disk.
bool IsDeviceName(const char* name);

// ---- Files ----------------------------------------------------------------
constexpr uint16_t kFileNameMax = 79;  // characters of a name a handle keeps

struct FileHandle {
    char name[kFileNameMax + 1];
    bool named;        // false: never bound, or bound to a name too long to keep
    bool open;
    uint16_t recordSize;
    uint16_t platformHandle;  // what the platform layer (int 21h or the host) opened, while open
};

// Binds a name.  A name longer than kFileNameMax is not cut (that would name
// another file): the handle stays without a name, and opening it fails (102).
void BindFile(FileHandle& f, const char* name);
// Open an existing file for reading and writing; an open handle is closed
// first, so reading starts again at byte 0.
void OpenExisting(FileHandle& f, uint16_t recordSize);
// Create (or truncate) the file, normal attributes.
void CreateFile(FileHandle& f, uint16_t recordSize);
// Exactly `count` records; fewer: 100.
void ReadRecords(FileHandle& f, FarPtr buffer, uint16_t count);
// Up to `count` records; returns the whole records that arrived (0 on failure).
uint16_t ReadUpTo(FileHandle& f, FarPtr buffer, uint16_t count);
// Exactly `count` records; fewer: 101.
void WriteRecords(FileHandle& f, FarPtr buffer, uint16_t count);
void CloseFile(FileHandle& f);
// Size in records (0 when the handle is not open: 103).
int32_t FileSize(FileHandle& f);
// True when the open handle reaches a device rather than a file (DOS's
// device information, int 21h AX=4400h): a name taken by a device driver
// that IsDeviceName does not know opens one too.  False when not open.
bool IsDevice(FileHandle& f);

// ---- Directories ----------------------------------------------------------
enum : uint8_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrVolume = 0x08,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
};

constexpr uint16_t kPatternMax = 79;   // characters of a search pattern
constexpr uint16_t kDirNameMax = 127;  // characters of a make-directory name

// The DOS result of the last FindFirst/FindNext: 0 when an entry was found,
// else the DOS error (2, 3, 18 no more files).
extern uint16_t SearchStatus;

struct SearchRecord {
    char name[13];      // found entry, 8.3, upper case, NUL-terminated
    uint8_t attributes;
    int32_t size;
    uint8_t platform[104];  // where the platform keeps its place in the search
};

// Entries whose attributes are all within mask | read-only | archive.
// A pattern longer than kPatternMax is not cut: the search fails (3).
void FindFirst(const char* pattern, uint8_t mask, SearchRecord& r);
void FindNext(SearchRecord& r);

// A name longer than kDirNameMax is not cut: the make fails (3).
void MakeDirectory(const char* name);

// True when both names reach one and the same existing file, however they
// are spelled (A:\DATA\..\X and A:\X): the pc compares the canonical names
// DOS gives (int 21h AH=60h), the host the device and inode.  False when
// either name reaches no file.  Leaves PendingIoError alone.
bool SameFile(const char* a, const char* b);

// ---- Console (standard output) ------------------------------------------
// Each call is one write statement, written out at once.
void WriteText(const char* text);
void WriteChar(char c);
void WriteLineEnd();  // CR LF

// ---- Command line ---------------------------------------------------------
// Arguments are the maximal runs of characters above code 32 in the command
// tail; no quoting.
constexpr uint16_t kArgMax = 255;
uint16_t ArgCount();
// Copies argument n (1-based) into `out` (room for kArgMax + 1); "" if none.
void ArgString(uint16_t n, char* out);

// ---- Memory ---------------------------------------------------------------
// A block of `bytes` (0 to 65535) from DOS; a request that cannot be met is
// the fatal stop with code 203.
FarPtr AllocBlock(uint16_t bytes);
void FreeBlock(FarPtr block);
// The largest block DOS could give now, in bytes.
int32_t LargestFreeBlock();

// ---- Time of day ------------------------------------------------------------
struct TimeOfDay {
    uint8_t hours, minutes, seconds, hundredths;
};
void GetTimeOfDay(TimeOfDay& t);

// ---- Program --------------------------------------------------------------
// Each program defines ProgramMain; the platform's start code makes the
// services ready, calls it, and ends with exit code 0 when it returns.
void ProgramMain();

// Pending output is written first.
[[noreturn]] void EndProgram(uint8_t code);

// ---- Diagnostics ------------------------------------------------------------
// Why a program is about to stop on a failure it detected.  On the host, one
// line on standard error: the program, `step` and `name` (either may be
// empty), then the last DOS operation that failed since the previous call,
// with its DOS name and error ("install: copy A:\X: create C:\KESTRANO\X:
// access denied (5)").  On the pc nothing: standard output and the exit code
// are the same on both platforms.
void ExplainStop(const char* step, const char* name);
// The failure named is the first of its run, not a later one it caused (the
// 103 of a read after a failed open names the open); a run is over once the
// program has taken its error and a file operation has succeeded.
