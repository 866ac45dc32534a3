// The host DOS layer's files and searches: searches that go on by name while
// the directory changes, failures of a listing, kept listings, SameFile,
// read-only media, read-ahead and write-behind, the idle wait.
//
// Failures of the host directory are made by this executable's own readdir
// and fstatat, which stand in front of the C library's while a test arms
// them.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_platform.h"
#include "dos/host/host_start.h"
#include "dos/host/names.h"
#include "machine/host/pc_model.h"
#include "machine/host/settings.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

bool g_failReaddir = false;       // the next readdir fails with EIO
std::string g_failStatName;       // fstatat of this host name fails with g_failStatErrno
int g_failStatErrno = EIO;

}  // namespace

extern "C" struct dirent* readdir(DIR* dir) {
    using Real = struct dirent* (*)(DIR*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "readdir"));
    if (g_failReaddir) {
        errno = EIO;
        return nullptr;
    }
    return real(dir);
}

extern "C" int fstatat(int fd, const char* name, struct stat* st, int flags) noexcept {
    using Real = int (*)(int, const char*, struct stat*, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fstatat"));
    if (!g_failStatName.empty() && g_failStatName == name) {
        errno = g_failStatErrno;
        return -1;
    }
    return real(fd, name, st, flags);
}

namespace {

using Names = std::vector<std::string>;

// Drives A: and B: on one fresh host directory, C: on its DEST directory.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = scratch_.path();
        root_ = base_ / "drive";
        fs::create_directories(root_ / "DEST");
        rootText_ = root_.string();
        destText_ = (root_ / "DEST").string();
        HostSettings s = testsupport::DosSettings(0);
        s.driveRoot[0] = rootText_.c_str();
        s.driveRoot[1] = rootText_.c_str();
        s.driveRoot[2] = destText_.c_str();
        SetSettings(s);
        HostDosReset();
    }
    void TearDown() override {
        g_failReaddir = false;
        g_failStatName.clear();
        HostDosReset();
    }
    void File(const fs::path& p, const std::string& data, mode_t mode = 0644) {
        testsupport::WriteHostFile(p, data, mode);
    }
    std::string Read(const fs::path& p) { return testsupport::ReadHostFile(p); }
    Names Find(const char* pattern, uint8_t mask, uint16_t* end = nullptr) {
        Names names;
        SearchRecord r;
        uint16_t e;
        for (e = SysFindFirst(pattern, mask, r); e == 0; e = SysFindNext(r)) names.push_back(r.name);
        if (end) *end = e;
        return names;
    }
    // The listings of a directory changed by a test: one read in the tick
    // of the change is used only once, so let that tick pass (2 s where
    // the file system keeps coarser times).
    void LetTheTickPass() {
        int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY);
        bool fine = fd >= 0 && HostFileTimesFine(fd);
        if (fd >= 0) close(fd);
        usleep(fine ? 30000 : 2100000);
    }
    testsupport::ScratchFolder scratch_{"dos-files"};
    fs::path base_, root_;
    std::string rootText_, destText_;
};

// ---- Searches -------------------------------------------------------------------

TEST_F(Files, SearchGoesOnAfterTheLastNameWhateverChanges) {
    for (const char* n : {"B.TXT", "D.TXT", "F.TXT", "H.TXT"}) File(root_ / "SUB" / n, n);
    File(root_ / "SUB" / "!X.TXT", "sorts before the dot entries by byte, yet comes after them");
    SearchRecord r;
    Names seen;
    ASSERT_EQ(SysFindFirst("A:\\SUB\\*.*", 0x10, r), 0);
    seen.push_back(r.name);
    ASSERT_EQ(SysFindNext(r), 0);
    seen.push_back(r.name);
    ASSERT_EQ(SysFindNext(r), 0);
    seen.push_back(r.name);  // "!X.TXT"
    ASSERT_EQ(SysFindNext(r), 0);
    seen.push_back(r.name);  // B.TXT
    // Between two steps: an entry before the place and one after it come,
    // the next one goes.
    File(root_ / "SUB" / "A.TXT", "a");
    File(root_ / "SUB" / "E.TXT", "e");
    fs::remove(root_ / "SUB" / "D.TXT");
    uint16_t e;
    while ((e = SysFindNext(r)) == 0) seen.push_back(r.name);
    EXPECT_EQ(e, 18);
    EXPECT_EQ(seen, (Names{".", "..", "!X.TXT", "B.TXT", "E.TXT", "F.TXT", "H.TXT"}));
    EXPECT_EQ(SysFindNext(r), 18);  // an ended search stays ended
}

