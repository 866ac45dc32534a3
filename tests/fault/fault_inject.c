/* A preload library (LD_PRELOAD) that makes one operation of the host
 * program fail, for the fault-injection sweep of the installer.
 *
 * Only calls made by the program itself count (their return address lies in
 * the main executable), so the C library's and other libraries' own calls
 * never shift the numbering.  Settings, read once at load:
 *
 *   FAULT_KIND   what fails; nothing fails when unset
 *       a call: open openat read write close dup fstat fstatat mkdir mkdirat
 *               opendir fdopendir readdir closedir fchmod fcntl
 *               the FAULT_AT-th call of that function fails with FAULT_ERRNO
 *               (close and closedir release the descriptor first, then fail)
 *       full    the disk holds FAULT_AT bytes of file writes: the write that
 *               reaches the limit writes what fits, later ones fail ENOSPC
 *       short   the FAULT_AT-th read of a regular file delivers half of what
 *               was asked, and every later read of that descriptor 0
 *       eof     the same, delivering 0 at once
 *       ends    the file being read when the program has read FAULT_AT bytes
 *               of files in all ends there (later files read whole)
 *   FAULT_AT     k, 1-based (for full and ends: a byte count, 0 allowed)
 *   FAULT_ERRNO  the error of a failing call (default EIO)
 *   FAULT_CUT    NAME:BYTES: a regular file opened under the host name NAME
 *                (any case) ends after BYTES bytes, as on a disk whose
 *                cluster chain is cut short under a directory entry that
 *                still gives the full size
 *   FAULT_LOG    a file that gets, at exit, one line "name count" per counted
 *                function (calls by the program) and "fired 0|1"
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum Op {
    kOpen, kOpenat, kRead, kWrite, kClose, kDup, kFstat, kFstatat, kMkdir, kMkdirat,
    kOpendir, kFdopendir, kReaddir, kClosedir, kFchmod, kFcntl, kOps
};
static const char* const kOpNames[kOps] = {
    "open", "openat", "read", "write", "close", "dup", "fstat", "fstatat", "mkdir", "mkdirat",
    "opendir", "fdopendir", "readdir", "closedir", "fchmod", "fcntl",
};

enum Mode { kNone, kCall, kFull, kShort, kEof, kEnds };

#define kMaxFd 1024

static struct {
    int ready;
    enum Mode mode;
    int op;            /* for kCall */
    unsigned long at;
    int error;
    char cutName[256];
    long long cutBytes; /* -1: no cut */
    const char* log;
    uintptr_t lo[8], hi[8];
    int ranges;
    unsigned long count[kOps];
    unsigned long fileReads;
    unsigned long long written;
    unsigned long long readBytes;
    int fired;
    unsigned char ended[kMaxFd]; /* reads of this descriptor deliver 0 */
    unsigned char cut[kMaxFd];   /* this descriptor is a cut file */
} g;

/* ---- the real functions ---------------------------------------------------- */

#define REAL(name) static __typeof__(&name) real_##name
REAL(open); REAL(openat); REAL(read); REAL(write); REAL(close); REAL(dup); REAL(fstat);
REAL(fstatat); REAL(mkdir); REAL(mkdirat); REAL(opendir); REAL(fdopendir); REAL(readdir);
REAL(closedir); REAL(fchmod); REAL(fcntl);

static int AddRange(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    (void)data;
    /* The first object reported is the main program. */
    for (int i = 0; i < info->dlpi_phnum && g.ranges < 8; ++i) {
        const ElfW(Phdr)* p = &info->dlpi_phdr[i];
        if (p->p_type != PT_LOAD || !(p->p_flags & PF_X)) continue;
        g.lo[g.ranges] = info->dlpi_addr + p->p_vaddr;
        g.hi[g.ranges] = g.lo[g.ranges] + p->p_memsz;
        ++g.ranges;
    }
    return 1;
}

