// The window's pieces in-process: its scale, its setting, and a break from
// the window on SDL's dummy driver (events pushed as the window system would
// send them), with and without the program's keyboard break handler.
#include <gtest/gtest.h>
#include <SDL.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "machine/host/frame_clock.h"
#include "machine/host/pc_model.h"
#include "machine/host/settings.h"
#include "machine/host/vga_adapter.h"
#include "machine/host/window.h"
#include "machine/machine.h"

namespace {

TEST(WindowScale, WholeFactorsNearestFourByThreeThatFit) {
    struct Case {
        uint32_t w, h, maxW, maxH, sx, sy;
    } cases[] = {
        {320, 200, 1920, 1040, 4, 5},   // 1280x1000: 4:3.2, the nearest whole shape
        {320, 200, 1600, 1200, 5, 6},   // exactly 4:3
        {320, 200, 1280, 999, 3, 4},    // 1280x1000 just too tall: 960x800
        {640, 480, 1920, 1040, 2, 2},   // square pixels
        {640, 480, 1279, 2000, 1, 1},
        {320, 200, 100, 100, 1, 1},     // nothing fits: 1 x 1 all the same
        {640, 480, 100000, 100000, 16, 16},  // no larger than 16
        {0, 0, 1920, 1080, 1, 1},
    };
    for (const Case& c : cases) {
        uint32_t sx = 0, sy = 0;
        WindowScale(c.w, c.h, c.maxW, c.maxH, sx, sy);
        EXPECT_EQ(sx, c.sx) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
        EXPECT_EQ(sy, c.sy) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
    }
}

TEST(WindowSetting, Values) {
    struct Case {
        const char* text;
        bool ok;
        uint8_t window;
    } cases[] = {
        {nullptr, true, kWindowOff}, {"", true, kWindowOff},   {"0", true, kWindowOff},
        {"off", true, kWindowOff},   {"1", true, kWindowOn},   {"on", true, kWindowOn},
        {"ON", true, kWindowOn},     {"hold", true, kWindowHold}, {"2", false, kWindowOff},
        {"yes", false, kWindowOff},  {"hold ", false, kWindowOff}, {"1x", false, kWindowOff},
    };
    for (const Case& c : cases) {
        uint8_t w = 99;
        EXPECT_EQ(ParseWindow(c.text, w), c.ok) << (c.text ? c.text : "(unset)");
        if (c.ok) {
            EXPECT_EQ(w, c.window) << c.text;
        }
    }
}

volatile sig_atomic_t g_sigint = 0;
void OnSigint(int) { g_sigint = 1; }

// In the child of a death test: mode 13h in the window, then the event, then
// frames until the program ends.  With a handler the SIGINT it receives is
// the break, and the child ends as the DOS layer would.
[[noreturn]] void BreakFromWindow(const SDL_Event& event, bool withHandler, int waitMs = 5000) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (withHandler) signal(SIGINT, OnSigint);
    HostSettings s = Settings();
    s.screensDir = s.vgaDump = s.traceFile = nullptr;
    s.window = kWindowOn;
    SetSettings(s);
    VgaReset();
    BiosRegs r{};
    r.ax = 0x0013;
    VideoBios(r);
    VgaFrame();
    for (int i = 0; i < 5000 && !SDL_WasInit(SDL_INIT_VIDEO); ++i) usleep(1000);
    usleep(50000);  // the window thread is past its first picture
    SDL_Event e = event;
    SDL_PushEvent(&e);
    for (int i = 0; i < waitMs; ++i) {
        if (g_sigint) _exit(255);
        VgaFrame();
        usleep(1000);
    }
    _exit(3);  // no break arrived
}

SDL_Event Quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    return e;
}

SDL_Event CtrlKey(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = KMOD_LCTRL;
    return e;
}

TEST(WindowBreakDeathTest, ClosingOrCtrlCEndsWithCode255) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(BreakFromWindow(Quit(), false), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(BreakFromWindow(CtrlKey(SDLK_c), false), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(BreakFromWindow(Quit(), true), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(BreakFromWindow(CtrlKey(SDLK_c), true), ::testing::ExitedWithCode(255), "");
}

TEST(WindowBreakDeathTest, OtherKeysAreNoBreak) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(BreakFromWindow(CtrlKey(SDLK_x), true, 500), ::testing::ExitedWithCode(3), "");
}

}  // namespace
