// Drives held by a floppy image (image_drive.cpp), as the host DOS layer
// reaches them: a name on such a drive is walked through the image's
// directories (fat_image.h); the drive is never written.  Only the host DOS
// layer includes it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dos/dos_platform.h"

struct FatVolume;

namespace host_dos {

struct ImageName {
    const FatVolume* volume = nullptr;
    uint32_t directory = 0;  // the directory holding the last component (0: the root)
    bool marked = false;     // a folder on the way is hidden or system
    const char* last = nullptr;  // the last component as written
    size_t lastLength = 0;
};

// True when the name's drive is mapped to a plain file, an image; then 0 and
// the walk of every component but the last, or the DOS code: 152 or 157 for
// an image that cannot be read or is no floppy, 3 for a missing or invalid
// directory on the way, 162 for a directory whose chain is cut.
bool OnImage(const char* name, ImageName& out, uint16_t& error);
// Whether a name's last component is a DOS device name.
bool LastIsDevice(const char* last, size_t length);
uint16_t OpenOnImage(const ImageName& n, uint16_t& handle);
uint16_t ImageFindFirst(const ImageName& n, const char* pattern, uint8_t mask, SearchRecord& r);
// True when the record is a search on an image drive; then `error` is the
// next entry's result.
bool ImageFindNext(SearchRecord& r, uint16_t& error);

}  // namespace host_dos
