// The installer's pieces on the host model: found names that may form a
// path, bounded joins, the disk probe and the choice of the source drive,
// MakePath level by level, CopyFile on both copy paths and its failures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host/host_start.h"
#include "install/install.h"
#include "machine/host/disk.h"
#include "machine/host/settings.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

TEST(PlainShortName, OnlyNamesADirectorySearchCanReport) {
    struct Case {
        const char* name;
        bool plain;
    };
    const Case cases[] = {
        {"README.TXT", true}, {"A", true},          {"ABCDEFGH.ABC", true}, {"X.Y", true},
        {"~1!$%&'(.)-@", true}, {"readme.txt", true},
        {"", false},          {".", false},         {"..", false},          {"..\\EVIL.TXT", false},
        {"A\\B", false},      {"A/B", false},       {"C:X", false},         {"ABCDEFGHI", false},
        {"A.ABCD", false},    {"A.", false},        {".TXT", false},        {"A.B.C", false},
        {"A*.TXT", false},    {"A?", false},        {"A B", false},         {"A\tB", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsShortName(c.name), c.plain) << '"' << c.name << '"';
}

TEST(Text, JoinRefusesWhatDoesNotFitAndLeavesTheText) {
    char text[kTextMax + 1];
    std::string almost(kTextMax - 3, 'X');
    ASSERT_TRUE(TextCopy(text, almost.c_str()));
    EXPECT_TRUE(TextJoin(text, "ABC"));  // exactly kTextMax
    EXPECT_EQ(std::string(text), almost + "ABC");
    EXPECT_FALSE(TextJoin(text, "D"));
    EXPECT_EQ(std::string(text), almost + "ABC");
    std::string tooLong(kTextMax + 1, 'Y');
    EXPECT_FALSE(TextCopy(text, tooLong.c_str()));
    EXPECT_EQ(std::string(text), almost + "ABC");
}

// Drives on fresh host directories: C: (the destination side) and, where a
// test maps them, A: and B:.
class Machine : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = scratch_.path();
        for (const char* d : {"a", "b", "c"}) fs::create_directories(base_ / d);
        for (int i = 0; i < 3; ++i) roots_[i] = (base_ / std::string(1, "abc"[i])).string();
        settings_ = testsupport::DosSettings(2);
        settings_.driveRoot[2] = roots_[2].c_str();
        Apply();
    }
    void TearDown() override { HostDosReset(); }
    void Apply() {
        SetSettings(settings_);
        HostDosReset();
        DiskRequestsReset();
    }
    void MapFloppy(int drive, const char* root = nullptr) {
        settings_.driveRoot[drive] = root ? root : roots_[drive].c_str();
        Apply();
    }
    fs::path C(const std::string& rel) const { return base_ / "c" / rel; }
    void File(const fs::path& p, const std::string& data, mode_t mode = 0644) {
        testsupport::WriteHostFile(p, data, mode);
    }
    static std::string Read(const fs::path& p) { return testsupport::ReadHostFile(p); }
    std::vector<std::string> TreeOfC() const {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(base_ / "c"))
            out.push_back(fs::relative(e.path(), base_ / "c").string() + (e.is_directory() ? "/" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<uint8_t> Requests() const {
        const DiskRequestLog& log = DiskRequests();
        return std::vector<uint8_t>(log.drive, log.drive + log.count);
    }

    testsupport::ScratchFolder scratch_{"install-test"};
    fs::path base_;
    std::string roots_[3];
    HostSettings settings_;
};

using Probe = Machine;

TEST_F(Probe, AMappedReadableDirectoryReadsAnythingElseDoesNot) {
    EXPECT_EQ(ProbeDrive(0), 0x80);  // unmapped: an empty drive
    MapFloppy(0);
    File(base_ / "a" / "README.TXT", "x");
    auto before = fs::last_write_time(base_ / "a");
    EXPECT_EQ(ProbeDrive(0), 0);
    EXPECT_EQ(fs::last_write_time(base_ / "a"), before);  // the probe writes nothing
    EXPECT_EQ(Read(base_ / "a" / "README.TXT"), "x");

    std::string missing = (base_ / "missing").string();
    MapFloppy(1, missing.c_str());
    EXPECT_EQ(ProbeDrive(1), 0x80);
    std::string aFile = (base_ / "a" / "README.TXT").string();
    MapFloppy(1, aFile.c_str());
    EXPECT_EQ(ProbeDrive(1), 0x80);
    EXPECT_NE(ProbeDrive(2), 0);  // no third floppy drive
    EXPECT_EQ(Requests(), (std::vector<uint8_t>{1, 2}));  // one request per probe
}

TEST_F(Probe, SourceDriveReadsAFirstAndTwiceAndOnlyTheLastTwoDecide) {
    struct Case {
        bool a, b;
        bool found;
        const char* source;
        std::vector<uint8_t> requests;
    };
    const Case cases[] = {
        {true, false, true, "A:\\", {0, 0}},
        {true, true, true, "A:\\", {0, 0}},  // A: wins
        {false, true, true, "B:\\", {0, 1, 0, 1}},
        {false, false, false, "", {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        settings_.driveRoot[0] = c.a ? roots_[0].c_str() : nullptr;
        settings_.driveRoot[1] = c.b ? roots_[1].c_str() : nullptr;
        Apply();
        char source[kTextMax + 1] = "";
        EXPECT_EQ(ChooseSourceDrive(source), c.found) << c.a << c.b;
        EXPECT_STREQ(source, c.source);
        EXPECT_EQ(Requests(), c.requests) << c.a << c.b;
    }
}

using MakePathTest = Machine;

TEST_F(MakePathTest, MakesTheMissingLevelsTopDown) {
    EXPECT_TRUE(MakePath("C:\\A\\B\\C"));
    EXPECT_TRUE(fs::is_directory(C("A/B/C")));
    EXPECT_TRUE(MakePath("C:\\A\\B\\C"));  // found at once
    EXPECT_TRUE(MakePath("C:\\A\\B\\D\\"));  // a closing separator
    EXPECT_TRUE(fs::is_directory(C("A/B/D")));
    EXPECT_TRUE(MakePath("GAMES\\X"));  // relative to the current directory of C:
    EXPECT_TRUE(MakePath("C:REL"));     // drive without separator
    EXPECT_TRUE(MakePath("\\ROOTED"));  // the empty first level is the root
    EXPECT_EQ(TreeOfC(), (std::vector<std::string>{"A/", "A/B/", "A/B/C/", "A/B/D/", "GAMES/",
                                                   "GAMES/X/", "REL/", "ROOTED/"}));
    EXPECT_EQ(PendingIoError, 0);
}

TEST_F(MakePathTest, FailuresMakeTheResultFalseAndTheWalkGoesOn) {
    File(C("FILE"), "plain");
    EXPECT_TRUE(MakePath("C:\\FILE"));  // a plain file counts as found
    EXPECT_FALSE(MakePath("C:\\FILE\\X"));
    EXPECT_FALSE(MakePath("1:\\KESTRANO"));
    EXPECT_FALSE(MakePath("Q:\\KESTRANO"));  // an unmapped drive
    EXPECT_EQ(TreeOfC(), (std::vector<std::string>{"FILE"}));
    std::string tooLong(kTextMax + 1, 'X');
    EXPECT_FALSE(MakePath(tooLong.c_str()));
    EXPECT_EQ(PendingIoError, 0);
}

using CopyFileTest = Machine;

std::string Pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + (i >> 9) * 13);
    return s;
}

TEST_F(CopyFileTest, EverySizeArrivesWholeOnBothPaths) {
    // 65000 and 65536 always go in pieces; with no free memory every size does.
    for (uint32_t memory : {kDefaultFreeMemory, 0u}) {
        settings_.freeMemory = memory;
        Apply();
        int32_t free = LargestFreeBlock();
        for (size_t size : {0, 1, 511, 512, 513, 64999, 65000, 65536, 70001}) {
            std::string data = Pattern(size);
            File(C("SRC.BIN"), data);
            EXPECT_TRUE(CopyFile("C:\\SRC.BIN", "C:\\DST.BIN")) << size << " " << memory;
            EXPECT_EQ(Read(C("DST.BIN")), data) << size << " " << memory;
            EXPECT_EQ(PendingIoError, 0);
            EXPECT_EQ(LargestFreeBlock(), free) << "the block is given back";
        }
    }
}

TEST_F(CopyFileTest, FailuresReportFalseAndLeaveWhatDosLeaves) {
    File(C("OLD.TXT"), "an older, longer text");
    File(C("NEW.TXT"), "new");
    EXPECT_TRUE(CopyFile("C:\\NEW.TXT", "C:\\OLD.TXT"));  // replaced and cut
    EXPECT_EQ(Read(C("OLD.TXT")), "new");

    File(C("RO.TXT"), "read-only", 0444);
    EXPECT_FALSE(CopyFile("C:\\RO.TXT", "C:\\OUT.TXT"));  // the open asks for writing too
    EXPECT_EQ(Read(C("OUT.TXT")), "");                    // created and left empty
    EXPECT_FALSE(CopyFile("C:\\MISSING.TXT", "C:\\OUT2.TXT"));
    EXPECT_TRUE(fs::exists(C("OUT2.TXT")));
    EXPECT_FALSE(CopyFile("C:\\NEW.TXT", "C:\\RO.TXT"));  // a read-only destination
    EXPECT_EQ(Read(C("RO.TXT")), "read-only");
    EXPECT_FALSE(CopyFile("C:\\NEW.TXT", "C:\\NODIR\\X.TXT"));
    EXPECT_EQ(PendingIoError, 0);

    // A destination name longer than the file layer keeps is not cut into
    // the name of another file: nothing is created.
    std::string tooLong = "C:\\" + std::string(kFileNameMax - 3 - 3, 'L') + ".TXT";
    ASSERT_EQ(tooLong.size(), kFileNameMax + 1u);
    EXPECT_FALSE(CopyFile("C:\\NEW.TXT", tooLong.c_str()));
    EXPECT_EQ(PendingIoError, 0);
    auto tree = TreeOfC();
    EXPECT_EQ(tree, (std::vector<std::string>{"NEW.TXT", "OLD.TXT", "OUT.TXT", "OUT2.TXT", "RO.TXT"}));
}

}  // namespace
