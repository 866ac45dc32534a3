// VGADUMP file [mode...]: writes the VGA adapter's state to `file` (layout in
// machine/vga_dump_layout.h).  Without a mode it sets nothing and dumps the
// adapter as the program before it left it; with modes (hexadecimal, e.g. 13 3) it first sets
// them in turn through the BIOS, which gives the BIOS's defaults.
#include "dos/dos.h"
#include "machine/machine.h"
#include "machine/vga_dump_layout.h"

namespace {

uint8_t g_header[kDumpHeaderBytes];
uint8_t g_chunk[512];
FileHandle g_file;

uint8_t ReadIndexed(uint16_t indexPort, uint8_t index) {
    uint8_t saved = PortIn8(indexPort);
    PortOut8(indexPort, index);
    uint8_t v = PortIn8(static_cast<uint16_t>(indexPort + 1));
    PortOut8(indexPort, saved);
    return v;
}

void Write(FarPtr p, uint16_t bytes) {
    WriteRecords(g_file, p, bytes);
    CheckIo(0x1103);
}

void WriteVideo(uint16_t bytes) {
    for (uint16_t done = 0; done < bytes;) {
        uint16_t n = static_cast<uint16_t>(bytes - done < 512 ? bytes - done : 512);
        FarCopy(NearToFar(g_chunk), MakeFar(0xA000, done), n);
        Write(NearToFar(g_chunk), n);
        done = static_cast<uint16_t>(done + n);
    }
}

uint8_t ParseHex(const char* s) {
    uint8_t v = 0;
    for (; *s; ++s) {
        char c = *s;
        uint8_t d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
        v = static_cast<uint8_t>(v << 4 | d);
    }
    return v;
}

}  // namespace

void ProgramMain() {
    char arg[kArgMax + 1];
    for (uint16_t i = 2; i <= ArgCount(); ++i) {
        ArgString(i, arg);
        BiosRegs r{};
        r.ax = ParseHex(arg);
        VideoBios(r);
    }
    ArgString(1, arg);
    BindFile(g_file, arg);
    CreateFile(g_file, 1);
    CheckIo(0x1101);

    uint8_t mode = FarRead(MakeFar(0x0040, 0x0049));
    g_header[0] = 'K';
    g_header[1] = 'V';
    g_header[2] = 'G';
    g_header[3] = 'A';
    g_header[4] = 1;
    g_header[kDumpMode] = mode;
    BiosRegs r{};
    r.ax = 0x101A;
    VideoBios(r);
    g_header[kDumpPagingMode] = static_cast<uint8_t>(r.bx);
    g_header[kDumpPage] = static_cast<uint8_t>(r.bx >> 8);
    g_header[kDumpMapMask] = ReadIndexed(0x3C4, 0x02);
    uint8_t readMap = ReadIndexed(0x3CE, 0x04);
    g_header[kDumpReadMap] = readMap;

    PortOut8(0x3C7, 0);
    for (uint16_t i = 0; i < 768; ++i) g_header[kDumpDac + i] = PortIn8(0x3C9);

    // One register a request (AX=1007h, the overscan AX=1008h), so that no
    // buffer address passes through the BIOS.
    for (uint8_t i = 0; i <= 16; ++i) {
        r = BiosRegs{};
        r.ax = i < 16 ? 0x1007 : 0x1008;
        r.bx = i < 16 ? i : 0;
        VideoBios(r);
        g_header[kDumpPalette + i] = static_cast<uint8_t>(r.bx >> 8);
    }
    Write(NearToFar(g_header), kDumpHeaderBytes);

    if (mode == 0x13) {
        WriteVideo(64000);
    } else if (mode == 0x12) {
        for (uint8_t p = 0; p < 4; ++p) {
            PortOut16(0x3CE, static_cast<uint16_t>(p << 8 | 0x04));
            WriteVideo(38400);
        }
        PortOut16(0x3CE, static_cast<uint16_t>(readMap << 8 | 0x04));
    }
    CloseFile(g_file);
    CheckIo(0x1102);
}