TEST_F(Files, ListingFailuresAreErrorsNotTheEndOfTheList) {
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) File(root_ / n, n);
    uint16_t end = 0;

    // An entry whose status cannot be read stops the search with an error,
    // where the search reaches it; an entry that vanished is passed over.
    g_failStatName = "B.TXT";
    g_failStatErrno = EIO;
    EXPECT_EQ(Find("A:\\*.TXT", 0x20, &end), (Names{"A.TXT"}));
    EXPECT_EQ(end, 162);
    uint16_t h = 0;
    EXPECT_EQ(SysOpen("A:\\B.TXT", h), 162);
    g_failStatErrno = ENOENT;
    EXPECT_EQ(Find("A:\\*.TXT", 0x20, &end), (Names{"A.TXT", "C.TXT"}));
    EXPECT_EQ(end, 18);
    g_failStatName.clear();

    // A directory that cannot be read: every request that needs its names.
    fs::create_directory(root_ / "NEWDIR");  // a change, so the next request reads the directory
    g_failReaddir = true;
    SearchRecord r;
    EXPECT_EQ(SysFindFirst("A:\\*.*", 0x20, r), 162);
    EXPECT_EQ(SysOpen("A:\\A.TXT", h), 162);
    EXPECT_EQ(SysCreate("A:\\NEW.TXT", h), 162);
    EXPECT_EQ(SysMakeDirectory("A:\\NEW"), 162);
    EXPECT_EQ(SysOpen("A:\\NEWDIR\\X.TXT", h), 162);
    g_failReaddir = false;
    EXPECT_FALSE(fs::exists(root_ / "NEW.TXT"));
    EXPECT_FALSE(fs::exists(root_ / "NEW"));
    EXPECT_EQ(Find("A:\\*.*", 0x20), (Names{"A.TXT", "B.TXT", "C.TXT"}));
}

// ---- Kept listings ----------------------------------------------------------------

// The installer's pattern over a large directory: a search step, an open of
// the found file, a create and a copy into another directory.
TEST_F(Files, CopyingALargeDirectoryReadsEachDirectoryOnce) {
    struct Case {
        const char* what;
        int count;
        std::string (*name)(int);
    } const cases[] = {
        {"8.3 names", 2000, [](int i) { return "F" + std::to_string(i) + ".DAT"; }},
        {"long names", 400, [](int i) { return "a long file name " + std::to_string(i) + ".data"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_ / "SRC");
        for (int i = 0; i < c.count; ++i) File(root_ / "SRC" / c.name(i), std::to_string(i));
        ASSERT_EQ(SysMakeDirectory("C:\\COPY"), 0);
        LetTheTickPass();
        uint64_t before = HostListingCount();
        std::set<std::string> copied;
        SearchRecord r;
        uint8_t data[32];
        for (uint16_t e = SysFindFirst("A:\\SRC\\*.*", 0x20, r); e == 0; e = SysFindNext(r)) {
            std::string from = std::string("A:\\SRC\\") + r.name, to = std::string("C:\\COPY\\") + r.name;
            uint16_t in = 0, out = 0, got = 0, put = 0;
            ASSERT_EQ(SysOpen(from.c_str(), in), 0) << from;
            ASSERT_EQ(SysCreate(to.c_str(), out), 0) << to;
            ASSERT_EQ(SysRead(in, NearToFar(data), sizeof data, got), 0);
            ASSERT_EQ(SysWrite(out, NearToFar(data), got, put), 0);
            ASSERT_EQ(SysClose(out), 0);
            ASSERT_EQ(SysClose(in), 0);
            copied.insert(r.name);
        }
        // Each request walks from the root, whose listing is kept as well.
        EXPECT_LE(HostListingCount() - before, 6u);
        EXPECT_EQ(copied.size(), static_cast<size_t>(c.count));
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(root_ / "DEST" / "COPY")) {
            EXPECT_EQ(copied.count(entry.path().filename().string()), 1u) << entry.path();
            ++files;
        }
        EXPECT_EQ(files, copied.size());
        fs::remove_all(root_ / "DEST" / "COPY");
    }
}

