/*
 * Keeps a picture as size, depth, palette and bottom-up pixel rows, reads and writes it as a BMP
 * stream, and looks up single pixels. Both loaders check their input and then hand it to
 * TakeImage, which installs the new picture and announces it through Changed. With PW_GDI the
 * pixels may live in a GDI bitmap instead, with imageStale_ marking that bits_ lags behind, so
 * code that reads the palette or bits calls SyncImage first. Code that replaces the picture calls
 * ImageReplaced before it touches the fields.
 */
#include "vcl/Bitmap.h"

#include "vcl/BitmapImage.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <limits>
#include <new>

namespace vcl {

namespace {

constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
// Refuse pictures whose pixels alone would pass this size: no sane bitmap of
// this program comes near it, and a hostile header must not exhaust memory.
constexpr std::int64_t MaxBitmapBytes = std::int64_t{512} * 1024 * 1024;

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters. Each
// byte is widened to unsigned before its shift, because a top byte of 0x80 or more would not fit a
// signed int after moving up 24 bits.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The inverse of Le32: each cast keeps just the low byte of the shifted value.
void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Returns zero-filled storage, which is what makes a new true-colour picture black. A negative
// size, one above the limit and a failed allocation all surface as the same EOutOfResources, so
// callers have one error to handle.
std::vector<std::uint8_t> AllocateBits(std::int64_t size) {
    if (size < 0 || size > MaxBitmapBytes)
        throw EOutOfResources("Not enough storage is available to process this command");
    try {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources("Not enough storage is available to process this command");
    }
}

} // namespace

TBitmap::~TBitmap() = default;

// Drops the picture but keeps the handle type and the transparency settings. It does not call
// Changed itself; SetSize and Assign do that once their new state is complete.
void TBitmap::Clear() {
    ImageReplaced();
    width_ = height_ = bitCount_ = 0;
    palette_.clear();
    bits_.clear();
#if PW_GDI
    colorTable_.clear();
#endif
}

// A different size replaces the picture with a black one rather than scaling or cropping it; the
// same size leaves it untouched. Negative values count as 0.
void TBitmap::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_)
        return;
#if PW_GDI
    // A new picture in the display's own format: 32-bit true colour, black.
    if (DibRowStride(width, 32) * height > MaxBitmapBytes)
        throw EOutOfResources("Not enough storage is available to process this command");
    // Reached only after the size check, so a refused size leaves the old picture in place.
    Clear();
    width_ = width;
    height_ = height;
    bitCount_ = 32;
    if (!Empty()) {
        // Made at once and read back only when asked: the picture lives in the GDI bitmap.
        try {
            CreateHandle();
        } catch (...) {
            // The size fields are already set by now; without this reset they would describe a
            // picture that has no pixels behind it.
            Clear();
            throw;
        }
        imageStale_ = true;
    }
#else
    // A new picture in the display's own format: 32-bit true colour, black.
    bits_ = AllocateBits(DibRowStride(width, 32) * height);
    // The allocation above comes first, so if it throws, the old picture and its size are still
    // intact.
    width_ = width;
    height_ = height;
    bitCount_ = 32;
    palette_.clear();
#endif
    Changed(this);
}

// Goes through SetSize, so a changed width discards the pixels. The width is stored even while the
// height is 0: on a cleared bitmap, 10 here and then SetHeight(5) gives 10 x 5.
void TBitmap::SetWidth(int value) {
    SetSize(value, height_);
}

void TBitmap::SetHeight(int value) {
    SetSize(width_, value);
}

void TBitmap::SetHandleType(TBitmapHandleType value) {
    if (value != handleType_) {
#if PW_GDI
        // The picture goes back into the image; the next use makes the new kind of bitmap.
        SyncImage();
        // Only after SyncImage, since the GDI bitmap may hold the sole copy of the pixels.
        FreeHandle();
        imageStale_ = false;
#endif
        handleType_ = value;
        Changed(this);
    }
}

int TBitmap::BitCount() const {
    SyncImage();
    return bitCount_;
}

const std::vector<TRGBQuad>& TBitmap::PaletteEntries() const {
    SyncImage();
    return palette_;
}

// The rows are bottom-up. The reference is to the member itself, so a later load or resize changes
// what it shows.
const std::vector<std::uint8_t>& TBitmap::Bits() const {
    SyncImage();
    return bits_;
}

void TBitmap::SetTransparentColor(TColor value) {
    if (value == transparentColor_)
        return;
    transparentColor_ = value;
    // The mode follows the colour: clDefault selects tmAuto, any other value tmFixed.
    transparentMode_ = value == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
    Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode value) {
    if (value == transparentMode_)
        return;
    if (value == TTransparentMode::tmAuto) {
        SetTransparentColor(clDefault);
        return;
    }
    transparentMode_ = value;
    Changed(this);
}

