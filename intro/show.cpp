// The show: logo, office scene, title band, with their pauses.
#include "dos/dos.h"
#include "intro/intro.h"
#include "intro/vga/display.h"

namespace {

constexpr uint16_t kLogoBytes = 8755;  // 8751 packed bytes and the header, whatever N says

// A picture file and how it is read into the working buffer.
struct PictureSource {
    const char* name;
    uint16_t fixedCount;  // bytes read whatever N says; 0 for 4 + N
    bool checked;         // every operation checked: a failure is the fatal stop
};

const PictureSource kLogoSource{"DATA\\TALVIREN.APK", kLogoBytes, false};
const PictureSource kOfficeSource{"DATA\\OFFICE.APK", 0, false};
const PictureSource kBandSource{"DATA\\KESTRANO.APK", 0, true};

// The title band: the full width, rows 372 to 453.
constexpr ScreenWindow kBandWindow{0, 372, kPlanarWidth, 82};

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
// buffer with the count of bytes read into it (valid when no error is
// pending).
//
// Only the low 16 bits of N count, as the decoders take them; bits 16 to 31
// play no part.  A header whose low half does not fit the working buffer
// beside the count field is not read: the picture fails as a short read
// (100), as a file shorter than its header does.
PackedPicture ReadPicture(FileHandle& f, const PictureSource& source, FarPtr buffer) {
    uint32_t n = 0;
    BindFile(f, source.name);
    OpenExisting(f, 1);
    Check(source.checked, kSiteOpen);
    ReadRecords(f, NearToFar(&n), kHeaderBytes);
    Check(source.checked, kSiteReadLength);
    OpenExisting(f, 1);
    Check(source.checked, kSiteReopen);
    uint16_t count = source.fixedCount;
    if (!count) {
        uint16_t packed = static_cast<uint16_t>(n & 0xFFFF);
        if (packed > kWorkingBufferBytes - kHeaderBytes) {
            PendingIoError = kErrShortRead;
        } else {
            count = static_cast<uint16_t>(kHeaderBytes + packed);
        }
    }
    if (count) ReadRecords(f, buffer, count);
    Check(source.checked, kSiteRead);
    CloseFile(f);
    Check(source.checked, kSiteClose);
    return PackedPicture{buffer, count};
}

}  // namespace

void ShowIntro() {
    FarPtr work = AllocBlock(kWorkingBufferBytes);
    FarPtr palette = NearToFar(g_paletteArea);
    FileHandle f;

    // The logo, unchecked.
    PackedPicture picture = ReadPicture(f, kLogoSource, work);
    BindFile(f, "DATA\\TALVIREN.PAL");
    OpenExisting(f, kPalette256Bytes);
    ReadRecords(f, palette, 1);
    CloseFile(f);
    if (TakeIoError() == 0) ShowPicture(kMode13, picture, palette);

    // The office scene, unchecked; its outcome is looked at after the pause.
    picture = ReadPicture(f, kOfficeSource, work);
    BindFile(f, "DATA\\OFFICE.PAL");
    OpenExisting(f, 1);
    ReadRecords(f, palette, kPalette16Bytes);
    CloseFile(f);
    WaitHundredths(500);
    ClearPicture(kMode13);
    if (TakeIoError() == 0) ShowPicture(kMode12, picture, palette);

    // The title band, every operation checked.
    picture = ReadPicture(f, kBandSource, work);
    WaitHundredths(200);
    if (LargestFreeBlock() > static_cast<int32_t>(kScratchBytes)) {
        FarPtr scratch = AllocBlock(kScratchBytes);
        BlitPlanes(kBandWindow, scratch, kScratchBytes, picture);
        FreeBlock(scratch);
    } else {
        DrawPlanarBand(kBandWindow, picture);
    }
    WaitHundredths(500);
    FreeBlock(work);
}
