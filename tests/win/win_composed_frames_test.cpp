// What a looping animation's composition keeps and what a tick sends to the screen: the
// pictures played from what was kept are the pictures composing gives, a tick paints only
// where its frame changed the picture, a repaint draws the kept picture, and past its budget
// the animator composes every frame as before.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "control/GIFComposedFrames.h"
#include "control/GIFCtrl.h"
#include "tests/win/AnimatorFixtures.h"
#include "tests/win/DrawingFixtures.h"

using anim::FrameSpec;
using anim::Picture;
using drawing::Grid;
using drawing::SameGrid;
using vcl::TColor;

namespace {

FrameSpec F(int left, int width, const char* pixels, int disposal = 1, bool keyed = false) {
    return FrameSpec{left, 0, width, 1, pixels, disposal, keyed};
}

// Notes the part of the control each paint can reach.
class TRecordingAnimator : public TPwGIFAnimator {
public:
    using TPwGIFAnimator::TPwGIFAnimator;
    std::vector<vcl::TRect> reached;

protected:
    void Paint() override {
        RECT box{};
        if (GetClipBox(Canvas().Handle(), &box) == NULLREGION)
            box = RECT{};
        reached.push_back(vcl::Rect(box.left, box.top, box.right, box.bottom));
        TPwGIFAnimator::Paint();
    }
};

// The animator on a shown form, ticked by hand; beside it the same animation composed frame
// after frame, as the animator did before it kept anything.
class Looping : public ::testing::Test {
protected:
    void SetUp() override {
        form = anim::GreyForm();
        animator = new TRecordingAnimator(form.get());
        animator->SetParent(form.get());
        form->Show();
    }
    void TearDown() override { form.reset(); }

    void Start(const fixture::Bytes& gif, bool transparent) {
        animator->SetTransparent(transparent);
        anim::Load(*animator, gif);
        anim::Load(reference, gif);
        animator->Repaint();
        animator->reached.clear();
        next = 0;
        Expected(); // frame 0, as the animator's first paint built it
    }

    // The picture composing gives for the frame after the last one asked for.
    Grid Expected() {
        TColor key = vcl::clNone;
        const Grid g = drawing::Read(reference.ComposeFrame(next, key));
        next = (next + 1) % reference.Image().FrameCount();
        return g;
    }

    // What the form's window shows of the control's first row.
    Grid OnScreen() {
        Grid g(1);
        HDC dc = GetDC(form->Handle());
        for (int x = 0; x < animator->Width(); ++x)
            g[0].push_back(static_cast<TColor>(GetPixel(dc, x, 0)));
        ReleaseDC(form->Handle(), dc);
        return g;
    }

    // Jumps to frame index and repaints: the picture, kept and on screen, is what composing
    // gives for it; the rounds after it go on from there.
    void JumpTo(int index) {
        animator->SetFrameIndex(index);
        animator->Repaint();
        next = index;
        const Grid jumped = Expected();
        EXPECT_TRUE(SameGrid(drawing::Read(*animator->CompositeBitmap()), jumped));
        EXPECT_TRUE(SameGrid(OnScreen(), jumped));
    }

    // Ticks rounds times through the loop; each picture must be what composing gives.
    void PlayRounds(int rounds) {
        const int count = animator->Image().FrameCount();
        for (int i = 0; i < rounds * count; ++i) {
            SCOPED_TRACE("tick " + std::to_string(i));
            animator->HandleTimerTick(nullptr);
            const Grid expected = Expected();
            ASSERT_NE(animator->CompositeBitmap(), nullptr);
            EXPECT_TRUE(SameGrid(drawing::Read(*animator->CompositeBitmap()), expected));
            if (animator->Height() == 1) {
                // With Transparent on, the key lets the form through.
                Grid seen = expected;
                const TColor key = reference.CompositeKeyColor();
                for (TColor& c : seen[0])
                    if (animator->Transparent() && key != vcl::clNone && c == key)
                        c = drawing::Grey;
                EXPECT_TRUE(SameGrid(OnScreen(), seen));
            }
        }
    }

