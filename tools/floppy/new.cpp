// floppy new: a product folder to start from, which builds as it is:
// README.TXT (the install steps, for the maker to finish) and DATA with the
// sample's five pictures.  No program: the maker's own goes beside README.TXT.
//
// The folder is laid out beside its place and put there whole, so that a
// failure leaves no half-made product.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tools/floppy/floppy.h"
#include "tools/picture/judge.h"

namespace {

namespace fs = std::filesystem;

// The product's README.TXT, in DOS's line ends.
const char kReadme[] =
    "MY PRODUCT install disk\r\n"
    "\r\n"
    "To install, put this disk in drive A: and type\r\n"
    "\r\n"
    "    A:\r\n"
    "    INSTALL C:\\MYPROD\r\n"
    "\r\n"
    "INSTALL copies the programs and the files in DATA to the\r\n"
    "directory you name and prints a dot for each file it copies.\r\n"
    "\r\n"
    "Then start the show from there:\r\n"
    "\r\n"
    "    C:\r\n"
    "    CD \\MYPROD\r\n"
    "    INTRO\r\n"
    "\r\n"
    "The show needs a 386 or later with a VGA adapter.\r\n"
    "\r\n"
    "Then the product itself, from the same directory:\r\n"
    "\r\n"
    "    MYPROD\r\n";

bool WriteWhole(const std::string& path, const void* data, size_t size, std::string& why) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = path + ": " + strerror(errno);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    bool ok = done == size && fsync(fd) == 0;
    if (!ok) why = path + ": " + (errno ? strerror(errno) : "short write");
    if (close(fd) != 0 && ok) {
        why = path + ": " + strerror(errno);
        ok = false;
    }
    return ok;
}

bool ReadSmall(const std::string& path, Bytes& out, std::string& why) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        why = path + ": " + strerror(errno);
        return false;
    }
    uint8_t buffer[65536];
    size_t n;
    out.clear();
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && out.size() <= (1u << 20)) out.insert(out.end(), buffer, buffer + n);
    bool ok = !ferror(f) && out.size() <= (1u << 20);
    fclose(f);
    if (!ok) why = path + ": it cannot be read whole";
    return ok;
}

// The new folder's files, into `stage`.
bool Lay(const std::string& stage, const std::string& pictures, std::string& why) {
    if (mkdir((stage + "/DATA").c_str(), 0755) != 0) {
        why = stage + "/DATA: " + strerror(errno);
        return false;
    }
    if (!WriteWhole(stage + "/README.TXT", kReadme, sizeof kReadme - 1, why)) return false;
    for (int i = 0; i < kIntroFiles; ++i) {
        const IntroFile& f = kIntroFile[i];
        Bytes bytes;
        if (!ReadSmall(pictures + "/" + f.name, bytes, why)) return false;
        // The sample's own files are whole, or the kit is damaged.
        std::vector<std::string> faults = JudgeIntroFile(i, bytes);
        if (!faults.empty()) {
            why = pictures + "/" + f.name + " (" + f.what + "): " + faults.front();
            return false;
        }
        if (!WriteWhole(stage + "/DATA/" + f.name, bytes.data(), bytes.size(), why)) return false;
    }
    return true;
}

}  // namespace

int NewProduct(const std::string& given) {
    fs::path dir = fs::path(given).lexically_normal();
    if (dir.filename().empty()) dir = dir.parent_path();
    std::error_code ec;
    auto status = fs::symlink_status(dir, ec);
    bool existed = fs::exists(status);
    if (existed && !fs::is_directory(status)) {
        Tell("%s: give a new or empty folder; this is no folder, and is left as it is\n", given.c_str());
        return kBadInput;
    }
    if (existed && !fs::is_empty(dir, ec)) {
        Tell("%s: give a new or empty folder; this one holds files, which are left as they are\n", given.c_str());
        return kBadInput;
    }
    fs::path parent = dir.parent_path().empty() ? fs::path(".") : dir.parent_path();
    if (!fs::is_directory(parent, ec)) {
        Tell("%s: the folder %s is not there\n", given.c_str(), parent.c_str());
        return kBadInput;
    }
    SharedFiles shared = FindSharedFiles();
    std::string stageName = ".";
    stageName += dir.filename().string();
    stageName += ".part";
    stageName += std::to_string(getpid());
    std::string stage = (parent / stageName).string();
    if (mkdir(stage.c_str(), 0755) != 0) {
        Tell("%s: %s\nno folder made\n", stage.c_str(), strerror(errno));
        return kBadInput;
    }
    std::string why;
    bool ok = Lay(stage, shared.samplePictures, why);
    // rename() puts the folder in place whole; an empty folder there is
    // replaced, one that took files meanwhile is not.
    if (ok && rename(stage.c_str(), dir.c_str()) != 0) {
        why = dir.string() + ": " + strerror(errno);
        ok = false;
    }
    if (!ok) {
        fs::remove_all(stage, ec);
        Tell("%s\nno folder made\n", why.c_str());
        return kBadInput;
    }
    printf("%s: a product folder: README.TXT, and DATA with the intro's five pictures.\n"
           "Put your program and its files beside README.TXT (DOS 8.3 names), your data in DATA,\n"
           "your own pictures with %s pack, then:\n"
           "  %s build %s PRODUCT.IMG\n",
           given.c_str(), PictureTool().c_str(), Tool(), ShellWord(given).c_str());
    return kDone;
}
