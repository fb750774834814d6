// TBitmap: a bitmap loaded from a BMP file image. The pixels are kept as a
// device-independent image; on Windows the picture also lives in a GDI bitmap, made from
// the image when first needed, with a canvas for drawing on it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vcl/Graphics.h"
#include "vcl/Types.h"

#if PW_GDI
#include <mutex>

#include "vcl/Canvas.h"
#include "vcl/GdiObjects.h"
#endif

namespace vcl {

enum class TBitmapHandleType { bmDIB, bmDDB };

// The 40-byte info header of a BMP file, as stored (little-endian on disk).
struct TBitmapInfoHeader {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

inline constexpr int BitmapFileHeaderSize = 14;
inline constexpr int BitmapInfoHeaderSize = 40;

// The file header and the info header that begin a BMP file image, whose pixel rows
// start at bitsOffset, after the headers and the colour table.
void WriteBitmapHeaders(std::uint8_t (&out)[BitmapFileHeaderSize + BitmapInfoHeaderSize],
                        const TBitmapInfoHeader& info, std::uint32_t bitsOffset);

// One entry of the colour table that follows the headers.
struct TRGBQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

// Bytes per row of a device-independent bitmap: rows are padded to 4 bytes.
constexpr std::int64_t DibRowStride(std::int64_t width, int bitCount) {
    return ((width * bitCount + 31) / 32) * 4;
}

enum class TTransparentMode {
    tmAuto, // the transparent colour is the bottom-left pixel's (white for monochrome)
    tmFixed // the transparent colour is TransparentColor
};

class TBitmap : public TGraphic {
public:
    TBitmap() = default;
    ~TBitmap() override;
    const char* ClassName() const override { return "TBitmap"; }

    bool Empty() const override { return width_ == 0 || height_ == 0; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // A new picture, black: 32 bits per pixel (on Windows a bitmap of the handle type).
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    void SetSize(int width, int height);

    // Reads a BMP file image: uncompressed, 1, 4, 8, 24 or 32 bits per pixel.
    void LoadFromStream(TStream& stream) override;
    // Takes the picture a BMP file image would give LoadFromStream, without the file
    // image: rows bottom-up of DibRowStride(width, bitCount) bytes each and, for 1, 4 and
    // 8 bits per pixel, the whole colour table (2^bitCount entries). Refused as
    // LoadFromStream refuses the same picture.
    void LoadFromImage(int width, int height, int bitCount, std::vector<TRGBQuad> palette,
                       std::vector<std::uint8_t> bits);
    void SaveToStream(TStream& stream) const override;
    void Assign(const TPersistent* source) override;

    TBitmapHandleType HandleType() const { return handleType_; }
    // On Windows the picture moves to a GDI bitmap of the new type.
    void SetHandleType(TBitmapHandleType value);
    // One plane, one bit per pixel.
    bool Monochrome() const { return bitCount_ == 1; }
    // The picture as an image (what was drawn on the canvas included): bits per pixel,
    // colour table, rows bottom-up of DibRowStride bytes each.
    int BitCount() const;
    const std::vector<TRGBQuad>& PaletteEntries() const;
    const std::vector<std::uint8_t>& Bits() const;
    // The colour of a pixel (row 0 at the top); clNone outside the bitmap.
    TColor Pixel(int x, int y) const;

    // What the ordinary draw leaves out when the transparency flag is on. clDefault (the
    // default) stands for the bottom-left pixel; setting a colour makes the mode tmFixed.
    TColor TransparentColor() const { return transparentColor_; }
    void SetTransparentColor(TColor value);
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode value);

#if PW_GDI
    // The GDI bitmap holding the picture, made on demand: a DIB section (bmDIB) or a
    // bitmap compatible with the screen (bmDDB). Owned by the bitmap; none while empty.
    HBITMAP Handle() const;
    bool HandleAllocated() const;
    // Made from the colour table of the picture as loaded; none for true-colour pictures.
    HPALETTE Palette() const override;
    // A memory DC with the bitmap selected; released whenever the GDI bitmap changes.
    TCanvas& Canvas();
    void Draw(TCanvas& canvas, const TRect& rect) override;
#endif

private:
    void Clear();
    void TakeImage(int width, int height, int bitCount, std::vector<TRGBQuad> palette,
                   std::vector<std::uint8_t> bits);
    // Drops every GDI object made from the old picture.
    void ImageReplaced();
    // Brings the image up to date with what was drawn on the GDI bitmap.
    void SyncImage() const;

    int width_ = 0;
    int height_ = 0;
    mutable int bitCount_ = 0;
    mutable std::vector<TRGBQuad> palette_;
    mutable std::vector<std::uint8_t> bits_;
    TBitmapHandleType handleType_ = TBitmapHandleType::bmDIB;
    TColor transparentColor_ = clDefault;
    TTransparentMode transparentMode_ = TTransparentMode::tmAuto;

#if PW_GDI
    friend TColor NearestColor(const TBitmap& bitmap, TColor color);
    TCanvas& EnsureCanvas() const;
    // The canvas's DC for reading: no change is announced.
    HDC CanvasDC() const;
    // The colour the ordinary draw leaves out.
    TColor EffectiveTransparentColor() const;
    void CreateHandle() const;
    void FreeHandle();

    // The palette's colours: kept when the picture becomes a device-dependent one.
    std::vector<TRGBQuad> colorTable_;
    mutable TBitmapHandle handle_;
    mutable void* dibBits_ = nullptr;
    mutable TPaletteHandle paletteHandle_;
    // Declared after the handles: the canvas lets go of the bitmap before it is deleted.
    mutable std::unique_ptr<TCanvas> canvas_;
    // Drawing reached the GDI bitmap since bits_ were last read from it.
    mutable bool imageStale_ = false;
    // Around making the canvas, the GDI bitmap and the palette on first use: another thread
    // (the main thread asking for the palette) may be the first to ask at the same time.
    mutable std::recursive_mutex lazyLock_;
#endif
};

#if PW_GDI
// When on, every ordinary draw of a bitmap holds the bitmap canvas's lock while it reads
// the bitmap, so a thread drawing into that bitmap under the same lock is never seen
// half-way. Off by default.
void SetLockedBitmapDraw(bool value);
bool LockedBitmapDraw();
// Bits per pixel of the screen, which a device-dependent bitmap has.
int ScreenBitsPerPixel();
// The pixels of a GDI bitmap of width x height, top row first, as GDI converts them to 32 bits:
// 0xAARRGGBB, where AA is what a 32-bit bitmap holds there and 0 for any other; a palette
// bitmap's pixels are their entries' colours, a monochrome one's black and white. Empty when
// they cannot be read.
std::vector<std::uint32_t> ReadPixels32(HBITMAP bitmap, int width, int height);
#endif

// The colour that the bitmap's drawing surface really holds for color.
TColor NearestColor(const TBitmap& bitmap, TColor color);

} // namespace vcl
