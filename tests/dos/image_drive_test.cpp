// A floppy image as a drive of the host DOS layer, and what INSTALL and
// check build on it: raw directory entries as DOS reads them, lookups by
// the entry's own bytes, chains cut, crossed and looping, devices, the
// write protection, the disk probe, and the repeat check of a copy pass.
//
// Each image is made byte by byte here (a 1.44 MB FAT12 layout), so that an
// entry can hold what no tool writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host/fat_image.h"
#include "dos/host/host_start.h"
#include "install/install.h"
#include "machine/host/disk.h"
#include "machine/machine.h"
#include "tests/support/fixtures.h"

namespace {

using testsupport::ScratchFolder;

// 1.44 MB: 512-byte sectors, 1 a cluster, 1 reserved, 2 FATs of 9 sectors,
// 224 root entries (sectors 19-32), data from sector 33 (cluster 2).
class Floppy {
public:
    Floppy() : bytes_(1474560, 0) {
        uint8_t* b = bytes_.data();
        b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
        Put16(0x0B, 512), b[0x0D] = 1, Put16(0x0E, 1), b[0x10] = 2, Put16(0x11, 224), Put16(0x13, 2880);
        b[0x15] = 0xF0, Put16(0x16, 9), Put16(0x18, 18), Put16(0x1A, 2);
        b[510] = 0x55, b[511] = 0xAA;
        SetFat(0, 0xFF0), SetFat(1, 0xFFF);
    }
    void Put16(size_t at, uint16_t v) { bytes_[at] = uint8_t(v), bytes_[at + 1] = uint8_t(v >> 8); }
    void Put32(size_t at, uint32_t v) { Put16(at, uint16_t(v)), Put16(at + 2, uint16_t(v >> 16)); }
    void SetFat(uint32_t c, uint32_t v) {
        for (int f = 0; f < 2; ++f) {
            size_t at = 512 + f * 9 * 512 + c * 3 / 2;
            uint32_t pair = bytes_[at] | bytes_[at + 1] << 8;
            pair = c & 1 ? (pair & 0x000F) | v << 4 : (pair & 0xF000) | v;
            Put16(at, uint16_t(pair));
        }
    }
    uint8_t* Cluster(uint32_t c) { return &bytes_[(33 + c - 2) * 512]; }
    // A raw entry: the 11 bytes as given (blank padded), at `index` of the
    // root (directory 0) or of a directory's first cluster.
    void Entry(uint32_t directory, uint32_t index, const char* raw11, uint8_t attributes, uint32_t cluster,
               uint32_t size) {
        uint8_t* e = directory == 0 ? &bytes_[19 * 512 + index * 32] : Cluster(directory) + index * 32;
        memset(e, 0, 32);
        memset(e, ' ', 11);
        memcpy(e, raw11, strnlen(raw11, 11));
        e[11] = attributes;
        e[0x1A] = uint8_t(cluster), e[0x1B] = uint8_t(cluster >> 8);
        e[0x1C] = uint8_t(size), e[0x1D] = uint8_t(size >> 8), e[0x1E] = uint8_t(size >> 16);
    }
    // A file's bytes in a chain of the clusters given.
    void File(std::vector<uint32_t> chain, const std::string& data) {
        for (size_t i = 0; i < chain.size(); ++i) {
            size_t from = i * 512;
            if (from < data.size()) memcpy(Cluster(chain[i]), data.data() + from, std::min<size_t>(512, data.size() - from));
            SetFat(chain[i], i + 1 < chain.size() ? chain[i + 1] : 0xFFF);
        }
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

class ImageDrive : public ::testing::Test {
protected:
    ScratchFolder scratch{"image-drive"};
    std::string image = (scratch.path() / "A.IMG").string();
    std::string c = (scratch.path() / "c").string();

    void Mount(Floppy& f, FatRules rules = {}) {
        FILE* out = fopen(image.c_str(), "wb");
        fwrite(f.bytes().data(), 1, f.bytes().size(), out);
        fclose(out);
        std::filesystem::create_directories(c);
        HostSettings s = testsupport::DosSettings(2);
        s.driveRoot[0] = image.c_str();
        s.driveRoot[2] = c.c_str();
        SetSettings(s);
        SetImageRules(rules);
        HostDosReset();
    }
    void TearDown() override { SetImageRules(FatRules{}); }

    std::vector<std::string> Names(const char* pattern, uint8_t mask = kAttrArchive) {
        std::vector<std::string> names;
        SearchRecord r;
        FindFirst(pattern, mask, r);
        for (int i = 0; SearchStatus == 0 && i < 1000; ++i) {
            names.push_back(r.name);
            FindNext(r);
        }
        return names;
    }
    // Opens a name and reads it whole: its bytes, or "error N".
    std::string Read(const char* name) {
        static uint8_t buffer[4096];
        FileHandle f;
        BindFile(f, name);
        OpenExisting(f, 1);
        if (uint16_t open = TakeIoError()) return "error " + std::to_string(open);
        int32_t size = FileSize(f);
        uint16_t got = ReadUpTo(f, NearToFar(buffer), sizeof buffer);
        CloseFile(f);
        uint16_t e = TakeIoError();
        if (e != 0) return "error " + std::to_string(e);
        std::string data(reinterpret_cast<char*>(buffer), got);
        return int32_t(got) == size ? data : "short " + std::to_string(got) + " of " + std::to_string(size);
    }
};

TEST_F(ImageDrive, SearchWalksTheRawEntriesAsDosDoes) {
    Floppy f;
    f.Entry(0, 0, "KESTRANO", kAttrVolume, 0, 0);
    f.Entry(0, 1, "B\x00o\x00o\x00k", 0x0F, 0, 0);  // a long-name entry of another system
    f.Entry(0, 2, "BOOK    TXT", kAttrArchive, 2, 3);
    f.Entry(0, 3, "\xE5OLD    TXT", kAttrArchive, 0, 0);  // deleted
    f.Entry(0, 4, "\x05" "LAN    TXT", kAttrArchive, 0, 0);  // 05h stands for E5h
    f.Entry(0, 5, "lower   txt", kAttrArchive, 0, 0);      // raw lower case: reported as it is
    f.Entry(0, 6, "HID     TXT", kAttrHidden, 0, 0);
    f.Entry(0, 7, "ODD     TXT", 0xC0, 0, 0);  // reserved bits: ignored
    f.Entry(0, 8, "DATA", kAttrDirectory, 3, 0);
    f.Entry(0, 10, "AFTER   TXT", kAttrArchive, 0, 0);  // past the end mark at entry 9
    f.File({2}, "abc");
    f.File({3}, "");
    Mount(f);
    EXPECT_EQ(Names("A:\\*.*"), (std::vector<std::string>{"BOOK.TXT", "\xE5LAN.TXT", "lower.txt", "ODD.TXT"}));
    EXPECT_EQ(Names("A:\\*.*", kAttrHidden | kAttrSystem | kAttrDirectory),
              (std::vector<std::string>{"BOOK.TXT", "\xE5LAN.TXT", "lower.txt", "HID.TXT", "ODD.TXT", "DATA"}));
    EXPECT_EQ(Names("A:\\B*.TXT"), std::vector<std::string>{"BOOK.TXT"});
    EXPECT_EQ(Read("A:\\book.txt"), "abc");
    // A DOS kernel looks names up in upper case: the raw lower-case entry is
    // never found; DOSBox opens it.
    EXPECT_EQ(Read("A:\\lower.txt"), "error 2");
    Mount(f, FatRules{.openIgnoresCase = true});
    EXPECT_EQ(Read("A:\\lower.txt"), "");
}

TEST_F(ImageDrive, LookupsTakeTheFirstEntryAndRefuseWhatIsNoFile) {
    Floppy f;
    f.Entry(0, 0, "TWIN    TXT", kAttrArchive, 2, 5);
    f.Entry(0, 1, "TWIN    TXT", kAttrArchive, 3, 6);
    f.Entry(0, 2, "RO      TXT", kAttrReadOnly, 2, 5);
    f.Entry(0, 3, "DATA", kAttrDirectory, 4, 0);
    f.Entry(0, 4, "DATA", kAttrArchive, 2, 5);  // a plain file beside the folder
    f.Entry(4, 0, ".", kAttrDirectory, 4, 0);
    f.Entry(4, 1, "..", kAttrDirectory, 0, 0);
    f.Entry(4, 2, "IN      DAT", kAttrArchive, 3, 6);
    f.File({2}, "first");
    f.File({3}, "second");
    f.File({4}, "");
    Mount(f);
    EXPECT_EQ(Read("A:\\TWIN.TXT"), "first");
    EXPECT_EQ(Read("A:\\RO.TXT"), "error 5");  // mode 2 asks for writing
    EXPECT_EQ(Read("A:\\DATA"), "error 5");    // the first DATA is the folder
    EXPECT_EQ(Read("A:\\DATA\\IN.DAT"), "second");
    EXPECT_EQ(Read("A:\\DATA\\..\\TWIN.TXT"), "first");
    EXPECT_EQ(Names("A:\\DATA\\*.*"), std::vector<std::string>{"IN.DAT"});
    // Nothing is ever written to the floppy.
    FileHandle h;
    BindFile(h, "A:\\NEW.TXT");
    CreateFile(h, 1);
    EXPECT_EQ(TakeIoError(), kErrWriteProtected);
    MakeDirectory("A:\\SUB");
    EXPECT_EQ(TakeIoError(), kErrWriteProtected);
}

TEST_F(ImageDrive, ChainsAreFollowedToTheSizeAndNoFurther) {
    Floppy f;
    std::string big(1300, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    f.Entry(0, 0, "WHOLE   DAT", kAttrArchive, 2, 1300);
    f.File({2, 7, 5}, big);  // clusters out of order, as a used disk has them
    f.Entry(0, 1, "CUT     DAT", kAttrArchive, 10, 1300);
    f.File({10, 11}, big);  // its chain ends one cluster early
    f.Entry(0, 2, "CROSS   DAT", kAttrArchive, 7, 788);  // shares WHOLE.DAT's last two clusters
    f.Entry(0, 3, "ZERO    DAT", kAttrArchive, 0, 10);   // no cluster of its own
    f.Entry(0, 4, "PAST    DAT", kAttrArchive, 4000, 10);
    f.Entry(0, 5, "LOOP    DAT", kAttrArchive, 20, 2000);
    f.File({20, 21}, big);
    f.SetFat(21, 20);  // its chain comes back to its start
    Mount(f);
    EXPECT_EQ(Read("A:\\WHOLE.DAT"), big);
    EXPECT_EQ(Read("A:\\CUT.DAT"), "short 1024 of 1300");
    EXPECT_EQ(Read("A:\\CROSS.DAT"), big.substr(512));
    EXPECT_EQ(Read("A:\\ZERO.DAT"), "short 0 of 10");
    EXPECT_EQ(Read("A:\\PAST.DAT"), "short 0 of 10");
    EXPECT_EQ(Read("A:\\LOOP.DAT").size(), 2000u);  // to its size, round the loop: as DOS reads it
    Mount(f, FatRules{.noClusterReadsZeros = true});
    EXPECT_EQ(Read("A:\\ZERO.DAT"), std::string(10, '\0'));  // DOSBox
}

TEST_F(ImageDrive, ALoopingDirectoryEndsAndTheRepeatCheckSeesIt) {
    Floppy f;
    f.Entry(0, 0, "DATA", kAttrDirectory, 2, 0);
    f.Entry(2, 0, ".", kAttrDirectory, 2, 0);
    f.Entry(2, 1, "..", kAttrDirectory, 0, 0);
    for (uint32_t i = 2; i < 32; ++i) {
        char name[12];
        snprintf(name, sizeof name, "F%-7uDAT", i);
        f.Entry(i < 16 ? 2 : 3, i % 16, name, kAttrArchive, 0, 0);
    }
    f.SetFat(2, 3);
    f.SetFat(3, 2);  // two full clusters, the second pointing back to the first
    Mount(f);
    std::vector<std::string> names = Names("A:\\DATA\\*.*");
    EXPECT_EQ(names.size(), 1000u);  // DOS goes round for ever; the search here was stopped at 1000
    RepeatCheck repeat;
    StartRepeatCheck(repeat);
    size_t seen = 0;
    while (seen < names.size() && !FoundAgain(repeat, names[seen].c_str())) ++seen;
    EXPECT_GE(seen, 30u);  // every name once
    EXPECT_LE(seen, 90u);  // and the loop seen within twice its length
    bool loops;
    uint16_t error;
    EXPECT_EQ(ChainLength(*DriveVolume(image.c_str(), error), 2, loops), 2u);
    EXPECT_TRUE(loops);
}

TEST_F(ImageDrive, AFileOpenWhileItsImageChangesReadsTheImageItWasOpenedOn) {
    Floppy f;
    std::string data(3000, 'a');
    f.Entry(0, 0, "BIG     DAT", kAttrArchive, 2, 3000);
    f.File({2, 3, 4, 5, 6, 7}, data);
    Mount(f);
    FileHandle h;
    BindFile(h, "A:\\BIG.DAT");
    OpenExisting(h, 1);
    static uint8_t buffer[3000];
    EXPECT_EQ(ReadUpTo(h, NearToFar(buffer), 1000), 1000);
    // The image is written anew, smaller, and a search reads it again.
    FILE* out = fopen(image.c_str(), "wb");
    fwrite(f.bytes().data(), 1, 512 * 40, out);
    fclose(out);
    struct timespec later[2] = {{0, UTIME_NOW}, {time(nullptr) + 10, 0}};
    utimensat(AT_FDCWD, image.c_str(), later, 0);
    SearchRecord r;
    FindFirst("A:\\*.*", kAttrArchive, r);
    EXPECT_EQ(ReadUpTo(h, NearToFar(buffer + 1000), 2000), 2000);
    CloseFile(h);
    EXPECT_EQ(TakeIoError(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3000), data);
}

TEST(RepeatCheck, DistinctNamesNeverRepeat) {
    RepeatCheck repeat;
    StartRepeatCheck(repeat);
    char name[16];
    for (int i = 0; i < 5000; ++i) {
        snprintf(name, sizeof name, "N%d.DAT", i);
        EXPECT_FALSE(FoundAgain(repeat, name));
    }
    StartRepeatCheck(repeat);
    EXPECT_FALSE(FoundAgain(repeat, "A.TXT"));
    EXPECT_TRUE(FoundAgain(repeat, "A.TXT"));  // a loop of one entry
}

TEST_F(ImageDrive, DeviceNamesOpenTheDevice) {
    Floppy f;
    f.Entry(0, 0, "NUL     TXT", kAttrArchive, 2, 5);
    f.Entry(0, 1, "CON", kAttrArchive, 2, 5);
    f.File({2}, "bytes");
    Mount(f);
    for (const char* name : {"A:\\NUL.TXT", "A:\\CON", "A:\\con.dat", "C:\\AUX", "C:\\LPT1.X"}) {
        SCOPED_TRACE(name);
        FileHandle h;
        BindFile(h, name);
        OpenExisting(h, 1);
        EXPECT_TRUE(IsDevice(h));
        CloseFile(h);
        EXPECT_EQ(TakeIoError(), 0);
    }
    struct Case {
        const char* name;
        bool device;
    } cases[] = {{"CON", true},   {"con.txt", true}, {"NUL.TXT", true}, {"COM4", true}, {"CLOCK$", true},
                 {"COM5", false}, {"CONS", false},   {"LPT", false},    {"NUL_", false}, {"XCON", false}};
    for (const Case& k : cases) EXPECT_EQ(IsDeviceName(k.name), k.device) << k.name;
}

TEST_F(ImageDrive, BootSectorsAreJudgedAsDosJudgesThem) {
    Floppy f;
    f.Put16(0x13, 0);
    f.Put32(0x20, 2880);  // the count in the 32-bit field
    f.Entry(0, 0, "A       TXT", kAttrArchive, 0, 0);
    Mount(f);
    EXPECT_EQ(Names("A:\\*.*"), std::vector<std::string>{"A.TXT"});
    uint8_t sector[512];
    EXPECT_EQ(DiskReadSector(0, 0, 0, 1, sector), 0);
    EXPECT_EQ(memcmp(sector, f.bytes().data(), 512), 0);  // the image's own boot sector
    EXPECT_EQ(DiskReadSector(1, 0, 0, 1, sector), 0x80);  // B: holds nothing

    f.Put16(0x0B, 0);  // no DOS disk parameters
    Mount(f);
    EXPECT_EQ(Names("A:\\*.*"), std::vector<std::string>{});
    EXPECT_EQ(SearchStatus, kErrUnknownMedia);
}

}  // namespace
