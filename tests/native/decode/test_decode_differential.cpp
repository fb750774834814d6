// The fast decoder against the literal rendering of the rules on random, mutated and
// damaged coded data: same buffer, damage flag, failure and progress in every case.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec/PwGIFDecode.h"
#include "tests/native/decode/DecodeSupport.h"
#include "tests/native/decode/LzwReference.h"

using namespace decodetest;

namespace {

// The state alone fixes the sequence, so a seed repeats a whole run. Next returns the top 31 bits,
// because the low bits of such a multiply-and-add generator repeat after short periods.
struct Rng {
    std::uint64_t s;
    std::uint32_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(s >> 33);
    }
    // An n of 0 or less gives 0 and draws no number, so the later sequence stays as it was.
    int Below(int n) {
        return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint32_t>(n));
    }
    bool Chance(int percent) { return Below(100) < percent; }
};

// Whether the fast decoder leaves what the literal rendering of the rules leaves; the
// fast one's outcome goes to fast when given.
testing::AssertionResult MatchesLiteral(const Bytes& coded, const DecodeRequest& r,
                                        Outcome* fast = nullptr) {
    const Outcome got = RunDecoder(&DecodeFrameData, coded, r);
    const Outcome literal = RunDecoder(&reference::DecodeFrameData, coded, r);
    if (fast)
        *fast = got;
    if (got == literal)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "\nfast:    " << Describe(got) << "\nliteral: " << Describe(literal) << "\n";
}

// Valid data for a picture, by one of the encoders, at a code size that fits its colours.
Bytes ValidData(Rng& rng, int bits, int width, int height) {
    static constexpr Pattern patterns[] = {Pattern::Noise, Pattern::Dither, Pattern::Flat,
                                           Pattern::Stripes};
    const Picture p = MakePicture(patterns[rng.Below(4)], width, height, bits, rng.Next());
    if (rng.Chance(30)) {
        Picture q = p;
        // giflib writes whole files, so the picture goes through one and the coded data of its
        // only frame are taken out again.
        return WalkFrames(EncodeWithGiflib({q}, bits))[0].coded;
    }
    LzwOptions o;
    o.clearEvery = rng.Chance(30) ? 1 + rng.Below(300) : 0;
    o.deferClear = rng.Chance(30);
    o.leadingClear = !rng.Chance(5);
    // Without an end code the decoders have to stop at the last row or at the end of the data.
    o.endCode = !rng.Chance(10);
    o.blockSize = rng.Chance(50) ? 255 : 1 + rng.Below(255);
    // Code sizes in range start at 2, so 1-bit pictures use 2 as well. Now and then up to 2 bits
    // are added, which makes the codes wider than the colours need.
    return LzwEncode(std::max(2, bits + (rng.Chance(20) ? rng.Below(3) : 0)), p.pixels, o);
}

// Makes 0 to 3 edits, so some data stay valid. A cut or an erased byte can leave nothing, and the
// loop then ends before it would index an empty vector.
void Mutate(Rng& rng, Bytes& b) {
    const int edits = rng.Below(4);
    for (int i = 0; i < edits && !b.empty(); ++i) {
        const auto at = static_cast<std::size_t>(rng.Below(static_cast<int>(b.size())));
        switch (rng.Below(6)) {
        case 0:
            b[at] = static_cast<std::uint8_t>(b[at] ^ (1u << rng.Below(8)));
            break;
        case 1:
            b[at] = static_cast<std::uint8_t>(rng.Next());
            break;
        case 2:
            b.resize(at);
            break;
        // Losing or gaining a byte shifts all that follows, so later sub-block lengths are read
        // from the wrong bytes.
        case 3:
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 4:
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at),
                     static_cast<std::uint8_t>(rng.Next()));
            break;
        // Byte 0 is the code size: 0 to 12 covers the range 2 to 9 and both sides of it.
        case 5:
            b[0] = static_cast<std::uint8_t>(rng.Below(13));
            break;
        }
    }
}

