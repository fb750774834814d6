// The GIF stream reader: what lands in the model, and how damaged input fails.
#include <gtest/gtest.h>

#include <functional>

#include "tests/native/GifBuilder.h"

using namespace fixture;
using vcl::clNone;

namespace {

// ReadError stands for vcl::EReadError and GraphicError for vcl::EInvalidGraphicOperation; callers
// can tell the two apart by type.
enum class Outcome { Ok, ReadError, GraphicError };

struct FailureCase {
    const char* name;
    // A function, so the bytes are built when the case runs and not when the table is set up.
    std::function<Bytes()> bytes;
    Outcome outcome;
    std::string message; // the whole text; empty for Ok
    int framesLeft;      // frames in the image afterwards
};

const std::string kVersion = "Неизвестная версия изображения GIF";
// This text arrives with both exception types, so a case must check the type and the message
// together.
const std::string kStreamRead = "Stream read error";

// Each row gives name, input, outcome, message and frames left. Together the rows show that an
// unexpected introducer byte is judged by what came before it and, in some places, by whether more
// data follow.
std::vector<FailureCase> FailureCases() {
    return {
        {"LowerCaseSignatureUpperVersionLetter",
         [] { return GifBuilder().Header("gif89A").Screen(1, 1).Trailer().Get(); }, Outcome::Ok, "",
         0},
        {"Version90a", [] { return GifBuilder().Header("GIF90a").Screen(1, 1).Get(); },
         Outcome::GraphicError, kVersion, 0},
        {"WrongSignature", [] { return GifBuilder().Header("JIF89a").Screen(1, 1).Get(); },
         Outcome::GraphicError, kVersion, 0},
        {"ShortHeader", [] { return GifBuilder().Text("GI").Get(); }, Outcome::GraphicError,
         kVersion, 0},
        {"UnknownExtensionLabel",
         [] {
             // 0x21 opens an extension and 0x2A is not a label the reader knows. The label goes
             // into the message as two hex digits.
             return GifBuilder().Start(1, 1).Raw({0x21, 0x2A, 0}).Trailer().Get();
         },
         Outcome::GraphicError, "Неопределенное расширение GIF: 2A", 0},
        {"UnknownExtensionAfterFrame",
         [] {
             // The image before the bad extension was already complete, so it stays in the model
             // although the read fails.
             return GifBuilder().Start(1, 1).Image(0, 0, 1, 1).Raw({0x21, 0x0B, 0}).Get();
         },
         Outcome::GraphicError, "Неопределенное расширение GIF: 0B", 1},
        {"BadFirstIntroducerWithMoreData",
         [] {
             // 0x55 is no valid introducer. With a byte left after it the read fails, while the
             // next row has 0x55 as the very last byte and ends without an error.
             return GifBuilder().Start(1, 1).Raw({0x55, 0x2C}).Get();
         },
         Outcome::GraphicError, kStreamRead, 0},
        {"BadFirstIntroducerAsLastByte", [] { return GifBuilder().Start(1, 1).Raw({0x55}).Get(); },
         Outcome::Ok, "", 0},
        {"BadIntroducerAfterGraphicControlRunAtEnd",
         [] { return GifBuilder().Start(1, 1).Gce(1, 5).Raw({0x55}).Get(); }, Outcome::Ok, "", 0},
        {"BadIntroducerAfterGraphicControlRunWithMoreData",
         [] {
             // After a run of graphic control blocks the rule is the same as at the start: an
             // error only if data follow. After a loop block, as the next row shows, even a final
             // 0x55 is an error.
             return GifBuilder().Start(1, 1).Gce(1, 5).Raw({0x55, 0}).Get();
         },
         Outcome::GraphicError, kStreamRead, 0},
        {"BadIntroducerAfterLoopRun",
         [] { return GifBuilder().Start(1, 1).Loop(0).Raw({0x55}).Get(); }, Outcome::GraphicError,
         kStreamRead, 0},
        {"BadIntroducerAfterCommentRunAtEnd",
         [] { return GifBuilder().Start(1, 1).Comment({"A"}).Raw({0x55}).Get(); }, Outcome::Ok, "",
         0},
        {"BadIntroducerAfterCommentRunWithMoreData",
         [] {
             // Comment runs follow the lenient rule too: a final 0x55 passes, one with a byte
             // behind it fails.
             return GifBuilder().Start(1, 1).Comment({"A"}).Raw({0x55, 0x3B}).Get();
         },
         Outcome::GraphicError, kStreamRead, 0},
        {"BadIntroducerAfterImageEndsQuietly",
         [] {
             // Right after an image an unknown byte simply ends the reading, even with more data
             // behind it. The second image is never reached, hence one frame.
             return GifBuilder().Start(1, 1).Image(0, 0, 1, 1).Raw({0x55}).Image(0, 0, 1, 1).Get();
         },
         Outcome::Ok, "", 1},
        {"EndInsideImageDescriptor",
         [] {
             // The descriptor needs 9 bytes after 0x2C and gets 3. Image structures cut short
             // raise the read error, unlike extensions, which may end early.
             return GifBuilder().Start(1, 1).Image(0, 0, 1, 1).Raw({0x2C, 0, 0, 0}).Get();
         },
         Outcome::ReadError, kStreamRead, 1},
        {"EndInsideLocalTable",
         [] {
             // Flags 0x81 announce a local table of 2^(1+1) = 4 colours, which is 12 bytes, but
             // only 3 are there. The frame is not added.
             return GifBuilder()
                 .Start(1, 1)
                 .Raw({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x81, 1, 2, 3})
                 .Get();
         },
         Outcome::ReadError, kStreamRead, 0},
        {"EndBeforeCodeSize",
         [] {
             // The descriptor is complete and has no local table, so the data end just where the
             // LZW code size byte is due.
             return GifBuilder().Start(1, 1).Raw({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}).Get();
         },
         Outcome::ReadError, kStreamRead, 0},
        {"NoTrailer", [] { return GifBuilder().Start(1, 1).Image(0, 0, 1, 1).Get(); }, Outcome::Ok,
         "", 1},
        {"BytesAfterTrailerIgnored",
         [] {
             return GifBuilder().Start(1, 1).Image(0, 0, 1, 1).Trailer().Raw({0x55, 0x21}).Get();
         },
         Outcome::Ok, "", 1},
        {"ZeroIntroducerEndsStream",
         [] { return GifBuilder().Start(1, 1).Raw({0}).Image(0, 0, 1, 1).Get(); }, Outcome::Ok, "",
         0},
    };
}

class ReaderFailure : public ::testing::TestWithParam<FailureCase> {};

// Runs one row of the table. Anything thrown that is neither of the two expected types escapes the
// body and is reported by gtest as a failure.
TEST_P(ReaderFailure, EndsAsExpected) {
    const FailureCase& c = GetParam();
    TGIFImage image;
    bool notified = false;
    // The handler is attached before reading, because the point is whether the read itself
    // notifies.
    image.OnChange = [&](vcl::TObject*) { notified = true; };
    std::string message;
    Outcome got = Outcome::Ok;
    try {
        ReadInto(image, c.bytes());
    } catch (const vcl::EReadError& e) {
        got = Outcome::ReadError;
        message = e.what();
    } catch (const vcl::EInvalidGraphicOperation& e) {
        got = Outcome::GraphicError;
        message = e.what();
    }
    EXPECT_EQ(got, c.outcome);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(image.FrameCount(), c.framesLeft);
    // A failed read keeps what it completed but names no current frame and tells nobody.
    if (c.outcome != Outcome::Ok) {
        EXPECT_EQ(image.CurrentFrame(), -1);
        EXPECT_FALSE(notified);
    } else {
        // A successful read selects frame 0 if there is one and notifies even when it found no
        // frames.
        EXPECT_EQ(image.CurrentFrame(), c.framesLeft > 0 ? 0 : -1);
        EXPECT_TRUE(notified);
    }
}

// The case name becomes part of the test name, so it must be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderFailure, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, VersionsAndScreen) {
    auto img = Read(GifBuilder()
                        .Header("GIF87a")
                        .Screen(300, 200, 0xF2, 3, 49)
                        .Table(8)
                        .Image(0, 0, 0, 0)
                        .Trailer()
                        .Get());
    EXPECT_EQ(img->GifVersion(), 1);
    EXPECT_EQ(img->ScreenWidth(), 300);
    EXPECT_EQ(img->ScreenHeight(), 200);
    EXPECT_EQ(img->SharedData().GlobalBits, 3);
    EXPECT_EQ(img->SharedData().ColorResolution, 8);
    EXPECT_EQ(img->SharedData().AspectByte, 49);
    EXPECT_EQ(img->SharedData().GlobalColors.Count, 8);
    EXPECT_EQ(img->BackdropColor(), GifBuilder::TableColor(3));
    // Zero size in the descriptor means the logical screen.
    EXPECT_EQ(img->FrameAt(0).FrameData().FrameSize.width, 300);
    EXPECT_EQ(img->FrameAt(0).FrameData().FrameSize.height, 200);
    EXPECT_EQ(img->FrameAt(0).FrameData().FrameBits, 3);
    EXPECT_FALSE(img->FrameAt(0).HasLocalColors());
    EXPECT_EQ(img->FrameAt(0).FrameData().FrameColors.Count, 8);
}

