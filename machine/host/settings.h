// Settings of the host platform, read from the environment once (see the
// README, "The host platform"):
//   PCM_DRIVE_A .. PCM_DRIVE_Z   host directory of each drive; C: is the
//                                current directory when PCM_DRIVE_C is unset
//   PCM_DRIVE                    the current drive letter (default C)
//   PCM_FREE_MEMORY              bytes of conventional memory free for the
//                                heap at program start (decimal, or 0x hex;
//                                counted in whole paragraphs, at most 9F9F0h)
//   PCM_CLOCK                    "virtual" or "virtual@HH:MM:SS.hh": each
//                                reading of the time of day is one hundredth
//                                later than the one before
//   PCM_SCREENS                  directory for PNG pictures of the screen
//   PCM_VGA_DUMP                 file for the adapter's state at exit
//   PCM_TRACE                    file for the hardware trace
//   PCM_RECORD                   file for the show as an animated GIF
//   PCM_WINDOW                   "1" or "on": the screen in a window as well;
//                                "hold": so, and the last picture stays until
//                                the window is closed or a key is pressed;
//                                "0", "off" or empty: no window
//   PCM_ADAPTER                  the display adapter the video BIOS reports
//                                in its display combination answer:
//                                "vga" (default), "mcga", or "ega", "cga",
//                                "tandy", "hercules" (no such call); the
//                                rest of the model stays a VGA
// A malformed value stops the program at start: a message on standard error
// naming the variable, exit code 1.
#pragma once

#include <stdint.h>

struct HostSettings {
    const char* driveRoot[26];  // nullptr: no such drive
    uint8_t currentDrive;       // 0 = A:
    uint32_t freeMemory;        // bytes
    bool virtualClock;
    uint32_t clockStart;        // hundredths since midnight
    const char* screensDir;     // nullptr: none
    const char* vgaDump;
    const char* traceFile;
    const char* recordFile;     // nullptr: none
    uint8_t window;             // kWindowOff, kWindowOn, kWindowHold
    uint8_t adapter;            // kAdapterVga, ...
};

constexpr uint8_t kWindowOff = 0;
constexpr uint8_t kWindowOn = 1;
constexpr uint8_t kWindowHold = 2;

// PCM_ADAPTER; zero-initialised settings are a VGA.
constexpr uint8_t kAdapterVga = 0;
constexpr uint8_t kAdapterMcga = 1;
constexpr uint8_t kAdapterEga = 2;  // also CGA, Tandy, Hercules: the call is unknown

const HostSettings& Settings();
// Tests replace the settings in-process; the strings must outlive their use.
void SetSettings(const HostSettings& s);
// Default free memory when PCM_FREE_MEMORY is unset.
constexpr uint32_t kDefaultFreeMemory = 0x90000;
// The arena's first header sits at segment 0060h and it ends at A0000h.
constexpr uint32_t kMaxFreeMemory = 0x9F9F0;

// The environment's settings (what Settings() holds unless SetSettings ran),
// and the parsers behind them, for tests.
HostSettings SettingsFromEnvironment();
bool ParseFreeMemory(const char* text, uint32_t& bytes);
bool ParseClock(const char* text, bool& isVirtual, uint32_t& start);
bool ParseWindow(const char* text, uint8_t& window);
bool ParseAdapter(const char* text, uint8_t& adapter);