// Random codes, most of them near the table's end, where damaged data do their harm.
Bytes RandomCodes(Rng& rng) {
    const int m = 2 + rng.Below(8);
    const int clear = 1 << m;
    std::vector<int> codes;
    // A rough count of the next free code. It grows with each code, clears and the pixels after
    // them included, so it runs a little ahead of a decoder's own and the codes fall on both sides
    // of the real edge.
    int nextFree = clear + 2;
    const int n = rng.Below(400);
    for (int i = 0; i < n; ++i) {
        int c;
        switch (rng.Below(8)) {
        case 0:
            c = clear;
            nextFree = clear + 2;
            break;
        case 1:
            c = nextFree + rng.Below(3);
            break;
        case 2:
            c = rng.Below(1 << std::min(12, m + 1 + rng.Below(4)));
            break;
        // With clear code 4 and a count of 12 this gives 11 down to 4: the entries from 6 up, the
        // end code and the clear code.
        default:
            c = std::max(0, nextFree - 1 - rng.Below(8));
            break;
        }
        ++nextFree;
        codes.push_back(std::min(c, 4095));
    }
    if (rng.Chance(70))
        codes.push_back(clear + 1);
    return PackCodes(m, codes, rng.Chance(50) ? 255 : 1 + rng.Below(255));
}

Bytes RandomBytes(Rng& rng) {
    Bytes b(static_cast<std::size_t>(rng.Below(300)));
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng.Next());
    // A byte picked from all 256 values would nearly always be a bad code size. Of the 12 values
    // here 8 are in range, so the codes behind them get decoded too.
    if (!b.empty())
        b[0] = static_cast<std::uint8_t>(rng.Below(12));
    return b;
}

// One generator runs through all rounds, so a failing round is reached again by running its seed
// from the start. ASSERT_TRUE returns from this function alone: a test that loops over seeds goes
// on with the next.
void Compare(std::uint64_t seed, int rounds) {
    Rng rng{seed};
    for (int round = 0; round < rounds; ++round) {
        DecodeRequest r;
        r.frameBits = 1 + rng.Below(8);
        r.width = rng.Chance(10) ? rng.Below(3) : 1 + rng.Below(rng.Chance(30) ? 300 : 40);
        r.height = rng.Chance(5) ? 0 : 1 + rng.Below(rng.Chance(20) ? 120 : 30);
        static constexpr int bitCounts[] = {1, 4, 8, 8, 8, 24};
        // One time in five the buffer's bits are picked without regard to the frame's, so pixels
        // can be wider than their place in a byte; with 24 bits nothing is stored.
        r.bitCount = rng.Chance(80) ? BitCountFor(r.frameBits) : bitCounts[rng.Below(6)];
        r.interlaced = rng.Chance(30);
        r.acceptDamaged = rng.Chance(75);
        r.listen = rng.Chance(20);
        Bytes coded;
        switch (rng.Below(4)) {
        case 0:
            // The picture has at least one row and column even when the frame has none, so the
            // data then hold more pixels than the frame takes.
            coded = ValidData(rng, r.frameBits, std::max(r.width, 1), std::max(r.height, 1));
            break;
        case 1:
            coded = ValidData(rng, r.frameBits, std::max(r.width, 1), std::max(r.height, 1));
            Mutate(rng, coded);
            break;
        case 2:
            coded = RandomCodes(rng);
            break;
        default:
            coded = RandomBytes(rng);
            break;
        }
        ASSERT_TRUE(MatchesLiteral(coded, r))
            << "seed " << seed << " round " << round << " " << r.width << "x" << r.height << " B"
            << r.bitCount << " fb" << r.frameBits << " il" << r.interlaced << " accept"
            << r.acceptDamaged;
    }
}

TEST(Differential, ValidMutatedAndRandomData) {
    Compare(1, 6000);
}

TEST(Differential, MoreSeeds) {
    for (std::uint64_t seed = 2; seed < 6; ++seed)
        Compare(seed * 7919, 1500);
}

// Code sizes below the colour table's bits, with and without a leading clear code, valid
// and mutated: the codes between the clear code and the table's last index are strings.
TEST(Differential, SmallCodeSizes) {
    Rng rng{4242};
    for (int round = 0; round < 1500; ++round) {
        DecodeRequest r;
        r.frameBits = 3 + rng.Below(6);
        r.width = 1 + rng.Below(rng.Chance(30) ? 300 : 40);
        r.height = 1 + rng.Below(30);
        r.bitCount = rng.Chance(80) ? BitCountFor(r.frameBits) : 8;
        r.interlaced = rng.Chance(30);
        r.acceptDamaged = rng.Chance(75);
        // Lies between 2 and frameBits - 1. With frameBits 3 it is 2, and codes 6 and 7 are table
        // entries although a 3-bit pixel could have those values.
        const int m = 2 + rng.Below(r.frameBits - 2);
        // Made with m bits, not frameBits, so that the pixels stay below the clear code.
        const Picture p = MakePicture(Pattern::Noise, r.width, r.height, m, rng.Next());
        LzwOptions o;
        o.clearEvery = rng.Chance(30) ? 1 + rng.Below(300) : 0;
        o.deferClear = rng.Chance(30);
        o.leadingClear = rng.Chance(50);
        Bytes coded = LzwEncode(m, p.pixels, o);
        if (rng.Chance(50))
            Mutate(rng, coded);
        ASSERT_TRUE(MatchesLiteral(coded, r)) << "round " << round;
    }
}

