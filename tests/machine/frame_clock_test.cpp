// The frame clock: which of the program's accesses to the adapter are a
// frame, and whether the picture changed by then, seen through the screen
// outputs' hook (this test links no outputs of its own, so the hook is ours).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/host/frame_clock.h"
#include "machine/host/pc_model.h"
#include "machine/host/settings.h"
#include "machine/machine.h"

namespace {

// What the outputs were told, as text: "frame", "frame changed", "clock 5",
// "idle", "finish", "close".
std::vector<std::string> g_told;

const ScreenOutputs kRecorder{
    [] { g_told.push_back("reset"); },
    [](bool changed) { g_told.push_back(changed ? "frame changed" : "frame"); },
    [](uint32_t h) { g_told.push_back("clock " + std::to_string(h)); },
    [] { g_told.push_back("idle"); },
    [] {
        g_told.push_back("finish");
        return true;
    },
    [] { g_told.push_back("close"); },
};

class FrameClock : public ::testing::Test {
protected:
    void SetUp() override {
        HostSettings s = Settings();
        s.screensDir = s.vgaDump = s.traceFile = s.recordFile = nullptr;
        SetSettings(s);
        g_screenOutputs = &kRecorder;
        VgaReset();
        Bios(0x0013);  // the request is a frame before the mode changes ...
        PortIn8(0x3DA);  // ... and the new mode shows at the next
        g_told.clear();
    }
    void TearDown() override { g_screenOutputs = nullptr; }

    static void Bios(uint16_t ax, uint16_t bx = 0) {
        BiosRegs r{ax, bx, 0, 0};
        VideoBios(r);
    }
    static std::vector<std::string> Told() {
        std::vector<std::string> t = g_told;
        g_told.clear();
        return t;
    }
};

using Told_ = std::vector<std::string>;

TEST_F(FrameClock, RetraceReadsAndBiosRequestsAreFrames) {
    PortIn8(0x3DA);
    EXPECT_EQ(Told(), (Told_{"frame"})) << "nothing changed since the last frame";
    FarWrite(MakeFar(0xA000, 10), 7);
    PortIn8(0x3DA);
    PortIn8(0x3DA);
    EXPECT_EQ(Told(), (Told_{"frame changed", "frame"}));
    Bios(0x1010, 5);  // one DAC register: inside a frame
    EXPECT_EQ(Told(), Told_{});
    Bios(0x101A);
    EXPECT_EQ(Told(), (Told_{"frame changed"}));
    PortIn8(0x3C4);  // other reads are no frame
    EXPECT_EQ(Told(), Told_{});
}

TEST_F(FrameClock, ADrawingsSetUpIsAFrameOnlyAfterNewColours) {
    struct Case {
        const char* what;
        void (*before)();
        uint16_t port;
        Told_ told;
    } cases[] = {
        {"Map Mask after a DAC write", [] { PortOut8(0x3C8, 0), PortOut8(0x3C9, 1); }, 0x3C4, {"frame changed"}},
        {"Read Map Select after paging", [] { Bios(0x1013, 0x0100); }, 0x3CE, {"frame changed"}},
        {"3C6h after a DAC register", [] { Bios(0x1010, 3); }, 0x3C6, {"frame changed"}},
        {"Map Mask after memory only", [] { FarWrite(MakeFar(0xA000, 0), 1); }, 0x3C4, {}},
        {"DAC address after a DAC write", [] { PortOut8(0x3C8, 0), PortOut8(0x3C9, 1); }, 0x3C8, {}},
        {"Input Status port written", [] { Bios(0x1010, 3); }, 0x3DA, {}},
    };
    for (const Case& c : cases) {
        PortIn8(0x3DA);
        Told();
        c.before();
        Told();
        PortOut16(c.port, 0x0F02);
        EXPECT_EQ(Told(), c.told) << c.what;
        PortOut16(c.port, 0x0F02);
        EXPECT_EQ(Told(), Told_{}) << c.what << ": the second write is no frame";
    }
}

TEST_F(FrameClock, ClockReadingsTakeTheChangedPictureFirst) {
    ModelClockRead(100);
    EXPECT_EQ(Told(), (Told_{"clock 100"}));
    FarFill(MakeFar(0xA000, 0), 3, 320);
    ModelClockRead(101);
    ModelClockRead(102);
    EXPECT_EQ(Told(), (Told_{"frame changed", "clock 101", "clock 102"}));
    WindowIdle();
    EXPECT_EQ(Told(), (Told_{"idle"}));
}

TEST_F(FrameClock, ResetAndShutdownInOrder) {
    FarWrite(MakeFar(0xA000, 0), 1);
    EXPECT_TRUE(MachineShutdown());
    EXPECT_EQ(Told(), (Told_{"frame changed", "finish", "close"}));
    VgaReset();
    EXPECT_EQ(Told(), (Told_{"reset"}));
    PortIn8(0x3DA);
    EXPECT_EQ(Told(), (Told_{"frame"})) << "the reset's mode set is not a change to show";
}

// Without outputs linked the machine runs the same: nothing to tell.
TEST_F(FrameClock, NoOutputsNoCalls) {
    g_screenOutputs = nullptr;
    FarWrite(MakeFar(0xA000, 0), 1);
    PortIn8(0x3DA);
    ModelClockRead(5);
    WindowIdle();
    EXPECT_TRUE(MachineShutdown());
    EXPECT_EQ(Told(), Told_{});
}

}  // namespace