    std::unique_ptr<vcl::TForm> form;
    TRecordingAnimator* animator = nullptr; // owned by the form
    TPwGIFAnimator reference{nullptr};
    int next = 0;
};

struct LoopCase {
    const char* name;
    int width, height;
    std::vector<FrameSpec> frames;
};

const std::vector<LoopCase> kLoopCases = {
    {"BackgroundDisposalOfSmallFrames", 4, 1, {F(0, 4, "RRRR"), F(1, 1, "G", 2), F(3, 1, "B")}},
    {"RestoreToPrevious", 3, 1, {F(0, 3, "RRR"), F(1, 1, "G", 3), F(2, 1, "B")}},
    {"KeyedFramesOnTheKeyBackground",
     3,
     1,
     {F(0, 3, "RMR", 1, true), F(0, 1, "G", 2, true), F(2, 1, "B", 1, true)}},
    {"UndefinedDisposalStays", 3, 1, {F(0, 3, "RRR"), F(1, 1, "G", 5), F(2, 1, "B")}},
    {"AFrameThatChangesNothing", 3, 1, {F(0, 3, "RGB"), F(1, 1, "G"), F(0, 1, "B")}},
    {"TwoRows",
     2,
     2,
     {FrameSpec{0, 0, 2, 2, "RGBR", 1}, FrameSpec{1, 1, 1, 1, "G", 2}, FrameSpec{0, 1, 1, 1, "G"}}},
};

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.name;
}

class Loops : public Looping, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(Loops, PlayFromWhatWasKeptAsComposingWould) {
    const LoopCase& c = GetParam();
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        Start(anim::Animation(c.width, c.height, c.frames), transparent);
        PlayRounds(1);
        ASSERT_NE(animator->ComposedFrames(), nullptr);
        EXPECT_TRUE(animator->ComposedFrames()->Complete());
        PlayRounds(2);
    }
}

INSTANTIATE_TEST_SUITE_P(ComposedFrames, Loops, ::testing::ValuesIn(kLoopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Looping, ATickPaintsOnlyWhereTheFrameChangedThePicture) {
    // Pictures RRRR, RGRR, RWRB: frame 1 is cleared to the window colour after its display.
    const auto gif = anim::Animation(4, 1, {F(0, 4, "RRRR"), F(1, 1, "G", 2), F(3, 1, "B")});
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        Start(gif, transparent);
        PlayRounds(3);
        const std::vector<vcl::TRect> round = {vcl::Rect(1, 0, 2, 1), vcl::Rect(1, 0, 4, 1),
                                               vcl::Rect(1, 0, 4, 1)};
        ASSERT_EQ(animator->reached.size(), 3 * round.size());
        for (std::size_t i = 0; i < animator->reached.size(); ++i) {
            SCOPED_TRACE("tick " + std::to_string(i));
            EXPECT_EQ(animator->reached[i], round[i % round.size()]);
        }
    }
}

TEST_F(Looping, AFrameThatChangesNothingPaintsNothing) {
    Start(anim::Animation(3, 1, {F(0, 3, "RGB"), F(1, 1, "G")}), false);
    PlayRounds(2);
    // 0 to 1 changes nothing; 1 to 0 is frame 0 built afresh, the same picture again.
    EXPECT_TRUE(animator->reached.empty());
}

TEST_F(Looping, ARepaintDrawsTheKeptPictureWithoutComposing) {
    Start(anim::Animation(3, 1, {F(0, 3, "RRR"), F(1, 1, "G"), F(2, 1, "B")}), false);
    PlayRounds(2);
    animator->HandleTimerTick(nullptr); // frame 1, from what was kept
    vcl::TBitmap& kept = const_cast<vcl::TBitmap&>(*animator->CompositeBitmap());
    kept.Canvas().SetPixel(0, 0, drawing::Black);
    EXPECT_TRUE(SameGrid(anim::Painted(*animator), Picture("kGR")));
    // The window uncovered: the same.
    InvalidateRect(form->Handle(), nullptr, FALSE);
    UpdateWindow(form->Handle());
    EXPECT_TRUE(SameGrid(OnScreen(), Picture("kGR")));
}

TEST_F(Looping, AJumpIsComposedAndTheLoopGoesOnFromWhatWasKept) {
    Start(anim::Animation(4, 1, {F(0, 4, "RRRR"), F(1, 1, "G", 2), F(3, 1, "B"), F(2, 1, "G")}),
          false);
    PlayRounds(1);
    // From frame 0 to frame 2: built afresh, as before.
    JumpTo(2);
    PlayRounds(2);
    EXPECT_TRUE(animator->ComposedFrames()->Complete());
}

