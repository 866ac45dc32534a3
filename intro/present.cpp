// Putting a whole picture on the screen, and taking it away.
#include "intro/intro.h"
#include "intro/vga/display.h"

uint8_t BlackPalette256[kPalette256Bytes];
uint8_t BlackPalette16[kPalette16Bytes];

void PrepareBlackPalettes() {
    for (uint16_t i = 0; i < kPalette256Bytes; ++i) BlackPalette256[i] = 0;
    for (uint16_t i = 0; i < kPalette16Bytes; ++i) BlackPalette16[i] = 0;
}

void ShowPicture(uint8_t mode, PackedPicture picture, FarPtr palette) {
    // The picture is drawn while every colour a pixel can show is black, and
    // appears when its own colours are loaded last.
    if (mode == kMode13) {
        SetVideoMode(kMode13);
        SetPalette256(NearToFar(BlackPalette256));
        UnpackToScreen(picture, MakeFar(kVideoSegment, 0), kScreen13Bytes);
        SetPalette256(palette);
    } else if (mode == kMode12) {
        SetVideoMode(kMode12);
        SelectPaging4();
        SetPalette16(NearToFar(BlackPalette16));
        DrawPlanarFull(picture, kPlanarWidth, kPlanarRows);
        SetPalette16(palette);
    }
}

void ClearPicture(uint8_t mode) {
    SetPalette256(NearToFar(BlackPalette256));
    if (mode == kMode13) {
        FarFill(MakeFar(kVideoSegment, 0), 0, kScreen13Bytes);
    } else if (mode == kMode12) {
        for (uint8_t p = 0; p < kPlanes; ++p) {
            SelectPlane(p);
            FarFill(MakeFar(kVideoSegment, 0), 0, kPlaneBytes);
        }
        EnableAllPlanes();
    }
    SelectPaging16();
}
