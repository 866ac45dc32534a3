// The window of the host model (window.h).
//
// Two threads share one record under a mutex: the program's thread posts the
// newest picture and, at exit, asks the window to end (or to hold); the
// window thread owns SDL, draws the newest picture, and answers the window
// system's events every 10 ms.  Each picture pixel becomes an sx x sy block
// of window pixels (WindowScale), so every window pixel carries one picture
// pixel's RGB bytes unchanged.
//
// SDL is not linked into the programs: a program that never shows a window
// should not pay for loading it and the fifty libraries behind it at every
// start.  The window thread loads it (dlopen) and looks up the few functions
// used here; SDL.h gives only their types and constants.
#include "machine/host/window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "machine/host/pc_model.h"
#include "machine/host/settings.h"

namespace {

// The SDL functions the window uses, looked up by name in the loaded library.
#define KESTRANO_SDL_FUNCTIONS(X)                                                                  \
    X(InitSubSystem) X(QuitSubSystem) X(SetHint) X(SetError) X(GetError) X(GetCurrentVideoDriver) \
    X(GetDisplayUsableBounds) X(GetDesktopDisplayMode) X(CreateWindow) X(DestroyWindow)            \
    X(GetWindowSize) X(SetWindowSize) X(GetWindowSurface) X(UpdateWindowSurface) X(LockSurface)    \
    X(UnlockSurface) X(MapRGB) X(WaitEventTimeout) X(PollEvent)

struct SdlLibrary {
#define KESTRANO_SDL_MEMBER(name) decltype(&SDL_##name) name = nullptr;
    KESTRANO_SDL_FUNCTIONS(KESTRANO_SDL_MEMBER)
#undef KESTRANO_SDL_MEMBER
};

SdlLibrary g_sdl;
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// Loads SDL and fills g_sdl; false (with the reason printed) when the library
// or one of its functions is missing.
bool LoadSdl() {
    void* lib = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);  // kept loaded: SDL may leave threads behind
    if (lib == nullptr) {
        fprintf(stderr, "pc model: no window: cannot load %s: %s\n", kSdlLibrary, dlerror());
        return false;
    }
#define KESTRANO_SDL_LOOKUP(name)                                                                  \
    g_sdl.name = reinterpret_cast<decltype(g_sdl.name)>(dlsym(lib, "SDL_" #name));                  \
    if (g_sdl.name == nullptr) {                                                                   \
        fprintf(stderr, "pc model: no window: %s has no SDL_%s\n", kSdlLibrary, #name);             \
        return false;                                                                              \
    }
    KESTRANO_SDL_FUNCTIONS(KESTRANO_SDL_LOOKUP)
#undef KESTRANO_SDL_LOOKUP
    return true;
}

struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint8_t> rgb;  // the newest picture posted
    uint32_t width = 0, height = 0;
    uint64_t posted = 0;  // pictures posted so far
    bool stop = false;    // the program is ending
    bool hold = false;    // ... and the window keeps its picture until the user ends it
    bool done = false;    // the window thread has finished
};

Shared g_shared;
std::thread* g_thread = nullptr;   // left undestroyed: a thread object may not die joinable
std::atomic<bool> g_failed{false};  // no display: nothing more is posted
std::atomic<bool> g_breakPending{false};
VgaPicture g_lastPosted;

constexpr uint32_t kPumpMs = 10;

// A break from the window, on the window thread.  With the program's
// keyboard break handler in place, SIGINT goes down the same path as a
// Ctrl+C in the terminal; without one the program's thread ends the program
// at its next frame (WindowPump).
void Break() {
    g_breakPending = true;
    struct sigaction sa;
    if (sigaction(SIGINT, nullptr, &sa) == 0 && !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler != SIG_DFL &&
        sa.sa_handler != SIG_IGN) {
        raise(SIGINT);
    }
}

bool HandlerInstalled() {
    struct sigaction sa;
    if (sigaction(SIGINT, nullptr, &sa) != 0) return false;
    if (sa.sa_flags & SA_SIGINFO) return true;
    return sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
}

void ScreenLimits(uint32_t& maxW, uint32_t& maxH) {
    SDL_Rect r;
    SDL_DisplayMode dm;
    if (g_sdl.GetDisplayUsableBounds(0, &r) == 0 && r.w > 0 && r.h > 0) {
        maxW = static_cast<uint32_t>(r.w);
        maxH = static_cast<uint32_t>(r.h);
    } else if (g_sdl.GetDesktopDisplayMode(0, &dm) == 0 && dm.w > 0 && dm.h > 0) {
        maxW = static_cast<uint32_t>(dm.w);
        maxH = static_cast<uint32_t>(dm.h);
    } else {
        maxW = 640;
        maxH = 480;
    }
}

// Draws the picture into the window's surface, each pixel an sx x sy block;
// what does not fit the surface (while a new size is on its way) is left out.
void Draw(SDL_Window* win, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, uint32_t sx, uint32_t sy) {
    SDL_Surface* s = g_sdl.GetWindowSurface(win);
    if (s == nullptr || w == 0 || rgb.size() < static_cast<size_t>(w) * h * 3) return;
    if (SDL_MUSTLOCK(s) && g_sdl.LockSurface(s) != 0) return;
    const int bpp = s->format->BytesPerPixel;
    const uint32_t outW = static_cast<uint32_t>(s->w), outH = static_cast<uint32_t>(s->h);
    const uint32_t cols = w * sx < outW ? w * sx : outW;
    uint8_t* pixels = static_cast<uint8_t*>(s->pixels);
    for (uint32_t y = 0; y < h && y * sy < outH; ++y) {
        uint8_t* first = pixels + static_cast<size_t>(y * sy) * s->pitch;
        const uint8_t* src = rgb.data() + static_cast<size_t>(y) * w * 3;
        for (uint32_t x = 0; x < cols; ++x) {
            const uint8_t* p = src + (x / sx) * 3;
            uint32_t c = g_sdl.MapRGB(s->format, p[0], p[1], p[2]);
            memcpy(first + static_cast<size_t>(x) * bpp, &c, bpp);  // little-endian: the low bytes
        }
        for (uint32_t r = 1; r < sy && y * sy + r < outH; ++r) {
            memcpy(first + static_cast<size_t>(r) * s->pitch, first, static_cast<size_t>(cols) * bpp);
        }
    }
    if (SDL_MUSTLOCK(s)) g_sdl.UnlockSurface(s);
    g_sdl.UpdateWindowSurface(win);
}

void Finish() {
    std::lock_guard<std::mutex> lock(g_shared.m);
    g_shared.done = true;
    g_shared.cv.notify_all();
}

// SDL's video, on the display the environment names.  With SDL_VIDEODRIVER
// set, SDL takes it as it stands (the tests' "dummy").  Otherwise only X11 and
// Wayland are tried, each where its variable is set: SDL's own fallbacks draw
// off screen, a window nobody sees.
bool InitVideo() {
    const char* asked = getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && asked[0] != 0) return g_sdl.InitSubSystem(SDL_INIT_VIDEO) == 0;
    static const char* const kDrivers[][2] = {{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}};
    bool tried = false;
    for (const auto& d : kDrivers) {
        const char* v = getenv(d[1]);
        if (v == nullptr || v[0] == 0) continue;
        tried = true;
        g_sdl.SetHint(SDL_HINT_VIDEODRIVER, d[0]);
        if (g_sdl.InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    if (!tried) g_sdl.SetError("no display (DISPLAY and WAYLAND_DISPLAY are not set)");
    return false;
}

void WindowThread() {
    if (!LoadSdl()) {
        g_failed = true;
        Finish();
        return;
    }
    // Keyboard breaks stay with the program's own SIGINT handler.
    g_sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The pictures are drawn pixel by pixel into the window's own surface.  Left
    // to itself SDL backs that surface with a GL texture where a GL driver is
    // found, destroying the first X window and making another: the window's
    // identity and its pixels would then depend on the machine's GL.
    g_sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!InitVideo()) {
        fprintf(stderr, "pc model: no window: %s\n", g_sdl.GetError());
        g_failed = true;
        Finish();
        return;
    }
    // A driver that shows nothing (dummy, offscreen) has no user to wait for.
    const char* driver = g_sdl.GetCurrentVideoDriver();
    const bool seen = driver != nullptr && strcmp(driver, "dummy") != 0 && strcmp(driver, "offscreen") != 0;
    SDL_Window* win = nullptr;
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0, sx = 1, sy = 1;
    uint64_t shown = 0;
    for (;;) {
        bool fresh = false, stop, hold;
        {
            std::lock_guard<std::mutex> lock(g_shared.m);
            if (g_shared.posted != shown) {
                rgb = g_shared.rgb;
                w = g_shared.width;
                h = g_shared.height;
                shown = g_shared.posted;
                fresh = true;
            }
            stop = g_shared.stop;
            hold = g_shared.hold;
        }
        if (stop && !hold) break;
        if (fresh) {
            uint32_t maxW, maxH, nx, ny;
            ScreenLimits(maxW, maxH);
            WindowScale(w, h, maxW, maxH, nx, ny);
            if (win == nullptr) {
                win = g_sdl.CreateWindow("KESTRANO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       static_cast<int>(w * nx), static_cast<int>(h * ny), 0);
                if (win == nullptr) {
                    fprintf(stderr, "pc model: no window: %s\n", g_sdl.GetError());
                    g_failed = true;
                    break;
                }
            } else {
                int cw, ch;
                g_sdl.GetWindowSize(win, &cw, &ch);
                if (cw != static_cast<int>(w * nx) || ch != static_cast<int>(h * ny)) {
                    g_sdl.SetWindowSize(win, static_cast<int>(w * nx), static_cast<int>(h * ny));
                }
            }
            sx = nx;
            sy = ny;
            Draw(win, rgb, w, h, sx, sy);
        }
        if (stop && (win == nullptr || !seen)) break;  // nothing shown, nothing to hold
        SDL_Event e;
        bool end = false;
        if (g_sdl.WaitEventTimeout(&e, kPumpMs)) {
            do {
                bool closing = e.type == SDL_QUIT ||
                               (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
                bool key = e.type == SDL_KEYDOWN;
                bool ctrlC = key && e.key.keysym.sym == SDLK_c && (e.key.keysym.mod & KMOD_CTRL);
                if (stop && hold && (closing || key)) {
                    end = true;  // the user is done with the last picture
                } else if (closing || ctrlC) {
                    Break();
                    end = true;
                } else if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                                         e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                    Draw(win, rgb, w, h, sx, sy);
                }
            } while (!end && g_sdl.PollEvent(&e));
        }
        if (end) break;
    }
    if (win != nullptr) g_sdl.DestroyWindow(win);
    g_sdl.QuitSubSystem(SDL_INIT_VIDEO);
    Finish();
}

void CloseWindow(bool hold) {
    if (g_thread == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(g_shared.m);
        g_shared.stop = true;
        g_shared.hold = hold && !g_breakPending;
        g_shared.cv.notify_all();
    }
    g_thread->join();
    delete g_thread;
    g_thread = nullptr;
}

}  // namespace

void WindowScale(uint32_t w, uint32_t h, uint32_t maxW, uint32_t maxH, uint32_t& sx, uint32_t& sy) {
    sx = sy = 1;
    if (w == 0 || h == 0) return;
    for (uint32_t k = 1; k <= 16; ++k) {
        uint64_t ky = (6ull * w * k + 4ull * h) / (8ull * h);  // 3wk / 4h, rounded
        if (ky == 0) ky = 1;
        if (uint64_t{w} * k > maxW || uint64_t{h} * ky > maxH) break;
        sx = k;
        sy = static_cast<uint32_t>(ky);
    }
}

void WindowShow(const VgaPicture& pic) {
    if (Settings().window == kWindowOff || g_failed || pic.width == 0) return;
    if (pic.width == g_lastPosted.width && pic.height == g_lastPosted.height && pic.rgb == g_lastPosted.rgb) return;
    {
        std::lock_guard<std::mutex> lock(g_shared.m);
        g_shared.rgb = pic.rgb;
        g_shared.width = pic.width;
        g_shared.height = pic.height;
        ++g_shared.posted;
    }
    g_lastPosted = pic;
    static bool started = false;  // one window a run: after a break none opens again
    if (!started) {
        started = true;
        g_thread = new std::thread(WindowThread);
        // An end that does not pass MachineShutdown.  The window thread itself
        // may be the one ending the program (Xlib exits when the display goes
        // away); it cannot wait for itself.
        atexit([] {
            if (g_thread != nullptr && g_thread->get_id() == std::this_thread::get_id()) return;
            CloseWindow(false);
        });
    }
}

void WindowPump() {
    if (!g_breakPending.load(std::memory_order_relaxed) || HandlerInstalled()) return;
    g_breakPending = false;
    MachineShutdown();
    _exit(255);
}

void WindowIdleShow() {
    if (Settings().window == kWindowOff || g_failed || !g_vgaPictureChanged) return;
    static timespec last{};
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - last.tv_sec) * 1000 + (now.tv_nsec - last.tv_nsec) / 1000000 < 20) return;
    last = now;
    WindowShow(VgaVisible());
}

void WindowAtExit() { CloseWindow(Settings().window == kWindowHold); }
