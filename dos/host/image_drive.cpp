// Drives held by a floppy image: a name on such a drive is walked through
// the image's directories (fat_image.h); the drive is never written: create
// and make directory are 150, as DOS answers on a write-protected floppy.
// A file opened on it is read from the volume through the file table's slot.
#include "dos/host/image_drive.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/host/fat_image.h"
#include "dos/host/file_table.h"
#include "dos/host/names.h"
#include "machine/host/settings.h"

namespace host_dos {

// False means the name is not on an image drive, and then neither `error` nor `out` is touched.
// True claims the name even when the walk failed, so `error` must be 0 before `out` is used.
// `out.last` points into the caller's `name`, which has to outlive it.
bool OnImage(const char* name, ImageName& out, uint16_t& error) {
    const char* p;
    uint8_t drive = NameDrive(name, p);
    const char* root = drive < 26 ? Settings().driveRoot[drive] : nullptr;
    struct stat st;
    if (root == nullptr || stat(root, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    error = 0;
    out.volume = DriveVolume(root, error);
    if (out.volume == nullptr) return true;
    out.directory = 0;
    out.marked = false;
    // Each pass resolves one folder; the last component is stored without being looked up. For
    // \SUB\X.TXT the first pass moves `directory` to SUB's cluster, the second stores X.TXT with
    // length 5. A trailing separator leaves length 0, which the open and the search refuse.
    for (;;) {
        while (IsSeparator(*p)) ++p;  // a doubled separator counts as one
        const char* end = p;
        while (*end != 0 && !IsSeparator(*end)) ++end;
        if (*end == 0) {
            out.last = p;
            out.lastLength = static_cast<size_t>(end - p);
            return true;
        }
        char canon[13], padded[11];
        if (!CanonicalComponent(p, static_cast<size_t>(end - p), false, canon)) {
            error = kErrPathNotFound;
            return true;
        }
        PaddedName(canon, padded);
        if (out.directory == 0 && ImageRules().fullRootHidesFolders && RootFull(*out.volume)) {
            error = kErrPathNotFound;
            return true;
        }
        FatEntry e;
        uint16_t found = FindFatEntry(*out.volume, out.directory, padded, e);
        if (found != 0 || !(e.attributes & kAttrDirectory)) {
            // A plain file in the middle of a path counts as a missing folder; a cut chain keeps
            // its own code, 162.
            error = found == 0 || found == kErrFileNotFound ? static_cast<uint16_t>(kErrPathNotFound) : found;
            return true;
        }
        // Never cleared further down, so a plain folder below a hidden one counts as marked too.
        if (e.attributes & (kAttrHidden | kAttrSystem)) out.marked = true;
        out.directory = e.cluster;  // ".." of a folder in the root gives 0, the root
        p = end;
    }
}

// The last component as a lookup compares it; false for one DOS refuses.
static bool LastPadded(const ImageName& n, char padded[11]) {
    char canon[13];
    if (n.lastLength == 0 || !CanonicalComponent(n.last, n.lastLength, false, canon)) return false;
    PaddedName(canon, padded);
    return true;
}

bool LastIsDevice(const char* last, size_t length) {
    char component[80];
    if (length == 0 || length >= sizeof component) return false;
    memcpy(component, last, length);
    component[length] = 0;
    return IsDeviceName(component);
}

// Needs an `n` that OnImage filled with `error` 0. Device names are tested before the directory is
// searched, so they open whatever the folder holds.
uint16_t OpenOnImage(const ImageName& n, uint16_t& handle) {
    if (LastIsDevice(n.last, n.lastLength)) return OpenDevice(handle);
    char padded[11];
    if (!LastPadded(n, padded)) return kErrFileNotFound;
    if (n.marked && ImageRules().markedFolderEmpty) return kErrFileNotFound;
    if (ImageRules().highBytesRefused) {
        for (size_t i = 0; i < n.lastLength; ++i)
            if (static_cast<uint8_t>(n.last[i]) >= 0x80) return kErrPathNotFound;
    }
    FatEntry e;
    if (uint16_t code = FindFatEntry(*n.volume, n.directory, padded, e)) return code;
    if (e.attributes & kAttrDirectory) return kErrAccessDenied;
    if (e.attributes & kAttrReadOnly) return kErrAccessDenied;  // mode 2 asks for writing
    // Asked before the null device is opened, so a full table costs no descriptor.
    if (!FreeSlotExists()) return kErrTooManyOpenFiles;
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kErrGeneralFailure;
    struct stat st{};
    st.st_dev = static_cast<dev_t>(-1);  // an identity of its own: no host file is shared with it
    // Entry 2 of the directory at cluster 5 gives 3 in the low half and 5 in the high half, so
    // equal indexes in different directories stay apart.
    st.st_ino = static_cast<ino_t>(e.index + 1) ^ (static_cast<ino_t>(n.directory) << 32);
    uint16_t code = TakeSlot(fd, st, true, handle);
    if (code != 0) return code;
    // TakeSlot leaves these fields alone. Once `volume` is set, SysRead and SysFileSize answer
    // from the image and no longer touch the descriptor.
    OpenFile& f = Slot(handle);
    f.volume = n.volume;
    f.cluster = e.cluster;
    f.size = e.size;
    f.position = 0;
    return 0;
}

namespace {

// A search on an image drive: its place in the directory's chain.
struct ImagePlace {
    // Must stay the first member: ImageFindNext tests byte 0 of the record before it copies the
    // rest.
    char state;  // 'I' searching, 'E' ended
    uint8_t mask;
    uint8_t drive;
    char pattern[11];
    FatCursor cursor;
};
static_assert(sizeof(ImagePlace) <= sizeof(SearchRecord::platform));

// The volume is fetched anew on every call, because the record keeps only a drive number and a
// cursor. A failure to get it leaves the record as it was.
uint16_t ImageSearchFrom(ImagePlace& place, SearchRecord& r) {
    uint16_t e = 0;
    const char* root = Settings().driveRoot[place.drive];
    const FatVolume* v = root != nullptr ? DriveVolume(root, e) : nullptr;
    if (v == nullptr) return e != 0 ? e : static_cast<uint16_t>(kErrDriveNotReady);
    const FatRules& rules = ImageRules();
    for (;;) {
        FatEntry entry;
        e = NextFatEntry(*v, place.cursor, entry);
        if (e == 0 && entry.End()) e = kErrNoMoreFiles;
        if (e != 0) {
            place.state = 'E';
            memcpy(r.platform, &place, sizeof place);
            return e;
        }
        if (entry.Deleted()) continue;
        uint8_t attributes = entry.attributes;
        // Only the local copy loses the bits: an entry with 22h is matched as 20h, yet the record
        // still reports 22h.
        if (rules.searchYieldsMarked && !(attributes & kAttrVolume)) attributes &= ~(kAttrHidden | kAttrSystem);
        if (!AttributesMatch(attributes, place.mask)) continue;
        char raw[11];
        RawName(entry, raw);
        if (rules.openIgnoresCase) {
            for (char& c : raw) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
        if (!TemplateMatches(place.pattern, raw)) continue;
        strcpy(r.name, entry.name);
        r.attributes = entry.attributes;
        // The record's size is signed; 80000000h would turn negative, so it is capped at
        // 7FFFFFFFh.
        r.size = static_cast<int32_t>(entry.size > 0x7FFFFFFF ? 0x7FFFFFFF : entry.size);
        // The cursor already stands behind this entry, so the next call resumes after it.
        memcpy(r.platform, &place, sizeof place);
        return 0;
    }
}

}  // namespace

uint16_t ImageFindFirst(const ImageName& n, const char* pattern, uint8_t mask, SearchRecord& r) {
    ImagePlace place{};
    if (n.lastLength == 0 || !PatternTemplate(n.last, n.lastLength, place.pattern)) return kErrNoMoreFiles;
    if (n.marked && ImageRules().markedFolderEmpty) return kErrNoMoreFiles;
    const char* rest;
    place.state = 'I';
    place.mask = mask;
    // Taken from the whole pattern, since `n` keeps no drive. It indexes driveRoot unchecked,
    // which relies on OnImage having accepted the same name.
    place.drive = NameDrive(pattern, rest);
    place.cursor.start = n.directory;
    return ImageSearchFrom(place, r);
}

// False, with `error` untouched, when the record holds no running image search, which includes one
// that has ended.
bool ImageFindNext(SearchRecord& r, uint16_t& error) {
    if (r.platform[0] != 'I') return false;
    ImagePlace image;
    memcpy(&image, r.platform, sizeof image);
    error = image.drive >= 26 ? static_cast<uint16_t>(kErrNoMoreFiles) : ImageSearchFrom(image, r);
    return true;
}

}  // namespace host_dos
