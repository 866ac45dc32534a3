// The time-of-day wait and the show's sequence on the host model and the host
// DOS layer: outcomes, exit codes, the logo's fixed count, the band paths.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "dos/dos.h"
#include "dos/host/host_start.h"
#include "model.h"
#include "tools/picture/pack.h"

namespace {

namespace fs = std::filesystem;

TEST(HundredthsOfDay, Conversions) {
    struct Case {
        TimeOfDay t;
        int32_t h;
    } cases[] = {{{0, 11, 0, 0}, 66000}, {{0, 10, 59, 99}, 65999}, {{12, 34, 56, 78}, 4529678},
                 {{23, 59, 59, 99}, 8639999}, {{0, 0, 0, 0}, 0}};
    for (const Case& c : cases) EXPECT_EQ(HundredthsOfDay(c.t), c.h);
}

// Host settings for one run: C: is `root`, the virtual clock from `clock`.
class Machine : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        root = fs::temp_directory_path() / ("intro-test-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        rootText = root.string();
        Use(0x90000, 0);
    }
    void TearDown() override {
        ModelTest::TearDown();
        fs::remove_all(root);
    }
    void Use(uint32_t freeMemory, uint32_t clock) {
        HostSettings s = Settings();
        for (auto& d : s.driveRoot) d = nullptr;
        s.driveRoot[2] = rootText.c_str();
        s.currentDrive = 2;
        s.freeMemory = freeMemory;
        s.virtualClock = true;
        s.clockStart = clock;
        SetSettings(s);
        HostDosReset();
        VgaReset();
        TraceStart();
    }
    int32_t Now() {
        TimeOfDay t;
        GetTimeOfDay(t);
        return HundredthsOfDay(t);
    }
    void Put(const std::string& name, const Bytes& data) {
        fs::create_directories(root / "DATA");
        std::ofstream(root / "DATA" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    void PutSamples() {
        Bytes pixels, palette;
        SampleLogo(pixels, palette);
        Bytes logo = PictureFile(PackRuns(pixels));
        logo.resize(kLogoFileBytes, 0);
        Put("TALVIREN.APK", logo);
        Put("TALVIREN.PAL", palette);
        SampleOffice(pixels, palette);
        Put("OFFICE.APK", PictureFile(PackRuns(PlanarContent(pixels, 640, 480))));
        Put("OFFICE.PAL", palette);
        SampleBand(pixels);
        Put("KESTRANO.APK", PictureFile(PackRuns(PlanarContent(pixels, 640, 82))));
    }
    static void Run() {
        PrepareBlackPalettes();
        ShowIntro();
    }
    static bool ModeWasSet(uint8_t mode) {
        for (const auto& e : TraceEvents())
            if (e.kind == TraceKind::Bios && e.ax == mode) return true;
        return false;
    }
    static Bytes Screen() { return VgaDump(); }

    fs::path root;
    std::string rootText;
};

TEST_F(Machine, WaitLastsItsHundredthsAlsoAcrossMidnight) {
    struct Case {
        uint32_t start;
        uint16_t n;
    } cases[] = {{6000 * 10 + 5999, 500}, {8639900, 500}, {8639999, 1}, {1000, 0}, {0, 65535}};
    for (const Case& c : cases) {
        Use(0x90000, c.start);
        WaitHundredths(c.n);
        // One reading for the start, then readings until one lies more than n
        // after it: the next reading is start + n + 2.
        EXPECT_EQ(Now(), int32_t((c.start + c.n + 2) % 8640000)) << c.start << " + " << c.n;
    }
}

TEST_F(Machine, AllGoodEndsOnTheOfficeWithTheBand) {
    PutSamples();
    Run();
    EXPECT_TRUE(ModeWasSet(0x13));
    EXPECT_EQ(Vga().mode, 0x12);
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_EQ(LargestFreeBlock(), int32_t(0x90000)) << "both buffers given back";
    // The band's rule: colour 15 across row 372 in every plane.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(Vga().planes[p][372 * 80], 0xFF);
}

TEST_F(Machine, BothBandPathsLeaveTheSameScreen) {
    // The arena's one block takes 65000 bytes (4063 paragraphs) and a header:
    // 105984 bytes leave exactly 40960 beside it, the direct path; one
    // paragraph more takes the scratch path.
    PutSamples();
    std::map<uint32_t, Bytes> screens;
    for (uint32_t memory : {105984u, 106000u}) {
        Use(memory, 0);
        Run();
        size_t selectFour = Count(Steps(), "out16 3C4 1002");
        EXPECT_EQ(selectFour, memory == 105984u ? 2u : 1u) << "office, and the band drawn directly";
        screens[memory] = Screen();
        screens[memory][9] = 0;  // the two paths end on different planes
    }
    EXPECT_TRUE(screens[105984u] == screens[106000u]);
}

TEST_F(Machine, LogoIsReadAsExactly8755Bytes) {
    PutSamples();
    Run();
    EXPECT_TRUE(ModeWasSet(0x13));
    // One byte short: the logo group fails and mode 13h is never set.
    Bytes logo = [&] {
        std::ifstream f(root / "DATA" / "TALVIREN.APK", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }();
    Put("TALVIREN.APK", Bytes(logo.begin(), logo.end() - 1));
    Use(0x90000, 0);
    Run();
    EXPECT_FALSE(ModeWasSet(0x13));
    EXPECT_EQ(Vga().mode, 0x12) << "the office still shows";
}

// The logo in video memory right after ShowPicture, read as the show reads
// it: 8755 bytes, whatever the header says and whatever follows in the file.
TEST_F(Machine, LogoDecodesOnlyWhatWasRead) {
    Bytes pixels(64000);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 320);
    Bytes codes = PackRuns(pixels);  // far more than 8751 bytes
    ASSERT_GT(codes.size(), 9000u);
    Put("TALVIREN.APK", PictureFile(codes));
    FarPtr work = AllocBlock(kWorkingBufferBytes);
    FileHandle f;
    BindFile(f, "DATA\\TALVIREN.APK");
    OpenExisting(f, 1);
    ReadRecords(f, work, 8755);
    CloseFile(f);
    Bytes palette(768, 1);
    ShowPicture(kMode13, PackedPicture{work, 8755}, Far(palette));
    // Only the codes wholly inside the 8751 bytes were decoded.
    Bytes expected(64000, 0);
    Bytes first(codes.begin(), codes.begin() + 8751);
    UnpackLinear(Far(first), Far(expected), 65535, 8751, 64000);
    EXPECT_EQ(Bytes(Vga().linear, Vga().linear + 64000), expected);
    EXPECT_NE(expected, pixels);
}

TEST_F(Machine, OfficeGroupFailingDrawsTheBandIntoBlack) {
    PutSamples();
    Put("OFFICE.PAL", Bytes(47));
    Run();
    EXPECT_FALSE(ModeWasSet(0x12));
    EXPECT_EQ(Vga().mode, 0x13);
    for (int r = 0; r < 256; ++r) ASSERT_EQ(Vga().dac[r][0] | Vga().dac[r][1] | Vga().dac[r][2], 0);
    EXPECT_EQ(Vga().attr.modeControl & 0x80, 0x80) << "16 pages after the clear";
    EXPECT_EQ(Vga().linear[29760], 0xFF) << "the band's rule, in the 13h memory";
}

TEST_F(Machine, OfficeHeaderBeyondTheBufferFailsTheGroup) {
    PutSamples();
    Bytes big(65010, 0);
    big[0] = 0xF0;  // N = 65008: 4 + N does not fit 65000 bytes
    big[1] = 0xFD;
    Put("OFFICE.APK", big);
    Run();
    EXPECT_FALSE(ModeWasSet(0x12));
}

// Only the low 16 bits of N count: a header with bits 16 to 31 set is read
// and shown as its low half gives, for the office scene and the band alike,
// up to a low half of 64996 (the band's codes padded with empty literals).
TEST_F(Machine, HeaderHighBitsPlayNoPart) {
    PutSamples();
    Run();
    const Bytes good = Screen();
    struct Case {
        const char* file;
        uint16_t high;  // bits 16 to 31 of N
        bool padTo64996;
    } cases[] = {{"OFFICE.APK", 0x0001, false}, {"OFFICE.APK", 0xFFFF, false},
                 {"KESTRANO.APK", 0x0001, false}, {"KESTRANO.APK", 0x8000, false},
                 {"KESTRANO.APK", 0x0000, true}, {"KESTRANO.APK", 0x0001, true}};
    for (const Case& c : cases) {
        PutSamples();
        Bytes file = [&] {
            std::ifstream f(root / "DATA" / c.file, std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(f), {});
        }();
        uint32_t low = file[0] | file[1] << 8;
        if (c.padTo64996) {
            low = 64996;
            file.resize(4 + low, 0x00);
        }
        uint32_t n = uint32_t(c.high) << 16 | low;
        for (int k = 0; k < 4; ++k) file[k] = uint8_t(n >> (8 * k));
        Put(c.file, file);
        Use(0x90000, 0);
        Run();
        EXPECT_EQ(PendingIoError, 0) << c.file;
        EXPECT_TRUE(Screen() == good) << c.file << " with N " << std::hex << n;
    }
}

struct StopCase {
    const char* what;
    void (*change)(const fs::path& data);
    int code;
};

void Remove(const fs::path& p) { fs::remove(p); }

const StopCase kStops[] = {
    {"no title band: file not found", [](const fs::path& d) { Remove(d / "KESTRANO.APK"); }, 2},
    {"no DATA: path not found", [](const fs::path& d) { fs::remove_all(d); }, 3},
    {"a read-only title band cannot be opened for writing too",
     [](const fs::path& d) { chmod((d / "KESTRANO.APK").c_str(), 0444); }, 5},
    {"a title band shorter than 4 + N",
     [](const fs::path& d) { fs::resize_file(d / "KESTRANO.APK", fs::file_size(d / "KESTRANO.APK") - 1); }, 100},
    {"a title band shorter than its header", [](const fs::path& d) { fs::resize_file(d / "KESTRANO.APK", 3); }, 100},
    {"a title band header beyond the working buffer",
     [](const fs::path& d) {
         std::fstream f(d / "KESTRANO.APK", std::ios::binary | std::ios::in | std::ios::out);
         f.write("\xF5\xFD\x00\x00", 4);  // N = 64997
     },
     100},
    {"a title band whose low half of N exceeds the working buffer, high bits set",
     [](const fs::path& d) {
         std::fstream f(d / "KESTRANO.APK", std::ios::binary | std::ios::in | std::ios::out);
         f.write("\xF5\xFD\x01\x00", 4);  // N = 0001FDF5h: low half 64997
     },
     100},
    {"a title band whose header gives 64996 packed bytes, all read, but the file is shorter",
     [](const fs::path& d) {
         std::fstream f(d / "KESTRANO.APK", std::ios::binary | std::ios::in | std::ios::out);
         f.write("\xE4\xFD\x01\x00", 4);  // N = 0001FDE4h: low half 64996, so it is read
     },
     100},
};

TEST_F(Machine, TitleBandFailuresStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const StopCase& c : kStops) {
        PutSamples();
        c.change(root / "DATA");
        Use(0x90000, 0);
        EXPECT_EXIT(Run(), ::testing::ExitedWithCode(c.code), "") << c.what;
        fs::remove_all(root / "DATA");
    }
}

TEST_F(Machine, NoRoomForTheWorkingBufferStopsWith203) {
    PutSamples();
    Use(64000, 0);
    EXPECT_EXIT(Run(), ::testing::ExitedWithCode(203), "");
}

TEST_F(Machine, DataMissingLeavesTheStartModeBlack) {
    // Run up to the band's fatal stop in a child, and look at its dump.
    std::string dump = (root / "dump.bin").string();
    HostSettings s = Settings();
    s.vgaDump = dump.c_str();
    SetSettings(s);
    EXPECT_EXIT(Run(), ::testing::ExitedWithCode(3), "");
    std::ifstream f(dump, std::ios::binary);
    Bytes d{std::istreambuf_iterator<char>(f), {}};
    ASSERT_EQ(d.size(), 816u);
    EXPECT_EQ(d[5], 0x03);
    for (int i = 16; i < 784; ++i) ASSERT_EQ(d[i], 0);
    EXPECT_EQ(d[6], 1) << "16 pages of 16";
}

}  // namespace