void TBitmap::LoadFromStream(TStream& stream) {
    // Remembered because the file's pixel offset counts from its header, and the bitmap may begin
    // in the middle of a stream.
    const std::int64_t start = stream.Position();
    std::uint8_t fileHeader[BitmapFileHeaderSize];
    stream.ReadBuffer(fileHeader, sizeof fileHeader);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        throw EInvalidGraphicOperation(SInvalidBitmap);
    const std::uint32_t bitsOffset = Le32(fileHeader + 10);

    std::uint8_t info[BitmapInfoHeaderSize];
    // The first four bytes give the header's own length. Longer header variants begin with the
    // same fields, so those are read and the remainder is skipped.
    stream.ReadBuffer(info, 4);
    const std::uint32_t infoSize = Le32(info);
    if (infoSize < BitmapInfoHeaderSize || infoSize > 1024)
        throw EInvalidGraphicOperation(SInvalidBitmap);
    stream.ReadBuffer(info + 4, BitmapInfoHeaderSize - 4);
    stream.Seek(infoSize - BitmapInfoHeaderSize, TSeekOrigin::Current);

    const std::int32_t width = static_cast<std::int32_t>(Le32(info + 4));
    const std::int32_t rawHeight = static_cast<std::int32_t>(Le32(info + 8));
    const std::uint16_t planes = Le16(info + 12);
    const std::uint16_t bitCount = Le16(info + 14);
    const std::uint32_t compression = Le32(info + 16);
    const std::uint32_t colorsUsed = Le32(info + 32);
    const bool validDepth =
        bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32;
    // A negative height means rows stored top-down. The minimum 32-bit value is refused because
    // its negation does not fit the type. Only uncompressed pixels are accepted.
    if (width <= 0 || rawHeight == 0 || rawHeight == std::numeric_limits<std::int32_t>::min() ||
        planes != 1 || !validDepth || compression != 0)
        throw EInvalidGraphicOperation(SInvalidBitmap);
    const bool topDown = rawHeight < 0;
    const std::int32_t height = topDown ? -rawHeight : rawHeight;

    std::vector<TRGBQuad> palette;
    if (bitCount <= 8) {
        const std::uint32_t full = 1u << bitCount;
        // Zero colours used means a full table, and a larger count is cut to full. A 4-bit file
        // stating 10 colours supplies 40 bytes; the palette still gets 16 entries, the last 6 left
        // at their initial value.
        const std::uint32_t count = (colorsUsed == 0 || colorsUsed > full) ? full : colorsUsed;
        std::vector<std::uint8_t> raw(count * 4);
        stream.ReadBuffer(raw.data(), static_cast<std::int64_t>(raw.size()));
        palette.resize(full);
        for (std::uint32_t i = 0; i < count; ++i)
            palette[i] = TRGBQuad{raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2], raw[i * 4 + 3]};
    }

    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and occupy
    // 16.
    const std::int64_t stride = DibRowStride(width, bitCount);
    std::vector<std::uint8_t> bits = AllocateBits(stride * height);
    // An offset of 0 means the pixels follow directly where reading stopped.
    if (bitsOffset != 0)
        stream.SetPosition(start + bitsOffset);
    stream.ReadBuffer(bits.data(), static_cast<std::int64_t>(bits.size()));
    if (topDown) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
        // Turns top-down rows into the bottom-up order used everywhere else. With a height of 5,
        // rows 0 and 4 then 1 and 3 change places, and row 2 stays.
        for (std::int32_t y = 0; y < height / 2; ++y) {
            std::uint8_t* a = bits.data() + y * stride;
            std::uint8_t* b = bits.data() + (height - 1 - y) * stride;
            std::swap_ranges(a, a + stride, b);
        }
    }

    TakeImage(width, height, bitCount, std::move(palette), std::move(bits));
}

// Takes rows that are already bottom-up and padded. The sizes must match exactly: a 4-bit picture
// needs 16 palette entries, a 24-bit one none.
void TBitmap::LoadFromImage(int width, int height, int bitCount, std::vector<TRGBQuad> palette,
                            std::vector<std::uint8_t> bits) {
    const bool validDepth =
        bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32;
    if (width <= 0 || height <= 0 || !validDepth ||
        palette.size() != (bitCount <= 8 ? std::size_t{1} << bitCount : 0) ||
        static_cast<std::int64_t>(bits.size()) != DibRowStride(width, bitCount) * height)
        throw EInvalidGraphicOperation(SInvalidBitmap);
    if (static_cast<std::int64_t>(bits.size()) > MaxBitmapBytes)
        throw EOutOfResources("Not enough storage is available to process this command");
    TakeImage(width, height, bitCount, std::move(palette), std::move(bits));
}

void TBitmap::TakeImage(int width, int height, int bitCount, std::vector<TRGBQuad> palette,
                        std::vector<std::uint8_t> bits) {
    ImageReplaced();
    width_ = width;
    height_ = height;
    bitCount_ = bitCount;
    palette_ = std::move(palette);
    bits_ = std::move(bits);
#if PW_GDI
    colorTable_ = palette_;
#endif
    // Last, so that whoever is notified sees the finished picture.
    Changed(this);
}

