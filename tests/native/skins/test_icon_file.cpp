// The committed icon at the byte level, as Windows and the resource compiler read it:
// the directory, each picture's header against its directory entry, the bitmaps' AND
// masks against their alpha, and the PNG's chunks. What the pictures show is checked
// through ImageMagick (tests/tools/imagemagick_icon.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "skin_files.h"

namespace {

using skins::Bytes;

// In the order of the icon's directory. EntryFor turns a size into an entry number through this
// list, and the large picture is taken as the last entry, so the order matters as much as the
// values.
const std::vector<int> kSizes = {16, 24, 32, 48, 256};

// SKINS_ASSET_DIR must be a string supplied by the build. A missing file yields empty bytes, which
// ReadDirectory reports as too short.
Bytes IconBytes() {
    return skins::ReadFile(std::string(SKINS_ASSET_DIR) + "/pinewhisk.ico");
}

// These three readers do not check bounds, so the caller must have compared the size first.
std::uint32_t U16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}
// U16 already returns an unsigned 32-bit value, so the upper half can be shifted into the top bit
// without signed overflow.
std::uint32_t U32(const Bytes& b, std::size_t at) {
    return U16(b, at) | (U16(b, at + 2) << 16);
}
// PNG stores its numbers high byte first, unlike the icon directory and bitmap headers: 0, 0, 1, 0
// is 256.
std::uint32_t U32BigEndian(const Bytes& b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) |
           b[at + 3];
}

struct Entry {
    int width = 0, height = 0, colors = 0, reserved = 0, planes = 0, bitCount = 0;
    std::uint32_t bytes = 0, offset = 0;
};

struct Directory {
    std::string error;
    // Start at -1 so that fields never read cannot pass for the valid value 0.
    int reserved = -1, type = -1;
    std::vector<Entry> entries;
};

// Checks that everything lies within the file and leaves judging the values to the tests. On an
// error, the entries before the bad one remain in the list.
Directory ReadDirectory(const Bytes& b) {
    Directory d;
    if (b.size() < 6) {
        d.error = "shorter than the directory header";
        return d;
    }
    d.reserved = static_cast<int>(U16(b, 0));
    d.type = static_cast<int>(U16(b, 2));
    const std::uint32_t count = U16(b, 4);
    // The header takes 6 bytes and each entry 16, so five entries need 86 bytes. Checked once
    // here, before the loop indexes into them.
    if (b.size() < 6 + 16 * static_cast<std::size_t>(count)) {
        d.error = "the entries do not fit";
        return d;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * static_cast<std::size_t>(i);
        Entry e;
        // Sizes are single bytes, so 256 does not fit and is stored as 0.
        e.width = b[at] ? b[at] : 256;
        e.height = b[at + 1] ? b[at + 1] : 256;
        e.colors = b[at + 2];
        e.reserved = b[at + 3];
        e.planes = static_cast<int>(U16(b, at + 4));
        e.bitCount = static_cast<int>(U16(b, at + 6));
        e.bytes = U32(b, at + 8);
        e.offset = U32(b, at + 12);
        // Body copies this range without looking again, so an entry may only reach the list after
        // passing this check.
        if (static_cast<std::size_t>(e.offset) + e.bytes > b.size()) {
            d.error = "entry " + std::to_string(i) + " reaches past the end of the file";
            return d;
        }
        d.entries.push_back(e);
    }
    return d;
}

// Needs an entry that ReadDirectory accepted for this same file; otherwise the range could run
// past the end.
Bytes Body(const Bytes& file, const Entry& e) {
    return Bytes(file.begin() + e.offset, file.begin() + e.offset + e.bytes);
}

bool IsPng(const Bytes& body) {
    static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                               '\r', '\n', 0x1A, '\n'};
    // The size test must come first, as std::equal reads eight bytes of the body whatever its
    // length.
    return body.size() >= 8 && std::equal(kSignature.begin(), kSignature.end(), body.begin());
}

