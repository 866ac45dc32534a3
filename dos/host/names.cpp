// DOS names on host directories: 8.3 names and short names for host names
// that are not 8.3, the walk from a drive's root, search templates.
//
// Short names.  A host name that is a valid 8.3 name (ignoring case) shows
// as itself in upper case.  Any other host name, and a valid one that an
// earlier entry already shows as (two host names that differ only in case),
// gets BASIS~N.EXT:
//   1. upper case; blanks removed; leading dots removed
//   2. EXT: what follows the last dot, cut to 3; BASIS: what precedes the
//      first dot; characters DOS forbids in a name become "_"; an empty
//      BASIS is "_"
//   3. BASIS is cut so that BASIS, "~" and N fit 8 characters
//   4. N is the smallest number from 1 for which no name of the directory
//      already has BASIS~N before its dot, whatever its extension
// Order: the valid 8.3 names claim their names first, in host-name byte
// order; then the others are numbered in host-name byte order.  So
// "README.TXT" keeps its name beside "readme.txt", which is README~1.TXT,
// and "longfilename.doc" beside "longfilename.txt" gives LONGFI~1.DOC and
// LONGFI~2.TXT.  DOSBox gives the same names but numbers in the host's
// directory order, keeps forbidden characters ("A+B.TXT") and can show two
// entries under one name; the host never does.
#include "dos/host/names.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "machine/host/settings.h"

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Characters DOS takes in a name (wildcards aside).
bool DosNameChar(char c) {
    uint8_t u = static_cast<uint8_t>(c);
    if (u >= 0x80) return true;
    if (u <= 0x20 || u == 0x7F) return false;
    return strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

uint8_t HostAttributes(mode_t mode) {
    if (S_ISDIR(mode)) return 0x10;
    if (!S_ISREG(mode)) return 0;
    uint8_t a = 0x20;
    if ((mode & S_IWUSR) == 0) a |= 0x01;
    // The execute bits mark hidden and system files only where the owner has
    // no execute permission: a host program (mode 755) is a plain file.
    if ((mode & S_IXUSR) == 0) {
        if (mode & S_IXOTH) a |= 0x02;
        if (mode & S_IXGRP) a |= 0x04;
    }
    return a;
}

bool IsDosName(const char* name) {
    size_t base = 0;
    const char* p = name;
    while (*p != 0 && *p != '.') {
        if (!DosNameChar(*p)) return false;
        ++base;
        ++p;
    }
    if (base < 1 || base > 8) return false;
    if (*p == 0) return true;
    ++p;
    size_t ext = 0;
    while (*p != 0) {
        if (!DosNameChar(*p)) return false;
        ++ext;
        ++p;
    }
    return ext >= 1 && ext <= 3;
}

void AssignDosNames(std::vector<HostEntry>& entries) {
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return entries[a].hostName < entries[b].hostName; });

    std::vector<std::string> taken;
    auto isTaken = [&](const std::string& n) { return std::find(taken.begin(), taken.end(), n) != taken.end(); };
    auto baseTaken = [&](const std::string& base) {
        for (const std::string& t : taken) {
            if (t.compare(0, t.find('.'), base) == 0) return true;
        }
        return false;
    };

    std::vector<size_t> needShort;
    for (size_t i : order) {
        HostEntry& e = entries[i];
        e.dosName[0] = 0;
        std::string upper;
        for (char c : e.hostName) upper += Upper(c);
        if (IsDosName(e.hostName.c_str()) && !isTaken(upper)) {
            taken.push_back(upper);
            memcpy(e.dosName, upper.c_str(), upper.size() + 1);
        } else {
            needShort.push_back(i);
        }
    }

    for (size_t i : needShort) {
        HostEntry& e = entries[i];
        std::string t;
        for (char c : e.hostName) {
            if (c != ' ') t += Upper(c);
        }
        t.erase(0, std::min(t.find_first_not_of('.'), t.size()));
        size_t firstDot = t.find('.');
        size_t lastDot = t.rfind('.');
        std::string basis = t.substr(0, firstDot);
        std::string ext = lastDot == std::string::npos ? std::string() : t.substr(lastDot + 1, 3);
        for (char& c : basis) {
            if (!DosNameChar(c)) c = '_';
        }
        for (char& c : ext) {
            if (!DosNameChar(c)) c = '_';
        }
        if (basis.empty()) basis.push_back('_');
        for (unsigned n = 1; n <= 999999; ++n) {
            std::string number(1, '~');
            number += std::to_string(n);
            std::string base = basis.substr(0, 8 - number.size());
            base.append(number);
            if (baseTaken(base)) continue;
            std::string name = base;
            if (!ext.empty()) name.append(1, '.').append(ext);
            {
                taken.push_back(name);
                memcpy(e.dosName, name.c_str(), name.size() + 1);
                break;
            }
        }
    }
}

