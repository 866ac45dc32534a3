// Running the host programs as a person runs them, for the picture tests:
// a command in a directory with settings of its own, its exit code and
// output; temporary directories; files as bytes.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <png.h>

#include "tests/support/fixtures.h"
#include "tools/picture/pack.h"

namespace fs = std::filesystem;

struct ProgramResult {
    int code = -1;
    std::string out, err;
};

inline std::string Quote(const std::string& s) {
    std::string q(1, '\'');
    for (char c : s) {
        if (c == '\'')
            q.append("'\\''");
        else
            q.push_back(c);
    }
    q.push_back('\'');
    return q;
}

inline std::string Slurp(const fs::path& p) { return testsupport::ReadHostFile(p); }

inline Bytes SlurpBytes(const fs::path& p) {
    std::string s = Slurp(p);
    return Bytes(s.begin(), s.end());
}

inline void Spit(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Runs args[0] with args[1..] in `cwd`; the PC model's settings of the
// environment are dropped and `env` set instead.
inline ProgramResult RunProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
               const fs::path& cwd = fs::temp_directory_path()) {
    static std::atomic<int> serial{0};  // tests may run programs from several threads
    fs::path base = fs::temp_directory_path() / ("picture-run-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    std::string cmd = "cd ";
    cmd.append(Quote(cwd.string())).append(" && env");
    for (const char* v : {"PCM_SCREENS", "PCM_RECORD", "PCM_TRACE", "PCM_VGA_DUMP", "PCM_CLOCK", "PCM_WINDOW",
                          "PCM_DRIVE", "PCM_DRIVE_A", "PCM_DRIVE_C", "PCM_FREE_MEMORY"})
        cmd.append(" -u ").append(v);
    for (const auto& [k, v] : env) cmd.append(" ").append(k).append("=").append(Quote(v));
    for (const std::string& a : args) cmd.append(" ").append(Quote(a));
    cmd.append(" >").append(Quote(base.string() + ".out")).append(" 2>").append(Quote(base.string() + ".err"));
    int status = system(cmd.c_str());
    ProgramResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(base.string() + ".out");
    r.err = Slurp(base.string() + ".err");
    fs::remove(base.string() + ".out");
    fs::remove(base.string() + ".err");
    return r;
}

inline ProgramResult Picture(const std::vector<std::string>& args, const fs::path& cwd = fs::temp_directory_path()) {
    std::vector<std::string> all{PICTURE_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(all, {}, cwd);
}

// pack KIND IN OUT.APK OUT.PAL [options], for the band IN OFFICE.PAL OUT.APK,
// with `out` the outputs' path without their extension.
inline std::vector<std::string> PackArgs(const std::string& kind, const std::string& png, const std::string& officePal,
                                         const std::string& out, const std::vector<std::string>& options) {
    std::vector<std::string> args{"pack", kind, png};
    if (kind == "band")
        args.insert(args.end(), {officePal, out + ".APK"});
    else
        args.insert(args.end(), {out + ".APK", out + ".PAL"});
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// A fresh directory, removed at the end of the test.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& what) {
        static int serial = 0;
        path = fs::temp_directory_path() / ("picture-test-" + what + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline int Lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// An RGBA picture as a PNG file, for drawings with transparency.
inline bool PutRgbaPng(const std::string& path, uint32_t width, uint32_t height, const Bytes& rgba) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}