// An icon bitmap: BITMAPINFOHEADER, 32-bit BGRA rows, then 1-bit AND rows, both bottom-up.
struct IconBitmap {
    std::string error;
    std::uint32_t headerSize = 0, planes = 0, bitCount = 0, compression = 0;
    std::int32_t width = 0, height = 0;            // height as stored: colour rows plus mask rows
    std::vector<std::array<std::uint8_t, 4>> bgra; // top row first
    // A set bit means see-through and a clear bit means drawn, one byte per pixel in the same
    // order as bgra.
    std::vector<std::uint8_t> see;                 // AND bits, top row first
    // Goes false if a mask bit beyond the picture's width is set in the padding of some row.
    bool maskPaddingClear = true;
};

// Takes one entry's body, not the whole file. The header fields are filled in before they are
// judged, so they can be read even when error is set; the pixel vectors are filled only on
// success.
IconBitmap ReadIconBitmap(const Bytes& b) {
    IconBitmap m;
    if (b.size() < 40) {
        m.error = "shorter than a BITMAPINFOHEADER";
        return m;
    }
    m.headerSize = U32(b, 0);
    m.width = static_cast<std::int32_t>(U32(b, 4));
    m.height = static_cast<std::int32_t>(U32(b, 8));
    m.planes = U16(b, 12);
    m.bitCount = U16(b, 14);
    m.compression = U32(b, 16);
    // The stored height counts colour and mask rows together, so a 48-pixel picture has width 48
    // and height 96.
    if (m.headerSize != 40 || m.bitCount != 32 || m.width <= 0 || m.height != 2 * m.width) {
        m.error = "not a 40-byte header of a square 32-bit icon bitmap";
        return m;
    }
    const auto w = static_cast<std::size_t>(m.width);
    // Mask rows are padded to 4 bytes: widths 16, 24 and 32 all take 4 bytes, 48 takes 8.
    const std::size_t maskStride = (w + 31) / 32 * 4;
    // Requires an exact match, so the loops below stay in bounds and no stray bytes go unnoticed.
    // For 48 pixels that is 40 + 9216 + 384 = 9640 bytes.
    if (b.size() != 40 + w * w * 4 + maskStride * w) {
        m.error = "the entry's size is not header, colour rows and mask rows";
        return m;
    }
    m.bgra.resize(w * w);
    m.see.resize(w * w);
    for (std::size_t row = 0; row < w; ++row) {
        const std::size_t y = w - 1 - row;
        for (std::size_t x = 0; x < w; ++x) {
            // Colour rows need no padding, because 4 bytes per pixel always end on a 4-byte
            // boundary.
            const std::size_t at = 40 + (row * w + x) * 4;
            m.bgra[y * w + x] = {b[at], b[at + 1], b[at + 2], b[at + 3]};
        }
        const std::size_t maskAt = 40 + w * w * 4 + row * maskStride;
        // Runs over the whole stored row, not just the picture, so that padding is examined: at
        // width 48 there are 64 bits, the last 16 of them padding.
        for (std::size_t x = 0; x < maskStride * 8; ++x) {
            const int bit = (b[maskAt + x / 8] >> (7 - x % 8)) & 1;
            if (x < w)
                m.see[y * w + x] = static_cast<std::uint8_t>(bit);
            else if (bit)
                m.maskPaddingClear = false;
        }
    }
    return m;
}

// The CRC that PNG uses, worked out bit by bit without a table. It starts from all ones and is
// inverted at the end; both steps are part of the result that chunks store.
std::uint32_t Crc32(const Bytes& data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t v : data) {
        c ^= v;
        // 0u - (c & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

struct PngChunk {
    std::string type;
    Bytes data;
    // A wrong CRC is recorded here and does not stop the walk, so a test can name the chunk
    // concerned.
    bool crcOk = false;
};

struct PngFile {
    std::string error;
    std::vector<PngChunk> chunks;
};

// Splits the body into chunks up to its last byte and does not stop at IEND. Anything after IEND
// therefore becomes a further chunk or an error. A bare signature gives no chunks and no error, so
// callers must check for an empty list.
PngFile WalkPng(const Bytes& b) {
    PngFile p;
    if (!IsPng(b)) {
        p.error = "no PNG signature";
        return p;
    }
    std::size_t at = 8;
    while (at < b.size()) {
        // Even an empty chunk takes 12 bytes: 4 each for length, type and CRC.
        if (at + 12 > b.size()) {
            p.error = "a cut chunk";
            return p;
        }
        const std::uint32_t length = U32BigEndian(b, at);
        if (at + 12 + length > b.size()) {
            p.error = "a chunk longer than the entry";
            return p;
        }
        PngChunk c;
        c.type.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 4),
                      b.begin() + static_cast<std::ptrdiff_t>(at + 8));
        c.data.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      b.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        // The CRC covers the type and the data but not the length field, hence this second copy
        // starting 4 bytes earlier than the data.
        const Bytes typed(b.begin() + static_cast<std::ptrdiff_t>(at + 4),
                          b.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        c.crcOk = Crc32(typed) == U32BigEndian(b, at + 8 + length);
        p.chunks.push_back(std::move(c));
        at += 12 + length;
    }
    return p;
}

