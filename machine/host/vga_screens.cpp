// The screen outputs of the host model (the machine_screens library): the
// screens as PNG files with their index (PCM_SCREENS), the show as an
// animated GIF (PCM_RECORD) and the picture in the window (PCM_WINDOW,
// window.cpp).  They fill the frame clock's hook when the program links them;
// the clock says when a frame comes (frame_clock.h).
//
// Each output that cannot be written is said once on standard error and makes
// MachineShutdown return false, so that the run does not end as a success.
//
// Time: the program's own time-of-day readings (ModelClockRead), counted in
// hundredths from its first reading on.  A screen stands at the time of the
// last reading before it came up (0 before the first).  With the virtual clock every reading is one
// hundredth later, so the recording lasts as long as the show would.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "machine/host/frame_clock.h"
#include "machine/host/gif.h"
#include "machine/host/png_file.h"
#include "machine/host/settings.h"
#include "machine/host/vga_adapter.h"
#include "machine/host/window.h"

namespace {

constexpr uint32_t kDayHundredths = 8640000;

uint32_t g_screenNumber = 0;
VgaPicture g_lastScreen;  // the picture of the last screen taken

// The show's clock.
bool g_clockRead = false;
uint32_t g_lastReading = 0;
uint32_t g_elapsed = 0;  // hundredths since the first reading

// PCM_SCREENS: the index lines, and whether a file failed (said once; no
// screen is written after it).
std::string g_index;
bool g_screensFailed = false;

// PCM_RECORD: every screen taken, with the time it came up.
struct Taken {
    GifFrame frame;
    uint32_t at;
};
std::vector<Taken> g_taken;
bool g_recordFailed = false;

bool SamePicture(const VgaPicture& a, const VgaPicture& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

bool Wanted(const char* setting) { return setting && *setting; }

void ScreensFailed(const char* name, const char* reason) {
    if (!g_screensFailed) {
        fprintf(stderr, "pc model: cannot write the screens to %s: %s: %s\n", Settings().screensDir, name,
                reason);
    }
    g_screensFailed = true;
}

void WriteScreen(const VgaPicture& pic, const char* name) {
    if (g_screensFailed) return;
    const char* dir = Settings().screensDir;
    // Made when missing; an existing one is kept.
    if (mkdir(dir, 0777) != 0 && errno != EEXIST) {
        ScreensFailed(name, strerror(errno));
        return;
    }
    char path[4096];
    if (snprintf(path, sizeof path, "%s/%s", dir, name) >= static_cast<int>(sizeof path)) {
        ScreensFailed(name, "path too long");
        return;
    }
    std::string error;
    if (!WritePngFile(path, pic.rgb.data(), pic.width, pic.height, error)) {
        ScreensFailed(name, error.c_str());
        return;
    }
    char line[64];
    snprintf(line, sizeof line, "%s %u %02Xh\n", name, g_elapsed, g_vga.mode);
    g_index += line;
}

void WriteIndex() {
    if (g_screensFailed || g_index.empty()) return;
    char path[4096];
    snprintf(path, sizeof path, "%s/screens.txt", Settings().screensDir);
    FILE* f = fopen(path, "w");
    bool ok = f && fwrite(g_index.data(), 1, g_index.size(), f) == g_index.size();
    int err = errno;
    if (f && fclose(f) != 0) {
        if (ok) err = errno;
        ok = false;
    }
    if (!ok) ScreensFailed("screens.txt", strerror(err));
}

void Take(const VgaPicture& pic) {
    if (g_recordFailed) return;
    Taken t{{}, g_elapsed};
    if (!GifFrameFromRgb(pic.rgb.data(), pic.width, pic.height, t.frame)) {
        // A VGA picture shows at most 256 DAC registers.
        fprintf(stderr, "pc model: cannot record %s: a picture of more than 256 colours\n",
                Settings().recordFile);
        g_recordFailed = true;
        return;
    }
    g_taken.push_back(std::move(t));
}

// The frames of the recording: each stands until the next screen came up,
// the last until the program's end.  A picture that stood no time by the
// show's clock is left out (players show a zero delay as a tenth of a
// second), except the last.
std::vector<GifFrame> RecordedFrames() {
    std::vector<GifFrame> frames;
    for (size_t k = 0; k < g_taken.size(); ++k) {
        uint32_t until = k + 1 < g_taken.size() ? g_taken[k + 1].at : g_elapsed;
        uint32_t stood = until - g_taken[k].at;
        bool last = k + 1 == g_taken.size();
        if (stood == 0 && !last) continue;
        if (!frames.empty() && SameFramePicture(frames.back(), g_taken[k].frame)) {
            frames.back().hundredths += stood;  // the one left out between them changed nothing
            continue;
        }
        frames.push_back(std::move(g_taken[k].frame));
        frames.back().hundredths = stood;
    }
    return frames;
}

bool WriteRecording() {
    const char* path = Settings().recordFile;
    if (g_recordFailed) return false;
    if (g_taken.empty()) {
        fprintf(stderr, "pc model: nothing recorded in %s: the screen never showed a graphics mode\n", path);
        return true;
    }
    std::string error;
    if (!WriteGif(path, RecordedFrames(), error)) {
        fprintf(stderr, "pc model: cannot write the recording to %s: %s\n", path, error.c_str());
        return false;
    }
    return true;
}

void ClockRead(uint32_t hundredths) {
    if (g_clockRead) {
        uint32_t step = (hundredths + kDayHundredths - g_lastReading) % kDayHundredths;
        // Past midnight the reading starts again from 0; a clock set back
        // (a reading earlier than the last one) adds nothing.
        if (step < kDayHundredths / 2) g_elapsed += step;
    }
    g_clockRead = true;
    g_lastReading = hundredths;
}

void Reset() {
    g_screenNumber = 0;
    g_lastScreen = VgaPicture{};
    g_clockRead = false;
    g_lastReading = g_elapsed = 0;
    g_index.clear();
    g_screensFailed = false;
    g_taken.clear();
    g_recordFailed = false;
}

void Frame(bool changed) {
    WindowPump();
    if (!changed) return;
    bool toFiles = Wanted(Settings().screensDir);
    bool record = Wanted(Settings().recordFile);
    if (!toFiles && !record && Settings().window == kWindowOff) return;
    VgaPicture pic = VgaVisible();
    if (pic.width == 0) return;
    WindowShow(pic);
    if ((!toFiles && !record) || SamePicture(pic, g_lastScreen)) return;
    ++g_screenNumber;
    if (toFiles) {
        char name[32];
        snprintf(name, sizeof name, "screen-%03u.png", g_screenNumber);
        WriteScreen(pic, name);
    }
    if (record) Take(pic);
    g_lastScreen = std::move(pic);
}

bool Finish() {
    bool ok = true;
    const HostSettings& s = Settings();
    bool toFiles = Wanted(s.screensDir), record = Wanted(s.recordFile);
    if (toFiles || record || s.window != kWindowOff) {
        VgaPicture pic = VgaVisible();
        if (pic.width) {
            if (toFiles) WriteScreen(pic, "final.png");
            // The recording ends on the final picture.
            if (record && !SamePicture(pic, g_lastScreen)) Take(pic);
        }
        WindowShow(pic);
    }
    if (toFiles) {
        WriteIndex();
        if (g_screensFailed) ok = false;
    }
    if (record && !WriteRecording()) ok = false;
    return ok;
}

constexpr ScreenOutputs kOutputs{Reset, Frame, ClockRead, WindowIdleShow, Finish, WindowAtExit};

// Linked into a program, the outputs take the clock's hook before main runs.
[[maybe_unused]] const bool g_installed = (g_screenOutputs = &kOutputs, true);

}  // namespace
