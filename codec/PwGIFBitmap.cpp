// Frame bitmaps: the BMP file image of a decoded frame, and the per-frame cache.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "codec/PwGIF.h"
#include "codec/PwGIFDecode.h"

using namespace vcl;

namespace {

// The largest pixel buffer a frame may ask for. GIF sizes reach 65535 x 65535;
// a frame past this limit is refused as bad data rather than exhausting memory.
// The fuzz build lowers it: a few bytes of input can declare a frame of any size,
// and zero-filling buffers for them would take the fuzzer's time.
#ifndef PW_MAX_FRAME_PIXEL_BYTES
#define PW_MAX_FRAME_PIXEL_BYTES (256 * 1024 * 1024)
#endif
constexpr std::int64_t MaxFramePixelBytes = PW_MAX_FRAME_PIXEL_BYTES;
constexpr TRGBQuad PaletteFill{0x80, 0x80, 0x80, 0x80}; // mid grey for entries the table lacks
static_assert(sizeof(TRGBQuad) == 4, "a palette entry is its four bytes of the file image");

int BitCountFor(int frameBits) {
    if (frameBits == 1)
        return 1;
    if (frameBits >= 2 && frameBits <= 4)
        return 4;
    if (frameBits >= 5 && frameBits <= 8)
        return 8;
    GifError(SGIFColorCount);
}

// What a frame's bitmap file image holds besides the pixel rows and the palette.
struct TFrameLayout {
    TBitmapInfoHeader info;
    std::uint32_t paletteEntries;
    std::uint32_t offset; // of the pixel rows in the file image
};

TFrameLayout LayoutOf(const TGIFItem& item) {
    TFrameLayout l;
    TBitmapInfoHeader& info = l.info;
    info.biWidth = item.FrameSize.width;
    info.biHeight = item.FrameSize.height;
    info.biBitCount = static_cast<std::uint16_t>(BitCountFor(item.FrameBits));

    const std::int64_t imageSize = DibRowStride(info.biWidth, info.biBitCount) * info.biHeight;
    if (imageSize > MaxFramePixelBytes)
        GifError(SGIFDecodeError);
    info.biSizeImage = static_cast<std::uint32_t>(imageSize);
    l.paletteEntries = 1u << info.biBitCount;
    l.offset = BitmapFileHeaderSize + BitmapInfoHeaderSize + 4 * l.paletteEntries;
    return l;
}

// The palette of the last colour table converted, with the table it came from: the
// frames of an image mostly share its global table, so most frames find theirs here
// and only compare the table instead of converting it.
struct TConvertedPalette {
    std::mutex lock;
    std::uint32_t entries = 0; // none converted yet
    std::uint32_t colors = 0;
    std::array<std::array<std::uint8_t, 3>, GifMaxColors> source;
    std::uint8_t quads[4 * GifMaxColors];
};

TConvertedPalette& LastPalette() {
    static TConvertedPalette last;
    return last;
}

// Writes the bitmap's paletteEntries entries (4 bytes each) for the frame's table to out.
void WritePalette(const TGIFItem& item, std::uint32_t paletteEntries, std::uint8_t* out) {
    const int count = item.FrameColors.Count % 256 == 0 && item.FrameColors.Count != 0
                          ? 256
                          : item.FrameColors.Count % 256;
    const auto colors = std::min(static_cast<std::uint32_t>(count), paletteEntries);
    const auto& table = item.FrameColors.Entries;
    TConvertedPalette& last = LastPalette();
    std::lock_guard hold(last.lock);
    if (last.entries != paletteEntries || last.colors != colors ||
        std::memcmp(last.source.data(), table.data(), 3 * std::size_t{colors}) != 0) {
        for (std::uint32_t i = 0; i < colors; ++i) {
            const auto& e = table[i];
            if constexpr (std::endian::native == std::endian::little) { // one store an entry
                const std::uint32_t q = e[2] | e[1] << 8 | e[0] << 16;
                std::memcpy(last.quads + 4 * i, &q, sizeof q);
            } else {
                const TRGBQuad q{e[2], e[1], e[0], 0};
                std::memcpy(last.quads + 4 * i, &q, sizeof q);
            }
        }
        for (std::uint32_t i = colors; i < paletteEntries; ++i)
            std::memcpy(last.quads + 4 * i, &PaletteFill, sizeof PaletteFill);
        std::memcpy(last.source.data(), table.data(), 3 * std::size_t{colors});
        last.entries = paletteEntries;
        last.colors = colors;
    }
    std::memcpy(out, last.quads, 4 * std::size_t{paletteEntries});
}

// Decodes the frame's rows into pixels (zero-filled, info.biSizeImage bytes).
TDecodeResult DecodeFrameRows(const TGIFFrame& frame, const TBitmapInfoHeader& info,
                              std::uint8_t* pixels) {
    const TGIFItem& item = frame.FrameData();
    TMemoryStream& coded = *item.CodedStream;
    coded.SetPosition(0);
    return DecodeFrameData(coded,
                           {.width = info.biWidth,
                            .height = info.biHeight,
                            .bitCount = info.biBitCount,
                            .frameBits = item.FrameBits,
                            .interlaced = frame.IsInterlaced(),
                            .acceptDamaged = AcceptDamagedData(),
                            .progress = frame.OwnerImage()},
                           pixels);
}

} // namespace

