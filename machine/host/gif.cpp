// Writing the recording with giflib, through our own FILE so that every write
// and the close are checked.
#include "machine/host/gif.h"

#include <errno.h>
#include <gif_lib.h>
#include <stdio.h>
#include <string.h>

#include <unordered_map>

namespace {

constexpr uint32_t kMaxDelay = 0xFFFF;  // hundredths in one graphics control block

// giflib takes the returned count as the bytes stored, so a short fwrite makes its own call fail.
// The FILE arrives through UserData, where EGifOpen put it.
int Output(GifFileType* gif, const GifByteType* data, int length) {
    FILE* f = static_cast<FILE*>(gif->UserData);
    return static_cast<int>(fwrite(data, 1, static_cast<size_t>(length), f));
}

// A colour map of the frame's colours, its size the power of two above them.
ColorMapObject* MapOf(const GifFrame& frame) {
    int count = static_cast<int>(frame.colours.size() / 3);
    // GifBitSize gives the smallest number of bits that can number the colours, and giflib refuses
    // a map whose size is no power of two. Five colours need 3 bits and make a map of 8, its last
    // three entries black from the zeroed array; a single colour is raised to 2.
    int size = 1 << GifBitSize(count < 2 ? 2 : count);
    GifColorType colours[256] = {};
    for (int k = 0; k < count; ++k) {
        colours[k].Red = frame.colours[3 * k];
        colours[k].Green = frame.colours[3 * k + 1];
        colours[k].Blue = frame.colours[3 * k + 2];
    }
    return GifMakeMapObject(size, colours);
}

bool PutFrame(GifFileType* gif, const GifFrame& frame, uint32_t delay) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_BACKGROUND;
    gcb.UserInputFlag = false;
    gcb.DelayTime = static_cast<int>(delay);
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    // The control block applies to the image that follows it, so it must go out before the
    // descriptor.
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_ERROR) return false;
    ColorMapObject* map = MapOf(frame);
    if (!map) return false;
    bool ok = EGifPutImageDesc(gif, 0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height),
                               false, map) != GIF_ERROR;
    // giflib keeps its own copy of the map, so ours is freed here whether or not the descriptor
    // was written.
    GifFreeMapObject(map);
    std::vector<GifPixelType> row(frame.width);
    for (uint32_t y = 0; ok && y < frame.height; ++y) {
        // EGifPutLine wants a writable line and may mask it in place; the copy leaves the frame
        // intact for a second writing.
        memcpy(row.data(), frame.pixels.data() + static_cast<size_t>(y) * frame.width, frame.width);
        ok = EGifPutLine(gif, row.data(), static_cast<int>(frame.width)) != GIF_ERROR;
    }
    return ok;
}

}  // namespace

bool GifFrameFromRgb(const uint8_t* rgb, uint32_t width, uint32_t height, GifFrame& frame) {
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(static_cast<size_t>(width) * height, 0);
    frame.colours.clear();
    std::unordered_map<uint32_t, uint8_t> index;
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        const uint8_t* p = rgb + 3 * i;
        uint32_t key = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
        auto it = index.find(key);
        if (it == index.end()) {
            // Tested before the insertion: the 256th colour still gets number 255, a 257th ends
            // the work with the frame partly filled.
            if (index.size() == 256) return false;
            it = index.emplace(key, static_cast<uint8_t>(index.size())).first;
            frame.colours.insert(frame.colours.end(), p, p + 3);
        }
        frame.pixels[i] = it->second;
    }
    return true;
}

bool SameFramePicture(const GifFrame& a, const GifFrame& b) {
    // The time is left out, so frames that differ only in how long they stand count as equal.
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels && a.colours == b.colours;
}

bool WriteGif(const char* path, const std::vector<GifFrame>& frames, std::string& error) {
    FILE* f = fopen(path, "wb");
    if (!f) {
        error = strerror(errno);
        return false;
    }
    int code = 0;
    GifFileType* gif = EGifOpen(f, Output, &code);
    bool ok = gif != nullptr;
    if (ok) {
        uint32_t w = 0, h = 0;
        for (const GifFrame& fr : frames) {
            if (fr.width > w) w = fr.width;
            if (fr.height > h) h = fr.height;
        }
        // Must precede the screen descriptor, which writes the version; the delays need the 89a
        // format.
        EGifSetGifVersion(gif, true);
        ok = EGifPutScreenDesc(gif, static_cast<int>(w), static_cast<int>(h), 8, 0, nullptr) != GIF_ERROR;
        for (size_t k = 0; ok && k < frames.size(); ++k) {
            uint32_t left = frames[k].hundredths;
            // The body runs at least once, so a frame of 0 hundredths is still written. A stand of
            // 70000 goes out as 65535 and then 4465.
            do {
                uint32_t delay = left > kMaxDelay ? kMaxDelay : left;
                ok = PutFrame(gif, frames[k], delay);
                left -= delay;
            } while (ok && left > 0);
        }
        // Read before the close, which frees gif.
        if (!ok) code = gif->Error;
        // Closing writes the trailer; the FILE stays ours.
        int closeCode = 0;
        if (EGifCloseFile(gif, &closeCode) == GIF_ERROR && ok) {
            ok = false;
            code = closeCode;
        }
    }
    int writeErrno = ferror(f) ? errno : 0;
    bool written = !ferror(f);
    if (fclose(f) != 0) {
        if (!writeErrno) writeErrno = errno;
        written = false;
    }
    if (!written) {
        // A failure of the file itself is reported ahead of giflib's code, which would only be its
        // consequence.
        error = strerror(writeErrno ? writeErrno : EIO);
        return false;
    }
    if (!ok) {
        // GifErrorString gives null for a code it doesn't know, and a string can't be made from
        // null.
        error = GifErrorString(code) ? GifErrorString(code) : "GIF error";
        return false;
    }
    return true;
}
