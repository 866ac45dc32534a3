// The DOS services layer above the platform primitives: the error model,
// file handles with record sizes, the fatal stop, the command line.
#include "dos/dos.h"

#include "dos/dos_platform.h"

uint16_t PendingIoError = 0;
uint16_t SearchStatus = 0;

uint16_t TextLength(const char* s) {
    uint16_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// Characters DOS allows in a short name.  Letters of either case are taken,
// since the name is used as the search reports it.
bool IsShortNameChar(char ch) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c >= 0x80) return true;  // code page characters
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    const char* extra = "!#$%&'()-@^_`{}~";
    for (const char* p = extra; *p != 0; ++p) {
        if (ch == *p) return true;
    }
    return false;
}

bool IsShortName(const char* name) {
    uint16_t i = 0;
    uint16_t base = 0;
    while (IsShortNameChar(name[i])) {
        ++i;
        ++base;
    }
    if (base < 1 || base > 8) return false;
    if (name[i] == 0) return true;
    if (name[i] != '.') return false;
    ++i;
    uint16_t ext = 0;
    while (IsShortNameChar(name[i])) {
        ++i;
        ++ext;
    }
    return ext >= 1 && ext <= 3 && name[i] == 0;
}

bool IsDeviceName(const char* name) {
    // The names one after another, each closed by a NUL.
    static const char kDevices[] = "CON\0PRN\0AUX\0NUL\0COM1\0COM2\0COM3\0COM4\0LPT1\0LPT2\0LPT3\0CLOCK$\0";
    for (const char* d = kDevices; *d != 0; d += TextLength(d) + 1) {
        uint16_t i = 0;
        for (; d[i] != 0; ++i) {
            char c = name[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != d[i]) break;
        }
        if (d[i] == 0 && (name[i] == 0 || name[i] == '.')) return true;
    }
    return false;
}

namespace {

constexpr uint16_t kSiteAllocate = 0x0001;  // this layer's unit 00

void Fail(uint16_t code) {
    if (code != 0) PendingIoError = code;
}

// The outcome of one DOS operation: noted for the platform, then a failure
// becomes the pending error.
void Outcome(uint8_t operation, const char* name, uint16_t code) {
    SysNote(operation, name, code);
    Fail(code);
}

// Console output that ignores PendingIoError; the fatal stop uses it.
void RawWrite(const char* s) { SysWriteStdout(s, TextLength(s)); }

void HexWord(uint16_t v, char* out) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; --i) {
        out[i] = kDigits[v & 0xF];
        v >>= 4;
    }
}

}  // namespace

uint16_t TakeIoError() {
    uint16_t e = PendingIoError;
    PendingIoError = 0;
    SysNoteTaken(e);
    return e;
}

void FatalStop(uint8_t code, uint16_t site) {
    // "Runtime error 002 at 0001:0007."
    char text[] = "Runtime error 000 at 0000:0000.\r\n";
    text[14] = static_cast<char>('0' + code / 100);
    text[15] = static_cast<char>('0' + code / 10 % 10);
    text[16] = static_cast<char>('0' + code % 10);
    HexWord(site >> 8, text + 21);
    HexWord(site & 0xFF, text + 26);
    RawWrite(text);
    SysNoteFatalStop(code);
    SysExit(code);
}

void CheckIo(uint16_t site) {
    if (PendingIoError != 0) FatalStop(static_cast<uint8_t>(PendingIoError), site);
}

// ---- Files ----------------------------------------------------------------

void BindFile(FileHandle& f, const char* name) {
    uint16_t n = TextLength(name);
    f.open = false;
    f.recordSize = 128;
    f.platformHandle = 0;
    f.named = n <= kFileNameMax;
    uint16_t i = 0;
    if (f.named) {
        for (; i < n; ++i) f.name[i] = name[i];
    }
    f.name[i] = 0;
}

namespace {

void CloseIfOpen(FileHandle& f) {
    if (f.open) {
        // Its result is not the program's concern; it is noted all the same.
        SysNote(kOpClose, f.name, SysClose(f.platformHandle));
        f.open = false;
    }
}

template <uint16_t (*Op)(const char*, uint16_t&), uint8_t kOperation>
void OpenWith(FileHandle& f, uint16_t recordSize) {
    CloseIfOpen(f);
    if (!f.named) {
        Outcome(kOperation, f.name, kErrNoFileName);
        return;
    }
    uint16_t h = 0;
    uint16_t e = Op(f.name, h);
    Outcome(kOperation, f.name, e);
    if (e != 0) return;
    f.platformHandle = h;
    f.recordSize = recordSize == 0 ? 1 : recordSize;
    f.open = true;
}

// Bytes for `count` records; false when they do not fit one 64 KiB transfer.
bool RecordBytes(const FileHandle& f, uint16_t count, uint16_t& bytes) {
    uint32_t b = static_cast<uint32_t>(count) * f.recordSize;
    bytes = static_cast<uint16_t>(b);
    return b <= 0xFFFFu;
}

// Reads up to `count` records and returns the whole records that arrived
// (0 on failure); with `exact`, fewer than `count` is a short read (100).
uint16_t Read(FileHandle& f, FarPtr buffer, uint16_t count, bool exact) {
    uint16_t done = 0;
    uint16_t bytes = 0;
    uint16_t e = kErrFileNotOpen;
    if (f.open) e = RecordBytes(f, count, bytes) ? SysRead(f.platformHandle, buffer, bytes, done) : uint16_t{kErrShortRead};
    if (e == 0 && exact && done != bytes) e = kErrShortRead;
    Outcome(kOpRead, f.name, e);
    return e != 0 ? 0 : done / f.recordSize;
}

}  // namespace