TEST(IconFile, DirectoryListsEverySizeAs32BitPicturesBackToBack) {
    const Bytes file = IconBytes();
    const Directory d = ReadDirectory(file);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.reserved, 0);
    EXPECT_EQ(d.type, 1) << "an icon, not a cursor";
    ASSERT_EQ(d.entries.size(), kSizes.size());
    // Where the first picture must start: 86 for five entries. Each entry then moves it on by its
    // own size, so the offsets and sizes are checked as one unbroken chain.
    std::uint32_t next = 6 + 16 * static_cast<std::uint32_t>(d.entries.size());
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const Entry& e = d.entries[i];
        EXPECT_EQ(e.width, kSizes[i]);
        EXPECT_EQ(e.height, kSizes[i]);
        EXPECT_EQ(e.colors, 0) << "no palette";
        EXPECT_EQ(e.reserved, 0);
        EXPECT_EQ(e.planes, 1);
        EXPECT_EQ(e.bitCount, 32);
        EXPECT_EQ(e.offset, next) << "pictures follow the directory without gaps or overlaps";
        next = e.offset + e.bytes;
    }
    EXPECT_EQ(next, file.size()) << "bytes after the last picture";
}

// The directory entry of one size.
Entry EntryFor(const Directory& d, int size) {
    // A size missing from kSizes gives an index one past the list, and at() then throws instead of
    // returning another size's entry, provided the entry count equals kSizes. The tests assert
    // that equality before calling.
    const auto at = std::find(kSizes.begin(), kSizes.end(), size) - kSizes.begin();
    return d.entries.at(static_cast<std::size_t>(at));
}

class IconPicture : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Sizes, IconPicture, ::testing::ValuesIn(kSizes));

TEST_P(IconPicture, HeaderMatchesItsEntry) {
    const Bytes file = IconBytes();
    const Directory d = ReadDirectory(file);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.entries.size(), kSizes.size());
    const Entry e = EntryFor(d, GetParam());
    const Bytes body = Body(file, e);
    // The 256-pixel picture has to be a PNG and the others bitmaps, so each kind is read by its
    // own parser and compared with the same entry.
    if (e.width == 256) {
        // Windows takes PNG only for its large pictures; the resource compiler copies it.
        const PngFile png = WalkPng(body);
        ASSERT_EQ(png.error, "");
        // An assertion rather than an expectation, since front() on an empty list would be
        // undefined. The size check on ihdr protects the indexing below in the same way.
        ASSERT_FALSE(png.chunks.empty());
        const Bytes& ihdr = png.chunks.front().data;
        ASSERT_EQ(png.chunks.front().type, "IHDR");
        ASSERT_EQ(ihdr.size(), 13u);
        EXPECT_EQ(static_cast<int>(U32BigEndian(ihdr, 0)), e.width);
        EXPECT_EQ(static_cast<int>(U32BigEndian(ihdr, 4)), e.height);
        EXPECT_EQ(ihdr[8], 8) << "bits per channel";
        EXPECT_EQ(ihdr[9], 6) << "colour type RGBA, matching the entry's 32 bits";
        EXPECT_EQ(ihdr[10], 0);
        EXPECT_EQ(ihdr[11], 0);
        EXPECT_EQ(ihdr[12], 0) << "not interlaced";
    } else {
        // Would otherwise surface as a less clear header error from ReadIconBitmap.
        ASSERT_FALSE(IsPng(body)) << "the small pictures are bitmaps with an AND mask";
        const IconBitmap m = ReadIconBitmap(body);
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.width, e.width);
        EXPECT_EQ(m.height, 2 * e.height) << "colour rows and mask rows";
        EXPECT_EQ(static_cast<int>(m.planes), e.planes);
        EXPECT_EQ(static_cast<int>(m.bitCount), e.bitCount);
        EXPECT_EQ(m.compression, 0u) << "BI_RGB";
    }
}

