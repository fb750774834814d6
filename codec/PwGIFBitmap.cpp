// Frame bitmaps: the BMP file image of a decoded frame, and the per-frame cache.
#include <new>

#include "codec/PwGIF.h"
#include "codec/PwGIFDecode.h"

using namespace vcl;

namespace {

// The largest pixel buffer a frame may ask for. GIF sizes reach 65535 x 65535;
// a frame past this limit is refused as bad data rather than exhausting memory.
constexpr std::int64_t MaxFramePixelBytes = std::int64_t{256} * 1024 * 1024;
constexpr std::uint8_t PaletteFill = 0x80; // mid grey for entries the table lacks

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

int BitCountFor(int frameBits) {
    if (frameBits == 1)
        return 1;
    if (frameBits >= 2 && frameBits <= 4)
        return 4;
    if (frameBits >= 5 && frameBits <= 8)
        return 8;
    GifError(SGIFColorCount);
}

} // namespace

void BuildFrameBitmap(TGIFFrame& frame, TMemoryStream& target) {
    TGIFItem& item = *frame.data_;
    TBitmapInfoHeader info;
    info.biWidth = item.FrameSize.width;
    info.biHeight = item.FrameSize.height;
    info.biBitCount = static_cast<std::uint16_t>(BitCountFor(item.FrameBits));

    const std::int64_t stride = DibRowStride(info.biWidth, info.biBitCount);
    const std::int64_t imageSize = stride * info.biHeight;
    if (imageSize > MaxFramePixelBytes)
        GifError(SGIFDecodeError);
    info.biSizeImage = static_cast<std::uint32_t>(imageSize);
    const std::uint32_t paletteEntries = 1u << info.biBitCount;
    const std::uint32_t offset = BitmapFileHeaderSize + BitmapInfoHeaderSize + 4 * paletteEntries;

    std::uint8_t header[BitmapFileHeaderSize + BitmapInfoHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, info.biSizeImage + offset);
    Put32(header + 10, offset);
    std::uint8_t* h = header + BitmapFileHeaderSize;
    Put32(h, info.biSize);
    Put32(h + 4, static_cast<std::uint32_t>(info.biWidth));
    Put32(h + 8, static_cast<std::uint32_t>(info.biHeight));
    Put16(h + 12, info.biPlanes);
    Put16(h + 14, info.biBitCount);
    Put32(h + 20, info.biSizeImage);

    std::uint8_t palette[4 * GifMaxColors];
    std::fill(std::begin(palette), std::end(palette), PaletteFill);
    const int colors = item.FrameColors.Count % 256 == 0 && item.FrameColors.Count != 0
                           ? 256
                           : item.FrameColors.Count % 256;
    for (int i = 0; i < colors; ++i) {
        const auto& e = item.FrameColors.Entries[static_cast<std::size_t>(i)];
        palette[4 * i] = e[2];
        palette[4 * i + 1] = e[1];
        palette[4 * i + 2] = e[0];
        palette[4 * i + 3] = 0;
    }

    target.Clear();
    try {
        // The pixel rows are decoded straight into the file image: it is sized
        // (zero-filled) once, so no second buffer holds the picture.
        target.SetSize(offset + imageSize);
    } catch (const std::bad_alloc&) {
        target.Clear();
        GifError(SGIFDecodeError);
    }
    std::uint8_t* out = target.Memory();
    std::copy(std::begin(header), std::end(header), out);
    std::copy(palette, palette + 4 * paletteEntries, out + sizeof header);

    TMemoryStream& coded = *item.CodedStream;
    coded.SetPosition(0);
    bool damaged = false;
    try {
        DecodeFrameData(coded, info, frame.interlaced_, frame.owner_, damaged, out + offset,
                        item.FrameBits, AcceptDamagedData());
    } catch (...) {
        target.Clear();
        throw;
    }
    frame.damaged_ = frame.damaged_ || damaged;
    target.SetPosition(0);
}

TBitmap& TGIFFrame::FrameBitmap() {
    std::lock_guard lock(bitmapLock_);
    if (bitmap_ && !bitmap_->Empty())
        return *bitmap_;
    bitmap_ = std::make_unique<TBitmap>();
    if (!data_->CodedStream)
        return *bitmap_;
    TMemoryStream stream;
    BuildFrameBitmap(*this, stream);
    bitmap_->LoadFromStream(stream);
    if (!bitmap_->Monochrome())
        bitmap_->SetHandleType(TBitmapHandleType::bmDDB);
    return *bitmap_;
}
