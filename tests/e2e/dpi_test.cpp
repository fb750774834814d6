// pinewhisk.exe at 100 %, 125 %, 150 % and 200 % display scaling, judged from outside: the
// window has the skin's size at that scale, its region is the mask stretched by nearest
// pixels, the screen inside it shows the frame stretched the same way, pixel for pixel, and
// the first start stands bottom-right by its scaled size. Under Wine the display scale is the
// "LogPixels" of the current user's desktop settings, read when a program starts; each run
// sets it before the start and puts the old value back after.
#include "tests/e2e/E2ETest.h"
#include "tests/e2e/OwnPictures.h"
#include "tests/e2e/TreeDriver.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kLogPixels[] = L"LogPixels";

struct Skin {
    int number, width, height;
};
constexpr Skin kSkin1{1, kSkinSizes[0].width, kSkinSizes[0].height};
constexpr Skin kSkin7{7, kSkinSizes[6].width, kSkinSizes[6].height};

int Scaled(int length, int dpi) {
    return MulDiv(length, dpi, 96);
}

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A function of user32 that older systems lack.
template <class F>
F User32(const char* name) {
    return reinterpret_cast<F>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The desktop's LogPixels set for the programs started while it lives, then put back as it
// was (or removed, when there was none).
class LogPixels {
public:
    explicit LogPixels(int dpi) : old_(ReadValue(kDesktopKey, kLogPixels)) {
        WriteDword(kDesktopKey, kLogPixels, static_cast<DWORD>(dpi));
    }
    ~LogPixels() {
        if (old_)
            WriteValue(kDesktopKey, kLogPixels, old_->type, old_->data.data(),
                       static_cast<DWORD>(old_->data.size()));
        else
            DeleteValue(kDesktopKey, kLogPixels);
    }
    LogPixels(const LogPixels&) = delete;
    LogPixels& operator=(const LogPixels&) = delete;

private:
    std::optional<RegValue> old_;
};

// A picture stretched to w x h as StretchBlt does it by nearest pixels (COLORONCOLOR): the
// mapping the program's picture and outline must both follow.
Image Stretched(const Image& source, int w, int h) {
    if (source.width == w && source.height == h)
        return source;
    BITMAPINFO info{};
    info.bmiHeader = Dib32Header(w, -h);
    void* bits = nullptr;
    vcl::TBitmapHandle target(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    vcl::TMemoryDC dc(nullptr);
    vcl::TSelectObject selected(dc.get(), target.get());
    info.bmiHeader = Dib32Header(source.width, -source.height);
    SetStretchBltMode(dc.get(), COLORONCOLOR);
    StretchDIBits(dc.get(), 0, 0, w, h, 0, 0, source.width, source.height, source.pixels.data(),
                  &info, DIB_RGB_COLORS, SRCCOPY);
    GdiFlush();
    Image out(w, h);
    const auto* p = static_cast<const std::uint32_t*>(bits);
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = p[i] & 0xFFFFFF;
    return out;
}

struct ScaleRun {
    int dpi;
    Skin skin;
};

std::string RunName(const ::testing::TestParamInfo<ScaleRun>& info) {
    return std::to_string(info.param.dpi) + "dpi_skin" + std::to_string(info.param.skin.number);
}

class DpiFixture : public ProgramTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramTest::SetUp());
        // The driver judges in the screen's own pixels, whatever its own scale:
        // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 (-4), else PER_MONITOR_AWARE (-3).
        if (auto set = User32<HANDLE(WINAPI*)(HANDLE)>("SetThreadDpiAwarenessContext")) {
            if (!set(reinterpret_cast<HANDLE>(-4)))
                set(reinterpret_cast<HANDLE>(-3));
        }
    }

    // Starts the program with LogPixels at dpi, put back once a window of the program
    // shows (the tree's, unless another is named).
    static Process StartAt(int dpi, const std::vector<std::wstring>& args = {},
                           const std::wstring& windowClass = {}) {
        LogPixels scale(dpi);
        Process p = Process::Start(Config().exe, args);
        // The program reads the scale as it starts; its window is there once it has.
        EXPECT_TRUE(WaitForWindow(
            p.Id(), VisibleWindow(windowClass, windowClass.empty() ? kTreeCaption : L""), kStart))
            << "no window of the program";
        return p;
    }

    // The tree window once it shows at size w x h.
    static std::optional<WindowInfo> TreeOfSize(const Process& p, int w, int h) {
        return WaitForTree(p, Size{w, h});
    }

    // Whether the started program runs at dpi. Wine reads LogPixels at every program's
    // start; Windows only at the next logon, and tells a window's dpi to anyone who asks
    // (Wine answers with the asking process's own), so there the test is skipped when the
    // scale has not come.
    static bool TakesTheScale(const Process& p, int dpi) {
        if (UnderWine())
            return true;
        const auto window = WaitForWindow(p.Id(), VisibleWindow(L"", kTreeCaption), kStart);
        const auto forWindow = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
        if (!window || !forWindow)
            return dpi == 96;
        return static_cast<int>(forWindow(window->hwnd)) == dpi;
    }
};

