// Decoded indices against giflib's on GIFs written by giflib's encoder and by our own
// (for the streams giflib never writes: a full table kept until a late clear code, code
// sizes below the colour table's, no leading clear code).
#include <gtest/gtest.h>

#include <string>

#include "codec/PwGIFDecode.h"
#include "tests/native/GifBuilder.h"
#include "tests/native/decode/DecodeSupport.h"
#include "tests/native/decode/LzwReference.h"

using namespace decodetest;

namespace {

// Decodes single-frame GIFs with DecodeFrameData and compares the unpacked indices with those
// giflib reads from the same bytes. A case picks a picture and the way it is coded; the test
// builds the GIF, checks that giflib returns the generated picture, then hands the coded data to
// the decoder. That order matters: a mismatch before the decoder runs lies with the encoder or the
// fixture. A second table of cases sets code size against colour table depth and also consults a
// reference decoder, and a last test keeps the LZW table full to the end.
enum class Encoder { Giflib, ClearEvery100, DeferredClear, SmallBlocks };

struct PictureCase {
    // Not owned: the characters must outlive the tests, so names are literals or strings held in a
    // static vector.
    const char* name;
    Pattern pattern;
    int width;
    int height;
    // Depth of the global colour table and of the indices, 1 to 8; it also sets our own encoder's
    // code size.
    int bits;
    bool interlaced;
    Encoder encoder;
};

// The picture's interlaced flag must already match the case: StoredOrder sees only the picture,
// while the flag written to the GIF comes from the case.
Bytes MakeGif(const PictureCase& c, const Picture& picture) {
    if (c.encoder == Encoder::Giflib)
        return EncodeWithGiflib({picture}, c.bits);
    LzwOptions options;
    if (c.encoder == Encoder::ClearEvery100)
        options.clearEvery = 100;
    if (c.encoder == Encoder::DeferredClear)
        options.deferClear = true;
    // Short data blocks make codes straddle block ends: 7 bytes are 56 bits, which is no whole
    // number of 9-bit codes.
    if (c.encoder == Encoder::SmallBlocks)
        options.blockSize = 7;
    // GIF has no code size below 2, so a 1-bit picture would still use clear code 4 and end code
    // 5, next to a table of two colours.
    const int minCodeSize = std::max(2, c.bits);
    return fixture::GifBuilder()
        .Start(c.width, c.height, c.bits)
        .Image(0, 0, c.width, c.height, c.interlaced ? 0x40 : 0,
               LzwEncode(minCodeSize, StoredOrder(picture), options))
        .Trailer()
        .Get();
}

class AgainstGiflib : public testing::TestWithParam<PictureCase> {};

TEST_P(AgainstGiflib, SameIndices) {
    const PictureCase& c = GetParam();
    Picture picture = MakePicture(c.pattern, c.width, c.height, c.bits, 7);
    picture.interlaced = c.interlaced;
    const Bytes gif = MakeGif(c, picture);
    const std::vector<Picture> expected = DecodeWithGiflib(gif);
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_EQ(expected[0].pixels, picture.pixels) << "giflib reads back another picture";

    // The decoder gets the frame's coded data alone, so size, depth and interlacing, which are
    // stored elsewhere in the GIF, go into the request.
    const std::vector<CodedFrame> frames = WalkFrames(gif);
    ASSERT_EQ(frames.size(), 1u);
    DecodeRequest r = FrameRequest(c.width, c.height, c.bits, c.interlaced);
    r.acceptDamaged = false; // any damage fails
    const Outcome got = RunDecoder(&DecodeFrameData, frames[0].coded, r);
    ASSERT_EQ(got.failure, Failure::None) << Describe(got);
    EXPECT_FALSE(got.damaged);
    EXPECT_EQ(Unpack(got.buffer, c.width, c.height, r.bitCount), expected[0].pixels);
    // Also through an 8-bit buffer, whatever the depth.
    r.bitCount = 8;
    // The frame depth in the request stays as it was and only the row format changes, so even
    // 1-bit indices must now arrive one per byte.
    const Outcome wide = RunDecoder(&DecodeFrameData, frames[0].coded, r);
    ASSERT_EQ(wide.failure, Failure::None) << Describe(wide);
    EXPECT_EQ(Unpack(wide.buffer, c.width, c.height, 8), expected[0].pixels);
}

// Yields 112 cases: 16 picked by hand, then 8 depths times 6 sizes times 2 row orders.
std::vector<PictureCase> PictureCases() {
    std::vector<PictureCase> cases = {
        {"Noise256Full", Pattern::Noise, 301, 203, 8, false, Encoder::Giflib},
        {"Noise256Interlaced", Pattern::Noise, 123, 77, 8, true, Encoder::Giflib},
        {"Dither256", Pattern::Dither, 250, 160, 8, false, Encoder::Giflib},
        {"Flat256", Pattern::Flat, 333, 211, 8, false, Encoder::Giflib},
        {"Flat16Interlaced", Pattern::Flat, 97, 45, 4, true, Encoder::Giflib},
        {"Stripes2Wide", Pattern::Stripes, 517, 64, 1, false, Encoder::Giflib},
        {"Noise2", Pattern::Noise, 129, 131, 1, false, Encoder::Giflib},
        {"Noise2Interlaced", Pattern::Noise, 9, 17, 1, true, Encoder::Giflib},
        {"Width1Height1", Pattern::Noise, 1, 1, 8, false, Encoder::Giflib},
        {"Width1Tall", Pattern::Stripes, 1, 300, 3, false, Encoder::Giflib},
        {"Height1Wide", Pattern::Flat, 999, 1, 5, false, Encoder::Giflib},
        {"OwnFullTableDeferredClear", Pattern::Noise, 256, 256, 8, false, Encoder::DeferredClear},
        {"OwnDeferredClearFlat", Pattern::Flat, 400, 300, 8, false, Encoder::DeferredClear},
        {"OwnClearEvery100", Pattern::Dither, 200, 100, 6, true, Encoder::ClearEvery100},
        {"OwnSmallBlocks", Pattern::Noise, 33, 35, 7, false, Encoder::SmallBlocks},
        {"OwnClearEvery100Bits2", Pattern::Noise, 45, 31, 2, false, Encoder::ClearEvery100},
    };
    // Every depth at small odd sizes, plain and interlaced.
    static const char* names[] = {"B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8"};
    // Low heights leave interlace passes without rows: at height 3 the stored order is 0, 2, 1 and
    // the pass starting at row 4 is empty. Odd widths end rows inside a byte at low depths, as 17
    // pixels of 1 bit do.
    static const int sizes[][2] = {{1, 2}, {2, 3}, {3, 5}, {5, 9}, {9, 1}, {17, 10}};
    static std::vector<std::string> owned;
    // The cases point into these strings, and a reallocation would leave the pointers dangling.
    // One call adds 96 names, well within the reserve.
    owned.reserve(200);
    for (int bits = 1; bits <= 8; ++bits)
        for (const auto& s : sizes)
            for (bool interlaced : {false, true}) {
                // Depth 3 at 5 by 9, interlaced, becomes "B3W5H9Interlaced". The digits and words
                // keep names unique, which gtest demands.
                owned.push_back(std::string(names[bits - 1]) + "W" + std::to_string(s[0]) + "H" +
                                std::to_string(s[1]) + (interlaced ? "Interlaced" : ""));
                cases.push_back({owned.back().c_str(), Pattern::Noise, s[0], s[1], bits, interlaced,
                                 Encoder::Giflib});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Lzw, AgainstGiflib, testing::ValuesIn(PictureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Code sizes below the colour table's bits, as encoders write that pick the smallest size
// covering the indices a frame uses, and data that do not begin with a clear code.
enum class Stream { ClearWhenFull, ClearEvery100, FullTableKept, NoLeadingClear };

// tableBits is the depth of the colour table, minCodeSize the one the data are coded with. With 5
// and 2 the table has 32 colours, but the indices stay within 0 to 3, the clear code is 4 and the
// first codes are 3 bits wide.
struct CodeSpaceCase {
    std::string name;
    int tableBits;
    int minCodeSize;
    bool interlaced;
    Stream stream;
};

// Yields 104 cases: 2, 4 and 7 code sizes for the three table depths, times 2 row orders, times 4
// kinds of stream.
std::vector<CodeSpaceCase> CodeSpaceCases() {
    // Indexed by the same k that is cast to Stream, so the order must follow the enum.
    static const char* streams[] = {"ClearWhenFull", "ClearEvery100", "FullTableKept",
                                    "NoLeadingClear"};
    std::vector<CodeSpaceCase> cases;
    for (int tableBits : {3, 5, 8})
        for (int m = 2; m <= tableBits; ++m)
            for (bool interlaced : {false, true})
                for (int k = 0; k < 4; ++k)
                    cases.push_back({"Table" + std::to_string(tableBits) + "Code" +
                                         std::to_string(m) + streams[k] +
                                         (interlaced ? "Interlaced" : ""),
                                     tableBits, m, interlaced, static_cast<Stream>(k)});
    return cases;
}

class CodeSpace : public testing::TestWithParam<CodeSpaceCase> {};

TEST_P(CodeSpace, SameIndicesAsGiflib) {
    const CodeSpaceCase& c = GetParam();
    // Large enough to fill the table at code size 2; indices only below the clear code.
    constexpr int W = 211, H = 163;
    Picture picture = MakePicture(Pattern::Noise, W, H, c.minCodeSize, 11);
    picture.interlaced = c.interlaced;
    LzwOptions options;
    // ClearWhenFull changes none of these three options; the other kinds change one each.
    options.clearEvery = c.stream == Stream::ClearEvery100 ? 100 : 0;
    options.deferClear = c.stream == Stream::FullTableKept;
    options.leadingClear = c.stream != Stream::NoLeadingClear;
    const Bytes gif = fixture::GifBuilder()
                          .Start(W, H, c.tableBits)
                          .Image(0, 0, W, H, c.interlaced ? 0x40 : 0,
                                 LzwEncode(c.minCodeSize, StoredOrder(picture), options))
                          .Trailer()
                          .Get();
    const std::vector<Picture> expected = DecodeWithGiflib(gif);
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_EQ(expected[0].pixels, picture.pixels) << "giflib reads back another picture";

    const Bytes coded = WalkFrames(gif)[0].coded;
    DecodeRequest r;
    r.width = W;
    r.height = H;
    // The table's depth, not the code size: the decoder has to take that from the first byte of
    // the coded data.
    r.frameBits = c.tableBits;
    r.interlaced = c.interlaced;
    r.acceptDamaged = false; // any damage fails
    for (int bitCount : {BitCountFor(c.tableBits), 8}) {
        SCOPED_TRACE(testing::Message() << bitCount << "-bit rows");
        r.bitCount = bitCount;
        const Outcome got = RunDecoder(&DecodeFrameData, coded, r);
        ASSERT_EQ(got.failure, Failure::None) << Describe(got);
        EXPECT_FALSE(got.damaged);
        EXPECT_EQ(Unpack(got.buffer, W, H, bitCount), expected[0].pixels);
        // Compares the whole outcome of the same request, not just its pixels.
        EXPECT_EQ(got, RunDecoder(&reference::DecodeFrameData, coded, r))
            << "the literal rendering of the rules disagrees";
    }
}

INSTANTIATE_TEST_SUITE_P(Lzw, CodeSpace, testing::ValuesIn(CodeSpaceCases()),
                         [](const auto& info) { return info.param.name; });

// Widths from 9 to 12 bits and the full table: the noise frame above passes 4096 entries
// many times. Here the same with a table that stays full for the rest of the frame.
TEST(AgainstGiflibTableFull, StaysFullUntilTheEnd) {
    const Picture picture = MakePicture(Pattern::Noise, 200, 200, 8, 3);
    LzwOptions options;
    options.deferClear = true;
    // The frame is not interlaced, so the pixels are already in stored order. The same bytes go
    // into the GIF for giflib and straight to the decoder.
    const Bytes coded = LzwEncode(8, picture.pixels, options);
    // Only the leading clear code: without a clear, 40000 pixels need over 4096 codes.
    const Bytes gif =
        fixture::GifBuilder().Start(200, 200, 8).Image(0, 0, 200, 200, 0, coded).Trailer().Get();
    ASSERT_EQ(DecodeWithGiflib(gif)[0].pixels, picture.pixels);
    // Depth and row format stay at the request's defaults; the result is unpacked as 8-bit rows.
    DecodeRequest r;
    r.width = 200;
    r.height = 200;
    r.acceptDamaged = false;
    const Outcome got = RunDecoder(&DecodeFrameData, coded, r);
    ASSERT_EQ(got.failure, Failure::None) << Describe(got);
    EXPECT_EQ(Unpack(got.buffer, 200, 200, 8), picture.pixels);
}

} // namespace
