// Conformance program of the DOS services layer: runs a table of cases
// through the layer and writes what each one gave to standard output, one
// line per case, so that the real-mode build on a PC and the host build over
// the same files can be compared line by line.
//
//   CONFORM CASES d:       the file, search, directory, same-file, console,
//                          memory and time cases over the test files of d:
//                          (ends with exit code 7)
//   CONFORM ARGS ...       the arguments as the layer splits them
//   CONFORM CHECKED d:     a checked open of a missing file: the fatal stop
//   CONFORM EXPLAIN d:     failures a program explains (ExplainStop), then
//                          a fatal stop after a failed open (code 103)
//   CONFORM NOMEM          allocations until memory runs out: the fatal stop
//   CONFORM BREAK          reads the time of day for up to 30 s, then exit
//                          code 1; a keyboard break ends it with 255 first
//
// The test files (tests/dos/conform_test.py lays them out):
//   FILE10.TXT "0123456789", LONGNAME.TXT, MIX\PLAIN.TXT, MIX\RDONLY.TXT
//   (read-only), MIX\HIDDEN.TXT (hidden), MIX\SYSTEM.TXT (system), MIX\NOEXT,
//   MIX\SUB\INNER.TXT, and the directory MIX\SUB.
#include "dos/dos.h"
#include "machine/machine.h"

namespace {

char g_drive[3] = "A:";
char g_path[200];

// ---- Transcript -------------------------------------------------------------

void Put(const char* s) { WriteText(s); }

void PutNumber(int32_t v) {
    char digits[12];
    int n = 0;
    uint32_t u = v < 0 ? static_cast<uint32_t>(-v) : static_cast<uint32_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) WriteChar('-');
    while (n > 0) WriteChar(digits[--n]);
}

void PutHex2(uint8_t v) {
    static const char kHex[] = "0123456789ABCDEF";
    WriteChar(kHex[v >> 4]);
    WriteChar(kHex[v & 0xF]);
}

// "label: " then the pending error (taken), then the line end.
void Line(const char* label) {
    uint16_t e = TakeIoError();
    Put(label);
    Put(": ");
    PutNumber(e);
    WriteLineEnd();
}

