// gifinfo --compose: what the program shows of each frame, from the program's own animator.
#include "tools/gifinfo/compose_win.h"
#include "tools/gifinfo/Json.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "control/GIFCtrl.h"
#include "vcl/Classes.h"
#include "vcl/GdiObjects.h"

using namespace vcl;

namespace {

// Plays a GIF through the animator and saves the picture composed for each frame as a 24-bit BMP.
// ComposeFrames loads the file into the animator's image, then walks the frame index upward from
// 0, because a later picture builds on the one before it. SaveAsBmp24 copies a picture through GDI
// and writes the file header and pixels itself, with Put16 and Put32 storing header fields low
// byte first, as BMP requires. A load error ends the run, while a failing frame sets the exit
// status to 1 and the loop goes on.
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// The picture as a 24-bit BMP file image, read through a DIB section of that depth so the
// bytes are exactly what GDI holds.
void SaveAsBmp24(TBitmap& picture, const std::string& path) {
    const int w = picture.Width();
    const int h = picture.Height();
    // BMP rows are padded to a multiple of four bytes: 5 pixels need 15 bytes and occupy 16.
    const std::uint32_t stride = static_cast<std::uint32_t>(DibRowStride(w, 24));
    const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(h);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h; // bottom-up, as a BMP file stores its rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    TBitmapHandle dib(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || !bits)
        throw EOutOfResources("Out of system resources");
    {
        TCanvasLock lock(picture.Canvas());
        TMemoryDC dc;
        TSelectObject select(dc.get(), dib.get());
        BitBlt(dc.get(), 0, 0, w, h, picture.Canvas().Handle(), 0, 0, SRCCOPY);
        // GDI may still hold the blit in a batch, so it is flushed before the pixels are read
        // straight from bits.
        GdiFlush();
    }

    constexpr std::uint32_t offset = BitmapFileHeaderSize + BitmapInfoHeaderSize;
    // Fields not written below, such as the compression and the reserved words, stay zero.
    std::uint8_t header[offset] = {'B', 'M'};
    // Whole file size: the headers take 14 + 40 = 54 bytes, so a 5 x 2 picture gives 54 + 2 * 16 =
    // 86.
    Put32(header + 2, offset + imageSize);
    Put32(header + 10, offset);
    Put32(header + 14, BitmapInfoHeaderSize);
    Put32(header + 18, static_cast<std::uint32_t>(w));
    Put32(header + 22, static_cast<std::uint32_t>(h));
    Put16(header + 26, 1);
    Put16(header + 28, 24);
    Put32(header + 34, imageSize);
    TMemoryStream file;
    file.WriteBuffer(header, offset);
    file.WriteBuffer(bits, imageSize);
    file.SaveToFile(path);
}

} // namespace

int ComposeFrames(const std::string& dir, const std::string& file) {
    TPwGIFAnimator animator(nullptr);
    try {
        TMemoryStream stream;
        stream.LoadFromFile(file);
        // The reader takes the size as a signed 32-bit number, so a larger file is refused before
        // the cast.
        if (stream.Size() > 0x7FFFFFFF)
            throw EReadError(SReadError);
        animator.Image().ReadFromGifStream(static_cast<std::int32_t>(stream.Size()), stream, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    TGIFImage& image = animator.Image();
    if (image.Empty() || image.LogicalWidth() < 1 || image.LogicalHeight() < 1) {
        std::fprintf(stderr, "%s: nothing to compose\n", file.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(PathFromUtf8(dir), ec);
    int status = 0;
    for (int i = 0; i < image.FrameCount(); ++i) {
        // As a tick does: the next frame, added to the picture of the one before.
        animator.SetFrameIndex(i);
        try {
            // Stays clNone, printed as null, unless the composition sets a colour.
            TColor key = clNone;
            TBitmap& picture = animator.ComposeFrame(animator.FrameIndex(), key);
            SaveAsBmp24(picture, dir + "/frame-" + std::to_string(i) + ".bmp");
            std::printf("{\"frame\": %d, \"key\": %s}\n", i, ColorJson(key).c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "frame %d: %s\n", i, e.what());
            status = 1;
        }
    }
    return status;
}
