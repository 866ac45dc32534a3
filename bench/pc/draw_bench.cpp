// DRAWBNCH: the time each of the show's pictures takes to draw on the PC it
// runs on, with the intro's own decoders and with decoders of plain string
// instructions (one rep movsb or rep stosb a code), in the same run.
//
//   DRAWBNCH            the table, from DATA\ below the current directory
//   DRAWBNCH TICKS      the BIOS tick count, for timing a program from a batch
//
// Each figure is the mean of as many draws as fill kMinTicks ticks of the
// BIOS clock (0040:006Ch, 18.2 a second), started on a tick's edge: within
// 1/kMinTicks of the truth.  After each decoder's last draw the video memory
// is summed, so a table whose sums differ between decoders is wrong.
#include "dos/dos.h"
#include "intro/intro.h"
#include "intro/vga/display.h"

extern "C" {
[[gnu::used]] uint16_t g_planeOrigin;  // read through CS by the planar decoder
[[gnu::used]] uint16_t g_planeBytes;
}

namespace {

constexpr uint32_t kMinTicks = 36;
constexpr uint32_t kTickMicroseconds = 54925;  // 65536 / 1193182 Hz

// Logo, office scene and band as the show reads them.
PackedPicture g_logo, g_office, g_band;
FarPtr g_scratch;

uint32_t Ticks() {
    FarPtr p = MakeFar(0x40, 0x6C);
    for (;;) {  // read until two readings agree: the clock interrupt may come between bytes
        uint32_t a = 0, b = 0;
        for (uint16_t k = 4; k-- > 0;) a = a << 8 | FarRead(FarAdvance(p, k));
        for (uint16_t k = 4; k-- > 0;) b = b << 8 | FarRead(FarAdvance(p, k));
        if (a == b) return a;
    }
}

void WriteNumber(uint32_t v, uint8_t minDigits = 1) {
    char text[12];
    uint8_t n = 0;
    do {
        text[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 || n < minDigits);
    while (n) WriteChar(text[--n]);
}

// Microseconds as milliseconds with one decimal.
void WriteMs(uint32_t us) {
    WriteNumber(us / 1000);
    WriteChar('.');
    WriteNumber(us % 1000 / 100);
    WriteText(" ms");
}

PackedPicture Load(const char* name) {
    FileHandle f;
    uint8_t header[kHeaderBytes];
    BindFile(f, name);
    OpenExisting(f, 1);
    ReadRecords(f, NearToFar(header), kHeaderBytes);
    uint16_t n = static_cast<uint16_t>(header[0] | header[1] << 8);
    if (n > kWorkingBufferBytes - kHeaderBytes) n = kWorkingBufferBytes - kHeaderBytes;
    FarPtr buffer = AllocBlock(kWorkingBufferBytes);
    OpenExisting(f, 1);
    ReadRecords(f, buffer, static_cast<uint16_t>(kHeaderBytes + n));
    CloseFile(f);
    CheckIo(0x2001);
    return PackedPicture{buffer, static_cast<uint16_t>(kHeaderBytes + n)};
}

// ---- Decoders of plain string instructions ---------------------------------
// Well-formed codes only: no bound on what is read or written.  The loops are
// 16-bit code (SI, DI, CX), so the registers' upper halves do not matter.

void StringsLinear(FarPtr codes, uint16_t length, FarPtr destination) {
    uint32_t si = codes.offset, di = destination.offset, dx = length;
    uint32_t ax = codes.segment, bx = destination.segment;
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushl %%ebp\n\t"
        ".code16\n\t"
        "movw %%ax, %%ds\n\t"
        "movw %%bx, %%es\n\t"
        "movw %%si, %%bp\n\t"
        "addw %%dx, %%bp\n\t"  // the end of the codes
        "cld\n\t"
        "xorw %%cx, %%cx\n"
        "1:\n\t"
        "lodsb\n\t"
        "movb %%al, %%cl\n\t"
        "testb %%al, %%al\n\t"
        "js 2f\n\t"
        "rep movsb\n\t"  // literal of CL bytes
        "jmp 3f\n"
        "2:\n\t"
        "negb %%cl\n\t"  // run: 80h is 128
        "lodsb\n\t"
        "rep stosb\n"
        "3:\n\t"
        "cmpw %%bp, %%si\n\t"
        "jb 1b\n\t"
        ".code16gcc\n\t"
        "popl %%ebp\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+S"(si), "+D"(di), "+d"(dx), "+a"(ax), "+b"(bx)
        :
        : "ecx", "memory", "cc");
}

// Into the four planes of a window as wide as the screen, whose rows follow
// each other: g_planeBytes a plane from offset g_planeOrigin.  Map Mask and
// Read Map Select as SelectPlane sets them, 0 first, 4 after the last byte.
void StringsPlanar(FarPtr codes, uint16_t length) {
    uint32_t si = codes.offset, dx = length, ax = codes.segment;
    SelectPlane(0);
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushl %%ebp\n\t"
        ".code16\n\t"
        "movw $0xA000, %%bx\n\t"
        "movw %%bx, %%es\n\t"
        "movw %%ax, %%ds\n\t"
        "movw %%si, %%bp\n\t"
        "addw %%dx, %%bp\n\t"
        "cld\n\t"
        "movw %%cs:g_planeOrigin, %%di\n\t"
        "movw %%cs:g_planeBytes, %%bx\n\t"  // BX: bytes left in the plane
        "xorw %%ax, %%ax\n\t"               // AH: the plane
        "xorw %%cx, %%cx\n"
        "1:\n\t"
        "lodsb\n\t"
        "movb %%al, %%cl\n\t"
        "testb %%al, %%al\n\t"
        "js 5f\n"
        "2:\n\t"  // literal of CX bytes
        "cmpw %%bx, %%cx\n\t"
        "jbe 3f\n\t"
        "subw %%bx, %%cx\n\t"
        "xchgw %%cx, %%bx\n\t"
        "rep movsb\n\t"
        "movw %%bx, %%cx\n\t"
        "call 9f\n\t"
        "je 8f\n\t"
        "jmp 2b\n"
        "3:\n\t"
        "subw %%cx, %%bx\n\t"
        "rep movsb\n\t"
        "jmp 7f\n"
        "5:\n\t"  // run of -CL bytes of the next one
        "negb %%cl\n\t"
        "lodsb\n"
        "6:\n\t"
        "cmpw %%bx, %%cx\n\t"
        "jbe 4f\n\t"
        "subw %%bx, %%cx\n\t"
        "xchgw %%cx, %%bx\n\t"
        "rep stosb\n\t"
        "movw %%bx, %%cx\n\t"
        "call 9f\n\t"
        "je 8f\n\t"
        "jmp 6b\n"
        "4:\n\t"
        "subw %%cx, %%bx\n\t"
        "rep stosb\n"
        "7:\n\t"
        "testw %%bx, %%bx\n\t"
        "jnz 10f\n\t"
        "call 9f\n\t"
        "je 8f\n"
        "10:\n\t"
        "cmpw %%bp, %%si\n\t"
        "jb 1b\n\t"
        "jmp 8f\n"
        "9:\n\t"  // the next plane; ZF once it is the fifth
        "incb %%ah\n\t"
        "movw %%cs:g_planeOrigin, %%di\n\t"
        "movw %%cs:g_planeBytes, %%bx\n\t"
        "pushw %%ax\n\t"
        "pushw %%cx\n\t"
        "movb %%ah, %%cl\n\t"
        "movb $1, %%ah\n\t"
        "shlb %%cl, %%ah\n\t"
        "movb $0x02, %%al\n\t"
        "movw $0x3C4, %%dx\n\t"
        "outw %%ax, %%dx\n\t"
        "popw %%cx\n\t"
        "popw %%ax\n\t"
        "pushw %%ax\n\t"
        "movb $0x04, %%al\n\t"
        "movw $0x3CE, %%dx\n\t"
        "outw %%ax, %%dx\n\t"
        "popw %%ax\n\t"
        "cmpb $4, %%ah\n\t"
        "ret\n"
        "8:\n\t"
        ".code16gcc\n\t"
        "popl %%ebp\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+S"(si), "+d"(dx), "+a"(ax)
        :
        : "ebx", "ecx", "edi", "memory", "cc");
    EnableAllPlanes();
}