TEST(Reader, BackdropOnlyFromAGlobalTableEntry) {
    // Two bits make 4 entries, 0 to 3, so background index 4 is the first one past the table. The
    // next check has a valid-looking index 0 but no global table to look it up in.
    EXPECT_EQ(Read(GifBuilder().Start(1, 1, 2, 4).Trailer().Get())->BackdropColor(), clNone);
    EXPECT_EQ(Read(GifBuilder().Header().Screen(1, 1, 0, 0).Trailer().Get())->BackdropColor(),
              clNone);
}

TEST(Reader, EmptyLengthGivesEmptyImageAndNotifies) {
    TGIFImage image;
    int notified = 0;
    image.OnChange = [&](vcl::TObject*) { ++notified; };
    // A length of zero is a valid way to say "no image", not a damaged header: nothing is thrown
    // and the change is announced.
    ReadInto(image, {});
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.FrameCount(), 0);
    EXPECT_EQ(image.CurrentFrame(), -1);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(image.PaletteModified());
}

TEST(Reader, LengthBeyondSourceIsAReadErrorAndLeavesImageEmpty) {
    const Bytes gif = GifBuilder().Start(1, 1).Image(0, 0, 1, 1).Trailer().Get();
    vcl::TMemoryStream s;
    s.WriteBuffer(gif.data(), static_cast<std::int64_t>(gif.size()));
    s.SetPosition(0);
    TGIFImage image;
    // One byte more than the source holds. The whole length must be available, even though the GIF
    // itself would end at its trailer.
    EXPECT_THROW(image.ReadFromGifStream(static_cast<std::int32_t>(gif.size() + 1), s, false),
                 vcl::EReadError);
    EXPECT_EQ(image.FrameCount(), 0);
    // Rewound so that the length is the only thing wrong with the next calls.
    s.SetPosition(0);
    EXPECT_THROW(image.ReadFromGifStream(-1, s, false), vcl::EReadError);
    // The largest 32-bit length must end as the same read error and not as a failed allocation, so
    // it has to be compared with what the source holds.
    EXPECT_THROW(image.ReadFromGifStream(0x7FFFFFFF, s, false), vcl::EReadError);
}