bool Same(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// g_drive + rest, e.g. "A:" "\MIX\PLAIN.TXT".
const char* On(const char* rest) {
    int n = 0;
    for (const char* p = g_drive; *p; ++p) g_path[n++] = *p;
    for (const char* p = rest; *p && n < 199; ++p) g_path[n++] = *p;
    g_path[n] = 0;
    return g_path;
}

FileHandle g_file;
uint8_t g_buffer[64];

// ---- Cases ------------------------------------------------------------------

struct OpenCase {
    const char* label;
    const char* name;  // after the drive, or a whole name when it has one
    bool onDrive;
};

const OpenCase kOpens[] = {
    {"open missing file", "\\NOFILE.TXT", true},
    {"open in missing directory", "\\NODIR\\X.TXT", true},
    {"open through a file", "\\FILE10.TXT\\X.TXT", true},
    {"open read-only file", "\\MIX\\RDONLY.TXT", true},
    {"open hidden file", "\\MIX\\HIDDEN.TXT", true},
    {"open system file", "\\MIX\\SYSTEM.TXT", true},
    {"open directory", "\\MIX", true},
    {"open lower case", "\\mix\\plain.txt", true},
    {"open forward slashes", "/MIX/PLAIN.TXT", true},
    {"open dot and dot-dot", "\\MIX\\.\\SUB\\..\\PLAIN.TXT", true},
    {"open relative to the drive", "FILE10.TXT", true},
    {"open relative below", "MIX\\SUB\\INNER.TXT", true},
    {"open dot-dot above the root", "\\..\\FILE10.TXT", true},
    {"open long name cut to 8.3", "\\LONGNAMEXYZ.TXTS", true},
    {"open wildcard", "\\FILE*.TXT", true},
    {"open drive root", "\\", true},
    {"open double separator", "\\MIX\\\\PLAIN.TXT", true},
    {"open unmapped drive", "Q:\\X.TXT", false},
};

void OpenCases() {
    for (const OpenCase& c : kOpens) {
        BindFile(g_file, c.onDrive ? On(c.name) : c.name);
        OpenExisting(g_file, 1);
        uint16_t e = TakeIoError();
        if (g_file.open) CloseFile(g_file);
        TakeIoError();
        PendingIoError = e;
        Line(c.label);
    }
    char longName[kFileNameMax + 2];
    for (uint16_t i = 0; i <= kFileNameMax; ++i) longName[i] = 'X';
    longName[kFileNameMax + 1] = 0;
    BindFile(g_file, longName);
    OpenExisting(g_file, 1);
    Line("open name of 80 characters");
}

void PutBuffer(uint16_t n) {
    g_buffer[n] = 0;
    Put(reinterpret_cast<const char*>(g_buffer));
}

void ReadCases() {
    FarPtr buffer = NearToFar(g_buffer);
    BindFile(g_file, On("\\FILE10.TXT"));
    OpenExisting(g_file, 4);
    Line("open FILE10.TXT");
    ReadRecords(g_file, buffer, 3);
    Line("read 3 records of 4 from 10 bytes");
    OpenExisting(g_file, 4);  // the second open starts again at byte 0
    uint16_t got = ReadUpTo(g_file, buffer, 3);
    uint16_t e = TakeIoError();
    Put("read up to 3 records of 4: ");
    PutNumber(got);
    Put(" \"");
    PutBuffer(static_cast<uint16_t>(got * 4));
    Put("\" ");
    PutNumber(e);
    WriteLineEnd();
    int32_t size = FileSize(g_file);
    e = TakeIoError();
    Put("size in records of 4: ");
    PutNumber(size);
    Put(" ");
    PutNumber(e);
    WriteLineEnd();
    got = ReadUpTo(g_file, buffer, 1);
    e = TakeIoError();
    Put("read up to 1 record at the end: ");
    PutNumber(got);
    Put(" ");
    PutNumber(e);
    WriteLineEnd();
    ReadRecords(g_file, buffer, 1);
    Line("read 1 record at the end");
    CloseFile(g_file);
    Line("close");
    CloseFile(g_file);
    Line("close a closed handle");
    ReadRecords(g_file, buffer, 1);
    Line("read a closed handle");
    got = ReadUpTo(g_file, buffer, 1);
    e = TakeIoError();
    Put("read up to on a closed handle: ");
    PutNumber(got);
    Put(" ");
    PutNumber(e);
    WriteLineEnd();
    WriteRecords(g_file, buffer, 1);
    Line("write a closed handle");
    size = FileSize(g_file);
    e = TakeIoError();
    Put("size of a closed handle: ");
    PutNumber(size);
    Put(" ");
    PutNumber(e);
    WriteLineEnd();
}

void ErrorModelCases() {
    BindFile(g_file, On("\\NOFILE.TXT"));
    OpenExisting(g_file, 1);  // 2
    BindFile(g_file, On("\\FILE10.TXT"));
    OpenExisting(g_file, 1);  // succeeds, leaves the 2
    CloseFile(g_file);
    Line("a failure then successes");
    CloseFile(g_file);  // 103
    BindFile(g_file, On("\\NOFILE.TXT"));
    OpenExisting(g_file, 1);  // 2 overwrites it
    Line("a failure overwrites the last");
    Line("reading the error resets it");
    BindFile(g_file, On("\\NOFILE.TXT"));
    OpenExisting(g_file, 1);
    Put("NOT SHOWN");
    WriteChar('!');
    WriteLineEnd();
    Line("console writes after a failure");
    ReadRecords(g_file, NearToFar(g_buffer), 1);  // unchecked group: the open failed
    WriteRecords(g_file, NearToFar(g_buffer), 1);
    CloseFile(g_file);
    Line("group after a failed open");
}


struct FindCase {
    const char* pattern;  // after the drive
    uint8_t mask;
};

const FindCase kFinds[] = {
    {"\\MIX\\*.*", 0x00},     {"\\MIX\\*.*", 0x02},     {"\\MIX\\*.*", 0x04},
    {"\\MIX\\*.*", 0x06},     {"\\MIX\\*.*", 0x10},     {"\\MIX\\*.*", 0x16},
    {"\\MIX\\*.*", 0x20},     {"\\MIX\\*.*", 0x01},     {"\\MIX\\SUB\\*.*", 0x10},
    {"\\MIX\\SUB\\*.*", 0x00}, {"\\*.*", 0x10},          {"\\MIX\\*", 0x10},
    {"\\MIX\\?LAIN.TXT", 0x00}, {"\\MIX\\P*.T*", 0x00},  {"\\MIX\\*.TX", 0x00},
    {"\\MIX\\S?????.*", 0x04}, {"\\mix\\plain.txt", 0x00}, {"\\MIX\\NONE.TXT", 0x00},
    {"\\NODIR\\*.*", 0x00},   {"\\FILE10.TXT\\*.*", 0x00}, {"\\MIX\\", 0x10},
    {"\\*.*", 0x08},          {"MIX\\SUB\\*.TXT", 0x00}, {"\\MIX\\SUB\\..\\P*.*", 0x00},
    {"Q:\\*.*", 0x00},
};

// Found names, sorted, so that the order a directory keeps does not matter.
char g_found[24][17];

void FindCases() {
    SearchRecord r;
    for (const FindCase& c : kFinds) {
        FindFirst(c.pattern[0] == 'Q' ? c.pattern : On(c.pattern), c.mask, r);
        uint16_t first = SearchStatus;
        int n = 0;
        uint16_t status = SearchStatus;
        while (status == 0 && n < 24) {
            int k = 0;
            for (const char* p = r.name; *p; ++p) g_found[n][k++] = *p;
            g_found[n][k++] = '/';
            static const char kHex[] = "0123456789ABCDEF";
            g_found[n][k++] = kHex[r.attributes >> 4];
            g_found[n][k++] = kHex[r.attributes & 0xF];
            g_found[n][k] = 0;
            ++n;
            FindNext(r);
            status = SearchStatus;
        }
        for (int i = 1; i < n; ++i) {  // insertion sort
            for (int j = i; j > 0; --j) {
                int d = 0;
                while (g_found[j - 1][d] != 0 && g_found[j - 1][d] == g_found[j][d]) ++d;
                if (static_cast<uint8_t>(g_found[j - 1][d]) <= static_cast<uint8_t>(g_found[j][d])) break;
                char t[17];
                for (int q = 0; q < 17; ++q) t[q] = g_found[j][q];
                for (int q = 0; q < 17; ++q) g_found[j][q] = g_found[j - 1][q];
                for (int q = 0; q < 17; ++q) g_found[j - 1][q] = t[q];
            }
        }
        Put("find ");
        Put(c.pattern);
        Put(" mask ");
        PutHex2(c.mask);
        Put(":");
        for (int i = 0; i < n; ++i) {
            Put(" ");
            Put(g_found[i]);
        }
        Put(" first ");
        PutNumber(first);
        Put(" last ");
        PutNumber(status);
        if (status != 0) {
            FindNext(r);
            Put(" again ");
            PutNumber(SearchStatus);
        }
        WriteLineEnd();
    }
}

void CreateCases() {
    FarPtr buffer = NearToFar(g_buffer);
    for (int i = 0; i < 15; ++i) g_buffer[i] = static_cast<uint8_t>('A' + i);
    BindFile(g_file, On("\\NEW.TXT"));
    CreateFile(g_file, 5);
    Line("create NEW.TXT");
    WriteRecords(g_file, buffer, 3);
    Line("write 3 records of 5");
    CloseFile(g_file);
    Line("close NEW.TXT");
    for (int i = 0; i < 15; ++i) g_buffer[i] = 0;
    OpenExisting(g_file, 5);
    int32_t size = FileSize(g_file);
    ReadRecords(g_file, buffer, 3);
    uint16_t e = TakeIoError();
    Put("read back: ");
    PutNumber(size);
    Put(" \"");
    PutBuffer(15);
    Put("\" ");
    PutNumber(e);
    WriteLineEnd();
    CloseFile(g_file);
    CreateFile(g_file, 1);
    size = FileSize(g_file);
    e = TakeIoError();
    Put("create again truncates: ");
    PutNumber(size);
    Put(" ");
    PutNumber(e);
    WriteLineEnd();
    CloseFile(g_file);
    TakeIoError();

    struct {
        const char* label;
        const char* name;
    } const kCreates[] = {
        {"create over a read-only file", "\\MIX\\RDONLY.TXT"},
        {"create over a directory", "\\MIX\\SUB"},
        {"create in a missing directory", "\\NODIR\\N.TXT"},
        {"create with a wildcard", "\\N*.TXT"},
        {"create lower case", "\\mix\\lower.txt"},
        {"create on an unmapped drive", "Q:\\N.TXT"},
    };
    for (const auto& c : kCreates) {
        BindFile(g_file, c.name[0] == '\\' ? On(c.name) : c.name);
        CreateFile(g_file, 1);
        e = TakeIoError();
        if (g_file.open) CloseFile(g_file);
        TakeIoError();
        PendingIoError = e;
        Line(c.label);
    }
    SearchRecord r;
    FindFirst(On("\\MIX\\LOWER.*"), 0, r);
    Put("created name: ");
    Put(SearchStatus == 0 ? r.name : "-");
    WriteLineEnd();
}

void MakeDirectoryCases() {
    struct {
        const char* label;
        const char* name;
    } const kMakes[] = {
        {"make existing directory", "\\MIX"},
        {"make existing file name", "\\MIX\\PLAIN.TXT"},
        {"make in a missing directory", "\\NODIR\\X"},
        {"make NEWDIR", "\\NEWDIR"},
        {"make NEWDIR again", "\\NEWDIR"},
        {"make below it", "\\NEWDIR\\INNER"},
        {"make relative lower case", "newdir\\second"},
        {"make the root", "\\"},
        {"make above the root", "\\..\\UP"},
        {"make with a wildcard", "\\NEW?"},
        {"make on an unmapped drive", "Q:\\NEW"},
    };
    for (const auto& c : kMakes) {
        MakeDirectory(c.name[0] == 'Q' ? c.name : On(c.name));
        Line(c.label);
    }
    char longName[kDirNameMax + 2];
    for (uint16_t i = 0; i <= kDirNameMax; ++i) longName[i] = (i % 9 == 8) ? '\\' : 'D';
    longName[kDirNameMax + 1] = 0;
    MakeDirectory(longName);
    Line("make name of 128 characters");
    SearchRecord r;
    FindFirst(On("\\NEWDIR\\*.*"), 0x10, r);
    Put("in NEWDIR:");
    while (SearchStatus == 0) {
        Put(" ");
        Put(r.name);
        FindNext(r);
    }
    WriteLineEnd();
}

struct SameCase {
    const char* label;
    const char* first;  // after the drive, or a whole name when it has one
    const char* second;
};

const SameCase kSames[] = {
    {"through dot-dot", "\\FILE10.TXT", "\\MIX\\..\\FILE10.TXT"},
    {"in lower case", "\\FILE10.TXT", "\\file10.txt"},
    {"relative to the drive", "FILE10.TXT", "\\FILE10.TXT"},
    {"below a directory", "\\MIX\\SUB\\INNER.TXT", "\\MIX\\.\\SUB\\..\\SUB\\INNER.TXT"},
    {"different files", "\\FILE10.TXT", "\\LONGNAME.TXT"},
    {"the root and dot-dot", "\\", "\\MIX\\..\\"},
    {"a directory and dot-dot", "\\MIX", "\\MIX\\SUB\\..\\"},
    {"a directory and its file", "\\MIX", "\\MIX\\PLAIN.TXT"},
    {"a missing file and itself", "\\NOFILE.TXT", "\\NOFILE.TXT"},
    {"in a missing directory", "\\NODIR\\X.TXT", "\\NODIR\\X.TXT"},
    {"a name and its wildcard", "\\FILE10.TXT", "\\FILE10.*"},
    {"an unmapped drive", "Q:\\X.TXT", "Q:\\X.TXT"},
};

// Whether two spellings reach one file; the pending error is left alone.
void SameFileCases() {
    char first[200];
    for (const SameCase& c : kSames) {
        const char* a = c.first[0] == 'Q' ? c.first : On(c.first);
        int n = 0;
        for (; a[n] != 0; ++n) first[n] = a[n];
        first[n] = 0;
        PendingIoError = 0;
        bool same = SameFile(first, c.second[0] == 'Q' ? c.second : On(c.second));
        Put("same file ");
        Put(c.label);
        Put(": ");
        Put(same ? "yes" : "no");
        WriteLineEnd();
    }
    BindFile(g_file, On("\\NOFILE.TXT"));
    OpenExisting(g_file, 1);
    SameFile(first, On("\\NOFILE.TXT"));  // first: the last case's, on Q:
    SameFile(On("\\FILE10.TXT"), On("\\FILE10.TXT"));
    Line("same file leaves the pending error");  // the open's 2
}

void PutDifference(const char* label, int32_t before, int32_t now) {
    Put(label);
    Put(": ");
    PutNumber(before - now);
    WriteLineEnd();
}

void MemoryCases() {
    int32_t start = LargestFreeBlock();
    FarPtr a = AllocBlock(1000);
    PutDifference("largest less after 1000 bytes", start, LargestFreeBlock());
    FarPtr b = AllocBlock(65000);
    PutDifference("largest less after 65000 more", start, LargestFreeBlock());
    FarWrite(b, 0x5A);
    FarWrite(FarAdvance(b, 64999), 0xA5);
    Put("block holds: ");
    PutHex2(FarRead(b));
    PutHex2(FarRead(FarAdvance(b, 64999)));
    WriteLineEnd();
    FreeBlock(a);
    PutDifference("largest less after freeing the first", start, LargestFreeBlock());
    FreeBlock(b);
    PutDifference("largest less after freeing both", start, LargestFreeBlock());
    // An empty request still takes a block.  Where it lies is DOSBox's own
    // affair (DOSBox has small free blocks below the program), so only that
    // it was given is compared.
    FarPtr z = AllocBlock(0);
    Put("an empty block is given: ");
    Put(FarSegment(z) != 0 ? "yes" : "no");
    WriteLineEnd();
    FreeBlock(z);
    Put("largest is a paragraph multiple: ");
    Put(start % 16 == 0 ? "yes" : "no");
    WriteLineEnd();
}

uint32_t Hundredths(const TimeOfDay& t) {
    return ((static_cast<uint32_t>(t.hours) * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
}

void TimeCases() {
    TimeOfDay t0, t;
    GetTimeOfDay(t0);
    bool valid = t0.hours < 24 && t0.minutes < 60 && t0.seconds < 60 && t0.hundredths < 100;
    bool moved = false;
    for (uint32_t i = 0; i < 20000000 && !moved; ++i) {
        GetTimeOfDay(t);
        moved = Hundredths(t) != Hundredths(t0);
    }
    Put("time of day valid: ");
    Put(valid ? "yes" : "no");
    WriteLineEnd();
    Put("time of day moves on: ");
    Put(moved ? "yes" : "no");
    WriteLineEnd();
}

void Cases() {
    OpenCases();
    ReadCases();
    ErrorModelCases();
    FindCases();
    CreateCases();
    MakeDirectoryCases();
    SameFileCases();
    MemoryCases();
    TimeCases();
    Put("end");
    WriteLineEnd();
    EndProgram(7);
}

void Args() {
    char arg[kArgMax + 1];
    uint16_t n = ArgCount();
    Put("count: ");
    PutNumber(n);
    WriteLineEnd();
    for (uint16_t i = 1; i <= n + 1; ++i) {
        ArgString(i, arg);
        PutNumber(i);
        Put(": [");
        Put(arg);
        Put("]");
        WriteLineEnd();
    }
}

void Checked() {
    Put("before");
    WriteLineEnd();
    BindFile(g_file, On("\\NOFILE.TXT"));
    OpenExisting(g_file, 1);
    CheckIo(0x1002);
    Put("not reached");
    WriteLineEnd();
}

// The reasons a host program gives on standard error for stops it detects;
// on a PC, only the transcript.
void Explain() {
    FarPtr buffer = NearToFar(g_buffer);
    // An unchecked group whose first failure causes the rest.
    BindFile(g_file, On("\\NODIR\\X.TXT"));
    CreateFile(g_file, 1);
    WriteRecords(g_file, buffer, 1);
    CloseFile(g_file);
    Line("group with a failed create");
    ExplainStop("copy", On("\\FILE10.TXT"));
    // A failure the program took, then a success: nothing left to explain.
    BindFile(g_file, On("\\NOFILE.TXT"));
    OpenExisting(g_file, 1);
    Line("open missing file");
    BindFile(g_file, On("\\FILE10.TXT"));
    OpenExisting(g_file, 1);
    CloseFile(g_file);
    Line("then a success");
    ExplainStop("after a success", "");
    // A search's own failure.
    SearchRecord r;
    FindFirst(On("\\NODIR\\*.*"), 0, r);
    Put("find in a missing directory: ");
    PutNumber(SearchStatus);
    WriteLineEnd();
    ExplainStop("find", On("\\NODIR\\*.*"));
    // A failed make the program took, then a failed search: a search leaves
    // the pending error alone, so it does not replace the make.
    MakeDirectory(On("\\MIX\\PLAIN.TXT"));
    Line("make over a file");
    FindFirst(On("\\NODIR\\*.*"), kAttrDirectory, r);
    Put("then a failed search: ");
    PutNumber(SearchStatus);
    WriteLineEnd();
    ExplainStop("make directory", On("\\MIX\\PLAIN.TXT"));
    // A read past the end of a file: the layer's own code.
    BindFile(g_file, On("\\FILE10.TXT"));
    OpenExisting(g_file, 1);
    ReadRecords(g_file, buffer, 11);
    CloseFile(g_file);
    Line("read 11 bytes of 10");
    ExplainStop("", "");
    // A code the program puts in the pending error itself names no operation.
    OpenExisting(g_file, 1);
    CloseFile(g_file);
    PendingIoError = kErrShortRead;
    Line("a short copy the program found");
    ExplainStop("copy", On("\\FILE10.TXT"));
    // A failed open, then the checked read of it: the fatal stop names the open.
    BindFile(g_file, On("\\MIX\\RDONLY.TXT"));
    OpenExisting(g_file, 1);
    ReadRecords(g_file, buffer, 1);
    CheckIo(0x1003);
    Put("not reached");
    WriteLineEnd();
}

void NoMemory() {
    // How many blocks fit is each machine's own figure: nothing is printed
    // until the stop.
    for (int i = 0; i < 20; ++i) AllocBlock(65535);
    Put("memory did not run out");
    WriteLineEnd();
}

void Break() {
    TimeOfDay t0, t;
    GetTimeOfDay(t0);
    for (;;) {
        GetTimeOfDay(t);
        uint32_t a = Hundredths(t0), b = Hundredths(t);
        if ((b + 8640000 - a) % 8640000 > 3000) break;
    }
    EndProgram(1);
}

}  // namespace

void ProgramMain() {
    char mode[kArgMax + 1];
    char drive[kArgMax + 1];
    ArgString(1, mode);
    ArgString(2, drive);
    if (drive[0] != 0 && drive[1] == ':' && drive[2] == 0) {
        g_drive[0] = drive[0];
    }
    if (Same(mode, "CASES")) {
        Cases();
    } else if (Same(mode, "ARGS")) {
        Args();
    } else if (Same(mode, "CHECKED")) {
        Checked();
    } else if (Same(mode, "EXPLAIN")) {
        Explain();
    } else if (Same(mode, "NOMEM")) {
        NoMemory();
    } else if (Same(mode, "BREAK")) {
        Break();
    } else {
        Put("usage: CONFORM CASES d: | ARGS ... | CHECKED d: | EXPLAIN d: | NOMEM | BREAK");
        WriteLineEnd();
        EndProgram(1);
    }
}
