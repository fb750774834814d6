// pinewhisk.exe as a user meets it: started on its own, a tree of skin 1 stands on the
// desktop, cut to its outline and playing; resting the pointer on it opens the countdown
// tooltip; a close request ends it with exit code 0; every start is a tree of its own.
#include "tests/e2e/E2ETest.h"
#include "tests/e2e/TreeDriver.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace e2e {
namespace {

constexpr int kSkin1Width = kSkinSizes[0].width;
constexpr int kSkin1Height = kSkinSizes[0].height;

// The countdown's text at a local time: whole days (truncated) until 26 December 00:00.
std::optional<std::wstring> CountdownText(const SYSTEMTIME& now) {
    SYSTEMTIME christmas{};
    christmas.wYear = now.wYear;
    christmas.wMonth = 12;
    christmas.wDay = 26;
    FILETIME a{}, b{};
    SystemTimeToFileTime(&now, &a);
    SystemTimeToFileTime(&christmas, &b);
    const auto ticks = [](const FILETIME& f) {
        return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) |
                                      f.dwLowDateTime);
    };
    const double days = static_cast<double>(ticks(b) - ticks(a)) / 864000000000.0;
    const long long whole = static_cast<long long>(days);
    if (whole < 0)
        return std::nullopt; // no tooltip after Christmas
    if (whole == 0)
        return L"Merry Christmas!!!";
    return std::to_wstring(whole) + (whole == 1 ? L" day" : L" days") + L"\rtill Christmas";
}

std::optional<std::wstring> CountdownNow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return CountdownText(now);
}

std::string Printable(const std::wstring& text) {
    std::string out;
    for (char c : WideToUtf8(text))
        out += c == '\r' ? std::string("\\r") : std::string(1, c);
    return out;
}

class TreeTest : public ProgramTest {
protected:
    static Process StartTree(const std::vector<std::wstring>& args = {}) {
        return Process::Start(Config().exe, args);
    }

    // The tree window once it is shown with skin 1's size; every window of the process in
    // the failure message otherwise.
    static std::optional<WindowInfo> TreeWindowOf(const Process& p) {
        return WaitForTree(p, Size{kSkin1Width, kSkin1Height});
    }
};

TEST_F(TreeTest, ShowsSkinOnePlayingInsideItsOutlineAndNothingOutside) {
    const std::vector<Image> frames = ComposedFrames(Asset(L"skin1.gif"));
    ASSERT_EQ(frames.size(), 8u);
    Region outline = RegionFromMaskFile(Asset(L"mask1.bmp"));

    Backdrop backdrop;
    const Image before = CaptureScreen();
    Process p = StartTree();
    const auto tree = TreeWindowOf(p);
    ASSERT_TRUE(tree);
    std::printf("tree window: %s\n", ToString(*tree).c_str());

    Region shape = WindowRegion(tree->hwnd);
    ASSERT_TRUE(shape) << "the window has no region";
    EXPECT_TRUE(RegionsEqual(shape.get(), outline.get()))
        << DescribeRegionDifference(shape.get(), outline.get());

    const auto layered = LayeredAttributesOf(tree->hwnd);
    ASSERT_TRUE(layered) << "not a layered window";
    EXPECT_TRUE(layered->flags & LWA_ALPHA);
    std::printf("layered alpha %d\n", layered->alpha);

    // Each look at the screen must show one of the frames; the tree plays, so over a few
    // looks more than one of them turns up.
    std::set<size_t> seenFrames;
    int looks = 0;
    PixelComparison closest;
    Image shot;
    WaitUntil(
        [&] {
            shot = CaptureScreen();
            ++looks;
            for (size_t i = 0; i < frames.size(); ++i) {
                const PixelComparison c = CompareInside(shot, tree->TopLeft(), shape.get(),
                                                        frames[i], &before, layered->alpha);
                if (c.Matches()) {
                    seenFrames.insert(i);
                    return seenFrames.size() >= 3;
                }
                if (i == 0 || c.differing < closest.differing)
                    closest = c;
            }
            return false;
        },
        kExit, 30ms);
    EXPECT_GE(seenFrames.size(), 3u) << "frames seen on the screen: " << seenFrames.size() << " in "
                                     << looks << " looks; the closest miss: " << closest.ToString();

    const PixelComparison outside =
        CompareOutside(shot, before, tree->rect, tree->TopLeft(), shape.get());
    EXPECT_GT(outside.compared, 0);
    EXPECT_EQ(outside.differing, 0)
        << "the program shows outside its outline: " << outside.ToString();
    SaveScreenshot(L"tree-skin1");
}

