/*
 * Encodes an RGB picture through libpng into a FILE that is opened and closed here, and turns a
 * failure into a reason the caller can show. One PngWrite record serves libpng as both error
 * pointer and I/O pointer, so the callbacks can leave an errno or a message in it. An error inside
 * libpng jumps back into Encode, which frees the structures and returns false; the file is closed
 * after that in either case.
 */
#include "machine/host/png_file.h"

#include <errno.h>
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

namespace {

// libpng's own handlers print to stderr; ours keep the reason for the caller.
struct PngWrite {
    FILE* file;
    std::string message;
    int writeErrno = 0;
};

void OnError(png_structp png, png_const_charp message) {
    static_cast<PngWrite*>(png_get_error_ptr(png))->message = message;
    // libpng doesn't allow its error handler to return, so control leaves by the jump to Encode's
    // setjmp.
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
    PngWrite* w = static_cast<PngWrite*>(png_get_io_ptr(png));
    if (fwrite(data, 1, length, w->file) != length) {
        // Saved first, because png_error doesn't come back here.
        w->writeErrno = errno;
        png_error(png, "write error");
    }
}

void OnFlush(png_structp png) {
    PngWrite* w = static_cast<PngWrite*>(png_get_io_ptr(png));
    if (fflush(w->file) != 0) {
        w->writeErrno = errno;
        png_error(png, "write error");
    }
}

// The libpng part, apart from the file's open and close so that setjmp's
// frame holds no object with a destructor.
bool Encode(PngWrite& w, const uint8_t* rgb, uint32_t width, uint32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, OnError, OnWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 when first called and nonzero when OnError jumps here. Neither png nor info
    // is changed between the two, so both still hold their values for the release.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &w, OnWrite, OnFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
        // Rows lie top to bottom without padding; the cast makes the offset a size_t product,
        // which large pictures need.
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePngFile(const char* path, const uint8_t* rgb, uint32_t width, uint32_t height, std::string& error) {
    FILE* f = fopen(path, "wb");
    if (!f) {
        error = strerror(errno);
        return false;
    }
    PngWrite w{f, {}};
    bool ok = Encode(w, rgb, width, height);
    if (ok && ferror(f)) ok = false;
    // A full disk often shows only here, when the buffer goes out.
    if (fclose(f) != 0 && ok) {
        ok = false;
        w.writeErrno = errno;
    }
    // The system's reason comes first, then libpng's message, then a general text when neither was
    // left.
    if (!ok) error = w.writeErrno ? strerror(w.writeErrno) : w.message.empty() ? "write error" : w.message;
    return ok;
}

bool WritePng(const char* path, const uint8_t* rgb, uint32_t width, uint32_t height) {
    std::string error;
    if (WritePngFile(path, rgb, width, height, error)) return true;
    fprintf(stderr, "pc model: cannot write %s: %s\n", path, error.c_str());
    return false;
}
