// Floppy images as DOS drives: the FAT file system read as a DOS kernel
// reads it (fat_image.h), bounded everywhere.
#include "dos/host/fat_image.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "dos/dos.h"

namespace {

// Used when entries and file data are read, not when an image is loaded, so a change through
// SetImageRules needs no kept volume to be read again.
FatRules g_rules;

// No floppy is larger; a file beyond it is no floppy image.
constexpr uint64_t kLargestImage = 16u << 20;

// Put together byte by byte, so fields at odd offsets and the host's own byte order do not matter.
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
bool PowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// One image as last loaded. Device, inode, size and modification time tell whether the file has
// changed since; a failed load is kept too, with its error and text, so a bad image is not read
// again at each call.
struct Kept {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec mtime {};
    uint16_t error = 0;
    std::string why;
    std::unique_ptr<FatVolume> volume;
};
// A slot with an empty path is free.
Kept g_kept[26];
// Volumes read again since the files were last closed: an open file of the
// image may still read from the one it was opened on.
std::vector<std::unique_ptr<FatVolume>> g_retired;

}  // namespace

const FatRules& ImageRules() { return g_rules; }
void SetImageRules(const FatRules& rules) { g_rules = rules; }

// A FAT16 entry is two bytes; FAT12 packs two entries into three. Cluster 3 gives byte 3 * 3 / 2 =
// 4, and being odd takes the upper 12 bits of the pair there; cluster 2 gives byte 3 and the lower
// 12. An entry past the image's end reads as the bad-cluster mark, which is above any cluster
// number LoadFatVolume accepts.
uint32_t FatVolume::Next(uint32_t cluster) const {
    uint32_t fat = reservedSectors * bytesPerSector;
    if (fat16) {
        uint32_t at = fat + cluster * 2;
        return at + 2 <= bytes.size() ? Le16(&bytes[at]) : 0xFFF7;
    }
    uint32_t at = fat + cluster * 3 / 2;
    if (at + 2 > bytes.size()) return 0xFF7;
    uint32_t pair = Le16(&bytes[at]);
    return cluster & 1 ? pair >> 4 : pair & 0xFFF;
}