TEST_F(Files, KeptListingsFollowEveryChange) {
    // Changes made beside the layer, at once after it read the directory:
    // in the same tick of the file clock as often as not.
    for (int round = 0; round < 20; ++round) {
        std::string n = std::to_string(round) + ".TXT";
        std::string a = std::string(1, 'A').append(n), b = std::string(1, 'B').append(n);
        File(root_ / "SUB" / a, "a");
        EXPECT_EQ(Find("A:\\SUB\\*.TXT", 0), (Names{a})) << round;
        fs::rename(root_ / "SUB" / a, root_ / "SUB" / b);
        EXPECT_EQ(Find("A:\\SUB\\*.TXT", 0), (Names{b})) << round;
        fs::remove(root_ / "SUB" / b);
        EXPECT_EQ(Find("A:\\SUB\\*.TXT", 0), Names{}) << round;
    }
    // Attributes and sizes are read afresh, not kept with the names.
    File(root_ / "F.TXT", "12345");
    SearchRecord r;
    ASSERT_EQ(SysFindFirst("A:\\F.TXT", 0x20, r), 0);
    EXPECT_EQ(r.size, 5);
    File(root_ / "F.TXT", "123", 0444);
    ASSERT_EQ(SysFindFirst("A:\\F.TXT", 0x20, r), 0);
    EXPECT_EQ(r.size, 3);
    EXPECT_EQ(r.attributes, kAttrArchive | kAttrReadOnly);

    // The layer's own makes: a plain new name, and one that moves the short
    // name of an entry already there.
    File(root_ / "longfilename.txt", "long");
    LetTheTickPass();
    EXPECT_EQ(Find("A:\\*.*", 0x10), (Names{"DEST", "F.TXT", "LONGFI~1.TXT", "SUB"}));
    uint16_t h = 0;
    ASSERT_EQ(SysCreate("A:\\NEW.DAT", h), 0);
    ASSERT_EQ(SysClose(h), 0);
    ASSERT_EQ(SysMakeDirectory("A:\\NEWDIR"), 0);
    ASSERT_EQ(SysCreate("A:\\LONGFI~1.DOC", h), 0);
    ASSERT_EQ(SysClose(h), 0);
    EXPECT_EQ(Find("A:\\*.*", 0x10),
              (Names{"DEST", "F.TXT", "LONGFI~1.DOC", "LONGFI~2.TXT", "NEW.DAT", "NEWDIR", "SUB"}));
    EXPECT_EQ(Read(root_ / "longfilename.txt"), "long");
    LetTheTickPass();
    ForgetHostListings();  // what a fresh read of the directory gives
    EXPECT_EQ(Find("A:\\*.*", 0x10),
              (Names{"DEST", "F.TXT", "LONGFI~1.DOC", "LONGFI~2.TXT", "NEW.DAT", "NEWDIR", "SUB"}));
}

