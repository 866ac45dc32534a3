// The host DOS layer: names and short names, the drive boundary, attributes
// and masks, error codes, the memory arena, the clock, the command line, the
// error model and the fatal stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_platform.h"
#include "dos/host/host_start.h"
#include "dos/host/names.h"
#include "machine/host/settings.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// A drive A: on a fresh host directory, with a sibling directory outside it
// that no DOS name may reach.
class Drive : public ::testing::Test {
protected:
    // The settings are put in place before HostDosReset, so the layer starts again on the new
    // drive. The base directory is kept as well, because the tests build paths to the sibling
    // directory from it.
    void SetUp() override {
        base_ = scratch_.path();
        root_ = base_ / "drive";
        outside_ = base_ / "outside";
        fs::create_directories(root_);
        fs::create_directories(outside_);
        // The settings take a bare pointer into this text, so it is a member: a local string would
        // be gone when SetUp returns, while the layer still looks up names through the pointer.
        rootText_ = root_.string();
        HostSettings s = testsupport::DosSettings(0);
        s.driveRoot[0] = rootText_.c_str();
        SetSettings(s);
        HostDosReset();
    }
    void TearDown() override { HostDosReset(); }
    void File(const fs::path& p, const std::string& data, mode_t mode = 0644) {
        testsupport::WriteHostFile(p, data, mode);
    }
    std::string Read(const fs::path& p) { return testsupport::ReadHostFile(p); }
    // Gives the DOS error code, 0 for success. A handle that was opened is closed at once, since a
    // program has only 15 of them and a test may probe many names.
    uint16_t Open(const char* name) {
        uint16_t h = 0;
        uint16_t e = SysOpen(name, h);
        if (e == 0) SysClose(h);
        return e;
    }
    // Works as Open does, but leaves its mark on the host: a success makes the file or empties the
    // one already there.
    uint16_t Create(const char* name) {
        uint16_t h = 0;
        uint16_t e = SysCreate(name, h);
        if (e == 0) SysClose(h);
        return e;
    }
    // The loop ends at the first code other than 0 and drops it, so a failed search and one that
    // finds nothing both give an empty list.
    std::vector<std::string> Find(const char* pattern, uint8_t mask) {
        std::vector<std::string> names;
        SearchRecord r;
        for (uint16_t e = SysFindFirst(pattern, mask, r); e == 0; e = SysFindNext(r)) names.push_back(r.name);
        return names;
    }
    testsupport::ScratchFolder scratch_{"dos-host"};
    fs::path base_, root_, outside_;
    std::string rootText_;
};

using Names = std::vector<std::string>;

// AssignDosNames fills in dosName in place and leaves the entries where they are. The result
// therefore stands in the order of the input, which lets a case show that numbers go by host name
// and not by position.
Names DosNamesOf(const Names& hostNames) {
    std::vector<HostEntry> entries;
    for (const std::string& n : hostNames) {
        HostEntry e;
        e.hostName = n;
        entries.push_back(e);
    }
    AssignDosNames(entries);
    Names out;
    for (const HostEntry& e : entries) out.push_back(e.dosName);
    return out;
}

}  // namespace

// ---- Names ----------------------------------------------------------------------