TEST_F(Looping, OnceTheLoopIsKeptItsDecodedFramesGoUntilAJumpNeedsThem) {
    Start(anim::Animation(4, 1, {F(0, 4, "RRRR"), F(1, 1, "G", 2), F(3, 1, "B"), F(2, 1, "G")}),
          false);
    PlayRounds(2);
    TGIFImage& image = animator->Image();
    for (int i = 0; i < image.FrameCount(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // The image's current frame stays: it gives the image's palette.
        if (i == image.CurrentFrame())
            EXPECT_NE(image.FrameAt(i).CachedBitmap(), nullptr);
        else
            EXPECT_EQ(image.FrameAt(i).CachedBitmap(), nullptr);
    }
    // A jump composes from the frames, decoded again.
    JumpTo(2);
    PlayRounds(2);
}

TEST_F(Looping, PastItsBudgetTheAnimatorComposesEveryFrame) {
    animator->SetComposedFramesBudget(8);
    Start(anim::Animation(4, 1, {F(0, 4, "RRRR"), F(1, 1, "G", 2), F(3, 1, "B")}), false);
    PlayRounds(3);
    ASSERT_NE(animator->ComposedFrames(), nullptr);
    EXPECT_TRUE(animator->ComposedFrames()->GaveUp());
    EXPECT_FALSE(animator->ComposedFrames()->Complete());
    EXPECT_EQ(animator->ComposedFrames()->Bytes(), 0u);
}

TEST_F(Looping, AnImageChangeForgetsWhatWasKept) {
    Start(anim::Animation(3, 1, {F(0, 3, "RRR"), F(1, 1, "G")}), false);
    PlayRounds(1);
    ASSERT_TRUE(animator->ComposedFrames()->Complete());
    Start(anim::Animation(3, 1, {F(0, 3, "BBB"), F(2, 1, "R")}), false);
    EXPECT_FALSE(animator->ComposedFrames()->Complete());
    PlayRounds(2);
}

TEST_F(Looping, AHiddenAnimatorThatStopsLetsItsPicturesGo) {
    const auto gif = anim::Animation(3, 1, {F(0, 3, "RRR"), F(1, 1, "G"), F(2, 1, "B")});
    Start(gif, false);
    PlayRounds(1);
    // Stopped while shown: the picture stays for the repaints.
    animator->SetAnimate(true);
    animator->SetAnimate(false);
    EXPECT_NE(animator->CompositeBitmap(), nullptr);
    // Hidden and stopped, as a skin switched away from.
    animator->SetAnimate(true);
    animator->Hide();
    animator->SetAnimate(false);
    EXPECT_EQ(animator->CompositeBitmap(), nullptr);
    EXPECT_EQ(animator->ComposedFrames(), nullptr);
    animator->Show();
    animator->Repaint();
    EXPECT_TRUE(SameGrid(OnScreen(), Picture("RRR")));
}

// The kept form itself: the changed run, a byte a pixel while 256 colours do, the pixels
// beyond that.
TEST(ComposedFrames, KeepsTheChangedRectangleInTheSmallestForm) {
    constexpr int w = 300, h = 2;
    const std::vector<std::uint32_t> before(w * h, 0);
    std::vector<std::uint32_t> after(w * h, 0);
    const control::detail::TPixels pixels{reinterpret_cast<std::uint8_t*>(after.data()), w, h,
                                          w * 4, false};
    struct Case {
        int colours;
        std::size_t bytes;
    };
    // One run (six bytes) and its pixels.
    for (const Case& c : {Case{256, 6 + 256 + 256 * 4}, Case{257, 6 + 257 * 4}}) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours");
        for (int x = 0; x < w; ++x)
            after[w + x] = x < c.colours ? 0x010000u + x : 0u;
        control::detail::TComposedFrames kept(2, 1 << 20);
        const vcl::TRect changed = kept.Keep(1, pixels, vcl::Rect(0, 0, w, h), before);
        EXPECT_EQ(changed, vcl::Rect(0, 1, c.colours, 2));
        EXPECT_EQ(kept.Bytes(), c.bytes);
        EXPECT_TRUE(kept.Has(1));
        EXPECT_FALSE(kept.Complete());
        std::vector<std::uint32_t> played(before);
        kept.Apply(1, control::detail::TPixels{reinterpret_cast<std::uint8_t*>(played.data()), w, h,
                                               w * 4, false});
        EXPECT_EQ(played, after);
    }
}

} // namespace