TEST(Reader, ReadsOnlyItsLengthAndLeavesSourceAfterIt) {
    const Bytes gif = GifBuilder().Start(1, 1).Image(0, 0, 1, 1).Trailer().Get();
    vcl::TMemoryStream s;
    s.WriteBuffer(gif.data(), static_cast<std::int64_t>(gif.size()));
    // Bytes behind the GIF belong to someone else; the reader must stop at its length and leave
    // the position on the first of them.
    s.WriteBuffer("tail", 4);
    s.SetPosition(0);
    TGIFImage image;
    image.ReadFromGifStream(static_cast<std::int32_t>(gif.size()), s, false);
    EXPECT_EQ(s.Position(), static_cast<std::int64_t>(gif.size()));
    EXPECT_EQ(image.FrameCount(), 1);
}

TEST(Reader, PersistedDataForm) {
    GifBuilder b;
    b.Start(2, 3).Loop(0).Gce(1, 10).Image(0, 0, 1, 1).Trailer();
    // The persisted form is a 4-byte little-endian length followed by that many bytes of GIF data.
    Bytes persisted = b.Persisted();
    persisted.push_back(0x99); // whatever follows in the form description
    vcl::TBytesStream s(persisted.data(), persisted.size());
    TGIFImage image;
    image.ReadData(s);
    EXPECT_EQ(image.FrameCount(), 1);
    // Everything except the added 0x99 has been consumed, so a form reader can go on from there.
    EXPECT_EQ(s.Position(), static_cast<std::int64_t>(persisted.size() - 1));

    struct {
        const char* name;
        // The first entry has 2 of the 4 length bytes, the second decodes to -1, and the third
        // promises 32 bytes with only 3 present.
        Bytes bytes;
    } bad[] = {
        {"ShorterThanLengthField", {0x05, 0x00}},
        {"NegativeLength", {0xFF, 0xFF, 0xFF, 0xFF, 'G', 'I', 'F'}},
        {"LengthPastEnd", {0x20, 0x00, 0x00, 0x00, 'G', 'I', 'F'}},
    };
    for (const auto& c : bad) {
        vcl::TBytesStream in(c.bytes.data(), c.bytes.size());
        TGIFImage img;
        EXPECT_THROW(img.ReadData(in), vcl::EReadError) << c.name;
        EXPECT_TRUE(img.Empty()) << c.name;
    }
}