static void Setup(void) {
    if (g.ready) return;
    g.ready = 1;
#define BIND(name) real_##name = (__typeof__(real_##name))dlsym(RTLD_NEXT, #name)
    BIND(open); BIND(openat); BIND(read); BIND(write); BIND(close); BIND(dup); BIND(fstat);
    BIND(fstatat); BIND(mkdir); BIND(mkdirat); BIND(opendir); BIND(fdopendir); BIND(readdir);
    BIND(closedir); BIND(fchmod); BIND(fcntl);
    dl_iterate_phdr(AddRange, NULL);

    const char* kind = getenv("FAULT_KIND");
    const char* at = getenv("FAULT_AT");
    const char* error = getenv("FAULT_ERRNO");
    const char* cut = getenv("FAULT_CUT");
    g.at = at ? strtoul(at, NULL, 10) : 0;
    g.error = error ? atoi(error) : EIO;
    g.log = getenv("FAULT_LOG");
    g.cutBytes = -1;
    if (cut && strchr(cut, ':')) {
        size_t n = (size_t)(strchr(cut, ':') - cut);
        if (n < sizeof g.cutName) {
            memcpy(g.cutName, cut, n);
            g.cutName[n] = 0;
            g.cutBytes = atoll(strchr(cut, ':') + 1);
        }
    }
    if (!kind) return;
    if (strcmp(kind, "full") == 0) g.mode = kFull;
    else if (strcmp(kind, "short") == 0) g.mode = kShort;
    else if (strcmp(kind, "eof") == 0) g.mode = kEof;
    else if (strcmp(kind, "ends") == 0) g.mode = kEnds;
    for (int i = 0; i < kOps; ++i) {
        if (strcmp(kind, kOpNames[i]) == 0) {
            g.mode = kCall;
            g.op = i;
        }
    }
    if (g.mode == kNone) {
        static const char msg[] = "fault_inject: unknown FAULT_KIND\n";
        syscall(SYS_write, 2, msg, sizeof msg - 1);
        _exit(125);
    }
}

__attribute__((constructor)) static void Start(void) { Setup(); }

