// The committed skins, read back with giflib (an independent decoder) and with a
// byte-level walk: the catalogue, the GIF structure the program relies on, the masks'
// format, and that each mask fits every composed frame of its animation.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "skin_catalogue.h"
#include "skin_compose.h"
#include "skin_files.h"

namespace {

using namespace skins;

// Reads the catalogued skin GIFs in two ways, through giflib and through a raw block walk, and
// checks both against their SkinRow; the mask bitmaps are checked for format and then laid over
// the composed animation. OpenGif yields the giflib handle, ToAnimation copies its frames into
// plain structures, and OutlineProblems composes them and returns misfits as text. The
// parameterised tests run once per catalogue row, the key colour check only for rows with a
// transparent index. The closing tests feed tiny hand-made inputs to the checkers themselves, so
// that one which accepts everything would be noticed.
std::string AssetPath(const std::string& name) {
    return std::string(SKINS_ASSET_DIR) + "/" + name;
}
std::string GifName(int n) {
    return "skin" + std::to_string(n) + ".gif";
}
std::string MaskName(int n) {
    return "mask" + std::to_string(n) + ".bmp";
}

// Closing also frees the saved images and colour maps, so pointers into them must not outlive the
// GifPtr.
struct GifCloser {
    void operator()(GifFileType* g) const {
        int error = 0;
        DGifCloseFile(g, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// Failures are recorded with ADD_FAILURE because gtest's ASSERT macros cannot be used in a
// function that returns a value. The result is null only if the file could not be opened; callers
// assert on that.
GifPtr OpenGif(const std::string& path) {
    int error = 0;
    GifPtr g(DGifOpenFileName(path.c_str(), &error));
    if (!g)
        ADD_FAILURE() << path << ": giflib cannot open it (" << GifErrorString(error) << ")";
    else if (DGifSlurp(g.get()) != GIF_OK)
        ADD_FAILURE() << path << ": giflib cannot decode it (" << GifErrorString(g->Error) << ")";
    return g;
}

// A null map gives an empty table, for which Compose finds no key.
std::vector<Rgb> TableOf(const ColorMapObject* map) {
    std::vector<Rgb> t;
    if (map)
        for (int i = 0; i < map->ColorCount; ++i)
            t.push_back(Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return t;
}

// giflib's decoded frames as the compose helper wants them (rows already in display order).
Animation ToAnimation(const GifFileType* g) {
    Animation a;
    a.width = g->SWidth;
    a.height = g->SHeight;
    for (int i = 0; i < g->ImageCount; ++i) {
        const SavedImage& im = g->SavedImages[i];
        GraphicsControlBlock gcb{};
        // giflib presets the block to disposal 0 and transparent colour -1 before it searches, so
        // a frame without a control extension gets the values Frame uses for "none". The cast is
        // needed because the function takes a non-const pointer.
        DGifSavedExtensionToGCB(const_cast<GifFileType*>(g), i, &gcb);
        Frame f;
        f.left = im.ImageDesc.Left;
        f.top = im.ImageDesc.Top;
        f.width = im.ImageDesc.Width;
        f.height = im.ImageDesc.Height;
        f.disposal = gcb.DisposalMode;
        f.transparent = gcb.TransparentColor;
        // A local table replaces the global one for its frame, as GIF prescribes.
        f.table = TableOf(im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap);
        // Copied, so the Animation stays valid after the giflib handle is closed.
        f.pixels.assign(im.RasterBits,
                        im.RasterBits + static_cast<std::size_t>(f.width) * f.height);
        a.frames.push_back(std::move(f));
    }
    return a;
}

class SkinAsset : public ::testing::TestWithParam<SkinRow> {};

TEST_P(SkinAsset, MatchesItsCatalogueRowThroughGiflib) {
    const SkinRow& row = GetParam();
    const GifPtr g = OpenGif(AssetPath(GifName(row.number)));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->SWidth, row.width);
    EXPECT_EQ(g->SHeight, row.height);
    EXPECT_EQ(g->SBackGroundColor, row.background);
    ASSERT_EQ(g->ImageCount, row.frames);
    if (row.localTables) {
        EXPECT_EQ(g->SColorMap, nullptr) << "no global table expected";
    } else {
        ASSERT_NE(g->SColorMap, nullptr);
        EXPECT_EQ(g->SColorMap->ColorCount, 256);
    }
    for (int i = 0; i < g->ImageCount; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const SavedImage& im = g->SavedImages[i];
        GraphicsControlBlock gcb{};
        ASSERT_EQ(DGifSavedExtensionToGCB(g.get(), i, &gcb), GIF_OK)
            << "no graphic control extension";
        EXPECT_EQ(gcb.DelayTime, row.delay);
        // Skin 4, for example, expects disposal 2 for frames 8, 9, 17 and 18 and disposal 1 for
        // its other 16.
        const bool other = std::find(row.otherDisposal2.begin(), row.otherDisposal2.end(), i) !=
                           row.otherDisposal2.end();
        EXPECT_EQ(gcb.DisposalMode, other ? 2 : row.disposal);
        // Both sides use -1 for a frame without the transparent flag.
        EXPECT_EQ(gcb.TransparentColor, row.transparent);
        EXPECT_EQ(im.ImageDesc.Interlace, row.interlaced);
        if (row.localTables) {
            ASSERT_NE(im.ImageDesc.ColorMap, nullptr);
            EXPECT_EQ(im.ImageDesc.ColorMap->ColorCount, 256);
        } else {
            EXPECT_EQ(im.ImageDesc.ColorMap, nullptr) << "unexpected local table";
        }
        // Frames must lie within the window: Compose drops pixels beyond its right and bottom
        // edges, which would hide a misplaced frame.
        EXPECT_GE(im.ImageDesc.Left, 0);
        EXPECT_GE(im.ImageDesc.Top, 0);
        EXPECT_LE(im.ImageDesc.Left + im.ImageDesc.Width, row.width);
        EXPECT_LE(im.ImageDesc.Top + im.ImageDesc.Height, row.height);
        // The first frame covers the whole window, so a skin without a key colour leaves no pixel
        // undrawn.
        if (i == 0) {
            EXPECT_EQ(im.ImageDesc.Left, 0);
            EXPECT_EQ(im.ImageDesc.Top, 0);
            EXPECT_EQ(im.ImageDesc.Width, row.width);
            EXPECT_EQ(im.ImageDesc.Height, row.height);
        }
    }
}

TEST_P(SkinAsset, HasTheBlockStructureThePlayerExpects) {
    const SkinRow& row = GetParam();
    const RawGif g = WalkGif(ReadFile(AssetPath(GifName(row.number))));
    ASSERT_EQ(g.error, "");
    EXPECT_EQ(g.signature, "GIF89a");
    EXPECT_EQ(g.globalTable, !row.localTables);
    if (g.globalTable)
        EXPECT_EQ(g.globalTableSize, 256);
    EXPECT_EQ(g.loopBlocks, 1);
    EXPECT_EQ(g.loopCount, 0) << "loop forever";
    // Counts the images before the loop block, so 0 puts it ahead of them all.
    EXPECT_EQ(g.loopBlockImage, 0) << "loop block before the first image";
    ASSERT_EQ(static_cast<int>(g.images.size()), row.frames);
    for (std::size_t i = 0; i < g.images.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const RawImage& im = g.images[i];
        EXPECT_TRUE(im.hadControl);
        EXPECT_EQ((im.controlFlags & 1) != 0, row.transparent >= 0) << "transparent flag";
        // Without the flag, the index byte in the control block has no meaning and is not
        // compared.
        if (row.transparent >= 0)
            EXPECT_EQ(im.transparentIndex, row.transparent);
        // Matches the 256-colour tables: clear code 256, end code 257, first codes 9 bits wide.
        EXPECT_EQ(im.minCodeSize, 8);
        if (im.localTable)
            EXPECT_EQ(im.localTableSize, 256);
        // An empty string means the codes yield exactly width times height pixels; the checker has
        // its own test below.
        EXPECT_EQ(LzwStreamProblem(im.lzw, im.minCodeSize,
                                   static_cast<std::size_t>(im.width) * im.height),
                  "");
    }
}

TEST_P(SkinAsset, MaskIsABlackAndWhiteBottomUpBitmap) {
    const SkinRow& row = GetParam();
    const MaskFile m = ReadMask(ReadFile(AssetPath(MaskName(row.number))));
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.bitsPerPixel, row.maskBits);
    EXPECT_EQ(m.picture.width, row.width);
    EXPECT_EQ(m.picture.height, row.height);
    if (row.maskBits == 1) {
        ASSERT_EQ(m.palette.size(), 2u);
        // The order matters as well as the colours: entry 0, black, is the tree.
        EXPECT_EQ(m.palette[0], (Rgb{0, 0, 0}));
        EXPECT_EQ(m.palette[1], (Rgb{255, 255, 255}));
    } else {
        ASSERT_EQ(m.palette.size(), 16u);
        for (std::size_t i = 0; i < 16; ++i) {
            // Sixteen even steps from black to white: 17 * 15 = 255.
            const auto v = static_cast<std::uint8_t>(17 * i);
            EXPECT_EQ(m.palette[i], (Rgb{v, v, v})) << "grey ramp entry " << i;
        }
        // Entries 1 to 14 are the greys, which must exist in the palette but not in the picture.
        for (std::size_t i = 1; i < 15; ++i)
            EXPECT_EQ(m.indexCount[i], 0) << "only black and white may be used, not entry " << i;
    }
    // The first and last entries are black and white in both formats; a mask of a single colour
    // would fail one of these two checks.
    EXPECT_GT(m.indexCount.front(), 0) << "no tree at all";
    EXPECT_GT(m.indexCount.back(), 0) << "nothing cut away";
}

TEST_P(SkinAsset, MaskFitsEveryComposedFrame) {
    const SkinRow& row = GetParam();
    const GifPtr g = OpenGif(AssetPath(GifName(row.number)));
    ASSERT_TRUE(g);
    const MaskFile m = ReadMask(ReadFile(AssetPath(MaskName(row.number))));
    ASSERT_EQ(m.error, "");
    const auto problems = OutlineProblems(ToAnimation(g.get()), m.picture);
    // OutlineProblems reports up to 3 pixels per frame, which could be 150 lines for the 50 frames
    // of skin 5.
    for (std::size_t i = 0; i < problems.size() && i < 20; ++i)
        ADD_FAILURE() << problems[i];
}

// Only the skins with a key colour can draw in it by mistake.
class KeyedSkinAsset : public ::testing::TestWithParam<SkinRow> {};

std::vector<SkinRow> KeyedSkins() {
    std::vector<SkinRow> rows;
    for (const SkinRow& row : SkinRows())
        if (row.transparent >= 0)
            rows.push_back(row);
    return rows;
}

// Compose leaves out pixels by RGB, not by index, so another entry with the key's colour would
// vanish from the picture as if it were transparent.
TEST_P(KeyedSkinAsset, DrawsNoPixelInTheKeyColour) {
    const SkinRow& row = GetParam();
    const GifPtr g = OpenGif(AssetPath(GifName(row.number)));
    ASSERT_TRUE(g);
    const Animation a = ToAnimation(g.get());
    for (std::size_t f = 0; f < a.frames.size(); ++f) {
        const Frame& fr = a.frames[f];
        // at() throws for an index beyond the table, which fails the test instead of reading past
        // the end.
        const Rgb key = fr.table.at(static_cast<std::size_t>(row.transparent));
        // Reduces the frame to its distinct indices, so each entry is compared and reported once.
        std::set<int> used(fr.pixels.begin(), fr.pixels.end());
        for (int i : used)
            if (i != row.transparent)
                EXPECT_FALSE(fr.table.at(static_cast<std::size_t>(i)) == key)
                    << "frame " << f << " draws entry " << i << ", which has the key's colour";
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, SkinAsset, ::testing::ValuesIn(SkinRows()),
                         [](const ::testing::TestParamInfo<SkinRow>& info) {
                             return "Skin" + std::to_string(info.param.number);
                         });
INSTANTIATE_TEST_SUITE_P(Skins, KeyedSkinAsset, ::testing::ValuesIn(KeyedSkins()),
                         [](const ::testing::TestParamInfo<SkinRow>& info) {
                             return "Skin" + std::to_string(info.param.number);
                         });

TEST(SkinAssets, ExactlyOneSkinCarriesACommentBeforeItsFirstImage) {
    int withComment = 0;
    for (const SkinRow& row : SkinRows()) {
        const RawGif g = WalkGif(ReadFile(AssetPath(GifName(row.number))));
        ASSERT_EQ(g.error, "") << GifName(row.number);
        // Lists, for each comment, how many images came before it; skins without comments are
        // passed over.
        if (g.commentsBefore.empty())
            continue;
        ++withComment;
        EXPECT_EQ(g.commentsBefore.size(), 1u) << GifName(row.number);
        EXPECT_EQ(g.commentsBefore.front(), 0) << GifName(row.number) << ": comment after an image";
    }
    EXPECT_EQ(withComment, 1);
}

// The fit check itself must catch the faults it exists for.
TEST(OutlineCheck, CatchesHolesStrayPixelsAndClearedAreas) {
    Animation a;
    a.width = 2;
    a.height = 1;
    const std::vector<Rgb> table = {{0, 128, 0}, {255, 0, 255}};
    // A 2 by 1 frame with disposal 1 and key index 1: the left pixel is drawn green, the right one
    // is left out, so the mask {1, 0} fits exactly.
    a.frames.push_back(Frame{0, 0, 2, 1, 1, 1, table, {0, 1}});
    MaskPicture mask{2, 1, {1, 0}};
    EXPECT_TRUE(OutlineProblems(a, mask).empty());

    MaskPicture wider{2, 1, {1, 1}};
    EXPECT_FALSE(OutlineProblems(a, wider).empty()) << "key shows inside the outline";

    MaskPicture narrower{2, 1, {0, 0}};
    EXPECT_FALSE(OutlineProblems(a, narrower).empty()) << "tree drawn outside the outline";

    Animation cleared = a;
    cleared.frames[0].disposal = 2;
    // Frame 0 still fits, as its picture is taken before disposal 2 clears the canvas. Frame 1
    // holds just one key pixel at x = 1, so (0,0) shows background inside the mask: one problem,
    // in frame 1.
    cleared.frames.push_back(Frame{1, 0, 1, 1, 1, 1, table, {1}}); // repaints nothing
    const auto problems = OutlineProblems(cleared, mask);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("frame 1"), std::string::npos) << problems[0];
}

TEST(LzwStreamCheck, AcceptsAMinimalStreamAndRejectsTrailingCodes) {
    // Code size 2: clear(4), 0, end(5) at 3 bits each = 0b101'000'100 -> 0x44, 0x01.
    EXPECT_EQ(LzwStreamProblem({0x44, 0x01}, 2, 1), "");
    // The stream holds one pixel where two are expected.
    EXPECT_NE(LzwStreamProblem({0x44, 0x01}, 2, 2), "");
    // A byte follows the one that holds the end code.
    EXPECT_NE(LzwStreamProblem({0x44, 0x01, 0x00}, 2, 1), "");
    // With the clear code's bit gone, the codes read 0, 0, 5.
    EXPECT_NE(LzwStreamProblem({0x40, 0x01}, 2, 1), "") << "no clear code first";
}

} // namespace