TEST(Reader, LoadFromStreamTakesTheRestOfTheStream) {
    const Bytes gif = GifBuilder().Start(1, 1).Image(0, 0, 1, 1).Image(0, 0, 1, 1).Trailer().Get();
    Bytes withPrefix = {1, 2, 3};
    withPrefix.insert(withPrefix.end(), gif.begin(), gif.end());
    vcl::TBytesStream s(withPrefix.data(), withPrefix.size());
    // Loading starts at the current position, not at 0; from the start of the stream the three
    // prefix bytes would be taken for the header.
    s.SetPosition(3);
    TGIFImage image;
    image.LoadFromStream(s);
    EXPECT_EQ(image.FrameCount(), 2);
    EXPECT_EQ(image.CurrentFrame(), 0);
    EXPECT_NE(image.FrameAt(0).CachedBitmap(), nullptr); // decoded at once
    EXPECT_EQ(image.FrameAt(1).CachedBitmap(), nullptr); // decoded when first needed
}

// One application extension and the loop state it must lead to. Where the block is not accepted,
// the defaults stay: not declared, count 1.
struct LoopCase {
    const char* name;
    std::function<void(GifBuilder&)> block;
    bool declared;
    int count;
};

TEST(Reader, LoopBlocks) {
    // A matching block needs a sub-block of a 1 followed by the count, low byte first: 01 09 00
    // gives 9. Counts above 30000 are cut to 30000. The strings with an explicit length keep their
    // zero byte, which a plain literal would lose.
    const LoopCase cases[] = {
        {"Netscape0", [](GifBuilder& b) { b.Loop(0); }, true, 0},
        {"Netscape40000IsCapped", [](GifBuilder& b) { b.Loop(40000); }, true, 30000},
        {"Animexts", [](GifBuilder& b) { b.Loop(7, "ANIMEXTS1.0"); }, true, 7},
        {"OtherApplication", [](GifBuilder& b) { b.App("XMP DataXMP", {"\x01\x05\x00"}); }, false,
         1},
        {"BlockSize12NeverMatches",
         [](GifBuilder& b) { b.App("NETSCAPE2.0", {std::string("\x01\x05\x00", 3)}, 12); }, false,
         1},
        {"ShortBlockSizeMatchesPrefix",
         [](GifBuilder& b) { b.App("NETSCAPE", {std::string("\x01\x09\x00", 3)}, 8); }, true, 9},
        {"SubBlockNotStartingWith1",
         [](GifBuilder& b) { b.App("NETSCAPE2.0", {std::string("\x02\x05\x00", 3)}); }, false, 1},
        {"SubBlockTooShort",
         [](GifBuilder& b) { b.App("NETSCAPE2.0", {std::string("\x01\x05", 2)}); }, false, 1},
        {"NoSubBlock", [](GifBuilder& b) { b.App("NETSCAPE2.0", {}); }, false, 1},
    };
    for (const LoopCase& c : cases) {
        // A fresh builder for each case, so blocks of one case cannot leak into the next.
        GifBuilder b;
        b.Start(1, 1);
        c.block(b);
        b.Image(0, 0, 1, 1).Trailer();
        auto img = Read(b.Get());
        EXPECT_EQ(img->LoopDeclared(), c.declared) << c.name;
        EXPECT_EQ(img->LoopCount(), c.count) << c.name;
        // Application blocks are evaluated and then dropped, whether or not they matched.
        EXPECT_EQ(img->FrameAt(0).ExtensionList(), nullptr) << c.name; // never kept
    }
}

