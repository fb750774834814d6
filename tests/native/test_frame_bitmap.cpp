// The BMP file image of a frame: headers, palette with its grey fill, bottom-up rows.
#include <bit>

#include <gtest/gtest.h>

#include "tests/native/GifBuilder.h"

using namespace fixture;

namespace {

// Only the top byte needs the cast: shifted as an int, a value of 0x80 or more would run into the
// sign bit.
std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The last three fields are the expected results. Table sizes round up to a depth BMP knows: 1 bit
// stays 1, 2 and 3 become 4, 5 and 8 become 8. The palette is filled to 2^bitCount entries, and
// the stride is the row rounded up to 32 bits: 9 pixels at 4 bits are 36 bits, so 8 bytes.
struct BitmapCase {
    const char* name;
    int width, height;
    int tableBits; // colours in the frame's table: 2^tableBits
    int bitCount, stride, paletteEntries;
};

TEST(FrameBitmapImage, HeadersAndPalette) {
    const BitmapCase cases[] = {
        {"SkinSized256Colours", 89, 162, 8, 8, 92, 256},
        {"ThirtyTwoColours", 5, 3, 5, 8, 8, 256},
        {"FourColours", 9, 2, 2, 4, 8, 16},
        {"EightColours", 3, 3, 3, 4, 4, 16},
        {"TwoColoursWidth9", 9, 4, 1, 1, 4, 2},
        {"OnePixel", 1, 1, 1, 1, 4, 2},
    };
    for (const BitmapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int colours = 1 << c.tableBits;
        std::vector<int> pixels(static_cast<std::size_t>(c.width * c.height));
        // The modulus keeps each value inside the frame's table, and the uneven steps make swapped
        // rows or columns show up.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<int>((i * 7 + i / 3) % colours);
        // GIF does not allow an LZW code size below 2, so a two-colour frame is still coded with
        // 2.
        const int codeSize = std::max(2, c.tableBits);
        auto img = Read(GifBuilder()
                            .Start(c.width, c.height, c.tableBits)
                            .Image(0, 0, c.width, c.height, 0, PlainLzw(codeSize, pixels))
                            .Trailer()
                            .Get());
        vcl::TMemoryStream bmp;
        BuildFrameBitmap(img->FrameAt(0), bmp);
        // The stream must come back rewound, since a caller may load from it directly, as
        // BitmapIsTheLoadedFileImage does.
        EXPECT_EQ(bmp.Position(), 0);
        const std::uint8_t* m = bmp.Memory();
        const std::uint32_t imageSize = static_cast<std::uint32_t>(c.stride * c.height);
        // 54 is the 14-byte file header plus the 40-byte info header, and a palette entry takes 4
        // bytes. The skin-sized case gives 54 + 1024 = 1078 for the offset, and 1078 + 92 * 162 =
        // 15982 for the whole file.
        const std::uint32_t offset = 54 + 4 * static_cast<std::uint32_t>(c.paletteEntries);
        ASSERT_EQ(bmp.Size(), offset + imageSize);
        EXPECT_EQ(m[0], 'B');
        EXPECT_EQ(m[1], 'M');
        EXPECT_EQ(Le32(m + 2), offset + imageSize);
        EXPECT_EQ(Le32(m + 6), 0u);
        EXPECT_EQ(Le32(m + 10), offset);
        const std::uint8_t* h = m + 14;
        EXPECT_EQ(Le32(h), 40u);
        EXPECT_EQ(static_cast<int>(Le32(h + 4)), c.width);
        // A positive height is what declares the rows bottom-up; a negative one would mean
        // top-down.
        EXPECT_EQ(static_cast<int>(Le32(h + 8)), c.height);
        EXPECT_EQ(Le16(h + 12), 1);
        EXPECT_EQ(Le16(h + 14), c.bitCount);
        // Compression 0 is plain BI_RGB. The fields from 24 on are the resolution and the colour
        // counts, where zero means the full palette for the depth.
        EXPECT_EQ(Le32(h + 16), 0u);
        EXPECT_EQ(Le32(h + 20), imageSize);
        for (int k = 24; k < 40; k += 4)
            EXPECT_EQ(Le32(h + k), 0u) << k;

        const std::uint8_t* pal = m + 54;
        for (int i = 0; i < c.paletteEntries; ++i) {
            // TColor keeps red in its lowest byte while a BMP entry starts with blue, so the
            // offsets below run 2, 1, 0.
            const vcl::TColor want = GifBuilder::TableColor(i);
            if (i < colours) {
                EXPECT_EQ(pal[4 * i + 2], want & 0xFF) << i;
                EXPECT_EQ(pal[4 * i + 1], (want >> 8) & 0xFF) << i;
                EXPECT_EQ(pal[4 * i], (want >> 16) & 0xFF) << i;
                EXPECT_EQ(pal[4 * i + 3], 0) << i;
            } else {
                // The fill covers the reserved fourth byte as well, unlike real entries, where it
                // is 0. With four colours, entries 4 to 15 look like this.
                for (int b = 0; b < 4; ++b)
                    EXPECT_EQ(pal[4 * i + b], 0x80) << i; // mid grey for missing entries
            }
        }

        // Rows bottom-up; pixel values packed high bits first.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t* row = m + offset + (c.height - 1 - y) * c.stride;
                // At 4 bits the even x sits in the high half of the byte; at 1 bit x = 0 is bit 7,
                // so in a row of 9 the last pixel is bit 7 of the second byte.
                int v = 0;
                if (c.bitCount == 8)
                    v = row[x];
                else if (c.bitCount == 4)
                    v = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 15;
                else
                    v = (row[x / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(v, pixels[static_cast<std::size_t>(y * c.width + x)]) << x << "," << y;
            }
    }
}

TEST(FrameBitmapImage, OversizedFrameIsRefusedNotAllocated) {
    // Reading has to accept this frame; only making its bitmap fails. At 8 bits it would need
    // 65536 * 65535 bytes, almost 4 GB.
    auto img = Read(GifBuilder().Start(1, 1, 8).Image(0, 0, 65535, 65535, 0, {0x08, 0}).Get());
    vcl::TMemoryStream bmp;
    try {
        BuildFrameBitmap(img->FrameAt(0), bmp);
        FAIL() << "no failure";
    } catch (const vcl::EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "Неверные данные в формате GIF");
    }
    // Nothing may have been written or reserved as content before the refusal.
    EXPECT_EQ(bmp.Size(), 0);
    EXPECT_THROW(img->FrameAt(0).FrameBitmap(), vcl::EInvalidGraphicOperation);
    // A failed FrameBitmap leaves the cached bitmap object in place but empty, so it is not null
    // here.
    EXPECT_TRUE(img->FrameAt(0).CachedBitmap()->Empty());
}

TEST(FrameBitmapImage, DecodingDamageMarksTheFrame) {
    // Two of four pixels, then the data end: kept, the rest stay 0, the frame is damaged.
    Bytes cut = PlainLzw(2, {1, 2, 3, 1});
    cut.resize(3);
    cut[1] = 1; // one sub-block of one byte: clear, 1, and a partial clear
    cut.push_back(0);
    auto img = Read(GifBuilder().Start(2, 2).Image(0, 0, 2, 2, 0, cut).Trailer().Get());
    // Reading the file does not decode the pixels, so the damage is unknown until FrameBitmap
    // runs.
    EXPECT_FALSE(img->FrameAt(0).IsDamaged());
    const vcl::TBitmap& bmp = img->FrameAt(0).FrameBitmap();
    EXPECT_TRUE(img->FrameAt(0).IsDamaged());
    // Codes start at 3 bits for code size 2, so the single data byte holds the clear code, one
    // pixel and two spare bits. Pixels that were not reached show table entry 0.
    EXPECT_EQ(bmp.Pixel(0, 0), GifBuilder::TableColor(1));
    EXPECT_EQ(bmp.Pixel(1, 0), GifBuilder::TableColor(0));
    EXPECT_EQ(bmp.Pixel(1, 1), GifBuilder::TableColor(0));
}

// The one-bit table gives a monochrome bitmap kept as a DIB; the two-bit table leads to 4 bits per
// pixel and a device-dependent bitmap.
TEST(FrameBitmapImage, HandleTypeByDepth) {
    auto two = Read(GifBuilder().Start(1, 1, 1).Image(0, 0, 1, 1).Trailer().Get(), true);
    EXPECT_EQ(two->CurrentBitmap().HandleType(), vcl::TBitmapHandleType::bmDIB);
    EXPECT_TRUE(two->CurrentBitmap().Monochrome());
    auto four = Read(GifBuilder().Start(1, 1, 2).Image(0, 0, 1, 1).Trailer().Get(), true);
    EXPECT_EQ(four->CurrentBitmap().HandleType(), vcl::TBitmapHandleType::bmDDB);
    EXPECT_FALSE(four->CurrentBitmap().Monochrome());
}

// FrameBitmap decodes into the bitmap's own rows: it must give exactly the bitmap that
// loading BuildFrameBitmap's file image gives, or fail as that load fails.
TEST(FrameBitmapImage, BitmapIsTheLoadedFileImage) {
    struct Case {
        const char* name;
        Bytes gif;
    };
    std::vector<int> many(23 * 7);
    // Values stay in 0 to 3, which fits tables of four colours or more; the one-bit case below
    // therefore brings its own pixels, all 1.
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<int>((i * 5 + i / 7) % 4);
    Bytes cut = PlainLzw(2, many);
    cut.resize(cut.size() / 2);
    cut.push_back(0);
    const Case cases[] = {
        {"EightBitsOddWidth",
         GifBuilder().Start(23, 7, 8).Image(0, 0, 23, 7, 0, PlainLzw(8, many)).Trailer().Get()},
        {"FourBitsInterlaced",
         GifBuilder().Start(23, 7, 2).Image(0, 0, 23, 7, 0x40, PlainLzw(2, many)).Trailer().Get()},
        {"OneBitWidth23", GifBuilder()
                              .Start(23, 7, 1)
                              .Image(0, 0, 23, 7, 0, PlainLzw(2, std::vector<int>(many.size(), 1)))
                              .Trailer()
                              .Get()},
        {"DataEndEarly", GifBuilder().Start(23, 7, 2).Image(0, 0, 23, 7, 0, cut).Trailer().Get()},
        {"NoColumns", GifBuilder().Start(0, 3, 1).Image(0, 0, 0, 3).Trailer().Get()},
        {"NoRows", GifBuilder().Start(4, 0, 1).Image(0, 0, 4, 0).Trailer().Get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each path gets its own image, because decoding leaves a damage flag and a cached bitmap
        // on the frame, and a shared one would hide which path set them.
        auto viaFile = Read(c.gif);
        auto direct = Read(c.gif);
        vcl::TBitmap loaded;
        std::string loadFailure;
        try {
            vcl::TMemoryStream file;
            BuildFrameBitmap(viaFile->FrameAt(0), file);
            loaded.LoadFromStream(file);
        } catch (const vcl::Exception& e) {
            loadFailure = e.what();
        }
        std::string failure;
        const vcl::TBitmap* bitmap = nullptr;
        try {
            bitmap = &direct->FrameAt(0).FrameBitmap();
        } catch (const vcl::Exception& e) {
            failure = e.what();
        }
        // This compares both whether a path failed and with what message: a failure on one side
        // only leaves the strings different.
        EXPECT_EQ(failure, loadFailure);
        EXPECT_EQ(direct->FrameAt(0).IsDamaged(), viaFile->FrameAt(0).IsDamaged());
        // After a failure there is no bitmap to compare; the equal messages and damage flags are
        // the whole check.
        if (!bitmap || !loadFailure.empty())
            continue;
        EXPECT_EQ(bitmap->Width(), loaded.Width());
        EXPECT_EQ(bitmap->Height(), loaded.Height());
        EXPECT_EQ(bitmap->BitCount(), loaded.BitCount());
        EXPECT_EQ(bitmap->Monochrome(), loaded.Monochrome());
        EXPECT_EQ(bitmap->PaletteEntries(), loaded.PaletteEntries());
        // The comparison takes in the row tails too. Width 23 leaves some at each depth: one byte
        // at 8 bits, half a byte at 4, and 9 bits at 1.
        EXPECT_EQ(bitmap->Bits(), loaded.Bits());
    }
}

// Frames that take turns between the global table and local ones, some alike in size and
// some alike in their first entries: each bitmap holds its own frame's colours, whatever
// the frames decoded before it held.
TEST(FrameBitmapImage, EachFrameHasItsOwnTablesPalette) {
    // Components wrap modulo 256. With salt 1, entry 100 is 301, 401, 501, stored as 45, 145, 245.
    // Another salt changes every byte of the table.
    auto table = [](int count, int salt) {
        Bytes t;
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                t.push_back(static_cast<std::uint8_t>(i * (c + 3) + salt));
        return t;
    };
    const Bytes global = table(256, 0);
    struct Layer {
        const char* name;
        Bytes local; // empty: the frame takes the global table
    };
    Bytes lastChanged = global;
    // Byte 767 is the blue of entry 255. Flipping its lowest bit leaves a table that only a
    // comparison of all its bytes can tell from the global one.
    lastChanged[3 * 255 + 2] ^= 1;
    const Layer frames[] = {
        {"Global", {}},
        {"LocalOtherColours", table(256, 1)},
        {"GlobalAgain", {}},
        {"LocalDifferingInTheLastEntry", lastChanged},
        {"LocalShorterWithTheSameFirstEntries", Bytes(global.begin(), global.begin() + 3 * 32)},
        {"GlobalAfterAShorterOne", {}},
    };
    GifBuilder gif;
    // 0x87 announces a global table of 2^(7 + 1) = 256 entries, so the raw table must follow at
    // once.
    gif.Header().Screen(2, 1, 0x87).Raw(global);
    for (const Layer& f : frames) {
        if (f.local.empty()) {
            gif.Image(0, 0, 2, 1, 0, PlainLzw(8, {1, 255}));
        } else {
            // The entry count must be a power of two for this to be its exponent: 96 bytes are 32
            // entries, so bits is 5 and the flags byte is 0x84, which GIF reads as 2^(4 + 1)
            // entries.
            const int bits = std::countr_zero(f.local.size() / 3);
            // The descriptor is written out by hand since the local table has to stand between its
            // flags byte and the LZW data.
            gif.Raw({0x2C}).Word(0).Word(0).Word(2).Word(1).Raw({0x80 | (bits - 1)}).Raw(f.local);
            gif.Raw(PlainLzw(std::max(bits, 2), {1, 2}));
        }
    }
    auto img = Read(gif.Trailer().Get());
    ASSERT_EQ(img->FrameCount(), static_cast<int>(std::size(frames)));
    // Frames are decoded in file order from one image, so each bitmap is made right after the
    // neighbour whose colours it might wrongly keep.
    for (int k = 0; k < img->FrameCount(); ++k) {
        const Layer& f = frames[k];
        SCOPED_TRACE(f.name);
        const Bytes& colours = f.local.empty() ? global : f.local;
        const std::vector<vcl::TRGBQuad>& palette = img->FrameAt(k).FrameBitmap().PaletteEntries();
        for (std::size_t i = 0; i < palette.size(); ++i) {
            // Tables hold red, green, blue and a quad starts with blue, hence the reversed
            // offsets. For the 32-entry table, i = 32 gives 96, which is past the end, so grey is
            // expected from there on.
            const vcl::TRGBQuad want =
                3 * i < colours.size()
                    ? vcl::TRGBQuad{colours[3 * i + 2], colours[3 * i + 1], colours[3 * i], 0}
                    : vcl::TRGBQuad{0x80, 0x80, 0x80, 0x80};
            ASSERT_EQ(palette[i], want) << i;
        }
    }
}

} // namespace
