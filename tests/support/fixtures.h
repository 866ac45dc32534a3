// What the C++ tests share: a scratch folder of host files for drives, and
// the PC model without output files.  Each test folder's fixtures build on
// these rather than writing them again.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "machine/host/pc_model.h"
#include "machine/host/settings.h"

namespace testsupport {

namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with everything in it when the object
// goes.  `prefix` names the test in the folder's name.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) abort();
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A host file with `data`, its folders made, its mode bits set (the DOS
// attributes come from them).
inline void WriteHostFile(const fs::path& p, const std::string& data, mode_t mode = 0644) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
    chmod(p.c_str(), mode);
}

// A host file's bytes ("" when it cannot be read).
inline std::string ReadHostFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Settings for a test of the DOS layer: no drive mapped yet, `currentDrive`
// current, the default free memory and the virtual clock.
inline HostSettings DosSettings(uint8_t currentDrive) {
    HostSettings s{};
    s.currentDrive = currentDrive;
    s.freeMemory = kDefaultFreeMemory;
    s.virtualClock = true;
    return s;
}

// The settings as they stand, without screens, dump or trace files, and the
// adapter as the machine starts: a model that writes nothing of its own.
inline void QuietModel() {
    HostSettings s = Settings();
    s.screensDir = nullptr;
    s.vgaDump = nullptr;
    s.traceFile = nullptr;
    s.recordFile = nullptr;
    SetSettings(s);
    VgaReset();
}

}  // namespace testsupport
