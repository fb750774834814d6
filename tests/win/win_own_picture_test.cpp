// A person's own picture: its outline is every pixel that some composed frame shows, as the
// animator composes and keys it, and a picture whose frames would take too much memory is
// refused from the sizes it declares, before anything is decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main.h"
#include "tests/win/AnimatorFixtures.h"
#include "tests/win/TreeWindowFixture.h"
#include "vcl/Threads.h"

namespace {

using anim::FrameSpec;
using fixture::Bytes;

// "#." rows separated by '/': '#' is in the outline.
std::string Rows(const std::vector<std::uint8_t>& outline, int w, int h) {
    std::string s;
    for (int y = 0; y < h; ++y) {
        if (y)
            s += '/';
        for (int x = 0; x < w; ++x)
            s += outline[static_cast<std::size_t>(y) * w + x] ? '#' : '.';
    }
    return s;
}

// The union as the real animator shows it: every frame composed in the order the ticks
// play them, each pixel that is not the key colour it reports.
std::string ComposedUnion(TPwGIFAnimator& animator) {
    TGIFImage& image = animator.Image();
    const int w = image.LogicalWidth(), h = image.LogicalHeight();
    std::vector<std::uint8_t> shown(static_cast<std::size_t>(w) * h, 0);
    for (int n = 0; n < image.FrameCount(); ++n) {
        vcl::TColor key = vcl::clNone;
        const drawing::Grid picture = drawing::Read(animator.ComposeFrame(n, key));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (key == vcl::clNone || picture[y][x] != key)
                    shown[static_cast<std::size_t>(y) * w + x] = 1;
    }
    return Rows(shown, w, h);
}

struct OutlineCase {
    const char* name;
    int width, height;
    std::vector<FrameSpec> frames;
    const char* outline;
    bool steady = false; // every composed frame shows the whole outline
};

class OwnPictureOutline : public anim::OnForm {};

TEST_F(OwnPictureOutline, IsTheUnionOfWhatEveryComposedFrameShows) {
    // M is the key colour of keyed frames; a frame's pixels are its rows one after another.
    const OutlineCase cases[] = {
        {"frame 0 without key: the whole rectangle",
         4,
         2,
         {{0, 0, 4, 2, "MMMMMMMM", 1, false}, {1, 0, 1, 1, "M", 1, true}},
         "####/####",
         true},
        {"one keyed frame: its opaque pixels",
         4,
         2,
         {{0, 0, 4, 2, "RMMMMMMG", 1, true}},
         "#.../...#",
         true},
        {"frames redrawing the same shape: steady",
         3,
         1,
         {{0, 0, 3, 1, "RMR", 1, true}, {0, 0, 3, 1, "GMG", 1, true}},
         "#.#",
         true},
        {"frames at other places: their union",
         5,
         2,
         {{0, 0, 5, 2, "RMMMMMMMMM", 1, true},
          {3, 0, 2, 1, "GB", 1, true},
          {1, 1, 1, 1, "B", 1, true}},
         "#..##/.#..."},
        {"key per frame: a frame without key drawing the key colour is left out there",
         3,
         1,
         {{0, 0, 3, 1, "RRM", 1, true},
          {0, 0, 3, 1, "MMM", 1, true},
          {0, 0, 3, 1, "GMM", 1, false}},
         "##."},
        {"a later frame without key covers the screen",
         3,
         1,
         {{0, 0, 3, 1, "RMM", 1, true}, {0, 0, 3, 1, "MGB", 1, false}},
         "###"},
        {"disposal 2: a frame gone again still counts, the next one only where it draws",
         3,
         1,
         {{0, 0, 3, 1, "MMM", 1, true}, {0, 0, 2, 1, "RR", 2, true}, {2, 0, 1, 1, "G", 1, true}},
         "###"},
        {"disposal 2 restores the key colour, not the frame below",
         4,
         1,
         {{0, 0, 4, 1, "MMMM", 1, true}, {0, 0, 2, 1, "RM", 2, true}, {3, 0, 1, 1, "B", 1, true}},
         "#..#"},
        {"disposal 3 takes the picture back to the frame before",
         4,
         1,
         {{0, 0, 4, 1, "RMMM", 1, true},
          {1, 0, 1, 1, "G", 3, true},
          {2, 0, 1, 1, "B", 1, true},
          {3, 0, 1, 1, "M", 1, true}},
         "###."},
        {"a frame reaching past the screen is cut to it",
         3,
         1,
         {{0, 0, 3, 1, "MMM", 1, true}, {2, 0, 2, 1, "RG", 1, true}},
         "..#"},
    };
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        anim::Load(*animator, anim::Animation(c.width, c.height, c.frames));
        TGIFImage& image = animator->Image();
        ASSERT_EQ(image.LogicalWidth(), c.width);
        bool steady = !c.steady;
        const std::vector<std::uint8_t> outline = PictureOutline(image, nullptr, &steady);
        EXPECT_EQ(steady, c.steady);
        ASSERT_EQ(outline.size(), static_cast<std::size_t>(c.width * c.height));
        EXPECT_EQ(Rows(outline, c.width, c.height), c.outline);
        // The same as the animator's own composition shows.
        EXPECT_EQ(Rows(outline, c.width, c.height), ComposedUnion(*animator));
    }
}

