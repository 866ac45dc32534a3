// A floppy image as a drive, from any bytes: the boot sector judged, every
// directory searched with every mask, every file found opened and read, as
// INSTALL and `floppy check` read them, under each PC's rules.
//
// Input: a rules byte, then the image (sector 0 first).  Properties: no
// read outside the image (the sanitizers), every search and read ends
// (bounded by the disk's clusters), a read never gives more than the size
// its entry states, and the names a search yields are at most 12
// characters.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "dos/host/fat_image.h"
#include "dos/host/host_start.h"
#include "input.h"
#include "install/install.h"
#include "machine/host/settings.h"

namespace {

std::string g_image;
uint8_t g_buffer[65535];

void ReadAll(const std::string& name) {
    FileHandle f;
    BindFile(f, name.c_str());
    OpenExisting(f, 1);
    int32_t size = FileSize(f);
    uint64_t total = 0;
    for (int i = 0; i < 64; ++i) {
        uint16_t n = ReadUpTo(f, NearToFar(g_buffer), sizeof g_buffer);
        total += n;
        if (n < sizeof g_buffer) break;
    }
    FUZZ_REQUIRE(total <= uint64_t(size > 0 ? size : 0), "%s: %llu bytes read of %d", name.c_str(),
                 static_cast<unsigned long long>(total), size);
    CloseFile(f);
    TakeIoError();
}

void Walk(const std::string& directory, int depth) {
    for (uint8_t mask : {uint8_t(kAttrArchive), uint8_t(0x16), uint8_t(kAttrVolume)}) {
        SearchRecord r;
        RepeatCheck repeat;
        StartRepeatCheck(repeat);
        FindFirst((directory + "*.*").c_str(), mask, r);
        for (int n = 0; SearchStatus == 0 && n < 2000; ++n) {
            FUZZ_REQUIRE(strlen(r.name) <= 12, "a name of %zu characters", strlen(r.name));
            if (FoundAgain(repeat, r.name)) break;
            std::string name = r.name;
            if (mask == kAttrArchive && IsShortName(r.name)) ReadAll(directory + name);
            if (depth < 2 && (r.attributes & kAttrDirectory) && name != "." && name != ".." && IsShortName(r.name))
                Walk(directory + name + "\\", depth + 1);
            FindNext(r);
        }
        TakeIoError();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    g_image = std::string(base) + "/image-fuzz-" + std::to_string(getpid()) + ".img";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t rules = in.Byte();
    const uint8_t* image;
    size_t n = in.Take(4u << 20, image);
    int fd = open(g_image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, image, n) != ssize_t(n)) abort();
    close(fd);
    HostSettings s{};
    s.driveRoot[0] = g_image.c_str();
    s.currentDrive = 0;
    s.freeMemory = kDefaultFreeMemory;
    s.virtualClock = true;
    SetSettings(s);
    FatRules r;
    r.openIgnoresCase = rules & 1;
    r.markedFolderEmpty = rules & 2;
    r.noClusterReadsZeros = rules & 4;
    r.searchYieldsMarked = rules & 8;
    SetImageRules(r);
    HostDosReset();
    Walk("A:\\", 0);
    FatVolume v;
    std::string why;
    if (LoadFatVolume(g_image.c_str(), v, why) == 0) {
        FatCursor c;
        FatEntry e;
        for (int i = 0; i < 4096 && NextFatEntry(v, c, e) == 0 && !e.End(); ++i) {
            bool loops;
            ChainLength(v, e.cluster, loops);
            ChainFault(v, e.cluster, e.size);
        }
    }
    return 0;
}
