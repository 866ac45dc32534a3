// The machine below DOS: what the programs touch besides the DOS services.
//
// One implementation per platform: machine/pc (real mode: in/out instructions,
// int 10h and 13h, segment registers) and machine/host (the PC model: a VGA
// adapter, floppy drives and a megabyte of memory, written in C++).
// The show, the installer and the tools reach the machine only through this
// file; the host DOS layer also through machine/host/dos_hooks.h.
#pragma once

#include <stdint.h>

#include "far_ptr.h"  // FarPtr: from machine/pc or machine/host, chosen by the build

// ---- Memory addressed as segment:offset -----------------------------------
// Heap blocks and video memory lie outside the program's own data; these
// reach them.  Counts are bytes, 0 to 65535; a block never wraps its segment.

FarPtr MakeFar(uint16_t segment, uint16_t offset);  // segment:offset
FarPtr NearToFar(const void* near);                 // program data as FarPtr
FarPtr FarAdvance(FarPtr p, uint16_t bytes);        // p + bytes, same segment
uint16_t FarSegment(FarPtr p);                      // DOS blocks: their segment
uint8_t FarRead(FarPtr p);
void FarWrite(FarPtr p, uint8_t value);
void FarFill(FarPtr dst, uint8_t value, uint16_t count);     // rep stosb
void FarCopy(FarPtr dst, FarPtr src, uint16_t count);        // rep movsb

// The show's run-length codes (intro/intro.h) carried out at the processor's
// pace: from byte i of `codes` on, one rep stosb or rep movsb a code, for as
// long as i is below `length`, the code and its operands lie within the first
// `loaded` bytes and its bytes fit within the `room` bytes from `dst` on.  i
// is moved past the codes carried out; returns the bytes written.  The code
// where it stopped, and every rule beyond these, are the caller's: the
// decoders of intro/ call it between codes of their own loop.  The host model
// carries out none (its decoders' own loop gives the same bytes), the pc the
// longest run of codes it can.
uint16_t FarRunCodes(FarPtr codes, uint16_t& i, uint16_t length, uint16_t loaded, FarPtr dst,
                     uint16_t room);

// ---- I/O ports ------------------------------------------------------------
uint8_t PortIn8(uint16_t port);
void PortOut8(uint16_t port, uint8_t value);
void PortOut16(uint16_t port, uint16_t value);  // low byte to port, high to port + 1

// ---- BIOS services --------------------------------------------------------
struct BiosRegs {
    uint16_t ax, bx, cx, dx;
};

// Video BIOS, int 10h; registers in and out.  Called only by intro/vga, the
// adapter dump tool and the sample product's text screen (product/pc).
void VideoBios(BiosRegs& r);

// Disk BIOS, int 13h function 02h: read one sector (cylinder, head, sector) of
// a drive into 512 bytes at `buffer`.  Returns 0 on success, else the BIOS
// status byte.  Called only by the installer's disk probe.
uint8_t DiskReadSector(uint8_t drive, uint8_t cylinder, uint8_t head,
                       uint8_t sector, void* buffer);