TEST_F(Files, MakesKeepTheShortNamesAFreshReadingGives) {
    // Host names that get short names, then makes whose names take, or
    // miss, their BASIS~N: after each make the kept listing is what a fresh
    // reading of the directory gives.
    for (const char* n : {"longfilename.txt", "longfilename.doc", "longfi", "a.b.c", "Mixed.Txt"}) {
        File(root_ / "SUB" / n, n);
    }
    const char* makes[] = {"A:\\SUB\\NEW.DAT",     "A:\\SUB\\LONGFI~2.TXT", "A:\\SUB\\A~1.C",
                           "A:\\SUB\\MIXED.TXT",   "A:\\SUB\\LONGFI~1",     "A:\\SUB\\LONGFI~9.X",
                           "A:\\SUB\\NEW.TXT",     "A:\\SUB\\MIXED~1.DOC",  "A:\\SUB\\DIR~1"};
    for (const char* m : makes) {
        uint16_t h = 0;
        if (strstr(m, "DIR") != nullptr) {
            ASSERT_EQ(SysMakeDirectory(m), 0) << m;
        } else {
            ASSERT_EQ(SysCreate(m, h), 0) << m;
            ASSERT_EQ(SysClose(h), 0);
        }
        Names kept = Find("A:\\SUB\\*.*", 0x10);
        ForgetHostListings();
        EXPECT_EQ(kept, Find("A:\\SUB\\*.*", 0x10)) << m;
    }
}

TEST(ShortNames, ManyNamesOnOneCutOfTheirBasis) {
    // Different BASIS texts that share the characters a short name keeps:
    // numbered in host-name order, the cut shortening as N grows.
    std::vector<HostEntry> entries;
    for (int i = 1; i <= 120; ++i) {
        HostEntry e;
        e.hostName = "file number " + std::to_string(i) + ".data";
        entries.push_back(e);
    }
    entries.push_back(HostEntry{"FILENU~3.DAT", {}, HostKind::kFile, 0, 0, 0, 0});  // an 8.3 name takes ~3 first
    AssignDosNames(entries);
    std::vector<std::string> hostOrder;
    for (const HostEntry& e : entries) hostOrder.push_back(e.hostName);
    std::sort(hostOrder.begin(), hostOrder.end());
    std::set<std::string> seen;
    int n = 0;
    for (const std::string& host : hostOrder) {
        const HostEntry& e = *std::find_if(entries.begin(), entries.end(),
                                           [&](const HostEntry& x) { return x.hostName == host; });
        if (host == "FILENU~3.DAT") {
            EXPECT_STREQ(e.dosName, "FILENU~3.DAT");
            continue;
        }
        if (++n == 3) ++n;
        std::string number = std::to_string(n);
        std::string expected = std::string("FILENU").substr(0, 7 - number.size()) + "~" + number + ".DAT";
        EXPECT_EQ(e.dosName, expected) << host;
        EXPECT_TRUE(seen.insert(e.dosName).second) << e.dosName;
    }
}

TEST_F(Files, WalksReachTheDirectoryThatStandsNow) {
    auto readThrough = [](const char* name) {
        uint16_t h = 0, done = 0;
        char got[16] = {};
        if (SysOpen(name, h) != 0) return std::string("(no file)");
        SysRead(h, NearToFar(got), sizeof got - 1, done);
        SysClose(h);
        return std::string(got, done);
    };
    File(root_ / "SUB" / "X.TXT", "old sub");
    EXPECT_EQ(readThrough("A:\\SUB\\X.TXT"), "old sub");
    // A directory and then the drive's own directory replaced under the name.
    fs::rename(root_ / "SUB", root_ / "OLDSUB");
    File(root_ / "SUB" / "X.TXT", "new sub");
    EXPECT_EQ(readThrough("A:\\SUB\\X.TXT"), "new sub");
    fs::rename(root_, base_ / "olddrive");
    File(root_ / "SUB" / "X.TXT", "new drive");
    EXPECT_EQ(readThrough("A:\\SUB\\X.TXT"), "new drive");
    fs::remove_all(root_);
    EXPECT_EQ(readThrough("A:\\SUB\\X.TXT"), "(no file)");
    uint16_t h = 0;
    EXPECT_EQ(SysOpen("A:\\SUB\\X.TXT", h), 152);  // the drive's directory is gone

    // Deep walks keep a bounded number of directories open.
    fs::path deep = root_;
    std::string name = "A:";
    for (int i = 0; i < 24; ++i) {
        std::string level(1, 'D');
        level += std::to_string(i);
        deep /= level;
        name += '\\';
        name += level;
    }
    File(deep / "F.TXT", "deep");
    name += "\\F.TXT";
    auto openDescriptors = [] {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().empty() ? 0 : 1;
        return n;
    };
    EXPECT_EQ(readThrough(name.c_str()), "deep");
    size_t after = openDescriptors();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(readThrough(name.c_str()), "deep");
    EXPECT_LE(openDescriptors(), after);
    ForgetHostListings();
}