TEST(ShortNames, FollowDosBoxRuleWithoutDuplicates) {
    // The basis is the text before the first dot that is not a leading one, without blanks, and
    // the extension is what follows the last dot, cut to three: "x.y.z" gives X~1.Z. Numbers are
    // shared across extensions, so longfilename.doc, first in byte order, takes ~1 and
    // longfilename.txt takes ~2.
    struct Case {
        Names host, dos;
    } const cases[] = {
        // The names DOSBox 0.74 shows for the same host names.
        {{"readme.txt"}, {"README.TXT"}},
        {{"my file.txt"}, {"MYFILE~1.TXT"}},
        {{".bashrc"}, {"BASHRC~1"}},
        {{"archive.tar.gz"}, {"ARCHIV~1.GZ"}},
        {{"file.html"}, {"FILE~1.HTM"}},
        {{"abcdefghij1", "abcdefghij2"}, {"ABCDEF~1", "ABCDEF~2"}},
        {{"MIXED.TXT", "Mixed.Txt"}, {"MIXED.TXT", "MIXED~1.TXT"}},
        {{"Mixed.Txt", "MIXED.TXT"}, {"MIXED~1.TXT", "MIXED.TXT"}},  // byte order, not listing order
        {{"longfilename.txt", "longfilename.doc"}, {"LONGFI~2.TXT", "LONGFI~1.DOC"}},
        // Where DOSBox shows a name DOS cannot open, or one name twice.
        {{"a+b.txt"}, {"A_B~1.TXT"}},
        {{"x.y.z"}, {"X~1.Z"}},
        {{"LONGFI~1.TXT", "longfilename.txt"}, {"LONGFI~1.TXT", "LONGFI~2.TXT"}},
        {{"a."}, {"A~1"}},
        {{"..."}, {"_~1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(DosNamesOf(c.host), c.dos) << c.host[0];

    Names many, expected;
    // The numbers are padded with a zero so that byte order is also counting order; without it
    // "10" would sort before "2".
    for (int i = 1; i <= 11; ++i) many.push_back("verylongname" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".dat");
    for (int i = 1; i <= 9; ++i) expected.push_back("VERYLO~" + std::to_string(i) + ".DAT");
    // From 10 on the tail takes three characters, so the basis shrinks from six to five and the
    // name still fits in eight.
    expected.push_back("VERYL~10.DAT");
    expected.push_back("VERYL~11.DAT");
    EXPECT_EQ(DosNamesOf(many), expected);
}

TEST(Names, CanonicalComponentCutsAndRefuses) {
    // Parts that are too long are cut, to eight and three characters, but a second dot, a blank,
    // an empty base or a character DOS does not allow refuses the whole component.
    struct Case {
        const char* text;
        const char* canon;  // nullptr: refused
    } const cases[] = {
        {"readme.txt", "README.TXT"}, {"LONGNAMEXYZ.TXTS", "LONGNAME.TXT"}, {"A.", "A"},
        {".", "."}, {"..", ".."}, {"A.B.C", nullptr}, {".TXT", nullptr}, {"A+B", nullptr},
        {"A B", nullptr}, {"A*", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        // Eight characters, a dot, three more and the closing zero.
        char out[13];
        bool ok = CanonicalComponent(c.text, strlen(c.text), false, out);
        EXPECT_EQ(ok, c.canon != nullptr) << c.text;
        // EXPECT_EQ does not stop the test, so the text is compared only when the name was
        // accepted and an expected text exists.
        if (ok && c.canon) {
            EXPECT_STREQ(out, c.canon) << c.text;
        }
    }
}

TEST(Names, TemplatesMatchAsDosDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } const cases[] = {
        {"*.*", "README.TXT", true}, {"*.*", "NOEXT", true},   {"*", "NOEXT", true},
        {"*", "README.TXT", false},  {"*.TX", "README.TXT", false}, {"?LAIN.TXT", "PLAIN.TXT", true},
        {"P*X.TXT", "PLAIN.TXT", true},  // what follows "*" in its field is ignored
        {"README.?", "README", true},    // "?" matches a blank
        {"*.*", ".", true},          {"*.*", "..", true},     {"*.TXT", ".", false},
    };
    for (const Case& c : cases) {
        // Both forms are eight name and three extension characters, padded with blanks, without
        // dot or closing zero. That is why "*" alone misses README.TXT: its extension field stays
        // blank, and a blank does not match "TXT".
        char t[11], n[11];
        ASSERT_TRUE(PatternTemplate(c.pattern, strlen(c.pattern), t)) << c.pattern;
        PaddedName(c.name, n);
        EXPECT_EQ(TemplateMatches(t, n), c.match) << c.pattern << " " << c.name;
    }
}

TEST(Attributes, MaskRules) {
    // Entries shown for each mask: plain, read-only, hidden, system, directory, volume.
    const uint8_t entries[] = {0x20, 0x21, 0x22, 0x24, 0x10, 0x08};
    // In the expected text each place stands for one entry, with a dot where the mask leaves it
    // out. Plain and read-only entries need no bit of their own. The volume label appears for 0x08
    // alone and drops out when other bits join it, as in 0x3F.
    struct Case {
        uint8_t mask;
        const char* shown;
    } const cases[] = {
        {0x00, "PR...."}, {0x20, "PR...."}, {0x01, "PR...."}, {0x02, "PRH..."},
        {0x04, "PR.S.."}, {0x10, "PR..D."}, {0x16, "PRHSD."}, {0x08, ".....V"}, {0x3F, "PRHSD."},
    };
    for (const Case& c : cases) {
        std::string got;
        for (int i = 0; i < 6; ++i) got += AttributesMatch(entries[i], c.mask) ? "PRHSDV"[i] : '.';
        EXPECT_EQ(got, c.shown) << int(c.mask);
    }
    // DOS attributes are carried in the host's permission bits: no owner write is read-only,
    // execute for others is hidden, execute for the group is system. With all three execute bits
    // set, as in 0755, neither hidden nor system is taken from them.
    EXPECT_EQ(HostAttributes(S_IFREG | 0644), 0x20);
    EXPECT_EQ(HostAttributes(S_IFREG | 0444), 0x21);
    EXPECT_EQ(HostAttributes(S_IFREG | 0645), 0x22);
    EXPECT_EQ(HostAttributes(S_IFREG | 0654), 0x24);
    EXPECT_EQ(HostAttributes(S_IFREG | 0755), 0x20);  // a host program stays a plain file
    EXPECT_EQ(HostAttributes(S_IFREG | 0555), 0x21);
    EXPECT_EQ(HostAttributes(S_IFDIR | 0557), 0x10);  // never hidden, system or read-only
}

TEST_F(Drive, LookupIsCaseInsensitiveAndThroughShortNames) {
    File(root_ / "Data" / "readme.txt", "r");
    File(root_ / "Data" / "long file name.text", "long");
    EXPECT_EQ(Open("A:\\DATA\\README.TXT"), 0);
    EXPECT_EQ(Open("a:/data/readme.txt"), 0);
    EXPECT_EQ(Open("DATA\\.\\..\\DATA\\README.TXT"), 0);  // current drive, relative to its root
    // The blanks are dropped and the extension is cut to three, so "long file name.text" answers
    // to LONGFI~1.TEX.
    EXPECT_EQ(Open("A:\\DATA\\LONGFI~1.TEX"), 0);
    EXPECT_EQ(Find("A:\\DATA\\*.*", 0), (Names{"LONGFI~1.TEX", "README.TXT"}));
    EXPECT_EQ(Find("A:\\*.*", 0x10), (Names{"DATA"}));  // the root has no "." and ".."
    EXPECT_EQ(Open("B:\\X"), 3);  // no such drive
}

TEST_F(Drive, NoNameLeadsOutOfTheDrive) {
    File(outside_ / "SECRET.TXT", "secret");
    File(root_ / "SUB" / "IN.TXT", "in");
    fs::create_directory_symlink(outside_, root_ / "LINKDIR");
    fs::create_symlink(outside_ / "SECRET.TXT", root_ / "LINK.TXT");
    const char* escapes[] = {
        "A:\\..\\OUTSIDE\\SECRET.TXT", "A:\\SUB\\..\\..\\OUTSIDE\\SECRET.TXT", "A:..\\OUTSIDE\\SECRET.TXT",
        "A:\\LINKDIR\\SECRET.TXT",
    };
    for (const char* name : escapes) EXPECT_EQ(Open(name), 3) << name;
    // The slashes of the host path count as DOS separators, so it is read as a chain of
    // directories below the drive's root, where the first one is already missing.
    std::string absolute = "A:" + (outside_ / "SECRET.TXT").string();  // a host path through the drive
    EXPECT_EQ(Open(absolute.c_str()), 3);
    EXPECT_EQ(Open("A:\\LINK.TXT"), 2);    // a link is no file
    EXPECT_EQ(Create("A:\\LINK.TXT"), 5);  // and is never written through
    // The link cannot be entered, yet its name is taken, so making a directory over it is denied
    // instead of succeeding.
    EXPECT_EQ(SysMakeDirectory("A:\\LINKDIR"), 5);
    EXPECT_EQ(Create("A:\\LINKDIR\\NEW.TXT"), 3);
    EXPECT_EQ(Read(outside_ / "SECRET.TXT"), "secret");
    EXPECT_FALSE(fs::exists(outside_ / "NEW.TXT"));
    // Even a mask that asks for hidden, system and directory entries lists neither of the two
    // links.
    EXPECT_EQ(Find("A:\\*.*", 0x16), (Names{"SUB"}));
    EXPECT_EQ(SysMakeDirectory("A:\\..\\UP"), 3);
    EXPECT_FALSE(fs::exists(base_ / "UP"));
}

// ---- Files ----------------------------------------------------------------------

TEST_F(Drive, ReadOnlyAndSpecialFilesAreRefused) {
    File(root_ / "RO.TXT", "keep", 0444);
    // A plain host open of a FIFO can wait for a partner at the other end, so the layer has to
    // find out the kind of the entry without such a wait.
    ASSERT_EQ(mkfifo((root_ / "FIFO").c_str(), 0666), 0);
    EXPECT_EQ(Open("A:\\RO.TXT"), 5);    // even for root, who could write it
    EXPECT_EQ(Create("A:\\RO.TXT"), 5);
    EXPECT_EQ(Read(root_ / "RO.TXT"), "keep");
    EXPECT_EQ(Open("A:\\FIFO"), 5);      // and nothing blocks on the FIFO
    EXPECT_EQ(Create("A:\\FIFO"), 5);
    EXPECT_EQ(SysMakeDirectory("A:\\FIFO"), 5);
    EXPECT_EQ(Find("A:\\*.*", 0x16), (Names{"RO.TXT"}));
    EXPECT_EQ(Open("A:\\"), 2);
    EXPECT_EQ(Create("A:\\"), 3);
}

TEST_F(Drive, CreateGivesUpperCaseNamesAndNormalAttributes) {
    // The execute bit for others, without the owner's, makes this file hidden at the start; the
    // create has to clear that mark as well as the contents.
    File(root_ / "hidden.txt", "old", 0657);
    EXPECT_EQ(Create("A:\\hidden.txt"), 0);
    EXPECT_EQ(Read(root_ / "hidden.txt"), "");  // truncated, the host name kept
    struct stat st;
    ASSERT_EQ(stat((root_ / "hidden.txt").c_str(), &st), 0);
    EXPECT_EQ(HostAttributes(st.st_mode), 0x20);  // no longer hidden
    EXPECT_EQ(Create("A:\\new.dat"), 0);
    EXPECT_TRUE(fs::exists(root_ / "NEW.DAT"));
    EXPECT_EQ(SysMakeDirectory("A:\\newdir"), 0);
    EXPECT_TRUE(fs::is_directory(root_ / "NEWDIR"));
    // A name already in use gives 5, whether a directory or a file holds it, while a missing
    // parent gives 3.
    EXPECT_EQ(SysMakeDirectory("A:\\NEWDIR"), 5);
    EXPECT_EQ(SysMakeDirectory("A:\\NEW.DAT"), 5);
    EXPECT_EQ(SysMakeDirectory("A:\\NONE\\X"), 3);
}

TEST_F(Drive, HandleErrors) {
    File(root_ / "F.TXT", "0123456789");
    std::vector<uint16_t> handles;
    uint16_t h = 0, e = 0;
    while ((e = SysOpen("A:\\F.TXT", h)) == 0) handles.push_back(h);
    EXPECT_EQ(e, 4);
    EXPECT_EQ(handles.size(), 15u);  // 20 less the 5 standard handles
    for (uint16_t x : handles) EXPECT_EQ(SysClose(x), 0);
    // Starts at 1 so that the 0 checked below can only come from the failed read clearing it.
    uint16_t done = 1;
    uint8_t buffer[4];
    EXPECT_EQ(SysRead(handles[0], NearToFar(buffer), 4, done), 6);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(SysClose(handles[0]), 6);
    EXPECT_EQ(SysClose(1), 6);  // the standard handles are not the program's files
    int32_t size = -1;
    EXPECT_EQ(SysFileSize(99, size), 6);
}

TEST(ErrorCodes, HostErrorsAsDosAnswers) {
    struct Case {
        int error;
        uint16_t code;
    } const cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EEXIST, 5}, {EBADF, 6},
                       {EROFS, 150}, {ENOMEDIUM, 152}, {EIO, 162}, {ENOSPC, 5}};
    for (const Case& c : cases) EXPECT_EQ(DosCodeForErrno(c.error, 2), c.code) << c.error;
}

TEST_F(Drive, MissingDriveDirectoryIsNotReady) {
    // The directory goes after the drive was set up, so the drive is still known. That is why the
    // answer is 152, not ready, and not 3 as for a drive letter without a root.
    fs::remove_all(root_);
    EXPECT_EQ(Open("A:\\X.TXT"), 152);
    EXPECT_EQ(Find("A:\\*.*", 0).size(), 0u);
}

// ---- Error model ---------------------------------------------------------------------

TEST_F(Drive, PendingErrorRules) {
    File(root_ / "F.TXT", "0123456789");
    FileHandle f;
    uint8_t buffer[16];
    BindFile(f, "A:\\MISSING.TXT");
    OpenExisting(f, 1);
    EXPECT_EQ(PendingIoError, 2);
    BindFile(f, "A:\\F.TXT");
    // With records of 4 bytes, two of them take 8 of the file's 10 bytes. The next read finds only
    // 2 bytes left, less than one record, and gives 100.
    OpenExisting(f, 4);
    ReadRecords(f, NearToFar(buffer), 2);
    EXPECT_EQ(PendingIoError, 2);  // success leaves it
    ReadRecords(f, NearToFar(buffer), 1);
    EXPECT_EQ(PendingIoError, 100);  // failure overwrites it
    EXPECT_EQ(TakeIoError(), 100);
    EXPECT_EQ(TakeIoError(), 0);
    // Two records of 0x8000 bytes make 0x10000, which is 0 in 16 bits. The request must fail
    // rather than pass as a read of nothing, and the 16-byte buffer could not hold it anyway.
    OpenExisting(f, 0x8000);
    ReadRecords(f, NearToFar(buffer), 2);  // 64 KiB: more than one transfer takes
    EXPECT_EQ(TakeIoError(), 100);
    CloseFile(f);
    CloseFile(f);
    EXPECT_EQ(TakeIoError(), 103);
    // The array holds kFileNameMax + 1 characters and the closing zero, so the name is one
    // character too long. The file variable then has no usable name, and the error after the open
    // is 102.
    char name[kFileNameMax + 2];
    memset(name, 'N', sizeof name - 1);
    name[sizeof name - 1] = 0;
    BindFile(f, name);
    OpenExisting(f, 1);
    EXPECT_EQ(TakeIoError(), 102);
}

TEST_F(Drive, ConsoleWritesNothingWhileAnErrorIsPending) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    // Descriptor 1 is pointed at the pipe while the console calls run, and the saved copy brings
    // the test's own output back afterwards.
    int saved = dup(1);
    dup2(pipefd[1], 1);
    WriteText("A");
    PendingIoError = 5;
    WriteText("B");
    WriteChar('C');
    WriteLineEnd();
    PendingIoError = 0;
    WriteLineEnd();
    dup2(saved, 1);
    close(saved);
    // The last write end is closed before the read, so if nothing was written the read returns 0
    // instead of waiting forever.
    close(pipefd[1]);
    char got[16] = {};
    ssize_t n = read(pipefd[0], got, sizeof got - 1);
    close(pipefd[0]);
    EXPECT_EQ(std::string(got, n > 0 ? n : 0), "A\r\n");
}

