// The frame decoder on small hand-made coded data: exact pixels, damage and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codec/DecodeScratch.h"
#include "codec/PwGIFDecode.h"
#include "tests/native/decode/DecodeSupport.h"
#include "tests/native/decode/LzwReference.h"

using namespace decodetest;
using codec::detail::NextInterlacedRow;
using codec::detail::TLzwCodeReader;

namespace {

const std::string kReadError = "Stream read error";
const std::string kBadCodeSize = "Размер кода GIF не принадлежит диапазону от 2 до 9";
const std::string kDecodeError = "Неверные данные в формате GIF";

struct HandCase {
    const char* name;
    Bytes coded;
    DecodeRequest request;
    Failure failure;
    std::string message; // whole text, when failing
    bool damaged;
    Bytes indices; // natural order, when not failing
};

DecodeRequest Frame(int w, int h, int frameBits = 2, bool interlaced = false) {
    DecodeRequest r;
    r.width = w;
    r.height = h;
    r.frameBits = frameBits;
    r.bitCount = 8;
    r.interlaced = interlaced;
    return r;
}

DecodeRequest Strict(DecodeRequest r) {
    r.acceptDamaged = false;
    return r;
}

// Clear code 4, end code 5, first free code 6 at the minimum code size 2.
std::vector<HandCase> HandCases() {
    // Four pixels, each behind a clear code: 8 codes of 3 bits fill exactly 3 bytes.
    const Bytes fourPixels = PackCodes(2, {4, 1, 4, 2, 4, 3, 4, 1});
    // clear, 1, 7 and 6 crossing each other: 7 and 6 end up as each other's prefix.
    const Bytes loop = PackCodes(2, {4, 7, 6, 7, 7, 5});
    return {
        {"PlainPixels",
         PackCodes(2, {4, 1, 4, 2, 4, 3, 5}),
         Frame(3, 1),
         Failure::None,
         "",
         false,
         {1, 2, 3}},
        {"TableStrings",
         PackCodes(2, {4, 1, 2, 6, 6, 5}),
         Frame(6, 1),
         Failure::None,
         "",
         false,
         {1, 2, 1, 2, 1, 2}},
        // 7 is the next free code when it arrives, and again the entry it makes is used.
        {"CodeEqualToNextFree",
         PackCodes(2, {4, 1, 2, 7, 6, 8, 5}),
         Frame(9, 1),
         Failure::None,
         "",
         false,
         {1, 2, 2, 2, 1, 2, 2, 2, 1}},
        // The code size, not the colour table, splits the codes: with 8 colours at code
        // size 2, 7 is a table code, the next free one when it comes ("2 2"), and the
        // entry made next is 8 = "2 2 3".
        {"CodesBetweenClearAndPixelMaskAreTableCodes",
         PackCodes(2, {4, 1, 2, 7, 3, 8, 5}),
         Frame(8, 1, 3),
         Failure::None,
         "",
         false,
         {1, 2, 2, 2, 3, 2, 2, 3}},
        {"ClearThenEndStoresAPixelAndGoesOn",
         PackCodes(2, {4, 5, 4, 2, 5}),
         Frame(3, 1),
         Failure::None,
         "",
         false,
         {1, 2, 0}},
        // Without a leading clear the data begin as after one: 1 makes no entry, so 6 is
        // the next free code when it comes, "1 1".
        {"FirstCodeNotAClear",
         PackCodes(2, {1, 6, 5}),
         Frame(3, 1),
         Failure::None,
         "",
         false,
         {1, 1, 1}},
        // As after a clear code, the first code is a pixel whatever it is.
        {"FirstCodeAboveTheEndCodeIsAPixel",
         PackCodes(2, {7, 2, 5}),
         Frame(3, 1),
         Failure::None,
         "",
         false,
         {3, 2, 0}},
        // Codes below the clear code are pixels, kept within a 2-colour table: 3 stores 1.
        {"PixelCodeBeyondTheTableIsCutToIt",
         PackCodes(2, {4, 1, 3, 5}),
         Frame(4, 1, 1),
         Failure::None,
         "",
         false,
         {1, 1, 0, 0}},
        {"EndCodeStopsBeforeBadBlock",
         [] {
             Bytes b = PackCodes(2, {4, 1, 5});
             b.back() = 9; // a block that claims more bytes than follow, after the end code
             b.push_back(1);
             return b;
         }(),
         Frame(3, 1),
         Failure::None,
         "",
         false,
         {1, 0, 0}},
        {"DataEndRightAfterLastRowIsGood",
         fourPixels,
         Frame(2, 2),
         Failure::None,
         "",
         false,
         {1, 2, 3, 1}},
        {"DataCutShortKeepsRowsSoFar",
         fourPixels,
         Frame(3, 2),
         Failure::None,
         "",
         true,
         {1, 2, 3, 1, 0, 0}},
        {"DataCutShortStrict",
         fourPixels,
         Strict(Frame(3, 2)),
         Failure::GraphicError,
         kReadError,
         false,
         {}},
        {"EmptyCodedData", {}, Frame(1, 1), Failure::ReadError, kReadError, false, {}},
        {"OnlyTheCodeSizeByte", {2}, Frame(1, 1), Failure::None, "", true, {0}},
        {"SubBlockShorterThanItsLength",
         {2, 5, 0x44},
         Frame(1, 1),
         Failure::ReadError,
         kReadError,
         false,
         {}},
        {"CodeSizeBelowRangeClampedAndStopsAtFirstString",
         PackCodes(2, {4, 1, 2, 4, 3, 5}, 255, 1),
         Frame(3, 1),
         Failure::None,
         "",
         true,
         {1, 0, 0}},
        // Also without a leading clear the first code is stored before the decoding stops.
        {"CodeSizeBelowRangeWithoutLeadingClear",
         PackCodes(2, {1, 2, 3, 5}, 255, 1),
         Frame(3, 1),
         Failure::None,
         "",
         true,
         {1, 0, 0}},
        {"CodeSizeZeroStrict",
         PackCodes(2, {4, 1, 5}, 255, 0),
         Strict(Frame(3, 1)),
         Failure::GraphicError,
         kBadCodeSize,
         false,
         {}},
        {"CodeSizeAboveRangeClampedToNine",
         PackCodes(9, {512, 3, 4, 513}, 255, 12),
         Frame(3, 1, 3),
         Failure::None,
         "",
         true,
         {3, 0, 0}},
        {"CodeSizeTenStrict",
         PackCodes(9, {512, 3, 513}, 255, 10),
         Strict(Frame(3, 1, 3)),
         Failure::GraphicError,
         kBadCodeSize,
         false,
         {}},
        {"BrokenStringKeepsRowsSoFar",
         loop,
         Frame(8, 2),
         Failure::None,
         "",
         true,
         {3, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"BrokenStringStrict",
         loop,
         Strict(Frame(8, 2)),
         Failure::GraphicError,
         kDecodeError,
         false,
         {}},
        {"InterlacedHeightFive",
         PackCodes(3, {8, 1, 8, 2, 8, 3, 8, 4, 8, 5, 9}),
         Frame(1, 5, 3, true),
         Failure::None,
         "",
         false,
         {1, 4, 3, 5, 2}},
        {"InterlacedHeightThree",
         PackCodes(3, {8, 1, 8, 2, 8, 3, 9}),
         Frame(1, 3, 3, true),
         Failure::None,
         "",
         false,
         {1, 3, 2}},
        {"InterlacedHeightTwo",
         PackCodes(3, {8, 1, 8, 2, 9}),
         Frame(1, 2, 3, true),
         Failure::None,
         "",
         false,
         {1, 2}},
        {"FrameOfNoColumnsStoresNothing",
         PackCodes(2, {4, 1, 4, 2, 5}),
         Frame(0, 2),
         Failure::None,
         "",
         false,
         {}},
        {"FrameOfNoRowsReadsOneCode",
         PackCodes(2, {4, 1, 5}),
         Frame(3, 0),
         Failure::None,
         "",
         false,
         {}},
    };
}

class HandMade : public testing::TestWithParam<HandCase> {};

TEST_P(HandMade, DecodesExactly) {
    const HandCase& c = GetParam();
    const Outcome got = RunDecoder(&DecodeFrameData, c.coded, c.request);
    EXPECT_EQ(got.failure, c.failure) << Describe(got);
    EXPECT_EQ(got.message, c.message);
    if (c.failure == Failure::None) {
        EXPECT_EQ(got.damaged, c.damaged);
        EXPECT_EQ(Unpack(got.buffer, c.request.width, c.request.height, c.request.bitCount),
                  c.indices);
    }
    // The literal rendering of the rules agrees on every one of them.
    const Outcome literal = RunDecoder(&reference::DecodeFrameData, c.coded, c.request);
    EXPECT_EQ(got, literal) << Describe(literal);
}

INSTANTIATE_TEST_SUITE_P(Lzw, HandMade, testing::ValuesIn(HandCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct PackingCase {
    const char* name;
    int width;
    int bitCount;
    int frameBits;
    Bytes pixels;       // one row
    Bytes expectedRows; // the whole buffer, bottom-up
};

class Packing : public testing::TestWithParam<PackingCase> {};

TEST_P(Packing, StoresPixelsInRowBytes) {
    const PackingCase& c = GetParam();
    std::vector<int> codes;
    for (std::uint8_t p : c.pixels) {
        codes.push_back(4);
        codes.push_back(p);
    }
    codes.push_back(5);
    DecodeRequest r = Frame(c.width, 2, c.frameBits);
    r.bitCount = c.bitCount;
    // The same row twice: image row 0 is the last one in the buffer.
    std::vector<int> both = codes;
    both.pop_back();
    both.insert(both.end(), codes.begin(), codes.end());
    const Outcome got = RunDecoder(&DecodeFrameData, PackCodes(2, both), r);
    ASSERT_EQ(got.failure, Failure::None) << Describe(got);
    EXPECT_FALSE(got.damaged);
    EXPECT_EQ(got.buffer, c.expectedRows);
}

INSTANTIATE_TEST_SUITE_P(
    Lzw, Packing,
    testing::Values(
        // The ninth pixel of a 1-bit row is bit 7 of its second byte; rows stay 4 bytes.
        PackingCase{"OneBitWidthNine",
                    9,
                    1,
                    1,
                    {1, 0, 1, 0, 1, 0, 1, 0, 1},
                    {0xAA, 0x80, 0, 0, 0xAA, 0x80, 0, 0}},
        PackingCase{"OneBitLeftmostIsHighBit", 3, 1, 1, {1, 1, 0}, {0xC0, 0, 0, 0, 0xC0, 0, 0, 0}},
        PackingCase{"FourBitOddWidth", 3, 4, 2, {1, 2, 3}, {0x12, 0x30, 0, 0, 0x12, 0x30, 0, 0}},
        PackingCase{"EightBitWidthFive",
                    5,
                    8,
                    2,
                    {3, 2, 1, 0, 3},
                    {3, 2, 1, 0, 3, 0, 0, 0, 3, 2, 1, 0, 3, 0, 0, 0}},
        // Pixel values wider than the buffer's bits are cut to a byte's shift.
        PackingCase{"OneBitBufferWithWiderPixels", 2, 1, 2, {3, 2}, {0x80, 0, 0, 0, 0x80, 0, 0, 0}},
        PackingCase{"UnsupportedBitCountStoresNothing",
                    2,
                    24,
                    2,
                    {3, 2},
                    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct InterlaceCase {
    const char* name;
    int height;
    std::vector<int> rows; // the order rows are written in
};

class InterlacedOrder : public testing::TestWithParam<InterlaceCase> {};

TEST_P(InterlacedOrder, VisitsEveryRowOnce) {
    const InterlaceCase& c = GetParam();
    std::vector<int> rows;
    int y = 0;
    int pass = 0;
    for (int guard = 0; y < c.height && guard < 1000; ++guard) {
        rows.push_back(y);
        y = NextInterlacedRow(y, c.height, pass);
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(pass, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Lzw, InterlacedOrder,
    testing::Values(
        InterlaceCase{"Height1", 1, {0}}, InterlaceCase{"Height2", 2, {0, 1}},
        InterlaceCase{"Height3", 3, {0, 2, 1}}, InterlaceCase{"Height4", 4, {0, 2, 1, 3}},
        InterlaceCase{"Height5", 5, {0, 4, 2, 1, 3}},
        InterlaceCase{"Height8", 8, {0, 4, 2, 6, 1, 3, 5, 7}},
        InterlaceCase{"Height9", 9, {0, 8, 4, 2, 6, 1, 3, 5, 7}},
        InterlaceCase{"Height17", 17, {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InterlacedOrder, HeightOneStartsTheLastPassAtRowOne) {
    int pass = 0;
    EXPECT_EQ(NextInterlacedRow(0, 1, pass), 1);
    EXPECT_EQ(pass, 3);
}

// The reader against the bits themselves: random data in random sub-blocks (empty ones
// among them), read at code sizes that change between codes.
TEST(CodeReader, ReadsLeastSignificantBitFirstAcrossSubBlocks) {
    std::uint32_t s = 12345;
    auto rnd = [&] {
        s = s * 1103515245u + 12345u;
        return s >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        Bytes data(rnd() % 700);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rnd());
        Bytes coded;
        for (std::size_t i = 0; i < data.size();) {
            const std::size_t n = std::min<std::size_t>(rnd() % 256, data.size() - i);
            coded.push_back(static_cast<std::uint8_t>(n));
            coded.insert(coded.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                         data.begin() + static_cast<std::ptrdiff_t>(i + n));
            i += n;
        }
        if (rnd() % 2)
            coded.push_back(0);
        vcl::TMemoryStream stream;
        stream.WriteBuffer(coded.data(), static_cast<std::int64_t>(coded.size()));
        stream.SetPosition(0);
        TLzwCodeReader reader(stream);
        std::size_t bit = 0;
        for (;;) {
            const int size = 3 + static_cast<int>(rnd() % 10);
            reader.SetCodeSize(size);
            const std::uint32_t code = reader.Next();
            if (bit + static_cast<std::size_t>(size) > 8 * data.size()) {
                ASSERT_EQ(code, TLzwCodeReader::NoMoreData) << "round " << round;
                EXPECT_EQ(stream.Position(), stream.Size());
                break;
            }
            std::uint32_t expected = 0;
            for (int i = 0; i < size; ++i, ++bit)
                expected |= static_cast<std::uint32_t>((data[bit / 8] >> (bit % 8)) & 1) << i;
            ASSERT_EQ(code, expected) << "round " << round << " bit " << bit;
        }
    }
}

TEST(CodeReader, FetchesASubBlockOnlyWhenACodeNeedsIt) {
    // One byte of codes, then a block that claims more than follows.
    const Bytes coded = {1, 0xFF, 200, 1, 2};
    vcl::TMemoryStream stream;
    stream.WriteBuffer(coded.data(), static_cast<std::int64_t>(coded.size()));
    stream.SetPosition(0);
    TLzwCodeReader reader(stream);
    reader.SetCodeSize(4);
    EXPECT_EQ(reader.Next(), 15u);
    EXPECT_EQ(reader.Next(), 15u);
    EXPECT_EQ(stream.Position(), 2);
    EXPECT_THROW(reader.Next(), vcl::EReadError);
}

using Events = std::vector<ProgressEvent>;
constexpr auto Start = vcl::TProgressStage::psStarting;
constexpr auto Running = vcl::TProgressStage::psRunning;
constexpr auto End = vcl::TProgressStage::psEnding;

struct ProgressCase {
    const char* name;
    Bytes coded;
    DecodeRequest request;
    Events expected;
};

class Progress : public testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, ReportsEachStage) {
    const ProgressCase& c = GetParam();
    DecodeRequest r = c.request;
    r.listen = true;
    const Outcome got = RunDecoder(&DecodeFrameData, c.coded, r);
    EXPECT_EQ(got.progress, c.expected) << Describe(got);
    EXPECT_EQ(got, RunDecoder(&reference::DecodeFrameData, c.coded, r));
}

// {2, 2, b, b, 0}: after the one block is fetched the position is 4 of 5, 80 %. The
// stage after the last code of data that end early comes after the terminator: 100 %.
INSTANTIATE_TEST_SUITE_P(
    Lzw, Progress,
    testing::Values(
        ProgressCase{"OneRunningStagePerCodeStep",
                     PackCodes(2, {4, 1, 4, 2, 5}),
                     Frame(2, 1),
                     {{Start, 0, ""}, {Running, 80, ""}, {Running, 80, ""}, {End, 100, ""}}},
        ProgressCase{"TwoBlocks",
                     PackCodes(2, {4, 1, 4, 2, 4, 3, 5}, 1),
                     Frame(3, 1),
                     {{Start, 0, ""},
                      {Running, 62, ""},
                      {Running, 62, ""},
                      {Running, 87, ""},
                      {End, 100, ""}}},
        ProgressCase{"DamagedStillEndsAtHundred",
                     PackCodes(2, {4, 1}),
                     Frame(2, 1),
                     {{Start, 0, ""}, {Running, 100, ""}, {End, 100, ""}}},
        ProgressCase{"FailureEndsAtZeroWithItsMessage",
                     {},
                     Frame(1, 1),
                     {{Start, 0, ""}, {End, 0, kReadError}}},
        ProgressCase{"StrictDamageEndsWithItsMessage",
                     PackCodes(2, {4, 1}),
                     Strict(Frame(2, 1)),
                     {{Start, 0, ""}, {Running, 100, ""}, {End, 0, kReadError}}},
        ProgressCase{"BadCodeSizeStrict",
                     PackCodes(2, {4, 1, 5}, 255, 1),
                     Strict(Frame(1, 1)),
                     {{Start, 0, ""}, {End, 0, kBadCodeSize}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Progress, NobodyListeningIsFine) {
    const Bytes coded = PackCodes(2, {4, 1, 4, 2, 5});
    vcl::TMemoryStream stream;
    stream.WriteBuffer(coded.data(), static_cast<std::int64_t>(coded.size()));
    stream.SetPosition(0);
    std::uint8_t pixels[4] = {};
    const bool damaged =
        DecodeFrameData(stream, {.width = 2, .height = 1, .bitCount = 8, .frameBits = 2}, pixels)
            .damaged;
    EXPECT_FALSE(damaged);
    EXPECT_EQ(pixels[0], 1);
    EXPECT_EQ(pixels[1], 2);
}

} // namespace