// The blocks placed before a single image, and the timing, disposal code and key the frame must
// end up with.
struct ControlCase {
    const char* name;
    std::function<void(GifBuilder&)> before;
    int delayMs;
    int disposal;
    vcl::TColor key;
};

TEST(Reader, GraphicControlIntoFrameTiming) {
    // Delays are multiplied by 10 and capped: 7000 gives 70000, stored as 65535. With several
    // blocks, the disposal code comes from the last one. A last block without an index clears an
    // earlier key, but one with an index past the table leaves it. A plain text extension uses up
    // the control blocks before it, so the image gets none.
    const ControlCase cases[] = {
        {"Delay10", [](GifBuilder& b) { b.Gce(1, 10); }, 100, 1, clNone},
        {"Delay0", [](GifBuilder& b) { b.Gce(0, 0); }, 0, 0, clNone},
        {"DelayPast16Bits", [](GifBuilder& b) { b.Gce(0, 7000); }, 65535, 0, clNone},
        {"LongestDelayLastDisposal", [](GifBuilder& b) { b.Gce(1, 5).Gce(2, 3); }, 50, 2, clNone},
        {"DisposalBitsKeptUpTo7", [](GifBuilder& b) { b.Gce(7, 1); }, 10, 7, clNone},
        {"TransparentIndex3", [](GifBuilder& b) { b.Gce(1, 1, 3); }, 10, 1,
         GifBuilder::TableColor(3)},
        {"TransparentIndexBeyondTable", [](GifBuilder& b) { b.Gce(1, 1, 4); }, 10, 1, clNone},
        {"LastBlockClearsKey", [](GifBuilder& b) { b.Gce(1, 1, 2).Gce(1, 1); }, 10, 1, clNone},
        {"IndexBeyondKeepsEarlierKey", [](GifBuilder& b) { b.Gce(1, 1, 2).Gce(1, 1, 9); }, 10, 1,
         GifBuilder::TableColor(2)},
        {"PlainTextDropsControl", [](GifBuilder& b) { b.Gce(2, 9, 1).PlainText(); }, 0, 0, clNone},
        {"NoControl", [](GifBuilder&) {}, 0, 0, clNone},
    };
    for (const ControlCase& c : cases) {
        GifBuilder b;
        // The table has 4 entries, which makes 3 the last usable key index and 4 the first one
        // beyond.
        b.Start(1, 1, 2);
        c.before(b);
        b.Image(0, 0, 1, 1).Trailer();
        auto img = Read(b.Get());
        // Must stop the test on a mismatch, since FrameAt(0) throws when there is no frame.
        ASSERT_EQ(img->FrameCount(), 1) << c.name;
        const TGIFFrame& f = img->FrameAt(0);
        EXPECT_EQ(f.DelayMs(), c.delayMs) << c.name;
        EXPECT_EQ(f.DisposalCode(), c.disposal) << c.name;
        EXPECT_EQ(f.KeyColor(), c.key) << c.name;
    }
}