void WriteBitmapHeaders(std::uint8_t (&out)[BitmapFileHeaderSize + BitmapInfoHeaderSize],
                        const TBitmapInfoHeader& info, std::uint32_t bitsOffset) {
    // Fields not written below, such as the reserved bytes 6 to 9, stay zero.
    std::fill(std::begin(out), std::end(out), std::uint8_t{0});
    out[0] = 'B';
    out[1] = 'M';
    // The size of the whole file: a 2 x 2 picture of 24 bits has 16 pixel bytes at offset 54,
    // giving 70.
    Put32(out + 2, bitsOffset + info.biSizeImage);
    Put32(out + 10, bitsOffset);
    std::uint8_t* h = out + BitmapFileHeaderSize;
    Put32(h, info.biSize);
    Put32(h + 4, static_cast<std::uint32_t>(info.biWidth));
    Put32(h + 8, static_cast<std::uint32_t>(info.biHeight));
    Put16(h + 12, info.biPlanes);
    Put16(h + 14, info.biBitCount);
    Put32(h + 16, info.biCompression);
    Put32(h + 20, info.biSizeImage);
    Put32(h + 24, static_cast<std::uint32_t>(info.biXPelsPerMeter));
    Put32(h + 28, static_cast<std::uint32_t>(info.biYPelsPerMeter));
    Put32(h + 32, info.biClrUsed);
    Put32(h + 36, info.biClrImportant);
}

void TBitmap::SaveToStream(TStream& stream) const {
    SyncImage();
    const std::uint32_t paletteBytes = static_cast<std::uint32_t>(palette_.size() * 4);
    // Fields not assigned here keep the defaults of TBitmapInfoHeader. The positive height
    // declares bottom-up rows, so bits_ can be written as it is.
    TBitmapInfoHeader info;
    info.biWidth = width_;
    info.biHeight = height_;
    info.biBitCount = static_cast<std::uint16_t>(bitCount_);
    info.biSizeImage = static_cast<std::uint32_t>(DibRowStride(width_, bitCount_) * height_);
    std::uint8_t header[BitmapFileHeaderSize + BitmapInfoHeaderSize];
    WriteBitmapHeaders(header, info, BitmapFileHeaderSize + BitmapInfoHeaderSize + paletteBytes);
    stream.WriteBuffer(header, sizeof header);
    for (const TRGBQuad& q : palette_) {
        const std::uint8_t e[4] = {q.blue, q.green, q.red, q.reserved};
        stream.WriteBuffer(e, 4);
    }
    stream.WriteBuffer(bits_.data(), static_cast<std::int64_t>(bits_.size()));
}

void TBitmap::Assign(const TPersistent* source) {
    if (auto* other = dynamic_cast<const TBitmap*>(source)) {
        if (other == this)
            return;
        // Brings the source's fields up to date before they are copied; its GDI bitmap is not
        // shared.
        other->SyncImage();
        ImageReplaced();
        width_ = other->width_;
        height_ = other->height_;
        bitCount_ = other->bitCount_;
        palette_ = other->palette_;
        bits_ = other->bits_;
#if PW_GDI
        colorTable_ = other->colorTable_;
#endif
        handleType_ = other->handleType_;
        transparentColor_ = other->transparentColor_;
        transparentMode_ = other->transparentMode_;
        SetTransparent(other->TransparentFlag());
        Changed(this);
        return;
    }
    if (source == nullptr) {
        Clear();
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

TColor detail::ImagePixel(const std::uint8_t* bits, int width, int height, int bitCount,
                          const std::vector<TRGBQuad>& palette, int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height || bits == nullptr)
        return clNone;
    const std::int64_t stride = DibRowStride(width, bitCount);
    // Row 0 of the picture is the last one in memory: with a height of 4, y = 0 reads stored row
    // 3.
    const std::uint8_t* row = bits + (height - 1 - y) * stride;
    auto fromPalette = [&](unsigned index) {
        // A short palette yields black instead of a read past its end.
        if (index >= palette.size())
            return clBlack;
        const TRGBQuad& q = palette[index];
        return RGBColor(q.red, q.green, q.blue);
    };
    switch (bitCount) {
    case 1:
        // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted right by 5.
        return fromPalette((row[x / 8] >> (7 - x % 8)) & 1);
    case 4:
        // Even columns use the high half of the byte, odd ones the low half.
        return fromPalette((x % 2 == 0) ? (row[x / 2] >> 4) : (row[x / 2] & 15));
    case 8:
        return fromPalette(row[x]);
    case 24:
        // Stored as blue, green, red, hence the reversed indices.
        return RGBColor(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    case 32:
        return RGBColor(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
    default:
        return clNone;
    }
}

#if !PW_GDI
TColor TBitmap::Pixel(int x, int y) const {
    return detail::ImagePixel(bits_.data(), width_, height_, bitCount_, palette_, x, y);
}

// Without GDI, bits_ is the only copy of the picture, so there is no handle to release and nothing
// to read back.
void TBitmap::ImageReplaced() {}
void TBitmap::SyncImage() const {}

TColor NearestColor(const TBitmap&, TColor color) {
    // A memory bitmap of true colour holds every colour exactly.
    return color & 0xFFFFFF;
}
#endif

} // namespace vcl