// ---- The figures ---------------------------------------------------------------

FarPtr Screen() { return MakeFar(kVideoSegment, 0); }

void Logo() { UnpackToScreen(g_logo, Screen(), kScreen13Bytes); }
void LogoStrings() { StringsLinear(FarAdvance(g_logo.bytes, kHeaderBytes), PackedLength(g_logo), Screen()); }
void Office() { DrawPlanarFull(g_office, kPlanarWidth, kPlanarRows); }
void OfficeStrings() {
    g_planeOrigin = 0;
    g_planeBytes = kPlaneBytes;
    StringsPlanar(FarAdvance(g_office.bytes, kHeaderBytes), PackedLength(g_office));
}
constexpr ScreenWindow kBand{0, 372, kPlanarWidth, 82};
void BandDirect() { DrawPlanarBand(kBand, g_band); }
void BandDirectStrings() {
    g_planeOrigin = kBand.y * kPlanarRowBytes;
    g_planeBytes = kBand.height * kPlanarRowBytes;
    StringsPlanar(FarAdvance(g_band.bytes, kHeaderBytes), PackedLength(g_band));
}
void BandScratch() { BlitPlanes(kBand, g_scratch, kScratchBytes, g_band); }
void BandScratchStrings() {
    StringsLinear(FarAdvance(g_band.bytes, kHeaderBytes), PackedLength(g_band), g_scratch);
    uint16_t plane = kBand.height * kPlanarRowBytes;
    for (uint8_t p = 0; p < kPlanes; ++p) {
        SelectPlane(p);
        FarCopy(MakeFar(kVideoSegment, kBand.y * kPlanarRowBytes), FarAdvance(g_scratch, p * plane), plane);
    }
    EnableAllPlanes();
}

