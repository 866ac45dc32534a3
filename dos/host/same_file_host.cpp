// SameFile on the host: both DOS names reach one existing host file or
// directory, the same device and inode, whatever the spelling (case, short
// names, "." and "..", two drives mapped to one host directory).  A name that
// ends in a separator, or a drive alone, names a directory.
#include <string.h>
#include <sys/stat.h>

#include "dos/dos.h"
#include "dos/host/names.h"

namespace {

// The device and inode a DOS name reaches; false when it reaches nothing.
bool HostIdentity(const char* name, dev_t& device, ino_t& inode) {
    if (name[0] == 0) return false;  // an empty name names nothing
    ResolvedName r;
    if (ResolveParent(name, r) != 0) return false;
    struct stat st;
    if (r.lastLength == 0) {  // "A:\", "C:\KESTRANO\", "A:"
        if (fstat(r.dirfd, &st) != 0) return false;
    } else if (strcmp(r.last, ".") == 0 || strcmp(r.last, "..") == 0) {
        // Walked as a directory level, so that ".." at the root stays refused.
        char withSeparator[kArgMax + 2];
        size_t n = strlen(name);
        if (n + 2 > sizeof withSeparator) return false;
        memcpy(withSeparator, name, n);
        withSeparator[n] = '\\';
        withSeparator[n + 1] = 0;
        return HostIdentity(withSeparator, device, inode);
    } else {
        if (r.last[0] == 0 || strchr(r.last, '?') != nullptr || strchr(r.last, '*') != nullptr) return false;
        HostEntry e;
        if (FindHostEntry(r.dirfd, r.last, e) != 0 || e.kind == HostKind::kSpecial) return false;
        device = e.device;  // read afresh by the lookup
        inode = e.inode;
        return true;
    }
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

}  // namespace

bool SameFile(const char* a, const char* b) {
    dev_t da, db;
    ino_t ia, ib;
    return HostIdentity(a, da, ia) && HostIdentity(b, db, ib) && da == db && ia == ib;
}
