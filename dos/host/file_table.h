// The host DOS layer's open files (file_table.cpp): the table of handles,
// each file's buffer for reading ahead and writing behind, and the null
// device that stands for DOS devices.  Only the host DOS layer includes it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>

struct FatVolume;

namespace host_dos {

// A table of 20 as DOS keeps per program; 0 to 4 are the standard devices.
constexpr uint16_t kHandles = 20;
constexpr uint16_t kFirstFileHandle = 5;
constexpr uint32_t kBufferBytes = 0x10000;

struct OpenFile {
    int fd = -1;  // for a file of an image or a DOS device: the null device, so that the slot is taken
    bool isDevice = false;        // a DOS device (CON, NUL, ...): the null device stands for it
    const FatVolume* volume = nullptr;  // a file of a floppy image: its volume, first cluster, size, position
    uint32_t cluster = 0, size = 0, position = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool readOnlyMedium = false;  // opened for reading only: writes fail with 150
    bool shared = false;          // another handle is open on the same host file
    uint16_t lostWrite = 0;       // a write kept behind that failed: the close reports it
    std::unique_ptr<uint8_t[]> buffer;  // kBufferBytes, taken at first use, kept for the slot
    uint32_t ahead = 0, aheadEnd = 0;   // bytes read ahead: buffer[ahead, aheadEnd)
    uint32_t behind = 0;                // bytes kept behind: buffer[0, behind), due at the host position
};

// The slot of a handle below kHandles.
OpenFile& Slot(uint16_t handle);
bool FileHandleValid(uint16_t handle);
bool FreeSlotExists();
// Puts an open host descriptor in the first free slot: 0 and its handle, or
// 4 (too many open files) with the descriptor closed.
uint16_t TakeSlot(int fd, const struct stat& st, bool readOnlyMedium, uint16_t& handle);
// Opens a found regular file read/write without following links or
// blocking; anything but a regular file is refused.  A plain open on a
// read-only file system opens for reading only.
uint16_t OpenEntry(int dirfd, const char* hostName, int extra, uint16_t& handle);
// A handle for a DOS device name.
uint16_t OpenDevice(uint16_t& handle);
// Before a request that reaches files by name (open, create, make
// directory, search, comparing names): every write kept behind is written.
void WriteBehindAll();
// Every file handle closed, as DOS closes a program's files.
void CloseAll();

// Ends the program with 255 when a keyboard break came (dos_host.cpp); every
// DOS call looks first.
void CheckBreak();

}  // namespace host_dos