TEST_F(OwnPictureOutline, InterlacedFramesGiveTheirRowsInPictureOrder) {
    // 2 x 5, stored in the four passes' order: rows 0, 4 (pass 1), 2 (pass 3), 1, 3 (pass 4).
    // Opaque pixels (R) in rows 0 and 3: read in stored order the second would be in row 4.
    const char* stored = "RM"
                         "MM"
                         "MM"
                         "MM"
                         "MR";
    std::vector<int> pixels;
    for (const char* p = stored; *p; ++p)
        pixels.push_back(anim::IndexOf(*p));
    fixture::GifBuilder b;
    b.Header().Screen(2, 5, 0x80 | 1, 0);
    for (vcl::TColor c : anim::Palette)
        b.Raw({c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
    b.Gce(1, 5, anim::KeyIndex).Image(0, 0, 2, 5, 0x40, fixture::PlainLzw(2, pixels)).Trailer();
    anim::Load(*animator, b.Get());
    const std::vector<std::uint8_t> outline = PictureOutline(animator->Image());
    EXPECT_EQ(Rows(outline, 2, 5), "#./../../.#/..");
    EXPECT_EQ(Rows(outline, 2, 5), ComposedUnion(*animator));
}

TEST_F(OwnPictureOutline, StopsWhenCancelled) {
    anim::Load(*animator, anim::Animation(2, 1, {{0, 0, 2, 1, "RM", 1, true}}));
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(PictureOutline(animator->Image(), &cancel).empty());
}

// A GIF that declares a w x h screen and frames of the given sizes, each with one pixel of
// data: nothing of it need be decoded to judge its size.
Bytes Declared(int w, int h, const std::vector<std::pair<int, int>>& frames) {
    fixture::GifBuilder b;
    b.Start(w, h);
    for (const auto& [fw, fh] : frames)
        b.Image(0, 0, fw, fh);
    return b.Trailer().Get();
}

TEST(OwnPictureSize, IsRefusedPastTheLimitsBeforeDecoding) {
    constexpr int kSide = OwnPictureMaxSide;
    // 4 bytes a pixel for the composed picture and each frame, at most 256 MB: a full
    // 4096 x 4096 screen (64 MB) with three full frames is exactly at the limit.
    static_assert(OwnPictureMaxBytes == 4 * std::int64_t{kSide} * kSide * 4);
    const std::pair<int, int> full{kSide, kSide};
    struct Case {
        const char* name;
        Bytes gif;
        bool refused;
    } cases[] = {
        {"a canvas at the side limit", Declared(kSide, 1, {{kSide, 1}}), false},
        {"a canvas one wider", Declared(kSide + 1, 1, {{1, 1}}), true},
        {"a canvas one taller", Declared(1, kSide + 1, {{1, 1}}), true},
        {"the largest canvas a GIF can declare", Declared(65535, 65535, {{1, 1}}), true},
        {"a frame larger than its canvas", Declared(16, 16, {{16, kSide + 1}}), true},
        {"three full frames: exactly the memory limit", Declared(kSide, kSide, {full, full, full}),
         false},
        {"four full frames: past it", Declared(kSide, kSide, {full, full, full, full}), true},
        {"many small frames add up",
         Declared(1024, 1024, std::vector<std::pair<int, int>>(64, {1024, 1024})), true},
        {"63 of them fit", Declared(1024, 1024, std::vector<std::pair<int, int>>(63, {1024, 1024})),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TGIFImage> image = fixture::Read(c.gif, false);
        ASSERT_GT(image->FrameCount(), 0);
        if (c.refused) {
            try {
                CheckPictureSize(*image);
                ADD_FAILURE() << "not refused";
            } catch (const EPictureRefused& e) {
                // In words: how large it is, against which limit.
                const std::string text = e.what();
                EXPECT_TRUE(text.find("4096") != std::string::npos ||
                            text.find("256 MB") != std::string::npos)
                    << text;
            }
        } else {
            EXPECT_NO_THROW(CheckPictureSize(*image));
        }
        // Judged by the declared sizes: no frame was decoded on the way.
        for (int i = 0; i < image->FrameCount(); ++i)
            EXPECT_EQ(image->FrameAt(i).CachedBitmap(), nullptr) << "frame " << i;
    }
}

// A two-frame GIF with the given loop block (none for -1) in a file of the test's own; each
// frame stays 10 s, so that only the test's own ticks step it.
std::wstring LoopingFile(int loop) {
    fixture::GifBuilder b;
    b.Start(2, 1);
    if (loop >= 0)
        b.Loop(loop);
    b.Gce(1, 1000).Image(0, 0, 1, 1).Gce(1, 1000).Image(1, 0, 1, 1).Trailer();
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path =
        std::wstring(folder) + L"pw-own-loop-" + std::to_wstring(loop + 1) + L".gif";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, b.Get().data(), static_cast<DWORD>(b.Get().size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

TEST(OwnPicturePlays, AsOftenAsItsRepeatCountSays) {
    const struct {
        int loop;   // the loop block's repeat count; -1 for none
        int passes; // 0: for ever
    } cases[] = {{-1, 1}, {1, 2}, {3, 4}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("repeat count " + std::to_string(c.loop));
        const std::wstring path = LoopingFile(c.loop);
        TTreeWindow tree;
        tree.form->SetSkin(1);
        tree.form->ShowOwnPicture(path);
        // Loaded on a thread of its own, shown from the window's.
        for (int i = 0; i < 1000 && !tree.form->OwnPictureShown(); ++i) {
            vcl::CheckSynchronize();
            vcl::Application().ProcessMessages();
            Sleep(5);
        }
        ASSERT_TRUE(tree.form->OwnPictureShown());
        auto* own = dynamic_cast<TPwGIFAnimator*>(tree.form->FindComponent("GifOwn"));
        ASSERT_TRUE(own);
        EXPECT_FALSE(tree.form->Animator(1)->Visible());
        int ticks = 0;
        while (own->Animate() && ticks < 40) {
            own->HandleTimerTick(nullptr);
            ++ticks;
        }
        // Each pass is two ticks: to frame 1, then the wrap to frame 0, where the last ends.
        if (c.passes == 0) {
            EXPECT_TRUE(own->Animate());
        } else {
            EXPECT_EQ(ticks, 2 * c.passes);
            EXPECT_EQ(own->FrameIndex(), 0);
        }
        DeleteFileW(path.c_str());
    }
}

} // namespace