class DpiTest : public DpiFixture, public ::testing::WithParamInterface<ScaleRun> {};

TEST_P(DpiTest, TreeHasTheScaledSizeOutlineAndPictureAndStandsBottomRight) {
    const ScaleRun run = GetParam();
    const int w = Scaled(run.skin.width, run.dpi);
    const int h = Scaled(run.skin.height, run.dpi);
    const std::wstring n = std::to_wstring(run.skin.number);
    std::vector<Image> frames = ComposedFrames(Asset(L"skin" + n + L".gif"));
    const Image mask = LoadBitmapFile(Asset(L"mask" + n + L".bmp"));
    ASSERT_EQ(mask.width, run.skin.width);
    ASSERT_EQ(mask.height, run.skin.height);
    // At 96 dpi these are the design's own pixels and outline, untouched: the tree must be
    // byte for byte what it was before scaling came.
    for (Image& frame : frames)
        frame = Stretched(frame, w, h);
    Region outline = RegionFromMask(Stretched(mask, w, h));

    // A first start, opaque (step 0), so each screen pixel must be its frame pixel exactly.
    WriteDword(kSettingsKey, L"Skin", static_cast<DWORD>(run.skin.number));
    WriteDword(kSettingsKey, L"TrVal", 0);
    Process p = StartAt(run.dpi);
    if (!TakesTheScale(p, run.dpi))
        GTEST_SKIP() << "this system does not take LogPixels at a program's start";
    const auto tree = TreeOfSize(p, w, h);
    ASSERT_TRUE(tree);
    std::printf("%d dpi: %s\n", run.dpi, ToString(*tree).c_str());

    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(tree->rect.left, (work.right - work.left) - w - 5);
    EXPECT_EQ(tree->rect.top, (work.bottom - work.top) - h);

    Region shape = WindowRegion(tree->hwnd);
    ASSERT_TRUE(shape) << "the window has no region";
    EXPECT_TRUE(RegionsEqual(shape.get(), outline.get()))
        << DescribeRegionDifference(shape.get(), outline.get());

    // Every look at the screen shows one of the frames, stretched without smoothing; the
    // tree plays, so a few looks find more than one.
    std::set<size_t> seen;
    PixelComparison closest;
    int looks = 0;
    WaitUntil(
        [&] {
            const Image shot = CaptureScreen();
            ++looks;
            for (size_t i = 0; i < frames.size(); ++i) {
                const PixelComparison c =
                    CompareInside(shot, tree->TopLeft(), shape.get(), frames[i]);
                if (c.Matches()) {
                    seen.insert(i);
                    return seen.size() >= 2;
                }
                if (i == 0 || c.differing < closest.differing)
                    closest = c;
            }
            return false;
        },
        kExit, 30ms);
    EXPECT_GE(seen.size(), 2u) << "frames seen on the screen: " << seen.size() << " in " << looks
                               << " looks; the closest miss: " << closest.ToString();
    SaveScreenshot(L"dpi-" + std::to_wstring(run.dpi) + L"-skin" + n);

    ASSERT_TRUE(RequestClose(tree->hwnd));
    EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
    // The position is stored in the screen's pixels, as the window stood.
    EXPECT_EQ(ReadSetting(L"Left").value_or(RegValue{}).Dword(),
              std::optional<DWORD>(static_cast<DWORD>(tree->rect.left)));
    EXPECT_EQ(ReadSetting(L"Top").value_or(RegValue{}).Dword(),
              std::optional<DWORD>(static_cast<DWORD>(tree->rect.top)));
}