bool ListHostDirectory(int dirfd, std::vector<HostEntry>& out) {
    out.clear();
    int fd = dup(dirfd);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    rewinddir(dir);
    while (dirent* d = readdir(dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        struct stat st;
        if (fstatat(dirfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) continue;  // symbolic links do not exist for DOS
        HostEntry e;
        e.hostName = d->d_name;
        e.kind = S_ISREG(st.st_mode) ? HostKind::kFile : S_ISDIR(st.st_mode) ? HostKind::kDirectory : HostKind::kSpecial;
        e.attributes = HostAttributes(st.st_mode);
        e.size = st.st_size;
        out.push_back(e);
    }
    closedir(dir);
    AssignDosNames(out);
    out.erase(std::remove_if(out.begin(), out.end(), [](const HostEntry& e) { return e.dosName[0] == 0; }),
              out.end());
    std::sort(out.begin(), out.end(),
              [](const HostEntry& a, const HostEntry& b) { return strcmp(a.dosName, b.dosName) < 0; });
    return true;
}

bool CanonicalComponent(const char* text, size_t length, bool wild, char out[13]) {
    if ((length == 1 && text[0] == '.') || (length == 2 && text[0] == '.' && text[1] == '.')) {
        memcpy(out, text, length);
        out[length] = 0;
        return true;
    }
    size_t n = 0, field = 0;
    bool inExt = false;
    for (size_t i = 0; i < length; ++i) {
        char c = Upper(text[i]);
        if (c == '.') {
            if (inExt || field == 0) return false;  // a second dot, or no base
            inExt = true;
            field = 0;
            continue;
        }
        bool ok = DosNameChar(c) || (wild && (c == '?' || c == '*'));
        if (!ok) return false;
        if (field < (inExt ? 3u : 8u)) {
            if (inExt && field == 0) out[n++] = '.';
            out[n++] = c;
        }
        ++field;
    }
    if (n == 0) return false;
    out[n] = 0;
    return true;
}

void PaddedName(const char* dosName, char out[11]) {
    memset(out, ' ', 11);
    if (strcmp(dosName, ".") == 0 || strcmp(dosName, "..") == 0) {
        memcpy(out, dosName, strlen(dosName));
        return;
    }
    const char* dot = strchr(dosName, '.');
    size_t base = dot ? static_cast<size_t>(dot - dosName) : strlen(dosName);
    memcpy(out, dosName, std::min<size_t>(base, 8));
    if (dot) memcpy(out + 8, dot + 1, std::min<size_t>(strlen(dot + 1), 3));
}

bool PatternTemplate(const char* text, size_t length, char out[11]) {
    char canon[13];
    // A "*" fills the rest of its field; what follows it in the field is ignored.
    char cut[80];
    if (length == 0 || length >= sizeof cut) return false;
    size_t n = 0;
    bool star = false;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '.') star = false;
        else if (star) continue;
        if (text[i] == '*') star = true;
        cut[n++] = text[i];
    }
    if (!CanonicalComponent(cut, n, true, canon)) return false;
    PaddedName(canon, out);
    for (int f = 0; f < 2; ++f) {
        int from = f == 0 ? 0 : 8, to = f == 0 ? 8 : 11;
        for (int i = from; i < to; ++i) {
            if (out[i] == '*') {
                for (int j = i; j < to; ++j) out[j] = '?';
                break;
            }
        }
    }
    return true;
}