bool IsDevice(FileHandle& f) { return f.open && SysIsDevice(f.platformHandle); }

void OpenExisting(FileHandle& f, uint16_t recordSize) { OpenWith<SysOpen, kOpOpen>(f, recordSize); }

void CreateFile(FileHandle& f, uint16_t recordSize) { OpenWith<SysCreate, kOpCreate>(f, recordSize); }

uint16_t ReadUpTo(FileHandle& f, FarPtr buffer, uint16_t count) { return Read(f, buffer, count, false); }

void ReadRecords(FileHandle& f, FarPtr buffer, uint16_t count) { Read(f, buffer, count, true); }

void WriteRecords(FileHandle& f, FarPtr buffer, uint16_t count) {
    uint16_t e = kErrFileNotOpen;
    if (f.open) {
        uint16_t bytes;
        e = kErrShortWrite;
        if (RecordBytes(f, count, bytes)) {
            uint16_t done = 0;
            e = SysWrite(f.platformHandle, buffer, bytes, done);
            if (e == 0 && done != bytes) e = kErrShortWrite;
        }
    }
    Outcome(kOpWrite, f.name, e);
}

void CloseFile(FileHandle& f) {
    uint16_t e = kErrFileNotOpen;
    if (f.open) {
        f.open = false;
        e = SysClose(f.platformHandle);
    }
    Outcome(kOpClose, f.name, e);
}

int32_t FileSize(FileHandle& f) {
    int32_t bytes = 0;
    uint16_t e = kErrFileNotOpen;
    if (f.open) e = SysFileSize(f.platformHandle, bytes);
    Outcome(kOpSize, f.name, e);
    return e != 0 ? 0 : bytes / f.recordSize;
}

// ---- Directories ----------------------------------------------------------

void FindFirst(const char* pattern, uint8_t mask, SearchRecord& r) {
    r.name[0] = 0;
    SearchStatus = TextLength(pattern) > kPatternMax ? uint16_t{kErrPathNotFound} : SysFindFirst(pattern, mask, r);
    SysNote(kOpFindFirst, pattern, SearchStatus);
}

void FindNext(SearchRecord& r) {
    SearchStatus = SysFindNext(r);
    SysNote(kOpFindNext, "", SearchStatus);
}

void MakeDirectory(const char* name) {
    Outcome(kOpMakeDirectory, name, TextLength(name) > kDirNameMax ? uint16_t{kErrPathNotFound} : SysMakeDirectory(name));
}

// ---- Console --------------------------------------------------------------

void WriteText(const char* text) {
    if (PendingIoError != 0) return;
    Outcome(kOpOutput, "", SysWriteStdout(text, TextLength(text)));
}

void WriteChar(char c) {
    if (PendingIoError != 0) return;
    Outcome(kOpOutput, "", SysWriteStdout(&c, 1));
}

void WriteLineEnd() { WriteText("\r\n"); }

// ---- Command line ---------------------------------------------------------

namespace {

// Finds argument n (1-based) in the tail: start and length, false if absent.
bool FindArg(const char* tail, uint16_t n, uint16_t& start, uint16_t& length) {
    uint16_t i = 0;
    uint16_t seen = 0;
    for (;;) {
        while (tail[i] != 0 && static_cast<uint8_t>(tail[i]) <= 32) ++i;
        if (tail[i] == 0) return false;
        uint16_t s = i;
        while (static_cast<uint8_t>(tail[i]) > 32) ++i;
        if (++seen == n) {
            start = s;
            length = static_cast<uint16_t>(i - s);
            return true;
        }
    }
}

}  // namespace

uint16_t ArgCount() {
    char tail[128];
    SysCommandTail(tail);
    uint16_t n = 0, s, l;
    while (FindArg(tail, static_cast<uint16_t>(n + 1), s, l)) ++n;
    return n;
}

void ArgString(uint16_t n, char* out) {
    char tail[128];
    SysCommandTail(tail);
    uint16_t s = 0, l = 0;
    if (n == 0 || !FindArg(tail, n, s, l)) l = 0;
    for (uint16_t i = 0; i < l; ++i) out[i] = tail[s + i];
    out[l] = 0;
}

// ---- Memory -----------------------------------------------------------------

FarPtr AllocBlock(uint16_t bytes) {
    // An empty block (an empty file copied in one block) still takes one paragraph.
    uint16_t paragraphs = static_cast<uint16_t>((static_cast<uint32_t>(bytes) + 15) / 16);
    if (paragraphs == 0) paragraphs = 1;
    uint16_t segment = 0;
    uint16_t e = SysAllocate(paragraphs, segment) != 0 ? kErrOutOfMemory : 0;
    SysNote(kOpAllocate, "", e);
    if (e != 0) FatalStop(kErrOutOfMemory, kSiteAllocate);
    return MakeFar(segment, 0);
}

void FreeBlock(FarPtr block) { SysFree(FarSegment(block)); }

int32_t LargestFreeBlock() { return static_cast<int32_t>(SysLargestParagraphs()) * 16; }

// ---- Time and program end ---------------------------------------------------

void GetTimeOfDay(TimeOfDay& t) { SysTimeOfDay(t); }

void EndProgram(uint8_t code) { SysExit(code); }