TEST(Reader, KeyFromEntry255OfA256Table) {
    // 255 is both the highest value an index byte can hold and the last entry of a full table, so
    // it must not be treated as "no key".
    auto img = Read(GifBuilder().Start(4, 4, 8).Gce(1, 10, 255).Image(0, 0, 4, 4).Trailer().Get());
    EXPECT_EQ(img->FrameAt(0).KeyColor(), GifBuilder::TableColor(255));
    EXPECT_TRUE(img->Transparent());
}

TEST(Reader, LocalTablesAndFramesWithoutAnyTable) {
    // There is no global table. Flags 0x82 give the first image a local one of 2^(2+1) = 8
    // colours, and key index 1 is looked up there. The second image has no table at all, which
    // reading accepts; the error comes only when its bitmap is built.
    auto img = Read(GifBuilder()
                        .Header()
                        .Screen(4, 4)
                        .Gce(1, 0, 1)
                        .Image(1, 2, 3, 2, 0x82)
                        .Image(0, 0, 4, 4)
                        .Trailer()
                        .Get());
    ASSERT_EQ(img->FrameCount(), 2);
    const TGIFFrame& local = img->FrameAt(0);
    EXPECT_TRUE(local.HasLocalColors());
    EXPECT_EQ(local.FrameData().FrameBits, 3);
    EXPECT_EQ(local.FrameData().FrameColors.Count, 8);
    EXPECT_EQ(local.KeyColor(), GifBuilder::TableColor(1));
    EXPECT_EQ(local.FrameOrigin(), (vcl::TPoint{1, 2}));
    const TGIFFrame& none = img->FrameAt(1);
    EXPECT_FALSE(none.HasLocalColors());
    EXPECT_EQ(none.FrameData().FrameBits, 0);
    EXPECT_EQ(none.FrameData().FrameColors.Count, 0);
}

TEST(Reader, InterlaceFlagAndDescriptorKept) {
    // 0x40 is the interlace bit of the descriptor flags; the byte is also stored unchanged.
    auto img = Read(GifBuilder().Start(2, 2).Image(0, 0, 2, 2, 0x40).Trailer().Get());
    EXPECT_TRUE(img->FrameAt(0).IsInterlaced());
    EXPECT_EQ(img->FrameAt(0).FrameData().DescriptorFlags, 0x40);
}

TEST(Reader, CodedDataKeptVerbatim) {
    // Code size 8, a sub-block of 3 bytes, one of 1 byte, and the terminator. The length bytes and
    // the terminator are kept, so whoever decodes the stream must step through the sub-blocks.
    const Bytes data = {0x08, 0x03, 0x01, 0x02, 0x03, 0x01, 0x09, 0x00};
    auto img = Read(GifBuilder().Start(1, 1, 8).Image(0, 0, 1, 1, 0, data).Trailer().Get());
    EXPECT_EQ(StreamBytes(*img->FrameAt(0).FrameData().CodedStream), data);
    // The stream is left rewound, ready to be read from its code size byte.
    EXPECT_EQ(img->FrameAt(0).FrameData().CodedStream->Position(), 0);
    EXPECT_FALSE(img->FrameAt(0).IsDamaged());
}

