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


