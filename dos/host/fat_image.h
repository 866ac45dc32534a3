// A floppy image file as a DOS drive (PCM_DRIVE_A=FILE.IMG): its boot
// sector, FAT and directories read the way a DOS kernel reads a FAT12 or
// FAT16 disk, and nothing ever written to it.  The host DOS layer answers
// open, read, size, close and find on such a drive from here; `floppy check`
// reads the raw directory entries through it as well.
//
// What a DOS kernel does, and where DOSBox answers otherwise (FatRules):
//   - boot sector: bytes 0Bh-1Ch give the layout; a 16-bit total sector
//     count of 0 means the 32-bit one at 20h holds it; FAT12 below 4085
//     clusters, else FAT16 (FAT32 is no floppy: refused)
//   - a directory entry: 11 name bytes (8 of base, 3 of extension, blank
//     padded), attributes, first cluster at 1Ah, size at 1Ch; a first byte
//     00h ends the directory, E5h is a deleted entry, 05h stands for E5h;
//     an entry whose attributes carry the volume bit (labels, and the
//     long-name entries of other systems) is no file; the case bits of byte
//     0Ch are ignored, and so are the reserved attribute bits 40h and 80h
//   - a name is looked up by its 11 bytes, upper-cased as the program gave
//     it; the first entry that matches is the one opened
//   - chains: a subdirectory or file follows its FAT chain; a chain is cut
//     by a free, reserved, bad or out-of-range cluster or an early end mark;
//     every walk is bounded by the number of clusters the disk has, so a
//     chain that loops back ends instead of running for ever
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Where the reference PCs read a FAT disk differently from a DOS kernel
// (seen here).  All false: a DOS kernel, which the host follows.
struct FatRules {
    bool openIgnoresCase = false;       // DOSBox: a raw lower-case name opens as upper case
    bool blanksDropped = false;         // DOSBox: blanks inside a raw name are dropped (" BLANK" is BLANK)
    bool searchYieldsMarked = false;    // DOSBox-X: a search with mask 20h yields hidden and system files
    // DOSBox 0.74 alone:
    bool markedFolderEmpty = false;     // nothing is found inside a hidden or system folder
    bool noClusterReadsZeros = false;   // a file starting at cluster 0 or past the disk reads as zeros
    bool keeps05 = false;               // a first byte 05h is reported as it is, not as E5h
    bool highBytesRefused = false;      // a name with bytes from 80h up cannot be opened ("Illegal path")
    bool freeClusterReadsOn = false;    // a free cluster in a file's chain is read past, wrong bytes and all
    bool fullRootHidesFolders = false;  // with every root entry in use, no folder of the root is found
};
// The rules the host DOS layer reads images by (tests and `floppy check`
// set them; programs keep the DOS kernel's).
const FatRules& ImageRules();
void SetImageRules(const FatRules& rules);

struct FatVolume {
    std::vector<uint8_t> bytes;  // the whole image
    uint32_t bytesPerSector = 0, sectorsPerCluster = 0, reservedSectors = 0, fats = 0;
    uint32_t rootEntries = 0, sectorsPerFat = 0, totalSectors = 0;
    uint32_t sectorsPerTrack = 0, heads = 0;
    uint8_t media = 0;
    bool fat16 = false;
    bool totalIn32 = false;        // the count came from the 32-bit field
    uint32_t rootOffset = 0;       // bytes into the image
    uint32_t dataOffset = 0;
    uint32_t clusters = 0;         // data clusters: numbers 2 .. clusters + 1
    uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
    bool ClusterValid(uint32_t c) const { return c >= 2 && c < clusters + 2; }
    uint32_t Next(uint32_t cluster) const;  // the FAT's entry for `cluster`
    bool EndMark(uint32_t value) const { return value >= (fat16 ? 0xFFF8u : 0xFF8u); }
};

// Reads an image file and judges its boot sector.  0, or the DOS code a
// program gets on that drive: 152 (drive not ready) when the file cannot be
// read, 157 (unknown media) when it is no FAT floppy; `why` says which.
uint16_t LoadFatVolume(const char* path, FatVolume& v, std::string& why);

// The volume a drive's image holds, read once a program run (again when the
// file changes); nullptr with `error` (and `why`, when given) set as
// LoadFatVolume sets them.
const FatVolume* DriveVolume(const char* path, uint16_t& error, std::string* why = nullptr);

// An image that changes is read again, and the volume read before is kept
// for the files still open on it; the layer lets those go here once every
// file is closed.
void ReleaseRetiredVolumes();

// One raw directory entry, and the name a DOS search reports for it.
struct FatEntry {
    uint8_t raw[32];
    uint32_t index;    // its place in the directory
    char name[13];     // "BASE.EXT", blanks of each field dropped, 05h given back as E5h
    uint8_t attributes;
    uint32_t cluster;
    uint32_t size;
    bool End() const { return raw[0] == 0x00; }
    bool Deleted() const { return raw[0] == 0xE5; }
    bool NoFile() const { return (raw[11] & 0x08) != 0; }  // a label or a long-name entry
};

// A directory: the root (cluster 0) or a subdirectory's first cluster.  A
// cursor keeps its place in the chain, so that stepping through it costs one
// FAT lookup per cluster.
struct FatCursor {
    uint32_t start = 0;    // 0: the root
    uint32_t index = 0;    // the next entry
    uint32_t cluster = 0;  // the cluster holding entry `index` (subdirectories)
    uint32_t walked = 0;   // clusters of the chain behind it
};

// The entry at the cursor, and the cursor one on.  0 with the entry; 18
// (no more files) past the directory's end (the root's last entry, an end
// mark, or as many clusters as the disk has: a chain that loops); 162 when
// the chain is cut by a cluster that is no part of one.
uint16_t NextFatEntry(const FatVolume& v, FatCursor& c, FatEntry& e);

// True when no root entry holds the end mark 00h.
bool RootFull(const FatVolume& v);

// The 11-byte form a lookup compares ("README  TXT"): base and extension
// padded, the name's 05h-for-E5h given back.
void RawName(const FatEntry& e, char out[11]);

// Looks `padded` (11 bytes, upper case: a name as the program gave it) up in
// a directory: the first live entry whose 11 bytes match (case-insensitively
// under openIgnoresCase).  0 with the entry, 2 when there is none (the end
// mark or the directory's end reached), 162 for a cut chain.
uint16_t FindFatEntry(const FatVolume& v, uint32_t directory, const char padded[11], FatEntry& out);

// A file's bytes from `position`: up to `bytes` of them into `out`, no more
// than the entry's size; what the chain gives (fewer when it is cut: a short
// read).  A file without a cluster of its own (cluster 0, or past the disk)
// gives nothing, or zeros under noClusterReadsZeros.
uint32_t ReadFatFile(const FatVolume& v, uint32_t cluster, uint32_t size, uint32_t position, uint8_t* out,
                     uint32_t bytes);

// The clusters of a directory's chain before it ends or comes back to one
// it has been through (`loops` then set): Brent's cycle check over cluster
// numbers, which name places on the disk, so the answer is exact.
uint32_t ChainLength(const FatVolume& v, uint32_t start, bool& loops);

// How a chain from `cluster` ends, for a file of `size` bytes: "" when it
// holds the file whole, else what is wrong with it (for `floppy check`).
std::string ChainFault(const FatVolume& v, uint32_t cluster, uint32_t size);