INSTANTIATE_TEST_SUITE_P(Scales, DpiTest,
                         ::testing::Values(ScaleRun{96, kSkin1}, ScaleRun{120, kSkin1},
                                           ScaleRun{144, kSkin1}, ScaleRun{192, kSkin1},
                                           ScaleRun{144, kSkin7}),
                         RunName);

// The system's own parts at 150 %: the countdown tooltip, the context menu and the error box
// show, each on the screen and answering as at 100 %.
TEST_F(DpiFixture, TooltipMenuAndErrorBoxWorkAtTheScale) {
    const int w = Scaled(kSkin1.width, 144);
    const int h = Scaled(kSkin1.height, 144);
    {
        Process p = StartAt(144);
        if (!TakesTheScale(p, 144))
            GTEST_SKIP() << "this system does not take LogPixels at a program's start";
        const auto tree = TreeOfSize(p, w, h);
        ASSERT_TRUE(tree);
        Region shape = WindowRegion(tree->hwnd);
        ASSERT_TRUE(shape);
        const std::optional<POINT> inside = PointInside(shape.get());
        ASSERT_TRUE(inside);
        const POINT at{tree->rect.left + inside->x, tree->rect.top + inside->y};

        // From 27 December on the countdown is over and shows no tooltip.
        SYSTEMTIME now{};
        GetLocalTime(&now);
        if (!(now.wMonth == 12 && now.wDay >= 27)) {
            ASSERT_TRUE(MoveMouse(at));
            const auto hint = WaitForWindow(p.Id(), VisibleWindow(L"THintWindow"), 5000ms);
            ASSERT_TRUE(hint) << "no tooltip at 144 dpi";
            EXPECT_NE(hint->caption.find(L"Christmas"), std::wstring::npos);
            EXPECT_GT(hint->Width(), 0);
            EXPECT_GT(hint->Height(), 0);
            SaveScreenshot(L"dpi-144-tooltip");
            MoveMouse(ParkingSpot());
        }

        Click(Button::Right, at);
        const auto menu = WaitForWindow(p.Id(), VisibleWindow(L"#32768"), kExit);
        ASSERT_TRUE(menu) << "no context menu at 144 dpi";
        std::printf("menu at 144 dpi: %s\n", ToString(*menu).c_str());
        SaveScreenshot(L"dpi-144-menu");
        Keys({VK_ESCAPE});
        EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(menu->hwnd); }, kExit))
            << "the menu stayed open";
        ASSERT_TRUE(RequestClose(tree->hwnd));
        EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
    }

    // A stored step of the wrong type: the show event's error in the standard box.
    ClearSettings();
    WriteString(kSettingsKey, L"TrVal", L"1");
    Process p = StartAt(144, {}, L"#32770");
    const auto box = WaitForWindow(p.Id(), VisibleWindow(L"#32770"), kStart);
    ASSERT_TRUE(box) << "no error box at 144 dpi";
    std::vector<std::wstring> texts;
    for (const WindowInfo& child : ChildWindows(box->hwnd))
        texts.push_back(child.caption);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Invalid data type for 'TrVal'"), texts.end());
    SaveScreenshot(L"dpi-144-error-box");
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == box->hwnd; }, kExit));
    Keys({VK_RETURN});
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box->hwnd); }, kExit));
    p.Kill();
}

