// The show: logo, office scene, title band, with their pauses.
#include "dos/dos.h"
#include "intro/intro.h"
#include "intro/vga/vga.h"

namespace {

constexpr uint16_t kLogoBytes = 8755;  // 8751 packed bytes and the header, whatever N says

// Checks of the title band, in the fatal stop's text.
enum : uint16_t {
    kSiteOpen = 0x0101,
    kSiteReadLength = 0x0102,
    kSiteReopen = 0x0103,
    kSiteRead = 0x0104,
    kSiteClose = 0x0105,
};

uint8_t g_paletteArea[kPaletteAreaBytes];

void Check(bool checked, uint16_t site) {
    if (checked) CheckIo(site);
}

// Reads a picture file into the working buffer from its byte 0: its header
// into N, then, opened again, the header and the packed bytes.  Returns the
// bytes read into the buffer (valid when no error is pending).
//
// Only the low 16 bits of N count, as the decoders take them; bits 16 to 31
// play no part.  A header whose low half does not fit the working buffer
// beside the count field is not read: the picture fails as a short read
// (100), as a file shorter than its header does.
uint16_t ReadPicture(FileHandle& f, const char* name, FarPtr buffer, bool logo, bool checked) {
    uint32_t n = 0;
    BindFile(f, name);
    OpenExisting(f, 1);
    Check(checked, kSiteOpen);
    ReadRecords(f, NearToFar(&n), 4);
    Check(checked, kSiteReadLength);
    OpenExisting(f, 1);
    Check(checked, kSiteReopen);
    uint16_t count = kLogoBytes;
    if (!logo) {
        uint16_t packed = static_cast<uint16_t>(n & 0xFFFF);
        if (packed > kWorkingBufferBytes - kHeaderBytes) {
            PendingIoError = kErrShortRead;
            count = 0;
        } else {
            count = static_cast<uint16_t>(kHeaderBytes + packed);
        }
    }
    if (count) ReadRecords(f, buffer, count);
    Check(checked, kSiteRead);
    CloseFile(f);
    Check(checked, kSiteClose);
    return count;
}

}  // namespace

void ShowIntro() {
    FarPtr work = AllocBlock(kWorkingBufferBytes);
    FarPtr palette = NearToFar(g_paletteArea);
    FileHandle f;

    // The logo, unchecked.
    uint16_t loaded = ReadPicture(f, "DATA\\TALVIREN.APK", work, true, false);
    BindFile(f, "DATA\\TALVIREN.PAL");
    OpenExisting(f, kPalette256Bytes);
    ReadRecords(f, palette, 1);
    CloseFile(f);
    if (TakeIoError() == 0) ShowPicture(kMode13, work, loaded, palette);

    // The office scene, unchecked; its outcome is looked at after the pause.
    loaded = ReadPicture(f, "DATA\\OFFICE.APK", work, false, false);
    BindFile(f, "DATA\\OFFICE.PAL");
    OpenExisting(f, 1);
    ReadRecords(f, palette, kPalette16Bytes);
    CloseFile(f);
    WaitHundredths(500);
    ClearPicture(kMode13);
    if (TakeIoError() == 0) ShowPicture(kMode12, work, loaded, palette);

    // The title band, every operation checked.
    loaded = ReadPicture(f, "DATA\\KESTRANO.APK", work, false, true);
    WaitHundredths(200);
    if (LargestFreeBlock() > static_cast<int32_t>(kScratchBytes)) {
        FarPtr scratch = AllocBlock(kScratchBytes);
        BlitPlanes(0, 372, 640, 82, scratch, kScratchBytes, work, loaded);
        FreeBlock(scratch);
    } else {
        DrawPlanarBand(0, 372, 640, 82, work, loaded);
    }
    WaitHundredths(500);
    FreeBlock(work);
}