TEST(Reader, SubBlockPastTheEndDamagesTheFrameAndReadingGoesOn) {
    // The second sub-block claims 0x21 bytes but only 1 follows: that byte, right
    // after the length byte, is taken as the next introducer (here the trailer).
    const Bytes data = {0x02, 0x01, 0x44, 0x21};
    // 0x21 is 33 bytes claimed with only the trailer 0x3B left. What was complete before it, 02 01
    // 44, is kept without the bad length and without a terminator, and the frame is marked damaged
    // instead of raising an error.
    auto img = Read(GifBuilder().Start(1, 1).Image(0, 0, 1, 1, 0, data).Raw({0x3B}).Get());
    ASSERT_EQ(img->FrameCount(), 1);
    EXPECT_TRUE(img->FrameAt(0).IsDamaged());
    EXPECT_EQ(StreamBytes(*img->FrameAt(0).FrameData().CodedStream), (Bytes{0x02, 0x01, 0x44}));

    // A bad length as the very last byte.
    Bytes more = {0x02, 0x7F};
    GifBuilder b;
    b.Start(1, 1).Image(0, 0, 1, 1, 0, more);
    auto img2 = Read(b.Get());
    EXPECT_TRUE(img2->FrameAt(0).IsDamaged());
}

TEST(Reader, ZeroBytesBetweenImagesSkipped) {
    // Zero bytes are skipped only once an image has been read. In the failure table a zero in
    // first place ends the stream before the image behind it.
    auto img = Read(GifBuilder()
                        .Start(1, 1)
                        .Image(0, 0, 1, 1)
                        .Raw({0, 0, 0})
                        .Image(0, 0, 1, 1)
                        .Trailer()
                        .Get());
    EXPECT_EQ(img->FrameCount(), 2);
}

TEST(Reader, Comments) {
    auto atEnd =
        Read(GifBuilder().Start(1, 1).Image(0, 0, 1, 1).Comment({"Merry", "Xmas"}).Trailer().Get());
    EXPECT_EQ(atEnd->SharedData().CommentLines->Items(),
              (std::vector<std::string>{"Merry", "Xmas"}));

    // Two comment blocks in one run are joined with a separator item between them, whereas the
    // sub-blocks of a single block, as above, become plain neighbouring items.
    auto two = Read(
        GifBuilder().Start(1, 1).Image(0, 0, 1, 1).Comment({"A"}).Comment({"B"}).Trailer().Get());
    EXPECT_EQ(two->SharedData().CommentLines->Items(),
              (std::vector<std::string>{"A", "\r\n\r\n", "B"}));

    // Before an image it stays with the frame; the image comment stays empty.
    auto before = Read(
        GifBuilder().Start(1, 1).Comment({"skin"}).Gce(1, 10).Image(0, 0, 1, 1).Trailer().Get());
    EXPECT_EQ(before->SharedData().CommentLines->Count(), 0);
    const TExtensionList* exts = before->FrameAt(0).ExtensionList();
    ASSERT_NE(exts, nullptr);
    // Both extensions before the image are kept, in the order of the stream.
    ASSERT_EQ(exts->size(), 2u);
    EXPECT_EQ((*exts)[0]->BlockKind, ExtensionKind::ekComment);
    EXPECT_EQ((*exts)[0]->SubBlocks->Items(), (std::vector<std::string>{"skin"}));
    EXPECT_EQ((*exts)[1]->BlockKind, ExtensionKind::ekGraphicControl);
    // FixedPart starts with the block size, 4 for a graphic control. Byte 1 holds the flags and
    // byte 2 the low byte of the delay, still in hundredths and not yet converted to milliseconds.
    EXPECT_EQ((*exts)[1]->FixedPart[0], 4);
    EXPECT_EQ((*exts)[1]->FixedPart[2], 10);

    // Only the first run that finds the comment empty fills it.
    auto first = Read(GifBuilder().Start(1, 1).Comment({"one"}).Raw({0x3B}).Get());
    EXPECT_EQ(first->SharedData().CommentLines->Items(), (std::vector<std::string>{"one"}));
    // The run with "one" leads up to the second image and does not count as an image comment. That
    // leaves the comment empty for "two", which has no image after it.
    auto later = Read(GifBuilder()
                          .Start(1, 1)
                          .Image(0, 0, 1, 1)
                          .Comment({"one"})
                          .Loop(0)
                          .Image(0, 0, 1, 1)
                          .Comment({"two"})
                          .Trailer()
                          .Get());
    EXPECT_EQ(later->SharedData().CommentLines->Items(), (std::vector<std::string>{"two"}));
}