// ---- SameFile ---------------------------------------------------------------------

TEST_F(Files, SameFileByDeviceAndInodeWhateverTheSpelling) {
    File(root_ / "X.TXT", "x");
    File(root_ / "DATA" / "X.TXT", "another x");
    File(root_ / "longfilename.txt", "long");
    ASSERT_EQ(link((root_ / "X.TXT").c_str(), (root_ / "HARD.TXT").c_str()), 0);
    fs::create_symlink(root_ / "X.TXT", root_ / "LINK.TXT");
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } const cases[] = {
        {"A:\\X.TXT", "a:\\data\\..\\x.txt", true},
        {"A:\\X.TXT", "B:\\X.TXT", true},  // two drives on one host directory
        {"A:\\X.TXT", "X.TXT", true},      // the current drive
        {"A:\\X.TXT", "A:\\HARD.TXT", true},
        {"A:\\LONGFI~1.TXT", "a:/LONGFI~1.TXT", true},
        {"A:\\X.TXT", "A:\\DATA\\X.TXT", false},
        {"A:\\X.TXT", "A:\\LINK.TXT", false},  // a link is no file
        {"A:\\X.TXT", "A:\\X.TXT\\", false},
        {"A:\\X.TXT", "A:\\*.TXT", false},
        {"A:\\MISSING.TXT", "A:\\MISSING.TXT", false},
        {"A:\\X.TXT", "D:\\X.TXT", false},  // no such drive
        {"", "A:\\", false},
        // Directories, with or without a closing separator.
        {"A:\\", "B:\\", true},
        {"A:\\DEST\\", "C:\\", true},
        {"A:\\DEST", "C:", true},
        {"C:\\.", "A:\\DEST", true},
        {"A:\\DATA\\..", "A:\\", true},
        {"A:\\DATA\\", "A:\\DEST\\", false},
        {"A:\\..", "A:\\", false},  // nothing above a drive's root
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(SameFile(c.b, c.a), c.same) << c.b << " " << c.a;
    }
    PendingIoError = 7;
    EXPECT_TRUE(SameFile("A:\\X.TXT", "B:\\X.TXT"));
    EXPECT_EQ(TakeIoError(), 7);
}

// ---- Read-only media ------------------------------------------------------------