void BuildFrameBitmap(TGIFFrame& frame, TMemoryStream& target) {
    const TFrameLayout l = LayoutOf(*frame.data_);
    const TBitmapInfoHeader& info = l.info;
    std::uint8_t header[BitmapFileHeaderSize + BitmapInfoHeaderSize];
    WriteBitmapHeaders(header, info, l.offset);

    target.Clear();
    try {
        // The pixel rows are decoded straight into the file image: it is sized
        // (zero-filled) once, so no second buffer holds the picture.
        target.SetSize(std::int64_t{l.offset} + info.biSizeImage);
    } catch (const std::bad_alloc&) {
        target.Clear();
        GifError(SGIFDecodeError);
    }
    std::uint8_t* out = target.Memory();
    std::copy(std::begin(header), std::end(header), out);
    WritePalette(*frame.data_, l.paletteEntries, out + sizeof header);
    try {
        if (DecodeFrameRows(frame, info, out + l.offset).damaged)
            frame.facts_.damaged = true;
    } catch (...) {
        target.Clear();
        throw;
    }
    target.SetPosition(0);
}

TBitmap& TGIFFrame::FrameBitmap() {
    std::lock_guard lock(bitmapLock_);
    if (bitmap_ && !bitmap_->Empty())
        return *bitmap_;
    bitmap_ = std::make_unique<TBitmap>();
    if (!data_->CodedStream)
        return *bitmap_;
    // The bitmap that loading BuildFrameBitmap's file image would give, with the rows
    // decoded straight into the bitmap's own storage instead of through a copy.
    const TFrameLayout l = LayoutOf(*data_);
    std::vector<std::uint8_t> bits;
    try {
        bits.resize(l.info.biSizeImage);
    } catch (const std::bad_alloc&) {
        GifError(SGIFDecodeError);
    }
    if (DecodeFrameRows(*this, l.info, bits.data()).damaged)
        facts_.damaged = true;
    std::vector<TRGBQuad> palette(l.paletteEntries);
    WritePalette(*data_, l.paletteEntries, reinterpret_cast<std::uint8_t*>(palette.data()));
    bitmap_->LoadFromImage(l.info.biWidth, l.info.biHeight, l.info.biBitCount, std::move(palette),
                           std::move(bits));
    if (!bitmap_->Monochrome())
        bitmap_->SetHandleType(TBitmapHandleType::bmDDB);
    return *bitmap_;
}