TEST(IconFile, LargePictureIsOneImageOfCheckedChunks) {
    const Bytes file = IconBytes();
    const Directory d = ReadDirectory(file);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.entries.size(), kSizes.size());
    const PngFile png = WalkPng(Body(file, d.entries.back()));
    ASSERT_EQ(png.error, "");
    // The least a PNG can hold: IHDR, one IDAT and IEND.
    ASSERT_GE(png.chunks.size(), 3u);
    EXPECT_EQ(png.chunks.front().type, "IHDR");
    EXPECT_EQ(png.chunks.back().type, "IEND");
    EXPECT_TRUE(png.chunks.back().data.empty());
    // The compressed stream may be split between IDAT chunks at any byte, so the pieces are joined
    // before its header is examined.
    Bytes zlib;
    for (std::size_t i = 0; i < png.chunks.size(); ++i) {
        const PngChunk& c = png.chunks[i];
        EXPECT_TRUE(c.crcOk) << c.type << " chunk " << i << ": CRC differs";
        if (c.type == "IDAT")
            zlib.insert(zlib.end(), c.data.begin(), c.data.end());
        else if (i > 0 && i + 1 < png.chunks.size())
            ADD_FAILURE() << "unexpected chunk " << c.type;
    }
    // The zlib header: deflate with a window of at most 32 KiB, no preset dictionary.
    ASSERT_GE(zlib.size(), 6u) << "no image data";
    // The low four bits name the method, 8 for deflate. The high four give the window as a power
    // of two less 8, so 7 is 32 KiB. The two bytes read as one big-endian number must divide by
    // 31, as 0x78 0x9C does: 30876 = 31 * 996.
    EXPECT_EQ(zlib[0] & 0x0F, 8);
    EXPECT_LE(zlib[0] >> 4, 7);
    EXPECT_EQ((zlib[0] * 256 + zlib[1]) % 31, 0);
    EXPECT_EQ(zlib[1] & 0x20, 0);
}

// Apart from IconPicture because 256 must be left out: that picture is a PNG and has no AND mask
// to compare.
class SmallIconPicture : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Sizes, SmallIconPicture, ::testing::Values(16, 24, 32, 48));

// Alpha decides on every system that reads 32-bit icons; the AND mask is for code that
// does not, so the two must cut out the same pixels.
TEST_P(SmallIconPicture, AndMaskCutsExactlyTheSeeThroughPixels) {
    const Bytes file = IconBytes();
    const Directory d = ReadDirectory(file);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.entries.size(), kSizes.size());
    const IconBitmap m = ReadIconBitmap(Body(file, EntryFor(d, GetParam())));
    ASSERT_EQ(m.error, "");
    EXPECT_TRUE(m.maskPaddingClear) << "mask bits set past the right edge";
    int shown = 0, cut = 0, wrong = 0;
    for (std::size_t i = 0; i < m.bgra.size(); ++i) {
        const auto& p = m.bgra[i];
        const std::uint8_t alpha = p[3];
        // Cut pixels must have zero colour as well as zero alpha. Drawing with the AND mask
        // combines the colour with the screen by XOR, so any leftover colour would show there.
        const bool clear = alpha == 0 && p[0] == 0 && p[1] == 0 && p[2] == 0;
        // Drawn pixels must be fully opaque; partial alpha fails, because a one-bit mask cannot
        // express it.
        const bool ok = m.see[i] ? clear : alpha == 255;
        // wrong grows only on a mismatch, and only the first five are printed. One is enough to
        // fail the test, so the limit just keeps the output short.
        if (!ok && ++wrong <= 5)
            ADD_FAILURE() << "pixel " << i % m.width << "," << i / m.width << ": alpha "
                          << int{alpha} << ", AND bit " << int{m.see[i]};
        (m.see[i] ? cut : shown) += 1;
    }
    // A picture that is entirely drawn or entirely cut could pass the loop above, so both kinds
    // must occur.
    EXPECT_GT(shown, 0) << "nothing drawn";
    EXPECT_GT(cut, 0) << "nothing see-through";
}

} // namespace
