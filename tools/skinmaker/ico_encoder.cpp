/*
 * Packs square pictures into one Windows icon file. EncodeIco encodes the pictures first, because
 * the directory in front of them records each one's size and position. Pictures of 256 pixels go
 * through EncodePng, smaller ones through EncodeIconBitmap, and the bodies then follow in
 * directory order.
 */
#include "ico_encoder.h"

#include <stdexcept>

namespace skinmaker {

namespace {

constexpr int kPngFrom = 256;

void PutU16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void PutU32(Bytes& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// A BITMAPINFOHEADER whose height counts the colour rows and the mask rows, both
// bottom-up; no file header, as inside every icon.
Bytes EncodeIconBitmap(const RgbaImage& img) {
    const auto w = static_cast<std::uint32_t>(img.width);
    const auto h = static_cast<std::uint32_t>(img.height);
    const std::uint32_t colorBytes = w * h * 4;
    // Mask rows hold one bit per pixel, padded to 32 bits: 16 pixels take 4 bytes, 48 take 8. The
    // colour rows need no padding at 4 bytes a pixel.
    const std::uint32_t maskStride = (w + 31) / 32 * 4;
    const std::uint32_t maskBytes = maskStride * h;
    Bytes out;
    PutU32(out, 40);
    PutU32(out, w);
    PutU32(out, 2 * h);
    PutU16(out, 1);  // planes
    PutU16(out, 32); // bits per pixel
    PutU32(out, 0);  // BI_RGB
    PutU32(out, colorBytes + maskBytes);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    for (int y = img.height - 1; y >= 0; --y)
        for (int x = 0; x < img.width; ++x) {
            const Rgba& p = img.At(x, y);
            out.insert(out.end(), {p.b, p.g, p.r, p.a});
        }
    for (int y = img.height - 1; y >= 0; --y) {
        Bytes row(maskStride, 0);
        // The mask has no half-tones, so alpha below 128 counts as see-through and sets the bit,
        // leftmost pixel highest.
        for (int x = 0; x < img.width; ++x)
            if (img.At(x, y).a < 128)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace

Bytes EncodeIco(const std::vector<RgbaImage>& images) {
    std::vector<Bytes> bodies;
    for (const RgbaImage& img : images) {
        // The directory's size byte can express 1 to 256 only, and both side bytes are written
        // from the width, so the picture has to be square. The pixel count is checked before the
        // encoders index into it.
        if (img.width != img.height || img.width < 1 || img.width > 256 ||
            img.px.size() != static_cast<std::size_t>(img.width) * img.height)
            throw std::invalid_argument("ico: pictures must be square, 1 to 256 pixels");
        bodies.push_back(img.width >= kPngFrom ? EncodePng(img) : EncodeIconBitmap(img));
    }
    Bytes out;
    PutU16(out, 0);
    PutU16(out, 1); // an icon, not a cursor
    PutU16(out, static_cast<unsigned>(images.size()));
    // The first body follows the 6-byte header and 16 bytes per entry: three pictures put it at
    // byte 54.
    auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto side = static_cast<std::uint8_t>(images[i].width & 0xFF); // 256 is stored as 0
        out.insert(out.end(), {side, side, 0, 0});                           // no palette
        PutU16(out, 1);
        PutU16(out, 32);
        PutU32(out, static_cast<std::uint32_t>(bodies[i].size()));
        PutU32(out, offset);
        // Advancing by the body's length keeps the offsets true only while the bodies are appended
        // in this same order without gaps.
        offset += static_cast<std::uint32_t>(bodies[i].size());
    }
    for (const Bytes& body : bodies)
        out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace skinmaker