__attribute__((destructor)) static void Finish(void) {
    if (!g.log) return;
    char text[1024];
    int n = 0;
    for (int i = 0; i < kOps; ++i) n += snprintf(text + n, sizeof text - n, "%s %lu\n", kOpNames[i], g.count[i]);
    n += snprintf(text + n, sizeof text - n, "fileread %lu\nfilereadbytes %llu\nfilebytes %llu\nfired %d\n",
                  g.fileReads, g.readBytes, g.written, g.fired);
    int fd = (int)syscall(SYS_openat, AT_FDCWD, g.log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    syscall(SYS_write, fd, text, (size_t)n);
    syscall(SYS_close, fd);
}

static int FromProgram(const void* caller) {
    uintptr_t a = (uintptr_t)caller;
    for (int i = 0; i < g.ranges; ++i) {
        if (a >= g.lo[i] && a < g.hi[i]) return 1;
    }
    return 0;
}

/* Counts a call of the program; true when this one is to fail. */
static int Fails(int op, const void* caller) {
    Setup();
    if (!FromProgram(caller)) return 0;
    ++g.count[op];
    if (g.mode == kCall && g.op == op && g.count[op] == g.at) {
        g.fired = 1;
        return 1;
    }
    return 0;
}

static int RegularFd(int fd) {
    struct stat st;
    return fd > 2 && real_fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

static void Opened(int fd, const char* path) {
    if (fd < 0 || fd >= kMaxFd) return;
    g.ended[fd] = 0;
    g.cut[fd] = 0;
    if (g.cutBytes < 0 || !path) return;
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    if (strcasecmp(base, g.cutName) == 0 && RegularFd(fd)) g.cut[fd] = 1;
}

/* ---- the wrappers -------------------------------------------------------------- */

#define CALLER __builtin_return_address(0)
#define FAIL(value)        \
    do {                   \
        errno = g.error;   \
        return value;      \
    } while (0)

static int TakesMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (TakesMode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    if (Fails(kOpen, CALLER)) FAIL(-1);
    int fd = real_open(path, flags, mode);
    Opened(fd, path);
    return fd;
}

int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (TakesMode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    if (Fails(kOpenat, CALLER)) FAIL(-1);
    int fd = real_openat(dirfd, path, flags, mode);
    Opened(fd, path);
    return fd;
}

ssize_t read(int fd, void* buffer, size_t bytes) {
    const void* caller = CALLER;
    if (Fails(kRead, caller)) FAIL(-1);
    if (!FromProgram(caller) || fd < 0 || fd >= kMaxFd || !RegularFd(fd)) return real_read(fd, buffer, bytes);
    if (g.ended[fd]) return 0;
    ++g.fileReads;
    if ((g.mode == kShort || g.mode == kEof) && g.fileReads == g.at) {
        g.fired = 1;
        g.ended[fd] = 1;
        if (g.mode == kEof) return 0;
        bytes /= 2;
        if (bytes == 0) return 0;
    }
    if (g.cut[fd]) {
        off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= g.cutBytes) return 0;
        if ((long long)bytes > g.cutBytes - at) bytes = (size_t)(g.cutBytes - at);
    }
    if (g.mode == kEnds && !g.fired && g.readBytes + bytes >= g.at) {
        g.fired = 1;
        g.ended[fd] = 1;
        bytes = (size_t)(g.at - g.readBytes);
        if (bytes == 0) return 0;
    }
    ssize_t n = real_read(fd, buffer, bytes);
    if (n > 0) g.readBytes += (unsigned long long)n;
    return n;
}

ssize_t write(int fd, const void* buffer, size_t bytes) {
    const void* caller = CALLER;
    if (Fails(kWrite, caller)) FAIL(-1);
    if (!FromProgram(caller) || !RegularFd(fd)) return real_write(fd, buffer, bytes);
    if (g.mode != kFull) {
        ssize_t n = real_write(fd, buffer, bytes);
        if (n > 0) g.written += (unsigned long long)n;
        return n;
    }
    if (g.written >= g.at) {
        if (bytes == 0) return real_write(fd, buffer, 0);
        g.fired = 1;
        errno = ENOSPC;
        return -1;
    }
    if (g.written + bytes > g.at) {
        g.fired = 1;
        bytes = (size_t)(g.at - g.written);
    }
    ssize_t n = real_write(fd, buffer, bytes);
    if (n > 0) g.written += (unsigned long long)n;
    return n;
}

int close(int fd) {
    if (Fails(kClose, CALLER)) {
        real_close(fd);
        FAIL(-1);
    }
    return real_close(fd);
}

int dup(int fd) {
    if (Fails(kDup, CALLER)) FAIL(-1);
    return real_dup(fd);
}

int fstat(int fd, struct stat* st) {
    if (Fails(kFstat, CALLER)) FAIL(-1);
    return real_fstat(fd, st);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    if (Fails(kFstatat, CALLER)) FAIL(-1);
    return real_fstatat(dirfd, path, st, flags);
}

int mkdir(const char* path, mode_t mode) {
    if (Fails(kMkdir, CALLER)) FAIL(-1);
    return real_mkdir(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    if (Fails(kMkdirat, CALLER)) FAIL(-1);
    return real_mkdirat(dirfd, path, mode);
}

DIR* opendir(const char* path) {
    if (Fails(kOpendir, CALLER)) FAIL(NULL);
    return real_opendir(path);
}

DIR* fdopendir(int fd) {
    if (Fails(kFdopendir, CALLER)) FAIL(NULL);
    return real_fdopendir(fd);
}

struct dirent* readdir(DIR* dir) {
    if (Fails(kReaddir, CALLER)) FAIL(NULL);
    return real_readdir(dir);
}

int closedir(DIR* dir) {
    if (Fails(kClosedir, CALLER)) {
        real_closedir(dir);
        FAIL(-1);
    }
    return real_closedir(dir);
}

int fchmod(int fd, mode_t mode) {
    if (Fails(kFchmod, CALLER)) FAIL(-1);
    return real_fchmod(fd, mode);
}

int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);  /* an int or a pointer: both pass as one word */
    va_end(ap);
    if (Fails(kFcntl, CALLER)) FAIL(-1);
    return real_fcntl(fd, cmd, arg);
}
