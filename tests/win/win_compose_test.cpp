// Frame composition and painting of the animator: tables of small hand-made animations
// with the pictures they must give, and the painted control read back pixel by pixel.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codec/PwGIF.h"
#include "control/GIFCtrl.h"
#include "support/KeyedDrawing.h"
#include "tests/win/AnimatorFixtures.h"
#include "tests/win/DrawingFixtures.h"

using anim::FrameSpec;
using anim::Picture;
using drawing::SameGrid;
using vcl::TColor;

namespace {

constexpr TColor M = drawing::Magenta;

struct PlayCase {
    const char* name;
    int width, height, backdrop;
    std::vector<FrameSpec> frames;
    // The picture of each frame while playing: frame 0 built, each later one added.
    std::vector<std::string> pictures;
    TColor key; // what every request reports
};

// Frames by place, size, letters and disposal; keyed frames leave M out.
FrameSpec F(int left, int width, const char* pixels, int disposal = 1, bool keyed = false) {
    return FrameSpec{left, 0, width, 1, pixels, disposal, keyed};
}

const std::vector<PlayCase> kPlayCases = {
    {"LeaveInPlaceAccumulates",
     3,
     1,
     0,
     {F(0, 3, "RRR"), F(1, 1, "G"), F(2, 1, "B")},
     {"RRR", "RGR", "RGB"},
     vcl::clNone},
    {"NoDisposalAlsoStays",
     3,
     1,
     0,
     {F(0, 3, "RRR", 0), F(1, 1, "G", 0), F(2, 1, "B", 0)},
     {"RRR", "RGR", "RGB"},
     vcl::clNone},
    {"BackgroundWithoutKeyOrBackdropIsTheWindowColour",
     3,
     1,
     0,
     {F(0, 3, "RRR"), F(1, 1, "G", 2), F(2, 1, "B")},
     {"RRR", "RGR", "RWB"},
     vcl::clNone},
    {"FrameZerosKeyIsTheBackgroundAndIsReported",
     3,
     1,
     0,
     {F(0, 3, "RMR", 1, true), F(0, 1, "G", 2, true), F(2, 1, "B", 1, true)},
     {"RMR", "GMR", "MMB"},
     M},
    {"BackdropWhenTheImageIsTransparentAndFrameZeroHasNoKey",
     3,
     1,
     2,
     {F(0, 1, "R"), F(1, 1, "M", 1, true)},
     {"RBB", "RBB"},
     vcl::clNone},
    {"BackdropIgnoredWhenNoFrameHasAKey",
     3,
     1,
     2,
     {F(0, 1, "R"), F(1, 1, "G")},
     {"RWW", "RGW"},
     vcl::clNone},
    // Restore-to-previous cannot be added: the picture after it is built from scratch,
    // skipping the frame, which is what restoring shows.
    {"RestorePreviousRebuildsWithoutTheFrame",
     3,
     1,
     0,
     {F(0, 3, "RRR"), F(1, 1, "G", 3), F(2, 1, "B")},
     {"RRR", "RGR", "RRB"},
     vcl::clNone},
    // A full-screen frame without key starts the rebuild, even when it is restore-to-
    // previous: what lay beneath it is not replayed (other players would show RRB).
    {"RestorePreviousOnAFullScreenFrameLeavesTheBackground",
     3,
     1,
     0,
     {F(0, 3, "RRR"), F(0, 3, "GGG", 3), F(2, 1, "B")},
     {"RRR", "GGG", "WWB"},
     vcl::clNone},
    // Undefined disposal codes stay when added (a rebuild would skip them, see below).
    {"UndefinedDisposalStaysWhenAdded",
     3,
     1,
     0,
     {F(0, 3, "RRR"), F(1, 1, "G", 5), F(2, 1, "B")},
     {"RRR", "RGR", "RGB"},
     vcl::clNone},
    {"TwoRowsWithBackgroundDisposal",
     2,
     2,
     0,
     {FrameSpec{0, 0, 2, 2, "RGBR", 1}, FrameSpec{1, 1, 1, 1, "G", 2}, FrameSpec{0, 1, 1, 1, "G"}},
     {"RG/BR", "RG/BG", "RG/GW"},
     vcl::clNone},
};

void PrintTo(const PlayCase& c, std::ostream* os) {
    *os << c.name;
}

class Play : public ::testing::TestWithParam<PlayCase> {};

TEST_P(Play, EachFrameIsAddedToThePreviousPicture) {
    const PlayCase& c = GetParam();
    TPwGIFAnimator animator(nullptr);
    anim::Load(animator, anim::Animation(c.width, c.height, c.frames, c.backdrop));
    const vcl::TBitmap* kept = nullptr;
    for (int i = 0; i < static_cast<int>(c.pictures.size()); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        TColor key = vcl::clNone;
        vcl::TBitmap& picture = animator.ComposeFrame(i, key);
        EXPECT_TRUE(SameGrid(drawing::Read(picture), Picture(c.pictures[i])));
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(animator.CompositeIndex(), i);
        EXPECT_EQ(animator.CompositeKeyColor(), c.key);
        EXPECT_EQ(&picture, animator.CompositeBitmap());
        // Added frames draw into the kept picture; only restore-to-previous rebuilds it.
        const bool added = i > 0 && c.frames[i - 1].disposal != 3;
        if (added) {
            EXPECT_EQ(&picture, kept);
        }
        kept = &picture;
    }
}

INSTANTIATE_TEST_SUITE_P(Compose, Play, ::testing::ValuesIn(kPlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RebuildCase {
    const char* name;
    std::vector<FrameSpec> frames;
    int index;
    std::string picture;
};

// Asked for straight away: the picture is built from scratch.
const std::vector<RebuildCase> kRebuildCases = {
    {"ReplaysFromFrameZeroWhenNoFrameCoversTheScreen",
     {F(0, 3, "RRR"), F(1, 1, "G"), F(2, 1, "B")},
     2,
     "RGB"},
    // The replay starts at the latest full-size frame without key; its origin is not looked
    // at, so here frame 0 under its uncovered column is not replayed.
    {"StartsAtTheLatestFullSizeFrameWithoutKey",
     {F(0, 3, "RRR"), F(1, 3, "GGG"), F(2, 1, "B")},
     2,
     "WGB"},
    {"UndefinedDisposalIsSkipped", {F(0, 3, "RRR"), F(1, 1, "G", 5), F(2, 1, "B")}, 2, "RRB"},
    // A full-size keyed frame cleared after display starts the replay, undrawn ...
    {"AClearedFullSizeKeyedFrameStartsTheReplayUndrawn",
     {F(0, 3, "RRR", 1, true), F(0, 3, "GMG", 2, true), F(0, 1, "B", 1, true)},
     2,
     "BMM"},
    // ... but not when it is the frame asked for: then frame 0 is replayed beneath it.
    {"TheFrameAskedForLooksFurtherBack",
     {F(0, 3, "RRR", 1, true), F(0, 3, "GMG", 2, true), F(0, 1, "B", 1, true)},
     1,
     "GRG"},
    {"AnIndexBeyondTheLastGivesTheLast", {F(0, 3, "RRR"), F(1, 1, "G"), F(2, 1, "B")}, 99, "RGB"},
    {"ASingleFrameOverTheBackground", {F(1, 1, "G")}, 0, "WGW"},
};

void PrintTo(const RebuildCase& c, std::ostream* os) {
    *os << c.name;
}

class Rebuild : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(Rebuild, GivesThePicture) {
    const RebuildCase& c = GetParam();
    TPwGIFAnimator animator(nullptr);
    anim::Load(animator, anim::Animation(3, 1, c.frames));
    TColor key = vcl::clNone;
    EXPECT_TRUE(SameGrid(drawing::Read(animator.ComposeFrame(c.index, key)), Picture(c.picture)));
    EXPECT_EQ(animator.CompositeIndex(),
              std::min<int>(c.index, static_cast<int>(c.frames.size()) - 1));
}

INSTANTIATE_TEST_SUITE_P(Compose, Rebuild, ::testing::ValuesIn(kRebuildCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame with a two-colour table over an opaque first frame: its transparent entry is left
// out whichever of the two it is and whatever its colour, as in any other frame.
TEST(Compose, TwoColourFramesLeaveTheirTransparentColourOut) {
    constexpr TColor Gold = vcl::RGBColor(0xFF, 0xC8, 0x00);
    constexpr TColor Navy = vcl::RGBColor(0x00, 0x00, 0x80);
    constexpr TColor W = drawing::White, K = drawing::Black;
    struct Case {
        const char* name;
        TColor colours[2];
        int transparent;
        int left, width;
        std::vector<int> pixels;
        std::vector<TColor> picture;
    };
    // Frame 0: R G B R.
    const TColor R = drawing::Red, G = drawing::Green, B = drawing::Blue;
    const Case cases[] = {
        {"index 0, black", {K, Gold}, 0, 0, 4, {0, 1, 0, 1}, {R, Gold, B, Gold}},
        {"index 1, black", {Gold, K}, 1, 0, 4, {0, 1, 0, 1}, {Gold, G, Gold, R}},
        {"index 1 beside white", {W, Navy}, 1, 1, 2, {1, 0}, {R, G, W, R}},
        {"index 0, white as ever", {W, Navy}, 0, 1, 3, {1, 0, 1}, {R, Navy, B, Navy}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::GifBuilder b;
        b.Header().Screen(4, 1, 0x80 | 1, 0);
        for (TColor colour : anim::Palette)
            b.Raw({colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF});
        b.Gce(1, 5).Image(0, 0, 4, 1, 0, fixture::PlainLzw(2, {0, 1, 2, 0}));
        b.Gce(1, 5, c.transparent).Raw({0x2C}).Word(c.left).Word(0).Word(c.width).Word(1);
        b.Raw({0x80}); // a local table of two colours
        for (TColor colour : c.colours)
            b.Raw({colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF});
        b.Raw(fixture::PlainLzw(2, c.pixels));
        TPwGIFAnimator animator(nullptr);
        anim::Load(animator, b.Trailer().Get());
        ASSERT_TRUE(animator.Image().FrameAt(1).FrameBitmap().Monochrome());
        TColor key = vcl::clNone;
        animator.ComposeFrame(0, key);
        // Added to frame 0's picture, and built from scratch: the same.
        EXPECT_TRUE(SameGrid(drawing::Read(animator.ComposeFrame(1, key)), {c.picture}));
        EXPECT_TRUE(SameGrid(drawing::Read(animator.ComposeFrame(1, key)), {c.picture}));
        EXPECT_EQ(key, vcl::clNone);
    }
}

TEST(Compose, AskingAgainForTheSameFrameBuildsItAfresh) {
    TPwGIFAnimator animator(nullptr);
    anim::Load(animator, anim::Animation(3, 1, {F(0, 3, "RRR"), F(1, 1, "G")}));
    TColor key = vcl::clNone;
    animator.ComposeFrame(0, key);
    vcl::TBitmap& picture = animator.ComposeFrame(1, key);
    picture.Canvas().SetPixel(0, 0, drawing::Black);
    EXPECT_TRUE(SameGrid(drawing::Read(animator.ComposeFrame(1, key)), Picture("RGR")));
}

TEST(Compose, TheKeyedPictureIsMarkedOnlyWhileTransparentIsOn) {
    const auto gif = anim::Animation(3, 1, {F(0, 3, "RMR", 1, true), F(1, 1, "G", 1, true)});
    TPwGIFAnimator animator(nullptr);
    anim::Load(animator, gif);
    TColor key = vcl::clNone;
    vcl::TBitmap& marked = animator.ComposeFrame(0, key);
    EXPECT_TRUE(marked.Transparent());
    EXPECT_EQ(marked.TransparentColor(), PaletteRgbOf(M));

    animator.SetTransparent(false);
    // Added to: the mark made while Transparent was on stays.
    EXPECT_TRUE(animator.ComposeFrame(1, key).Transparent());
    // Built again: no mark.
    EXPECT_FALSE(animator.ComposeFrame(1, key).Transparent());
}

TEST(Compose, AnImageChangeEmptiesTheCache) {
    TPwGIFAnimator animator(nullptr);
    anim::Load(animator, anim::Animation(3, 1, {F(0, 3, "RMR", 1, true), F(1, 1, "G", 1, true)}));
    TColor key = vcl::clNone;
    animator.ComposeFrame(1, key);
    ASSERT_NE(animator.CompositeBitmap(), nullptr);
    anim::Load(animator, anim::Animation(2, 1, {F(0, 2, "BB"), F(0, 1, "G")}));
    EXPECT_EQ(animator.CompositeBitmap(), nullptr);
    EXPECT_EQ(animator.CompositeIndex(), -1);
    EXPECT_EQ(animator.CompositeKeyColor(), vcl::clNone);
    // The next request for frame 1 cannot add to anything: built from frame 0.
    key = vcl::clNone;
    EXPECT_TRUE(SameGrid(drawing::Read(animator.ComposeFrame(1, key)), Picture("GB")));
    EXPECT_EQ(key, vcl::clNone);
}

// Frame 2's data carries a code size the decoder refuses while damaged data are reported.
class BrokenThirdFrame : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::GifBuilder b;
        b.Header().Screen(3, 1, 0x80 | 1, 0);
        for (TColor c : anim::Palette)
            b.Raw({c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
        b.Gce(1, 5).Image(0, 0, 3, 1, 0, fixture::PlainLzw(2, {0, 0, 0}));
        b.Gce(1, 5).Image(1, 0, 1, 1, 0, fixture::PlainLzw(2, {1}));
        b.Gce(1, 5).Image(2, 0, 1, 1, 0, {12, 1, 0x00, 0});
        gif = b.Trailer().Get();
        SetAcceptDamagedData(false);
    }
    void TearDown() override { SetAcceptDamagedData(true); }
    fixture::Bytes gif;
};

TEST_F(BrokenThirdFrame, AFailedRebuildLeavesNoPicture) {
    TPwGIFAnimator animator(nullptr);
    anim::Load(animator, gif);
    TColor key = vcl::clNone;
    EXPECT_THROW(animator.ComposeFrame(2, key), vcl::EInvalidGraphicOperation);
    EXPECT_EQ(animator.CompositeBitmap(), nullptr);
    // The next request builds from scratch and works.
    EXPECT_TRUE(SameGrid(drawing::Read(animator.ComposeFrame(1, key)), Picture("RGR")));
}

TEST_F(BrokenThirdFrame, AFailedAddKeepsThePreviousFrame) {
    TPwGIFAnimator animator(nullptr);
    anim::Load(animator, gif);
    TColor key = vcl::clNone;
    animator.ComposeFrame(0, key);
    const vcl::TBitmap& kept = animator.ComposeFrame(1, key);
    EXPECT_THROW(animator.ComposeFrame(2, key), vcl::EInvalidGraphicOperation);
    EXPECT_EQ(animator.CompositeBitmap(), &kept);
    EXPECT_EQ(animator.CompositeIndex(), 1);
    EXPECT_TRUE(SameGrid(drawing::Read(kept), Picture("RGR")));
    EXPECT_EQ(const_cast<vcl::TBitmap&>(kept).Canvas().LockCount(), 0)
        << "the picture's canvas is unlocked on the way out";
}

// ---- Painting ------------------------------------------------------------------------------

// The animator's own colour black ('k'), the form beneath grey ('.').
class Paint : public anim::OnForm {
protected:
    void Show(const fixture::Bytes& gif, int w, int h) {
        animator->SetAutoSize(false);
        animator->SetColor(drawing::Black);
        anim::Load(*animator, gif);
        animator->SetBounds(0, 0, w, h);
    }
};

struct PaintCase {
    const char* name;
    std::vector<FrameSpec> frames;
    int pictureWidth, pictureHeight;
    int width, height;
    bool stretch, center, transparent;
    std::string painted;
};

FrameSpec Full(int w, int h, const char* pixels, bool keyed = false) {
    return FrameSpec{0, 0, w, h, pixels, 1, keyed};
}

const std::vector<PaintCase> kPaintCases = {
    {"StretchScalesToTheClientArea",
     {Full(3, 1, "RGB")},
     3,
     1,
     6,
     2,
     true,
     false,
     true,
     "RRGGBB/RRGGBB"},
    {"StretchWinsOverCenter", {Full(3, 1, "RGB")}, 3, 1, 6, 2, true, true, true, "RRGGBB/RRGGBB"},
    {"CenterInALargerControlShowsTheControlColourAround",
     {Full(2, 1, "RG")},
     2,
     1,
     4,
     3,
     false,
     true,
     true,
     "kkkk/kRGk/kkkk"},
    // (4 - 7) / 2 truncates to -1: one column cut on the left, two on the right.
    {"CenterCutsALargerPictureOnBothSides",
     {Full(7, 2, "RGBMRGBRGBMRGB")},
     7,
     2,
     4,
     4,
     false,
     true,
     true,
     "kkkk/GBMR/GBMR/kkkk"},
    {"NeitherPutsThePictureAtTheCorner",
     {Full(2, 1, "RG")},
     2,
     1,
     4,
     2,
     false,
     false,
     true,
     "RGkk/kkkk"},
    // An image with a key colour has the underlay painted: around the picture as well.
    {"TransparentLetsTheUnderlayThroughTheKey",
     {Full(3, 1, "RMG", true)},
     3,
     1,
     4,
     1,
     false,
     false,
     true,
     "R.G."},
    {"OpaqueShowsTheKeyColour", {Full(3, 1, "RMG", true)}, 3, 1, 4, 1, false, false, false, "RMG."},
    {"StretchedKeyLeavesLargerHoles",
     {Full(2, 1, "RM", true)},
     2,
     1,
     4,
     2,
     true,
     false,
     true,
     "RR../RR.."},
    {"CenteredKeyedPicture", {Full(2, 1, "MR", true)}, 2, 1, 4, 1, false, true, true, "..R."},
};

void PrintTo(const PaintCase& c, std::ostream* os) {
    *os << c.name;
}

class PaintTable : public Paint, public ::testing::WithParamInterface<PaintCase> {};

TEST_P(PaintTable, Pixels) {
    const PaintCase& c = GetParam();
    Show(anim::Animation(c.pictureWidth, c.pictureHeight, c.frames), c.width, c.height);
    animator->SetStretch(c.stretch);
    animator->SetCenter(c.center);
    animator->SetTransparent(c.transparent);
    EXPECT_TRUE(SameGrid(anim::Painted(*animator), Picture(c.painted)));
}

INSTANTIATE_TEST_SUITE_P(Animator, PaintTable, ::testing::ValuesIn(kPaintCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Paint, AnEmptyImageShowsJustTheUnderlay) {
    animator->SetAutoSize(false);
    animator->SetColor(drawing::Black);
    animator->SetBounds(2, 3, 3, 2);
    EXPECT_TRUE(SameGrid(anim::Painted(*animator), Picture(".../...")));
}

TEST_F(Paint, AZeroWideScreenShowsOnlyTheUnderlay) {
    Show(anim::Animation(0, 1, {Full(1, 1, "R", true)}), 2, 1);
    EXPECT_TRUE(SameGrid(anim::Painted(*animator), Picture("..")));
}

// A plain control that paints itself one colour.
class Swatch : public vcl::TGraphicControl {
public:
    Swatch(vcl::TComponent* owner, TColor color) : vcl::TGraphicControl(owner), color_(color) {}

protected:
    void Paint() override {
        Canvas().Brush().SetColor(color_);
        Canvas().FillRect(vcl::Rect(0, 0, Width(), Height()));
    }

private:
    TColor color_;
};

TEST_F(Paint, TheKeyShowsTheControlsBeneathAtTheirPlace) {
    auto* beneath = new Swatch(form.get(), drawing::Blue);
    beneath->SetParent(form.get());
    beneath->SetBounds(11, 20, 1, 1); // under the animator's second column
    form->SendToBack(beneath);
    Show(anim::Animation(3, 1, {Full(3, 1, "MMM", true)}), 3, 1);
    animator->SetLeft(10);
    animator->SetTop(20);
    EXPECT_TRUE(SameGrid(anim::Painted(*animator), Picture(".B.")));
    // One above the animator is not painted into it.
    form->BringToFront(beneath);
    EXPECT_TRUE(SameGrid(anim::Painted(*animator), Picture("...")));
}

TEST_F(Paint, APictureMarkedBeforeTransparentWentOffStillLeavesTheKeyOut) {
    Show(anim::Animation(3, 1, {Full(3, 1, "RMG", true), FrameSpec{0, 0, 1, 1, "B", 1, true}}), 3,
         1);
    EXPECT_TRUE(SameGrid(anim::Painted(*animator), Picture("R.G")));
    animator->SetTransparent(false);
    animator->SetFrameIndex(1);
    // Frame 1 is added to the picture that was marked while Transparent was on.
    EXPECT_TRUE(SameGrid(anim::Painted(*animator), Picture("B.G")));
    // Painting the same frame again builds the picture afresh, without the mark.
    EXPECT_TRUE(SameGrid(anim::Painted(*animator), Picture("BMG")));
}

} // namespace