// An extra tree lands at random, but inside the work area by its scaled size, and an extra
// tree's close stores where it stood in the screen's pixels too.
TEST_F(DpiFixture, ExtraTreeLiesInsideTheWorkAreaByItsScaledSize) {
    const int w = Scaled(kSkin1.width, 192);
    const int h = Scaled(kSkin1.height, 192);
    Process p = StartAt(192, {L"add"});
    if (!TakesTheScale(p, 192))
        GTEST_SKIP() << "this system does not take LogPixels at a program's start";
    const auto tree = TreeOfSize(p, w, h);
    ASSERT_TRUE(tree);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_GE(tree->rect.left, 0);
    EXPECT_LT(tree->rect.left, (work.right - work.left) - w - 5);
    EXPECT_GE(tree->rect.top, 0);
    EXPECT_LT(tree->rect.top, (work.bottom - work.top) - h);
    EXPECT_FALSE(RunEntry()) << "an extra tree wrote the start-up entry";
    ASSERT_TRUE(RequestClose(tree->hwnd));
    EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
}

// At 480 dpi skin 6 (342 x 211 at 96 dpi) is wider and taller than the screen: the first
// run and an extra tree put its top-left at the work area's, so its top and left edges and
// its menu stay in reach.
TEST_F(DpiFixture, ATreeLargerThanTheWorkAreaStartsAtItsTopLeft) {
    const int w = Scaled(342, 480);
    const int h = Scaled(211, 480);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ASSERT_GT(w, work.right - work.left) << "the tree fits this screen: nothing to show";
    for (const bool extra : {false, true}) {
        SCOPED_TRACE(extra ? "extra tree" : "first run");
        ClearSettings();
        WriteDword(kSettingsKey, L"Skin", 6);
        Process p = extra ? StartAt(480, {L"add"}) : StartAt(480);
        if (!TakesTheScale(p, 480))
            GTEST_SKIP() << "this system does not take LogPixels at a program's start";
        const auto tree = TreeOfSize(p, w, h);
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->rect.left, work.left);
        EXPECT_EQ(tree->rect.top, work.top);
        ASSERT_TRUE(RequestClose(tree->hwnd));
        EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
    }
}

// An own picture takes the display's scale as the skins do: its size dpi / 96 times its
// own, its outline the union of its frames stretched by the same nearest pixels.
TEST_F(DpiFixture, OwnPictureTakesTheScaleAsTheSkinsDo) {
    const pictures::Picture fir = pictures::Fir();
    const std::wstring gif = JoinPath(Config().out, L"dpi-own-picture.gif");
    ASSERT_NO_FATAL_FAILURE(pictures::WriteBytes(gif, pictures::Encode(fir)));
    const Image mask = pictures::UnionMask(fir);
    for (const int dpi : {120, 192}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        ClearSettings();
        WriteDword(kSettingsKey, L"Left", 300);
        WriteDword(kSettingsKey, L"Top", 200);
        WriteString(kSettingsKey, L"Picture", gif);
        Process p = StartAt(dpi);
        if (!TakesTheScale(p, dpi))
            GTEST_SKIP() << "this system does not take LogPixels at a program's start";
        const int w = Scaled(fir.width, dpi), h = Scaled(fir.height, dpi);
        const auto tree = TreeOfSize(p, w, h);
        ASSERT_TRUE(tree);
        Region shape = WindowRegion(tree->hwnd);
        Region expected = RegionFromMask(Stretched(mask, w, h));
        ASSERT_TRUE(shape);
        EXPECT_TRUE(RegionsEqual(shape.get(), expected.get()))
            << DescribeRegionDifference(shape.get(), expected.get());
        SaveScreenshot(L"dpi-own-picture-" + std::to_wstring(dpi));
        ASSERT_TRUE(RequestClose(tree->hwnd));
        EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
    }
    DeleteFileW(gif.c_str());
}

} // namespace
} // namespace e2e