// Long strings in wide 8-bit rows: the paths that copy strings from earlier output.
TEST(Differential, LongStringsAcrossRows) {
    Rng rng{99};
    for (int round = 0; round < 300; ++round) {
        DecodeRequest r;
        r.frameBits = 1 + rng.Below(8);
        r.width = 1 + rng.Below(700);
        r.height = 1 + rng.Below(40);
        r.bitCount = 8;
        r.interlaced = rng.Chance(40);
        // At most 3 bits of colour in flat or striped pictures: pixels that repeat often make the
        // strings grow long.
        const Picture p = MakePicture(rng.Chance(50) ? Pattern::Flat : Pattern::Stripes, r.width,
                                      r.height, std::min(r.frameBits, 3), rng.Next());
        LzwOptions o;
        o.deferClear = rng.Chance(50);
        Bytes coded = LzwEncode(std::max(2, r.frameBits), p.pixels, o);
        if (rng.Chance(50))
            Mutate(rng, coded);
        ASSERT_TRUE(MatchesLiteral(coded, r)) << "round " << round;
    }
}

// Frames of more pixels than the decoder first sets aside for them: strings that outgrow
// that room before the table fills, a full table kept for many codes (deferred clear),
// clear codes landing inside packed bytes; valid and mutated.
TEST(Differential, FramesLargerThanTheFirstRoom) {
    struct Case {
        const char* name;
        Pattern pattern;
        int width;
        int height;
        int frameBits;
        bool interlaced;
        LzwOptions options;
    };
    const Case cases[] = {
        {"FlatLongStrings", Pattern::Flat, 700, 300, 8, false, {}},
        {"FlatLongStringsInterlaced", Pattern::Flat, 333, 301, 2, true, {}},
        {"NoiseFullTableKept", Pattern::Noise, 401, 400, 8, false, {0, true}},
        {"StripesOneBitFullTable", Pattern::Stripes, 1001, 203, 1, true, {0, true}},
        {"DitherNibblesClearEvery", Pattern::Dither, 301, 299, 3, false, {777}},
        {"NoiseOneBitSmallBlocks", Pattern::Noise, 513, 257, 1, false, {0, true, true, true, 17}},
    };
    Rng rng{2026};
    for (const Case& c : cases) {
        const Picture p = MakePicture(c.pattern, c.width, c.height, c.frameBits, rng.Next());
        // The encoder must get the pixels in the order the coded data hold them, so the rows of
        // interlaced pictures are rearranged first. p.pixels keeps the natural order for the check
        // below.
        const Bytes valid =
            LzwEncode(std::max(2, c.frameBits),
                      StoredOrder(Picture{c.width, c.height, c.interlaced, p.pixels}), c.options);
        for (int variant = 0; variant < 4; ++variant) {
            // A fresh copy, so that the edits of one variant do not carry over into the next.
            Bytes coded = valid;
            if (variant > 0)
                Mutate(rng, coded);
            DecodeRequest r = FrameRequest(c.width, c.height, c.frameBits, c.interlaced);
            // Variants 1 and 2 keep what was decoded before the damage; variant 3 has to fail on
            // it in the same way in both decoders.
            r.acceptDamaged = variant != 3;
            Outcome fast;
            ASSERT_TRUE(MatchesLiteral(coded, r, &fast)) << c.name << " variant " << variant;
            // Two decoders could agree on the same mistake, so the unmutated data must also give
            // back the picture that was encoded.
            if (variant == 0)
                EXPECT_EQ(Unpack(fast.buffer, c.width, c.height, r.bitCount), p.pixels) << c.name;
        }
    }
}

} // namespace