bool TemplateMatches(const char pattern[11], const char name[11]) {
    for (int i = 0; i < 11; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

bool AttributesMatch(uint8_t attributes, uint8_t mask) {
    if (mask == 0x08) return (attributes & 0x08) != 0;
    if (attributes & 0x08) return false;
    return (attributes & ~(mask | 0x21) & 0x16) == 0;
}

ResolvedName::~ResolvedName() {
    if (dirfd >= 0) close(dirfd);
}

bool FindHostEntry(int dirfd, const char* dosName, HostEntry& out) {
    std::vector<HostEntry> entries;
    if (!ListHostDirectory(dirfd, entries)) return false;
    for (HostEntry& e : entries) {
        if (strcmp(e.dosName, dosName) == 0) {
            out = e;
            return true;
        }
    }
    return false;
}

uint16_t DosCodeForErrno(int error, uint16_t notFound) {
    switch (error) {
        case ENOENT: return notFound;
        case ENOTDIR:
        case ENAMETOOLONG: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EEXIST:
        case ELOOP:
        case ETXTBSY:
        case ENXIO:
        case ENOSPC:  // no room for a directory entry: DOS says access denied
        case EDQUOT: return 5;
        case EBADF: return 6;
        case EROFS: return 150;
        case ENOMEDIUM: return 152;
        default: return 162;
    }
}

uint16_t ResolveParent(const char* dosName, ResolvedName& out) {
    const char* p = dosName;
    uint8_t drive = Settings().currentDrive;
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
        drive = static_cast<uint8_t>(Upper(p[0]) - 'A');
        p += 2;
    }
    out.drive = drive;
    const char* root = Settings().driveRoot[drive];
    if (root == nullptr) return 3;  // DOSBox's answer for a drive that does not exist
    int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 152;

    // The directories walked, so that ".." goes back to one of them and
    // never above the first.
    std::vector<int> walked{fd};
    auto closeAll = [&]() {
        for (int f : walked) close(f);
        walked.clear();
    };
    if (IsSeparator(*p)) ++p;
    for (;;) {
        const char* end = p;
        while (*end != 0 && !IsSeparator(*end)) ++end;
        size_t length = static_cast<size_t>(end - p);
        if (*end == 0) {  // the last component, for the caller
            out.lastText = p;
            out.lastLength = length;
            out.last[0] = 0;
            char canon[13];
            if (length > 0 && CanonicalComponent(p, length, true, canon)) memcpy(out.last, canon, 13);
            out.dirfd = walked.back();
            walked.pop_back();
            out.atRoot = walked.empty();
            closeAll();
            return 0;
        }
        char canon[13];
        if (length == 0) {  // "\\" is one separator, as DOSBox takes it
            p = end + 1;
            continue;
        }
        if (!CanonicalComponent(p, length, false, canon)) {
            closeAll();
            return 3;
        }
        if (strcmp(canon, "..") == 0) {
            if (walked.size() == 1) {  // above the drive's root
                closeAll();
                return 3;
            }
            close(walked.back());
            walked.pop_back();
        } else if (strcmp(canon, ".") != 0) {
            HostEntry e;
            if (!FindHostEntry(walked.back(), canon, e) || e.kind != HostKind::kDirectory) {
                closeAll();
                return 3;
            }
            int next = openat(walked.back(), e.hostName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                uint16_t code = DosCodeForErrno(errno, 3);
                closeAll();
                return code;
            }
            walked.push_back(next);
        }
        p = end + 1;
    }
}