TEST(Reader, CommentBytesOfAnyValue) {
    // The explicit length is needed because the first byte is zero. The text must come back byte
    // for byte, with the line break neither split nor converted.
    const std::string bytes("\x00\xff\r\n", 4);
    auto img = Read(GifBuilder().Start(1, 1).Comment({bytes}).Trailer().Get());
    EXPECT_EQ(img->SharedData().CommentLines->Items(), (std::vector<std::string>{bytes}));
}

TEST(Reader, DataEndingInsideExtensionsIsTolerated) {
    // In order: no label, 1 of 4 control bytes, 1 of 5 comment bytes, 2 of 11 application bytes, 3
    // entries of a table that flags 0x87 declare as 2^(7+1) = 256, and 2 of the 7 screen
    // descriptor bytes. None of them throws.
    const Bytes cuts[] = {
        GifBuilder().Start(1, 1).Raw({0x21}).Get(),
        GifBuilder().Start(1, 1).Raw({0x21, 0xF9, 4, 1}).Get(),
        GifBuilder().Start(1, 1).Raw({0x21, 0xFE, 5, 'a'}).Get(),
        GifBuilder().Start(1, 1).Raw({0x21, 0xFF, 11, 'N', 'E'}).Get(),
        GifBuilder().Header().Screen(1, 1, 0x87).Table(3).Get(),
        GifBuilder().Header().Raw({1, 0}).Get(),
    };
    for (const Bytes& b : cuts) {
        auto img = Read(b);
        EXPECT_EQ(img->FrameCount(), 0);
    }
}

TEST(Reader, ReadingReplacesTheWholeContent) {
    TGIFImage image;
    ReadInto(image, GifBuilder()
                        .Start(1, 1)
                        .Loop(3)
                        .Image(0, 0, 1, 1)
                        .Image(0, 0, 1, 1)
                        .Comment({"x"})
                        .Trailer()
                        .Get());
    // The second stream has no loop, no comment and no global table, so any of these still present
    // afterwards would be a leftover of the first.
    ReadInto(image, GifBuilder().Header("GIF87a").Screen(5, 5).Image(0, 0, 1, 1).Get());
    EXPECT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(image.GifVersion(), 1);
    EXPECT_FALSE(image.LoopDeclared());
    EXPECT_EQ(image.LoopCount(), 1);
    EXPECT_EQ(image.SharedData().CommentLines->Count(), 0);
    EXPECT_EQ(image.BackdropColor(), clNone);
}

TEST(Reader, DecodeFirstFailureRemovesFrameZero) {
    // Neither table: frame 0 has no colours, so its bitmap cannot be built.
    TGIFImage image;
    try {
        // The final true asks for frame 0 to be decoded right after reading. Without it this input
        // is read without an error.
        ReadInto(image,
                 GifBuilder()
                     .Header()
                     .Screen(1, 1)
                     .Image(0, 0, 1, 1)
                     .Image(0, 0, 1, 1, 0x80)
                     .Trailer()
                     .Get(),
                 true);
        FAIL() << "no failure";
    } catch (const vcl::EInvalidGraphicOperation& e) {
        // Frame 0 has 0 colours, which breaks the power-of-two rule for colour counts.
        EXPECT_EQ(std::string(e.what()), "Неверное число цветов; должно быть степенью числа 2");
    }
    // Both images had been read before decoding began. Frame 0 is taken out, the second image
    // moves up to index 0, recognisable by its local table, and becomes current. A failure during
    // reading leaves the current frame at -1 instead.
    ASSERT_EQ(image.FrameCount(), 1);
    EXPECT_TRUE(image.FrameAt(0).HasLocalColors());
    EXPECT_EQ(image.CurrentFrame(), 0);
}

} // namespace