// Runs `body` in a child process that sees `dir` as a read-only mount (a
// mount namespace of its own, as root or through a user namespace).  The
// child's exit code is the body's result; 77: mounts cannot be made here.
int OnReadOnlyMount(const std::string& dir, int (*body)()) {
    pid_t pid = fork();
    if (pid == 0) {
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(77);
        if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) _exit(77);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(Files, ReadOnlyMediumOpensForReadingAndRefusesTheFirstWrite) {
    File(root_ / "DATA" / "PIC.APK", "picture bytes");
    File(root_ / "DATA" / "RO.TXT", "read-only", 0444);
    int result = OnReadOnlyMount((root_ / "DATA").string(), [] {
        // Each step's number is the exit code when it goes wrong.
        uint16_t h = 0, done = 0;
        char got[32] = {};
        if (SysOpen("A:\\DATA\\PIC.APK", h) != 0) return 1;
        if (SysRead(h, NearToFar(got), sizeof got, done) != 0 || done != 13) return 2;
        if (strcmp(got, "picture bytes") != 0) return 3;
        int32_t size = 0;
        if (SysFileSize(h, size) != 0 || size != 13) return 4;
        if (SysWrite(h, NearToFar(got), 1, done) != 150 || done != 0) return 5;
        if (SysWrite(h, NearToFar(got), 0, done) != 0) return 6;  // nothing to write, nothing refused
        if (SysClose(h) != 0) return 7;
        if (SysOpen("A:\\DATA\\RO.TXT", h) != 5) return 8;  // the read-only attribute still refuses
        if (SysCreate("A:\\DATA\\PIC.APK", h) != 150) return 9;
        if (SysCreate("A:\\DATA\\NEW.TXT", h) != 150) return 10;
        if (SysMakeDirectory("A:\\DATA\\NEW") != 150) return 11;
        FileHandle f;  // through the services, as the installer's copy opens its source
        BindFile(f, "A:\\DATA\\PIC.APK");
        OpenExisting(f, 1);
        if (FileSize(f) != 13) return 12;
        CloseFile(f);
        if (TakeIoError() != 0) return 13;
        return 0;
    });
    if (result == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Read(root_ / "DATA" / "PIC.APK"), "picture bytes");
}

// ---- Read-ahead and write-behind ----------------------------------------------------

TEST_F(Files, ReadsReportWhatTheFileGave) {
    std::string data;
    for (int i = 0; i < 70001; ++i) data += static_cast<char>(i * 7 + i / 251);
    File(root_ / "BIG.DAT", data);
    uint16_t h = 0;
    ASSERT_EQ(SysOpen("A:\\BIG.DAT", h), 0);
    // 512-byte pieces into model memory, then what is left.
    FarPtr block = AllocBlock(0x8000);
    std::string back;
    std::vector<uint16_t> counts;
    uint16_t done = 0;
    do {
        ASSERT_EQ(SysRead(h, block, 512, done), 0);
        counts.push_back(done);
        back.append(reinterpret_cast<const char*>(block.host), done);
    } while (done == 512);
    EXPECT_EQ(counts.size(), 137u);
    EXPECT_EQ(counts.back(), 70001 - 136 * 512);
    EXPECT_EQ(back, data);
    ASSERT_EQ(SysRead(h, block, 512, done), 0);
    EXPECT_EQ(done, 0);
    // Open again: one large read straight into memory, then the rest.
    ASSERT_EQ(SysClose(h), 0);
    ASSERT_EQ(SysOpen("A:\\BIG.DAT", h), 0);
    std::vector<char> all(70001);
    ASSERT_EQ(SysRead(h, NearToFar(all.data()), 65000, done), 0);
    EXPECT_EQ(done, 65000);
    ASSERT_EQ(SysRead(h, NearToFar(all.data() + 65000), 65000, done), 0);
    EXPECT_EQ(done, 5001);
    EXPECT_EQ(std::string(all.begin(), all.end()), data);
    ASSERT_EQ(SysClose(h), 0);
    FreeBlock(block);
}

TEST_F(Files, HandlesOfOneFileSeeEachOthersWrites) {
    File(root_ / "F.TXT", "0123456789");
    uint16_t a = 0, b = 0, done = 0;
    char got[16] = {};
    ASSERT_EQ(SysOpen("A:\\F.TXT", a), 0);
    ASSERT_EQ(SysOpen("A:\\F.TXT", b), 0);
    ASSERT_EQ(SysRead(a, NearToFar(got), 3, done), 0);  // a reads the whole file ahead
    ASSERT_EQ(SysRead(b, NearToFar(got), 1, done), 0);
    ASSERT_EQ(SysWrite(a, NearToFar("XY"), 2, done), 0);  // at a's place, 3
    int32_t size = 0;
    ASSERT_EQ(SysFileSize(a, size), 0);
    EXPECT_EQ(size, 10);
    ASSERT_EQ(SysRead(b, NearToFar(got), 9, done), 0);  // b's read-ahead is stale
    EXPECT_EQ(std::string(got, done), "12XY56789");
    ASSERT_EQ(SysRead(a, NearToFar(got), 16, done), 0);
    EXPECT_EQ(std::string(got, done), "56789");
    ASSERT_EQ(SysWrite(a, NearToFar("++"), 2, done), 0);  // past the end, kept behind
    ASSERT_EQ(SysFileSize(a, size), 0);
    EXPECT_EQ(size, 12);
    ASSERT_EQ(SysFileSize(b, size), 0);
    EXPECT_EQ(size, 12);
    // Searches and opens by name see the written size.
    SearchRecord r;
    ASSERT_EQ(SysFindFirst("A:\\F.TXT", 0, r), 0);
    EXPECT_EQ(r.size, 12);
    ASSERT_EQ(SysClose(a), 0);
    ASSERT_EQ(SysClose(b), 0);
    EXPECT_EQ(Read(root_ / "F.TXT"), "012XY56789++");
    // A create truncates under a handle that read ahead.
    ASSERT_EQ(SysOpen("A:\\F.TXT", a), 0);
    ASSERT_EQ(SysRead(a, NearToFar(got), 1, done), 0);
    ASSERT_EQ(SysCreate("A:\\F.TXT", b), 0);
    ASSERT_EQ(SysRead(a, NearToFar(got), 16, done), 0);
    EXPECT_EQ(done, 0);
    ASSERT_EQ(SysClose(a), 0);
    ASSERT_EQ(SysClose(b), 0);
}

// A file size limit makes the host refuse writes as a full disk would.
class FullDisk {
public:
    explicit FullDisk(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_;
};

TEST_F(Files, AWriteKeptBehindThatFailsFailsTheClose) {
    std::vector<uint8_t> piece(512, 'p');
    struct Case {
        const char* what;
        int pieces;
        bool closeFails;
    } const cases[] = {
        {"all kept behind, the close finds the disk full", 60, true},    // 30 KiB
        {"the buffer fills, a write finds the disk full", 300, true},    // 150 KiB
        {"what fits", 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FullDisk full(20000);
        FileHandle f;
        BindFile(f, "A:\\OUT.DAT");
        CreateFile(f, 1);
        uint16_t firstFailure = 0;
        for (int i = 0; i < c.pieces; ++i) {
            WriteRecords(f, NearToFar(piece.data()), 512);
            if (firstFailure == 0) firstFailure = PendingIoError;
        }
        uint16_t beforeClose = TakeIoError();
        CloseFile(f);
        uint16_t atClose = TakeIoError();
        EXPECT_EQ(atClose != 0, c.closeFails) << atClose;
        if (c.closeFails) {
            EXPECT_EQ(atClose, kErrShortWrite);
            // The disk holds no more than it could, and never reports more.
            EXPECT_LE(fs::file_size(root_ / "OUT.DAT"), 20000u);
        } else {
            EXPECT_EQ(beforeClose, 0);
            EXPECT_EQ(fs::file_size(root_ / "OUT.DAT"), 20u * 512);
        }
        if (c.pieces == 300) {
            EXPECT_EQ(firstFailure, kErrShortWrite);
        }
    }
}

// ---- Idle wait ------------------------------------------------------------------------

TEST(IdleWait, OneSleepPerHundredth) {
    HostSettings s = Settings();
    s.virtualClock = false;
    SetSettings(s);
    HostDosReset();
    TimeOfDay t;
    GetTimeOfDay(t);
    int last = t.hundredths, changes = 0, reads = 1;
    while (changes < 20) {
        GetTimeOfDay(t);
        ++reads;
        if (t.hundredths != last) ++changes;
        last = t.hundredths;
    }
    // A reading that stands still sleeps until the next hundredth is due, so
    // a wait reads the clock about twice a hundredth, not once a millisecond.
    EXPECT_LE(reads, 3 * changes + 4);
    s.virtualClock = true;
    SetSettings(s);
    HostDosReset();
}

}  // namespace
