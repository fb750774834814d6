// TBitmap: a bitmap loaded from a BMP file image. The pixels are kept as a
// device-independent image; on Windows the bitmap also owns its GDI objects.
#pragma once

#include <cstdint>
#include <vector>

#include "vcl/Graphics.h"

namespace vcl {

enum class TBitmapHandleType { bmDIB, bmDDB };

struct TRGBQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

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

// Bytes per row of a device-independent bitmap: rows are padded to 4 bytes.
constexpr std::int64_t DibRowStride(std::int64_t width, int bitCount) {
    return ((width * bitCount + 31) / 32) * 4;
}

class TBitmap : public TGraphic {
public:
    TBitmap() = default;
    ~TBitmap() override;
    const char* ClassName() const override { return "TBitmap"; }

    bool Empty() const override { return width_ == 0 || height_ == 0; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    void SetSize(int width, int height);

    // Reads a BMP file image: uncompressed, 1, 4, 8, 24 or 32 bits per pixel.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Assign(const TPersistent* source) override;

    TBitmapHandleType HandleType() const { return handleType_; }
    void SetHandleType(TBitmapHandleType value);
    // One plane, one bit per pixel.
    bool Monochrome() const { return bitCount_ == 1; }
    int BitCount() const { return bitCount_; }
    const std::vector<TRGBQuad>& PaletteEntries() const { return palette_; }
    // Rows bottom-up, DibRowStride bytes each.
    const std::vector<std::uint8_t>& Bits() const { return bits_; }
    // The colour of a pixel (row 0 at the top); clNone outside the bitmap.
    TColor Pixel(int x, int y) const;

    TColor TransparentColor() const { return transparentColor_; }
    void SetTransparentColor(TColor value) { transparentColor_ = value; }

private:
    void Clear();

    int width_ = 0;
    int height_ = 0;
    int bitCount_ = 0;
    std::vector<TRGBQuad> palette_;
    std::vector<std::uint8_t> bits_;
    TBitmapHandleType handleType_ = TBitmapHandleType::bmDIB;
    TColor transparentColor_ = clDefault;
};

// The colour that the bitmap's drawing surface really holds for color.
TColor NearestColor(const TBitmap& bitmap, TColor color);

} // namespace vcl