// Returns 0 or a DOS error with the reason in `why`. `v` is filled in step by step, so after an
// error it holds partial values and must not be read from.
uint16_t LoadFatVolume(const char* path, FatVolume& v, std::string& why) {
    // Opened without waiting, and only a plain file is read: a FIFO or a
    // device given as an image is refused.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = strerror(errno);
        return kErrDriveNotReady;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = "not a file";
        return kErrDriveNotReady;
    }
    if (uint64_t(st.st_size) > kLargestImage) {
        close(fd);
        why = "larger than any floppy (" + std::to_string(st.st_size) + " bytes)";
        return kErrUnknownMedia;
    }
    v.bytes.resize(size_t(st.st_size));
    size_t got = 0;
    // pread may deliver less than asked or be interrupted by a signal, so it is repeated. A return
    // of 0 means the file has shrunk since fstat; the short count is refused below.
    while (got < v.bytes.size()) {
        ssize_t n = pread(fd, v.bytes.data() + got, v.bytes.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    if (got < v.bytes.size()) {
        why = "it cannot be read whole";
        return kErrDriveNotReady;
    }
    const uint8_t* b = v.bytes.data();
    // Each parameter read below lies at a fixed offset under 512, so this check must come before
    // them.
    if (v.bytes.size() < 512) {
        why = std::to_string(v.bytes.size()) + " bytes, shorter than one sector";
        return kErrUnknownMedia;
    }
    v.bytesPerSector = Le16(b + 0x0B);
    v.sectorsPerCluster = b[0x0D];
    v.reservedSectors = Le16(b + 0x0E);
    v.fats = b[0x10];
    v.rootEntries = Le16(b + 0x11);
    v.totalSectors = Le16(b + 0x13);
    v.media = b[0x15];
    v.sectorsPerFat = Le16(b + 0x16);
    v.sectorsPerTrack = Le16(b + 0x18);
    v.heads = Le16(b + 0x1A);
    // A zero 16-bit sector count means the count is in the 32-bit field at 0x20.
    v.totalIn32 = v.totalSectors == 0;
    if (v.totalIn32) v.totalSectors = Le32(b + 0x20);
    if (v.bytesPerSector < 128 || v.bytesPerSector > 4096 || !PowerOfTwo(v.bytesPerSector)) {
        why = "its first sector holds no DOS disk parameters (" + std::to_string(v.bytesPerSector) +
              " bytes a sector)";
        return kErrUnknownMedia;
    }
    // The later arithmetic relies on these: a zero cluster size, for one, would divide by zero
    // when the clusters are counted.
    if (!PowerOfTwo(v.sectorsPerCluster) || v.sectorsPerCluster > 128 || v.reservedSectors == 0 || v.fats == 0 ||
        v.rootEntries == 0 || v.sectorsPerFat == 0 || v.totalSectors == 0 || v.media < 0xF0) {
        why = "its first sector holds no DOS disk parameters";
        return kErrUnknownMedia;
    }
    // The areas follow each other: reserved sectors, FATs, root directory, data. With 1 reserved
    // sector, 2 FATs of 9 sectors and 224 root entries of 32 bytes in 512-byte sectors, the root
    // starts at sector 19, takes 14 sectors, and data starts at sector 33.
    uint64_t root = uint64_t(v.reservedSectors) + uint64_t(v.fats) * v.sectorsPerFat;
    uint64_t rootSectors = (uint64_t(v.rootEntries) * 32 + v.bytesPerSector - 1) / v.bytesPerSector;
    uint64_t data = root + rootSectors;
    // Must precede the cluster count, whose unsigned subtraction would wrap.
    if (data >= v.totalSectors) {
        why = "its boot sector leaves no room for data";
        return kErrUnknownMedia;
    }
    v.rootOffset = uint32_t(root * v.bytesPerSector);
    v.dataOffset = uint32_t(data * v.bytesPerSector);
    // Sectors left over at the end that do not fill a cluster are not counted.
    uint64_t clusters = (v.totalSectors - data) / v.sectorsPerCluster;
    if (clusters >= 65525) {
        why = "a FAT32 disk, not a floppy";
        return kErrUnknownMedia;
    }
    v.clusters = uint32_t(clusters);
    // The entry width follows from the cluster count alone: 2880 sectors with data from sector 33
    // and one sector a cluster give 2847 clusters, hence FAT12.
    v.fat16 = clusters >= 4085;
    // The FAT must hold an entry for every cluster.
    uint64_t fatBytes = uint64_t(v.sectorsPerFat) * v.bytesPerSector;
    // Clusters are numbered from 2, so the table has two more entries than there are clusters.
    if ((v.fat16 ? (clusters + 2) * 2 : (clusters + 2) * 3 / 2) > fatBytes) {
        why = "its FAT is too small for its clusters";
        return kErrUnknownMedia;
    }
    // An image may end before its last sector and still be accepted; NextFatEntry and ReadFatFile
    // therefore check each read against the image's size.
    if (uint64_t(v.dataOffset) > v.bytes.size()) {
        why = "shorter than its boot sector says (" + std::to_string(v.bytes.size()) + " bytes)";
        return kErrUnknownMedia;
    }
    return 0;
}

// The image is checked with stat on every call and loaded again only when it differs from what was
// kept. The volume stays owned here; the pointer lasts until the image is replaced in its slot and
// ReleaseRetiredVolumes is then called. `why` may be null.
const FatVolume* DriveVolume(const char* path, uint16_t& error, std::string* why) {
    struct stat st;
    if (stat(path, &st) != 0) {
        error = kErrDriveNotReady;
        if (why) *why = strerror(errno);
        return nullptr;
    }
    // One kept volume per image path in use (a program maps few drives).
    Kept* slot = nullptr;
    for (Kept& k : g_kept) {
        if (k.path == path) {
            slot = &k;
            break;
        }
        if (slot == nullptr && k.path.empty()) slot = &k;
    }
    // With all 26 slots taken, a new path displaces the image in the first one.
    if (slot == nullptr) slot = &g_kept[0];
    bool same = slot->path == path && slot->device == st.st_dev && slot->inode == st.st_ino &&
                slot->size == st.st_size && slot->mtime.tv_sec == st.st_mtim.tv_sec &&
                slot->mtime.tv_nsec == st.st_mtim.tv_nsec;
    // The stamps come from the stat made before loading, so a file seen to change during the load
    // differs at the next call and is read again.
    if (!same) {
        slot->path = path;
        slot->device = st.st_dev;
        slot->inode = st.st_ino;
        slot->size = st.st_size;
        slot->mtime = st.st_mtim;
        // Moving the pointer leaves the volume itself where it is, so pointers to it stay good.
        if (slot->volume) g_retired.push_back(std::move(slot->volume));
        slot->volume = std::make_unique<FatVolume>();
        slot->why.clear();
        slot->error = LoadFatVolume(path, *slot->volume, slot->why);
    }
    error = slot->error;
    if (why) *why = slot->why;
    // A failed load leaves a volume object in the slot, so the error decides, not the pointer.
    return error == 0 ? slot->volume.get() : nullptr;
}

// Call only when nothing still uses a volume that has been replaced: its memory goes here.
void ReleaseRetiredVolumes() { g_retired.clear(); }

// Reads the slot at the cursor and moves on by one. A start of 0 means the root, a fixed run of
// slots; otherwise the directory is a cluster chain. Deleted and end slots are returned like
// others, so the caller must test for them.
uint16_t NextFatEntry(const FatVolume& v, FatCursor& c, FatEntry& e) {
    uint32_t offset;
    if (c.start == 0) {
        if (c.index >= v.rootEntries) return kErrNoMoreFiles;
        offset = v.rootOffset + c.index * 32;
    } else {
        uint32_t perCluster = v.ClusterBytes() / 32;
        // Index 0 sets up the walk, so a new cursor needs only its start. The cluster then moves
        // on only at a boundary, so slots must be read in order: with 512-byte clusters, index 16
        // is the first to follow a link.
        if (c.index == 0) {
            c.cluster = c.start;
            c.walked = 0;
        } else if (c.index % perCluster == 0) {
            uint32_t next = v.Next(c.cluster);
            if (v.EndMark(next)) return kErrNoMoreFiles;
            c.cluster = next;
            // A directory cannot take more clusters than the disk has: its
            // chain loops back.  DOS would go round it for ever.
            if (++c.walked >= v.clusters) return kErrNoMoreFiles;
        }
        // An end mark was a normal end above; a free, bad or out-of-range link is a damaged
        // directory and fails here.
        if (!v.ClusterValid(c.cluster)) return kErrGeneralFailure;
        offset = v.dataOffset + (c.cluster - 2) * v.ClusterBytes() + (c.index % perCluster) * 32;
    }
    if (uint64_t(offset) + 32 > v.bytes.size()) return kErrGeneralFailure;  // past the image's end
    memcpy(e.raw, &v.bytes[offset], 32);
    e.index = c.index++;
    e.attributes = e.raw[11];
    e.cluster = Le16(e.raw + 0x1A);
    e.size = Le32(e.raw + 0x1C);
    size_t n = 0;
    // With the rule on, blanks inside a field go too: "A B" becomes "AB". Otherwise only trailing
    // ones are cut.
    bool drop = g_rules.blanksDropped;
    for (int i = 0; i < 8; ++i) {
        if (drop && e.raw[i] == ' ') continue;
        // 0xE5 in the first byte marks a deleted entry, so a name that really starts with it is
        // stored with 0x05.
        e.name[n++] = char(i == 0 && e.raw[0] == 0x05 && !g_rules.keeps05 ? 0xE5 : e.raw[i]);
    }
    while (n > 0 && e.name[n - 1] == ' ') --n;
    // For README with a blank extension, base is 6 and the dot makes n 7; cutting the blanks
    // leaves 7, which is base + 1, so the dot goes too.
    size_t base = n;
    e.name[n++] = '.';
    for (int i = 8; i < 11; ++i) {
        if (drop && e.raw[i] == ' ') continue;
        e.name[n++] = char(e.raw[i]);
    }
    while (n > base + 1 && e.name[n - 1] == ' ') --n;
    if (n == base + 1) n = base;  // no extension: no dot
    e.name[n] = 0;
    return 0;
}

// Gives the 11 bytes as stored, blank-padded and without a terminating zero, under the same rules
// as the name in NextFatEntry.
void RawName(const FatEntry& e, char out[11]) {
    memcpy(out, e.raw, 11);
    if (e.raw[0] == 0x05 && !g_rules.keeps05) out[0] = char(0xE5);
    if (g_rules.blanksDropped) {
        // Each field with its blanks dropped, padded again.
        char packed[11];
        memset(packed, ' ', 11);
        for (int field = 0, to = 0; field < 2; ++field) {
            int from = field == 0 ? 0 : 8, end = field == 0 ? 8 : 11;
            // Starting again at the field's own first byte keeps the extension at byte 8 however
            // many blanks the name lost.
            to = from;
            for (int i = from; i < end; ++i)
                if (out[i] != ' ') packed[to++] = out[i];
        }
        memcpy(out, packed, 11);
    }
}

// A first byte of 0x00 marks a slot never used. Deleted slots count as taken, and a slot past the
// image's end counts as free.
bool RootFull(const FatVolume& v) {
    for (uint32_t i = 0; i < v.rootEntries; ++i) {
        uint64_t at = uint64_t(v.rootOffset) + i * 32;
        if (at >= v.bytes.size() || v.bytes[at] == 0x00) return false;
    }
    return true;
}

// `padded` must be 11 blank-padded bytes, in upper case when openIgnoresCase is set, since only
// the disk's side is raised. Unless 0 is returned, `out` is just the last slot read, not a match.
uint16_t FindFatEntry(const FatVolume& v, uint32_t directory, const char padded[11], FatEntry& out) {
    FatCursor c;
    c.start = directory;
    for (;;) {
        uint16_t e = NextFatEntry(v, c, out);
        if (e == kErrNoMoreFiles) return kErrFileNotFound;
        if (e != 0) return e;
        // The end slot closes the directory; whatever lies after it is not looked at.
        if (out.End()) return kErrFileNotFound;
        if (out.Deleted() || out.NoFile()) continue;
        char raw[11];
        RawName(out, raw);
        bool match = true;
        for (int i = 0; i < 11 && match; ++i)
            match = (g_rules.openIgnoresCase ? Upper(raw[i]) : raw[i]) == padded[i];
        if (match) return 0;
    }
}

// Returns the bytes delivered, fewer than asked at the file's end or where the chain or image
// breaks off. Each call walks the chain from the first cluster.
uint32_t ReadFatFile(const FatVolume& v, uint32_t cluster, uint32_t size, uint32_t position, uint8_t* out,
                     uint32_t bytes) {
    if (position >= size) return 0;
    // Comparing with what is left avoids a sum of position and bytes that could overflow.
    if (bytes > size - position) bytes = size - position;
    if (!v.ClusterValid(cluster)) {
        if (!g_rules.noClusterReadsZeros) return 0;
        memset(out, 0, bytes);
        return bytes;
    }
    uint32_t per = v.ClusterBytes();
    // With 512-byte clusters, position 1300 skips 2 clusters and starts at byte 276 of the third.
    uint32_t skip = position / per;
    bool lost = false;  // past a free cluster, read on (DOSBox 0.74): zeros stand for what it reads
    for (uint32_t i = 0; i < skip; ++i) {
        uint32_t next = v.Next(cluster);
        // Must be tested before ClusterValid, which would otherwise end the read at a free
        // cluster.
        if (next == 0 && g_rules.freeClusterReadsOn) {
            lost = true;
            break;
        }
        if (!v.ClusterValid(next) || i >= v.clusters) return 0;  // cut short
        cluster = next;
    }
    if (lost) {
        memset(out, 0, bytes);
        return bytes;
    }
    // Steps go on from the skipped clusters, so one limit covers the whole walk and a looping
    // chain ends.
    uint32_t done = 0, at = position % per, steps = skip;
    while (done < bytes) {
        uint64_t offset = uint64_t(v.dataOffset) + uint64_t(cluster - 2) * per + at;
        uint32_t n = per - at;
        if (n > bytes - done) n = bytes - done;
        if (offset + n > v.bytes.size()) break;  // the image ends before its disk does
        memcpy(out + done, &v.bytes[offset], n);
        done += n;
        at = 0;
        // Leaves before the next link is read, so a damaged link after the last cluster needed
        // does no harm.
        if (done == bytes) break;
        uint32_t next = v.Next(cluster);
        if (next == 0 && g_rules.freeClusterReadsOn) {
            memset(out + done, 0, bytes - done);
            return bytes;
        }
        if (!v.ClusterValid(next) || ++steps >= v.clusters) break;  // cut short, or looping
        cluster = next;
    }
    return done;
}

// Counts the different clusters in a chain, the first included. For 2, 3, 4 and back to 3, the
// loop is 2 long and starts 1 step in, so the result is 3 with `loops` set.
uint32_t ChainLength(const FatVolume& v, uint32_t start, bool& loops) {
    loops = false;
    if (!v.ClusterValid(start)) return 0;
    // Brent: the kept cluster is taken afresh at steps 1, 2, 4, 8, ...; a
    // loop of length L is met once the power reaches L.
    uint32_t kept = start, power = 1, lambda = 0, length = 1, c = start;
    for (uint32_t steps = 0; steps <= 2 * v.clusters + 2; ++steps) {
        uint32_t next = v.Next(c);
        if (!v.ClusterValid(next)) return length;
        c = next;
        ++lambda;
        if (c == kept) {
            // The first place of the loop: walk L from the start, then both
            // on until they meet.
            uint32_t a = start, b = start;
            for (uint32_t i = 0; i < lambda; ++i) b = v.Next(b);
            uint32_t mu = 0;
            while (a != b) a = v.Next(a), b = v.Next(b), ++mu;
            loops = true;
            return mu + lambda;
        }
        if (lambda == power) kept = c, power *= 2, lambda = 0;
        ++length;
    }
    loops = true;
    return v.clusters;
}

// Returns an empty text when no fault is found. Only the clusters the size calls for are followed,
// so a longer chain is no fault.
std::string ChainFault(const FatVolume& v, uint32_t cluster, uint32_t size) {
    if (size == 0) return "";
    if (!v.ClusterValid(cluster))
        return cluster == 0 ? "its entry gives no first cluster" : "its first cluster lies past the disk";
    uint32_t per = v.ClusterBytes();
    // Rounded up: 1300 bytes in 512-byte clusters need 3, reached over 2 links.
    uint32_t need = (size + per - 1) / per;
    for (uint32_t i = 1; i < need; ++i) {
        uint32_t next = v.Next(cluster);
        if (v.EndMark(next) || !v.ClusterValid(next))
            return "its chain of clusters ends after " + std::to_string(i) + " of its " + std::to_string(need);
        // More links than the disk has clusters means some cluster came twice; a loop has no end
        // mark to stop at.
        if (i >= v.clusters) return "its chain of clusters loops";
        cluster = next;
    }
    // Cluster 2 is the first in the data area, so cluster - 1 gives the end of this cluster, not
    // its start.
    uint64_t end = uint64_t(v.dataOffset) + uint64_t(cluster - 1) * per;
    if (end > v.bytes.size()) return "the image ends before its last cluster";
    return "";
}
