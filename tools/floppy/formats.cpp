// The floppy formats as DOS formats them, and the judgement of an image's
// boot sector.
#include "tools/floppy/floppy.h"

// 2.88 MB: DOS gives its root 240 entries (mkfs.fat's own default is 224).
const FloppyFormat kFloppyFormats[5] = {
    {360, "360 KB 5.25-inch", 720, 2, 112, 2, 0xFD, 9},
    {720, "720 KB 3.5-inch", 1440, 2, 112, 3, 0xF9, 9},
    {1200, "1.2 MB 5.25-inch", 2400, 1, 224, 7, 0xF9, 15},
    {1440, "1.44 MB 3.5-inch", 2880, 1, 224, 9, 0xF0, 18},
    {2880, "2.88 MB 3.5-inch", 5760, 2, 240, 9, 0xF0, 36},
};

const FloppyFormat* FormatByKb(uint32_t kb) {
    for (const FloppyFormat& f : kFloppyFormats)
        if (f.kb == kb) return &f;
    return nullptr;
}

const FloppyFormat* FormatBySize(uint64_t bytes) {
    for (const FloppyFormat& f : kFloppyFormats)
        if (uint64_t(f.sectors) * 512 == bytes) return &f;
    return nullptr;
}

uint32_t DataClusters(const FloppyFormat& f) {
    uint32_t rootSectors = (f.rootEntries * 32u + 511) / 512;
    return (f.sectors - 1 - 2u * f.sectorsPerFat - rootSectors) / f.sectorsPerCluster;
}

namespace {
uint16_t Le16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
}  // namespace

const FloppyFormat* JudgeImage(const Bytes& s, uint64_t size, std::string& why) {
    const FloppyFormat* f = FormatBySize(size);
    if (!f) {
        why = std::to_string(size) + " bytes is the size of no floppy (360 KB, 720 KB, 1.2 MB, 1.44 MB or 2.88 MB: " +
              "368640, 737280, 1228800, 1474560 or 2949120 bytes)";
        return nullptr;
    }
    if (s.size() < 512) {
        why = "its first sector cannot be read";
        return nullptr;
    }
    uint16_t bytesPerSector = Le16(s, 11), reserved = Le16(s, 14), rootEntries = Le16(s, 17),
             sectors = Le16(s, 19);
    uint8_t perCluster = s[13], fats = s[16];
    bool power = perCluster && !(perCluster & (perCluster - 1));
    if (s[510] != 0x55 || s[511] != 0xAA || bytesPerSector != 512 || !power || !reserved || fats < 1 || fats > 2 ||
        !rootEntries || sectors != f->sectors) {
        why = "its first sector holds no DOS disk parameters for a " + std::string(f->name) + " floppy";
        return nullptr;
    }
    return f;
}
