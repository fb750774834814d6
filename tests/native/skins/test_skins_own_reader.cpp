// The committed skins as the program itself reads them: through TGIFImage, its
// decoder and the layer's bitmap, from the persisted form the window stores.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "codec/PwGIF.h"
#include "tests/native/skins/skin_catalogue.h"
#include "tests/native/skins/skin_compose.h"

namespace {

using skins::SkinRow;

// A file that cannot be opened gives an empty vector and no error, so a wrong asset path shows up
// only in what the caller makes of the bytes. Binary mode keeps Windows from translating line ends
// inside the picture.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Asset(const char* kind, int n, const char* ext) {
    return std::string(SKINS_ASSET_DIR) + "/" + kind + std::to_string(n) + ext;
}

// Reads the skin the way the form loader does: length field, then the stream.
std::unique_ptr<TGIFImage> ReadPersisted(int n) {
    const auto gif = FileBytes(Asset("skin", n, ".gif"));
    vcl::TMemoryStream stream;
    const auto size = static_cast<std::uint32_t>(gif.size());
    // The length is split into bytes by hand, lowest first, so the field is the same on any host:
    // a size of 0x00012345 is stored as 45 23 01 00.
    const std::uint8_t length[4] = {
        static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
        static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    stream.WriteBuffer(length, 4);
    stream.WriteBuffer(gif.data(), static_cast<std::int64_t>(gif.size()));
    // The writes leave the position at the end; ReadData has to start at the length field.
    stream.SetPosition(0);
    auto image = std::make_unique<TGIFImage>();
    image->ReadData(stream);
    // The reader must consume the length field and exactly that many bytes. Stopping short or
    // running over would misplace whatever follows the picture in a larger stream.
    EXPECT_EQ(stream.Position(), stream.Size());
    return image;
}

// Returns -1 when the frame has no extensions, no graphic control, or one whose flag bit 0 is
// clear. With several graphic controls the last one decides, even if it clears an index set by an
// earlier one.
int TransparentIndex(const TGIFFrame& frame) {
    int index = -1;
    if (frame.ExtensionList())
        for (const auto& ext : *frame.ExtensionList())
            if (ext->BlockKind == ExtensionKind::ekGraphicControl)
                index = (ext->FixedPart[1] & 1) ? ext->FixedPart[4] : -1;
    return index;
}

class OwnReader : public ::testing::TestWithParam<SkinRow> {};

TEST_P(OwnReader, MatchesTheCatalogue) {
    const SkinRow& row = GetParam();
    auto image = ReadPersisted(row.number);
    EXPECT_EQ(image->GifVersion(), 2);
    EXPECT_EQ(image->LogicalWidth(), row.width);
    EXPECT_EQ(image->LogicalHeight(), row.height);
    // This one is an ASSERT because the loop below indexes frames up to the catalogue's count.
    ASSERT_EQ(image->FrameCount(), row.frames);
    EXPECT_EQ(image->CurrentFrame(), 0);
    EXPECT_NE(image->FrameAt(0).CachedBitmap(), nullptr);
    EXPECT_TRUE(image->LoopDeclared());
    EXPECT_EQ(image->LoopCount(), 0);
    // A comment placed before the first image is kept in that frame's own extension list, so the
    // shared list is empty for the skin that carries one too.
    EXPECT_EQ(image->SharedData().CommentLines->Count(), 0);

    const GifColorTableRec& global = image->SharedData().GlobalColors;
    // Without a global table there is nothing for a background index to point into, hence clNone;
    // otherwise the catalogue's index is resolved through the global colours.
    if (row.localTables) {
        EXPECT_EQ(global.Count, 0);
        EXPECT_EQ(image->BackdropColor(), vcl::clNone);
    } else {
        EXPECT_EQ(global.Count, 256);
        EXPECT_EQ(image->BackdropColor(), global.Color(row.background));
    }

    const TGIFFrame& first = image->FrameAt(0);
    EXPECT_EQ(first.FrameOrigin(), (vcl::TPoint{0, 0}));
    EXPECT_EQ(first.FrameData().FrameSize.width, row.width);
    EXPECT_EQ(first.FrameData().FrameSize.height, row.height);

    for (int i = 0; i < row.frames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const TGIFFrame& f = image->FrameAt(i);
        const TGIFItem& item = f.FrameData();
        EXPECT_EQ(f.HasLocalColors(), row.localTables);
        EXPECT_EQ(item.FrameColors.Count, 256);
        EXPECT_EQ(item.FrameBits, 8);
        EXPECT_EQ(f.IsInterlaced(), row.interlaced);
        // GIF counts delays in hundredths of a second, so a stored 7 must read as 70 ms.
        EXPECT_EQ(f.DelayMs(), row.delay * 10);
        // Frames listed here use disposal 2 while the rest of the skin shares row.disposal.
        const bool two = std::find(row.otherDisposal2.begin(), row.otherDisposal2.end(), i) !=
                         row.otherDisposal2.end();
        EXPECT_EQ(f.DisposalCode(), two ? 2 : row.disposal);
        EXPECT_EQ(TransparentIndex(f), row.transparent);
        // KeyColor is a colour, not an index, so it is looked up in the frame's own table; the
        // test for -1 keeps that lookup in range.
        EXPECT_EQ(f.KeyColor(),
                  row.transparent >= 0 ? item.FrameColors.Color(row.transparent) : vcl::clNone);
        ASSERT_GT(item.CodedStream->Size(), 0);
        EXPECT_EQ(item.CodedStream->Memory()[0], 8) << "LZW minimum code size";
    }
}

TEST_P(OwnReader, OutlineFitsEveryComposedFrame) {
    const SkinRow& row = GetParam();
    auto image = ReadPersisted(row.number);

    skins::Animation anim;
    anim.width = image->LogicalWidth();
    anim.height = image->LogicalHeight();
    for (int i = 0; i < image->FrameCount(); ++i) {
        TGIFFrame& f = image->FrameAt(i);
        const vcl::TBitmap& bmp = f.FrameBitmap();
        // Ask for damage only after FrameBitmap: decoding is what sets the flag.
        EXPECT_FALSE(f.IsDamaged()) << "frame " << i;
        // The copy below takes one byte per pixel, which holds only at 8 bits.
        ASSERT_EQ(bmp.BitCount(), 8);
        skins::Frame frame;
        frame.left = f.FrameOrigin().x;
        frame.top = f.FrameOrigin().y;
        frame.width = bmp.Width();
        frame.height = bmp.Height();
        frame.disposal = f.DisposalCode();
        frame.transparent = TransparentIndex(f);
        for (const vcl::TRGBQuad& q : bmp.PaletteEntries())
            frame.table.push_back({q.red, q.green, q.blue});
        const std::int64_t stride = vcl::DibRowStride(frame.width, 8);
        for (int y = 0; y < frame.height; ++y) {
            // Rows are stored bottom-up and padded to four bytes. For an 89 by 162 frame the
            // stride is 92 and y = 0 starts at 161 * 92; only 89 bytes are copied, so the padding
            // never reaches the pixels.
            const std::uint8_t* rowBits = bmp.Bits().data() + (frame.height - 1 - y) * stride;
            frame.pixels.insert(frame.pixels.end(), rowBits, rowBits + frame.width);
        }
        anim.frames.push_back(std::move(frame));
    }

    vcl::TBitmap mask;
    mask.LoadFromFile(Asset("mask", row.number, ".bmp"));
    ASSERT_EQ(mask.Width(), row.width);
    ASSERT_EQ(mask.Height(), row.height);
    EXPECT_EQ(mask.BitCount(), row.maskBits);
    EXPECT_EQ(mask.PaletteEntries().size(), row.maskBits == 1 ? 2u : 16u);
    skins::MaskPicture shown{row.width, row.height, {}};
    for (int y = 0; y < row.height; ++y)
        for (int x = 0; x < row.width; ++x) {
            const vcl::TColor c = mask.Pixel(x, y);
            // Black means shown and white hidden; a third colour has no meaning in the mask and
            // ends the test at that pixel.
            ASSERT_TRUE(c == vcl::clBlack || c == vcl::clWhite) << x << "," << y;
            shown.shown.push_back(c == vcl::clBlack ? 1 : 0);
        }

    const auto problems = skins::OutlineProblems(anim, shown);
    for (const std::string& p : problems)
        ADD_FAILURE() << p;
}

INSTANTIATE_TEST_SUITE_P(Skins, OwnReader, ::testing::ValuesIn(skins::SkinRows()),
                         [](const auto& info) {
                             // The number becomes part of the test name, so it must be unique
                             // among the rows: gtest rejects duplicate names.
                             return "Skin" + std::to_string(info.param.number);
                         });

TEST(OwnReaderComment, OneSkinCarriesACommentBeforeItsFirstImage) {
    int withComment = 0;
    for (const SkinRow& row : skins::SkinRows()) {
        auto image = ReadPersisted(row.number);
        const TExtensionList* exts = image->FrameAt(0).ExtensionList();
        // any_of counts a skin once, however many comment blocks its first frame has.
        if (exts && std::any_of(exts->begin(), exts->end(), [](const auto& e) {
                return e->BlockKind == ExtensionKind::ekComment;
            }))
            ++withComment;
    }
    EXPECT_EQ(withComment, 1);
}

} // namespace