TEST_F(TreeTest, HasNoVisibleApplicationWindow) {
    Process p = StartTree();
    const auto tree = TreeWindowOf(p);
    ASSERT_TRUE(tree);
    const std::vector<WindowInfo> all = TopLevelWindows(p.Id());
    const auto app = std::find_if(
        all.begin(), all.end(), [](const WindowInfo& w) { return w.className == L"TApplication"; });
    ASSERT_NE(app, all.end()) << "no application window";
    EXPECT_FALSE(app->visible) << ToString(*app);
    for (const WindowInfo& w : all) {
        if (w.hwnd != tree->hwnd) {
            EXPECT_FALSE(w.visible) << "visible beside the tree: " << ToString(w);
        }
    }
    // The taskbar's rule: a button for a shown window that is unowned (the desktop as owner
    // counts as none) and not a tool window, or that asks for one.
    EXPECT_TRUE(tree->exStyle & WS_EX_TOOLWINDOW) << ToString(*tree);
    EXPECT_FALSE(tree->exStyle & WS_EX_APPWINDOW) << ToString(*tree);
    std::printf("tree owner %p (desktop %p, application window %p)\n",
                static_cast<void*>(tree->owner), static_cast<void*>(GetDesktopWindow()),
                static_cast<void*>(app->hwnd));
}

TEST_F(TreeTest, PointerRestingOnTheTreeOpensTheCountdownTooltipWhichClosesAgain) {
    Process p = StartTree();
    const auto tree = TreeWindowOf(p);
    ASSERT_TRUE(tree);
    Region shape = WindowRegion(tree->hwnd);
    ASSERT_TRUE(shape);
    const std::optional<POINT> inside = PointInside(shape.get());
    ASSERT_TRUE(inside);
    const auto expectedBefore = CountdownNow();

    ASSERT_TRUE(MoveMouse({tree->rect.left + inside->x, tree->rect.top + inside->y}));
    const auto hint = WaitForWindow(p.Id(), VisibleWindow(L"THintWindow"), 5000ms);
    const auto expectedAfter = CountdownNow();
    if (!expectedBefore && !expectedAfter) {
        EXPECT_FALSE(hint) << "a tooltip after Christmas: " << ToString(*hint);
        return;
    }
    ASSERT_TRUE(hint) << "no tooltip opened while the pointer rested on the tree";
    SaveScreenshot(L"tree-tooltip");
    EXPECT_TRUE(hint->caption == expectedBefore || hint->caption == expectedAfter)
        << "tooltip text \"" << Printable(hint->caption) << "\", expected \""
        << Printable(expectedBefore.value_or(L"")) << "\"";
    EXPECT_TRUE(IsAbove(hint->hwnd, tree->hwnd)) << "the tooltip is under the tree";

    // With the pointer still resting there, it closes again by itself.
    EXPECT_TRUE(
        WaitUntil([&] { return !IsWindow(hint->hwnd) || !IsWindowVisible(hint->hwnd); }, kExit))
        << "the tooltip stayed open";
    POINT pointer{};
    GetCursorPos(&pointer);
    EXPECT_EQ(pointer.x, tree->rect.left + inside->x) << "the pointer moved meanwhile";
}

TEST_F(TreeTest, CloseRequestEndsTheProgramWithExitCodeZero) {
    Process p = StartTree();
    const auto tree = TreeWindowOf(p);
    ASSERT_TRUE(tree);
    ASSERT_TRUE(RequestClose(tree->hwnd));
    EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
    EXPECT_FALSE(IsWindow(tree->hwnd));
    EXPECT_TRUE(p.JobProcessIds().empty()) << "a process of the program is left";
}

TEST_F(TreeTest, TwoStartsAreTwoIndependentTrees) {
    Process first = StartTree();
    const auto firstTree = TreeWindowOf(first);
    ASSERT_TRUE(firstTree);
    Process second = StartTree();
    const auto secondTree = TreeWindowOf(second);
    ASSERT_TRUE(secondTree);
    EXPECT_NE(first.Id(), second.Id());
    EXPECT_NE(firstTree->hwnd, secondTree->hwnd);
    EXPECT_EQ(secondTree->processId, second.Id());

    // Closing one leaves the other standing and running.
    RequestClose(firstTree->hwnd);
    EXPECT_EQ(first.WaitForExit(kExit), std::optional<DWORD>(0));
    EXPECT_TRUE(second.Running());
    EXPECT_TRUE(IsWindowVisible(secondTree->hwnd));
    EXPECT_EQ(Describe(secondTree->hwnd).Width(), kSkin1Width);
    RequestClose(secondTree->hwnd);
    EXPECT_EQ(second.WaitForExit(kExit), std::optional<DWORD>(0));
}

} // namespace
} // namespace e2e