// Microseconds a draw, over whole ticks from a tick's edge.
uint32_t Time(void (*draw)()) {
    uint32_t t0 = Ticks(), t;
    while ((t = Ticks()) == t0) {
    }
    uint32_t draws = 0, passed;
    do {
        draw();
        ++draws;
        passed = Ticks() - t;
    } while (passed < kMinTicks);
    return passed * kTickMicroseconds / draws;
}

// The sum of video memory: 64000 bytes in mode 13h, the four planes in 12h.
uint32_t ScreenSum(uint8_t mode) {
    uint32_t sum = 0;
    if (mode == kMode13) {
        for (uint16_t i = 0; i < kScreen13Bytes; ++i) sum = sum * 31 + FarRead(MakeFar(kVideoSegment, i));
        return sum;
    }
    for (uint8_t p = 0; p < kPlanes; ++p) {
        SelectPlane(p);
        for (uint16_t i = 0; i < kPlaneBytes; ++i) sum = sum * 31 + FarRead(MakeFar(kVideoSegment, i));
    }
    EnableAllPlanes();
    return sum;
}

struct Figure {
    const char* what;
    uint8_t mode;
    void (*intro)();
    void (*strings)();
};

const Figure kFigures[] = {
    {"logo (mode 13h)       ", kMode13, Logo, LogoStrings},
    {"office scene (12h)    ", kMode12, Office, OfficeStrings},
    {"band, scratch path    ", kMode12, BandScratch, BandScratchStrings},
    {"band, direct path     ", kMode12, BandDirect, BandDirectStrings},
};

}  // namespace

void ProgramMain() {
    char arg[kArgMax + 1];
    ArgString(1, arg);
    if (arg[0] == 'T' || arg[0] == 't') {
        WriteNumber(Ticks());
        WriteLineEnd();
        return;
    }
    g_logo = Load("DATA\\TALVIREN.APK");
    g_office = Load("DATA\\OFFICE.APK");
    g_band = Load("DATA\\KESTRANO.APK");
    g_scratch = AllocBlock(kScratchBytes);
    WriteText("picture                intro decoder   strings     same screen");
    WriteLineEnd();
    for (const Figure& f : kFigures) {
        SetVideoMode(f.mode);
        uint32_t a = Time(f.intro);
        uint32_t sa = ScreenSum(f.mode);
        SetVideoMode(f.mode);
        uint32_t b = Time(f.strings);
        uint32_t sb = ScreenSum(f.mode);
        SetVideoMode(0x03);
        WriteText(f.what);
        WriteMs(a);
        WriteText("      ");
        WriteMs(b);
        WriteText(sa == sb ? "     yes" : "     NO");
        WriteLineEnd();
    }
}
