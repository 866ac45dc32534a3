// The whole show on arbitrary contents of its five files, on the host model
// with the virtual clock.
//
// Input: flags, then five 16-bit sizes (FFFFh: the file is missing) for
// TALVIREN.APK, TALVIREN.PAL, OFFICE.APK, OFFICE.PAL and KESTRANO.APK, then
// their bytes one after the other (a file gets what is left when the input
// ends early).  Flags:
//   bits 0-1  free memory: 90000h (scratch path), 105984 (direct path),
//             106000 (scratch path, the smallest), 64000 (no working buffer)
//   bit 2     no DATA directory
//   bit 3     the title band read-only; bit 4 the office palette read-only
//   bit 5     the clock starts just before midnight
// The files go to a drive directory of this process (on /dev/shm where it
// exists).  The fatal stop ends the input, not the process: its exit() is
// caught (the target links with --wrap=exit) and the code compared with the
// one the band's file gives; a show that runs to its end must have no error
// pending and must have given back all its memory.
#include <fcntl.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "dos/host/host_start.h"
#include "input.h"
#include "intro/intro.h"
#include "machine/host/pc_model.h"
#include "machine/host/settings.h"
#include "machine/host/vga_adapter.h"

namespace {

const char* const kFiles[5] = {"TALVIREN.APK", "TALVIREN.PAL", "OFFICE.APK", "OFFICE.PAL",
                               "KESTRANO.APK"};
const uint32_t kMemory[4] = {0x90000, 105984, 106000, 64000};

std::string g_root, g_data;
jmp_buf g_stop;
volatile bool g_inShow = false;
volatile int g_code = 0;

void WriteFile(const std::string& path, const uint8_t* bytes, size_t n, bool readOnly) {
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) abort();
    for (size_t done = 0; done < n;) {
        ssize_t w = write(fd, bytes + done, n - done);
        if (w <= 0) abort();
        done += static_cast<size_t>(w);
    }
    if (readOnly) fchmod(fd, 0444);
    close(fd);
}

// The exit code the band's file calls for (0: the show runs to its end).
int ExpectedCode(bool noMemory, bool noData, bool bandMissing, bool bandReadOnly,
                 const uint8_t* band, size_t bandSize) {
    if (noMemory) return kErrOutOfMemory;
    if (noData) return kErrPathNotFound;
    if (bandMissing) return kErrFileNotFound;
    if (bandReadOnly) return kErrAccessDenied;
    if (bandSize < kHeaderBytes) return kErrShortRead;
    uint32_t packed = band[0] | band[1] << 8;  // only the low half of N counts
    if (packed > kWorkingBufferBytes - kHeaderBytes) return kErrShortRead;
    if (bandSize < kHeaderBytes + packed) return kErrShortRead;
    return 0;
}

// A picture file the show reads in full: its 4 + N (low half) bytes fit the
// working buffer and the file holds them.
bool PictureReads(const uint8_t* bytes, size_t size) {
    if (size < kHeaderBytes) return false;
    uint32_t packed = bytes[0] | bytes[1] << 8;
    return packed <= kWorkingBufferBytes - kHeaderBytes && size >= kHeaderBytes + packed;
}

}  // namespace

extern "C" void __real_exit(int code);
extern "C" void __wrap_exit(int code) {
    if (g_inShow) {
        g_inShow = false;
        g_code = code;
        longjmp(g_stop, 1);
    }
    __real_exit(code);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string pattern = std::string(base) + "/intro-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    g_root = pattern;
    g_data = g_root + "/DATA";
    // The show's console text (the fatal stop's line) is of no interest here.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    atexit([] {
        std::string cmd = "rm -rf '" + g_root + "'";
        if (system(cmd.c_str()) != 0) {}
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t flags = in.Byte();
    uint16_t sizes[5];
    for (uint16_t& s : sizes) s = in.Word();
    bool noData = flags & 4;

    const uint8_t* bytes[5] = {};
    size_t got[5] = {};
    for (int k = 0; k < 5; ++k) {
        if (sizes[k] != 0xFFFF) got[k] = in.Take(sizes[k], bytes[k]);
    }
    if (noData) {
        for (const char* f : kFiles) unlink((g_data + "/" + f).c_str());
        rmdir(g_data.c_str());
    } else {
        mkdir(g_data.c_str(), 0755);
        for (int k = 0; k < 5; ++k) {
            std::string path = g_data + "/" + kFiles[k];
            if (sizes[k] == 0xFFFF) {
                unlink(path.c_str());
            } else {
                bool readOnly = (k == 4 && (flags & 8)) || (k == 3 && (flags & 16));
                WriteFile(path, bytes[k], got[k], readOnly);
            }
        }
    }

    HostSettings s = Settings();
    for (auto& d : s.driveRoot) d = nullptr;
    s.driveRoot[2] = g_root.c_str();
    s.currentDrive = 2;
    s.freeMemory = kMemory[flags & 3];
    s.virtualClock = true;
    s.clockStart = (flags & 32) ? 8639900 : 0;
    s.screensDir = s.vgaDump = s.traceFile = s.recordFile = nullptr;
    s.window = kWindowOff;
    SetSettings(s);
    VgaReset();
    HostDosReset();
    int32_t free = LargestFreeBlock();

    // The mode the screen ends in: the office scene's when its group reads,
    // else the logo's, else the start-up text mode.
    bool present[5];
    for (int k = 0; k < 5; ++k) present[k] = !noData && sizes[k] != 0xFFFF;
    bool logo = present[0] && present[1] && got[0] >= 8755 && got[1] >= kPalette256Bytes;
    bool office = present[2] && present[3] && !(flags & 16) && PictureReads(bytes[2], got[2]) &&
                  got[3] >= kPalette16Bytes;
    uint8_t mode = (flags & 3) == 3 ? 0x03 : office ? 0x12 : logo ? 0x13 : 0x03;

    int want = ExpectedCode((flags & 3) == 3, noData, sizes[4] == 0xFFFF, flags & 8, bytes[4], got[4]);
    g_code = 0;
    if (setjmp(g_stop) == 0) {
        g_inShow = true;
        PrepareBlackPalettes();
        ShowIntro();
        g_inShow = false;
        FUZZ_REQUIRE(PendingIoError == 0, "the show ended with error %u pending", PendingIoError);
        FUZZ_REQUIRE(LargestFreeBlock() == free, "memory not given back: %d of %d free",
                     LargestFreeBlock(), free);
    }
    FUZZ_REQUIRE(g_code == want, "exit code %d, the band's file gives %d", g_code, want);
    FUZZ_REQUIRE(Vga().mode == mode, "the show ended in mode %02Xh, its files give %02Xh", Vga().mode, mode);
    return 0;
}