TEST(FatalStop, TextAndExitCode) {
    char path[] = "/tmp/dos-fatal-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Each death test runs in a child process that inherits fd. The children share its file
    // offset, so the second message lands after the first. The address 0x0107 is shown with its
    // high byte as 0001 and its low byte as 0007.
    EXPECT_EXIT(
        {
            dup2(fd, 1);
            FatalStop(2, 0x0107);
        },
        ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(
        {
            dup2(fd, 1);
            for (int i = 0; i < 12; ++i) AllocBlock(65535);
        },
        ::testing::ExitedWithCode(203), "");
    char text[128] = {};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    close(fd);
    unlink(path);
    EXPECT_EQ(std::string(text, n > 0 ? n : 0),
              "Runtime error 002 at 0001:0007.\r\nRuntime error 203 at 0000:0001.\r\n");
}

// ---- Command line ----------------------------------------------------------------

TEST(CommandLine, RunsAboveCode32) {
    struct Case {
        const char* tail;
        Names args;
    } const cases[] = {
        {"", {}},
        {"   ", {}},
        {" C:\\DEST", {"C:\\DEST"}},
        {"\tone  two\x01three", {"one", "two", "three"}},
        {"\"a b\" c/d", {"\"a", "b\"", "c/d"}},
        {"\xe9t\xe9 x", {"\xe9t\xe9", "x"}},  // bytes above 127 belong to an argument
    };
    for (const Case& c : cases) {
        HostSetCommandTail(c.tail);
        ASSERT_EQ(ArgCount(), c.args.size()) << c.tail;
        char arg[kArgMax + 1];
        for (size_t i = 0; i < c.args.size(); ++i) {
            // Arguments are numbered from 1, and a number past the last one gives an empty string.
            ArgString(static_cast<uint16_t>(i + 1), arg);
            EXPECT_EQ(std::string(arg), c.args[i]);
        }
        ArgString(static_cast<uint16_t>(c.args.size() + 1), arg);
        EXPECT_STREQ(arg, "");
    }
    std::string arg200(200, 'x');
    char* argv[] = {const_cast<char*>("prog"), arg200.data()};
    HostSetArguments(2, argv);
    char arg[kArgMax + 1];
    ArgString(1, arg);
    EXPECT_EQ(strlen(arg), 127u);  // DOS keeps 127 characters of the tail
}

// ---- Memory ----------------------------------------------------------------------------

class Arena : public ::testing::Test {
protected:
    // Only the memory size changes; the other settings stay as they were. The reset rebuilds the
    // arena as one free block, so a test may leave its blocks allocated.
    void Reset(uint32_t bytes) {
        HostSettings s = Settings();
        s.freeMemory = bytes;
        SetSettings(s);
        HostDosReset();
    }
    void TearDown() override { Reset(kDefaultFreeMemory); }
};

TEST_F(Arena, ExactFreeBlockBesideAWorkingBuffer) {
    // 65000 bytes take 4063 paragraphs and a header: 65024 bytes.
    Reset(65024 + 40960);
    EXPECT_EQ(LargestFreeBlock(), 65024 + 40960);
    FarPtr work = AllocBlock(65000);
    // The size in the settings leaves out the header of the first block. What remains is 105984
    // less 65008 for the data and 16 for the header of the free block behind it, which is 40960.
    EXPECT_EQ(LargestFreeBlock(), 40960);
    FarPtr scratch = AllocBlock(40960);
    EXPECT_EQ(LargestFreeBlock(), 0);
    // The blocks lie in conventional memory, below the VGA window.
    EXPECT_LT(FarSegment(work), FarSegment(scratch));
    EXPECT_LE(FarSegment(scratch) * 16u + 40960u, 0xA0000u);
    FreeBlock(work);
    FreeBlock(scratch);
    // The two neighbours have to join again when freed, or the largest block would stay at the
    // size of one of them.
    EXPECT_EQ(LargestFreeBlock(), 65024 + 40960);
}

TEST_F(Arena, FirstFitAndErrors) {
    Reset(0x10000);
    uint16_t a, b, c, d;
    ASSERT_EQ(SysAllocate(100, a), 0);
    ASSERT_EQ(SysAllocate(100, b), 0);
    ASSERT_EQ(SysAllocate(100, c), 0);
    // Segments count paragraphs of 16 bytes: 100 for the block and one for the header of the next.
    EXPECT_EQ(b, a + 101);
    EXPECT_EQ(SysFree(b), 0);
    ASSERT_EQ(SysAllocate(50, d), 0);
    EXPECT_EQ(d, b);  // the first hole large enough
    EXPECT_EQ(SysFree(a + 1), 9);
    EXPECT_EQ(SysAllocate(0xFFFF, d), 8);
    Reset(1000);
    EXPECT_EQ(LargestFreeBlock(), 992);  // whole paragraphs
    Reset(0);
    EXPECT_EQ(LargestFreeBlock(), 0);
    Reset(0x100000);  // more than conventional memory holds
    // The size is capped at 653808 bytes, the same limit ParseFreeMemory accepts.
    EXPECT_EQ(LargestFreeBlock(), 0x9F9F0);
}

TEST_F(Arena, DestroyedHeaderIsReported) {
    Reset(0x10000);
    uint16_t a, b;
    ASSERT_EQ(SysAllocate(10, a), 0);
    // The fill covers the block's 160 bytes and half of the 16-byte header after it. An allocation
    // walks the chain of headers and meets the damage; the block's own header lies before its
    // segment and stays whole.
    FarFill(MakeFar(a, 0), 0xEE, 10 * 16 + 8);  // past the block into the next header
    EXPECT_EQ(SysAllocate(10, b), 7);
    EXPECT_EQ(SysLargestParagraphs(), 0);
    EXPECT_EQ(SysFree(a), 0);  // as DOS, a free looks at the block's own header only
}

// ---- Time of day -------------------------------------------------------------------

TEST(Clock, VirtualClockStepsAndWrapsAtMidnight) {
    HostSettings s = Settings();
    bool isVirtual;
    ASSERT_TRUE(ParseClock("virtual@23:59:59.98", isVirtual, s.clockStart));
    s.virtualClock = isVirtual;
    SetSettings(s);
    HostDosReset();
    TimeOfDay t;
    // A reading returns the present time and then moves the clock on by one hundredth, so the
    // first one shows the start itself.
    const char* expected[] = {"23:59:59.98", "23:59:59.99", "00:00:00.00", "00:00:00.01"};
    for (const char* e : expected) {
        GetTimeOfDay(t);
        char got[16];
        snprintf(got, sizeof got, "%02u:%02u:%02u.%02u", t.hours, t.minutes, t.seconds, t.hundredths);
        EXPECT_STREQ(got, e);
    }
    // The settings outlive this test, so the virtual clock is switched off again.
    s.virtualClock = false;
    SetSettings(s);
    HostDosReset();
}

TEST(Settings, ParsersRefuseWhatTheyCannotRead) {
    bool v;
    uint32_t x;
    EXPECT_TRUE(ParseClock("virtual", v, x) && v && x == 0);
    // The start is counted in hundredths since midnight: 3723 seconds make 372300, and 4 more give
    // 372304.
    EXPECT_TRUE(ParseClock("virtual@01:02:03.04", v, x) && x == 372304);
    EXPECT_TRUE(ParseClock("", v, x) && !v);
    for (const char* bad : {"Virtual", "virtual@24:00:00.00", "virtual@1:02:03.04", "virtual@01:02:03.4x", "real"}) {
        EXPECT_FALSE(ParseClock(bad, v, x)) << bad;
    }
    EXPECT_TRUE(ParseFreeMemory("105984", x) && x == 105984);
    EXPECT_TRUE(ParseFreeMemory("0x9F9F0", x) && x == 0x9F9F0);
    for (const char* bad : {"", "-1", "12k", "0x9FA00", " 5"}) EXPECT_FALSE(ParseFreeMemory(bad, x)) << bad;
}

TEST(Settings, FromTheEnvironment) {
    setenv("PCM_DRIVE_D", "/tmp", 1);
    setenv("PCM_DRIVE", "d", 1);
    setenv("PCM_FREE_MEMORY", "4096", 1);
    unsetenv("PCM_DRIVE_C");
    HostSettings s = SettingsFromEnvironment();
    EXPECT_STREQ(s.driveRoot[3], "/tmp");
    EXPECT_EQ(s.currentDrive, 3);
    EXPECT_EQ(s.freeMemory, 4096u);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_STREQ(s.driveRoot[2], cwd);  // C: is the current directory
    EXPECT_EQ(s.driveRoot[0], nullptr);
    setenv("PCM_DRIVE", "Q", 1);
    EXPECT_EXIT(SettingsFromEnvironment(), ::testing::ExitedWithCode(1), "PCM_DRIVE");
    // The drive is made valid again first, so that the next exit can only be due to the memory
    // size.
    setenv("PCM_DRIVE", "D", 1);
    setenv("PCM_FREE_MEMORY", "lots", 1);
    EXPECT_EXIT(SettingsFromEnvironment(), ::testing::ExitedWithCode(1), "PCM_FREE_MEMORY");
    unsetenv("PCM_DRIVE_D");
    unsetenv("PCM_DRIVE");
    unsetenv("PCM_FREE_MEMORY");
}
