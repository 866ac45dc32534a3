// PNG files of 8-bit RGB pictures for the host model (the screens).
#pragma once

#include <stdint.h>

#include <string>

// Writes width x height x 3 bytes of red, green, blue as a PNG file.  Every
// write and the close are checked: false with `error` set (the reason, not the
// path) when the file cannot be written in full.
bool WritePngFile(const char* path, const uint8_t* rgb, uint32_t width, uint32_t height, std::string& error);

// The same, the reason said on standard error with the path.
bool WritePng(const char* path, const uint8_t* rgb, uint32_t width, uint32_t height);
