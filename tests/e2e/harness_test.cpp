// The harness against its stand-in: that it starts a program as a user would, sees its
// windows, region, alpha and pixels, reaches it with real input, shares its registry and
// leaves nothing running behind.
#include "tests/e2e/E2ETest.h"
#include "tests/e2e/standin/StandInPicture.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>

namespace e2e {
namespace {

constexpr Millis kStart = 20000ms; // a first start in a fresh prefix is slow
// Also the upper limit for most polls on reports, captions and the screen, not just for a process
// to end.
constexpr Millis kExit = 10000ms;

Image StandInPicture(int width, int height) {
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.At(x, y) = standin::Colour(x, y);
    }
    return image;
}

class HarnessTest : public E2ETest {
protected:
    // The base set-up runs first. A fatal assertion in SetUp makes GoogleTest skip the test body,
    // so no test tries to start an empty path.
    void SetUp() override {
        E2ETest::SetUp();
        ASSERT_FALSE(Config().standIn.empty()) << "the driver needs --standin=PATH";
    }

    Process StartStandIn(const std::vector<std::wstring>& args, const std::wstring& dir = {}) {
        return Process::Start(Config().standIn, args, dir);
    }

    // The stand-in's shaped window, once it is on the screen.
    static WindowInfo TreeOf(const Process& p) {
        // The class name matters as well as visibility: the same process also owns a hidden
        // PwStandInApp window. On a timeout the result is a default WindowInfo, which is why
        // callers assert on hwnd before using it. The result is a snapshot; tests that move the
        // window or wait for a new caption describe it again.
        auto w = WaitForWindow(
            p.Id(), [](const WindowInfo& w) { return w.visible && w.className == L"PwStandIn"; },
            kStart);
        return w ? *w : WindowInfo{};
    }

    // Empty both when the value is missing and when it is there but does not read as a DWORD, so a
    // comparison with a number fails in either case.
    static std::optional<DWORD> DwordSetting(const wchar_t* name) {
        const auto value = ReadSetting(name);
        return value ? value->Dword() : std::nullopt;
    }

    static std::wstring CaptionOf(HWND hwnd) { return Describe(hwnd).caption; }

    // A plain substring search, so callers must pass enough text to be unambiguous, such as a
    // trailing space after a coordinate.
    static bool CaptionHas(HWND hwnd, const std::wstring& text) {
        return CaptionOf(hwnd).find(text) != std::wstring::npos;
    }
};

TEST_F(HarnessTest, StartsWithArgumentsAndWorkingFolderAndReadsTheExitCode) {
    const std::wstring folder = ScratchFolder(L"start");
    // Each of the later arguments strains command-line quoting in its own way: a space, an
    // embedded quote, a trailing backslash that could escape a closing quote, and letters outside
    // ASCII.
    const std::vector<std::wstring> args = {L"--report", L"--exit-code", L"7",      L"with space",
                                            L"quote\"d", L"tail\\",      L"Grüße ñ"};
    Process p = StartStandIn(args, folder);
    const WindowInfo tree = TreeOf(p);
    ASSERT_TRUE(tree.hwnd) << "no window";

    std::string report;
    // The condition stores what it reads, so once the wait succeeds the report holds the file's
    // contents. An empty result counts as not written yet.
    ASSERT_TRUE(WaitUntil(
        [&] { return !(report = ReadFileBytes(JoinPath(folder, L"standin.txt"))).empty(); },
        kExit));
    const std::wstring text = Utf8ToWide(report);
    // The report's first line is the raw command line and its second the working folder; both are
    // cut out by the positions of the first two newlines.
    const size_t line1 = text.find(L'\n');
    const size_t line2 = text.find(L'\n', line1 + 1);
    int argc = 0;
    // Windows' own parser splits the line back into arguments, so the check covers the quoting as
    // a real program would see it.
    wchar_t** argv = CommandLineToArgvW(text.substr(0, line1).c_str(), &argc);
    ASSERT_TRUE(argv);
    // Starts at argv + 1 to leave out the program's own path. The strings are copied here because
    // LocalFree releases the whole array on the next line.
    std::vector<std::wstring> seen(argv + 1, argv + argc);
    LocalFree(argv);
    EXPECT_EQ(seen, args);
    EXPECT_EQ(text.substr(line1 + 1, line2 - line1 - 1), folder);

    ASSERT_TRUE(RequestClose(tree.hwnd));
    // Comparing with an optional makes a timeout fail as well: an empty result is not equal to 7.
    EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(7));
}

TEST_F(HarnessTest, RunsFromAFolderWithSpacesAndNonAsciiLetters) {
    // The name mixes spaces, umlauts and ŝ. The last is not in the Western code page 1252, so a
    // path that passes through that code page would not survive.
    const std::wstring folder = JoinPath(Config().out, L"scratch\\Tannenbäume für Ömer ŝ");
    const std::wstring exe = CopyIntoFolder(Config().standIn, folder);
    Process p = Process::Start(exe, {L"--report"}, folder);
    const WindowInfo tree = TreeOf(p);
    ASSERT_TRUE(tree.hwnd);
    std::string report;
    ASSERT_TRUE(WaitUntil(
        [&] { return !(report = ReadFileBytes(JoinPath(folder, L"standin.txt"))).empty(); },
        kExit));
    const std::wstring text = Utf8ToWide(report);
    // The newlines on both sides demand a line that is exactly the executable's path; the command
    // line, being first in the report, has no newline before it and cannot match.
    EXPECT_NE(text.find(L"\n" + exe + L"\n"), std::wstring::npos) << WideToUtf8(text);
    RequestClose(tree.hwnd);
    EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
}

TEST_F(HarnessTest, KillEndsTheProgramAndEverythingItStarted) {
    // With WM_CLOSE ignored, a polite close cannot end the program, so its end further down has to
    // come from Kill.
    Process p = StartStandIn({L"--ignore-close", L"--spawn"});
    const WindowInfo tree = TreeOf(p);
    ASSERT_TRUE(tree.hwnd);
    std::vector<DWORD> ids;
    ASSERT_TRUE(WaitUntil([&] { return (ids = p.JobProcessIds()).size() == 2; }, kStart))
        << ids.size() << " processes in the job";
    // The order of the ids in the job is not relied on: whichever is not the started process is
    // its copy.
    const DWORD child = ids[0] == p.Id() ? ids[1] : ids[0];
    // Attached while the copy is still alive, so that its exit can be watched after the kill, when
    // its id may no longer lead to it.
    Process copy = Process::Attach(child);
    ASSERT_TRUE(WaitForWindow(child, VisibleWindow(L"PwStandIn"), kStart));

    RequestClose(tree.hwnd);
    // This wait is meant to run out: an empty result means the program is still running after the
    // close request.
    EXPECT_FALSE(p.WaitForExit(300ms)) << "WM_CLOSE was to be ignored";
    p.Kill();
    EXPECT_FALSE(p.Running());
    EXPECT_TRUE(copy.WaitForExit(kExit)) << "the copy it started outlived the kill";
    EXPECT_FALSE(IsWindow(tree.hwnd));
}

TEST_F(HarnessTest, SeesTheWindowsStylesOwnerAndLayeredAlpha) {
    Process p = StartStandIn({L"--at", L"30,40", L"--alpha", L"180"});
    const WindowInfo tree = TreeOf(p);
    ASSERT_TRUE(tree.hwnd);
    // Lists hidden windows too, which is how the invisible owner window can be found next to the
    // visible one.
    const std::vector<WindowInfo> all = TopLevelWindows(p.Id());
    const auto app = std::find_if(
        all.begin(), all.end(), [](const WindowInfo& w) { return w.className == L"PwStandInApp"; });
    ASSERT_NE(app, all.end());
    EXPECT_FALSE(app->visible);
    EXPECT_EQ(app->caption, L"standin-app");

    EXPECT_EQ(tree.owner, app->hwnd) << ToString(tree);
    EXPECT_EQ(tree.parentField, app->hwnd);
    // WS_CAPTION is in the mask but not in the expected value, so the check also fails if the
    // window has a border or title bar style.
    EXPECT_EQ(tree.style & (WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_CLIPCHILDREN),
              WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    EXPECT_TRUE(tree.exStyle & WS_EX_LAYERED);
    EXPECT_TRUE(tree.exStyle & WS_EX_CONTROLPARENT);
    EXPECT_FALSE(tree.topmost);
    EXPECT_EQ(tree.TopLeft().x, 30);
    EXPECT_EQ(tree.TopLeft().y, 40);
    EXPECT_EQ(tree.Width(), standin::kWidth);
    EXPECT_EQ(tree.Height(), standin::kHeight);
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(tree.caption.rfind(L"standin move=", 0), 0u) << WideToUtf8(tree.caption);

    const auto layered = LayeredAttributesOf(tree.hwnd);
    ASSERT_TRUE(layered) << "GetLayeredWindowAttributes failed across processes";
    EXPECT_EQ(layered->alpha, 180);
    EXPECT_EQ(layered->flags, static_cast<DWORD>(LWA_ALPHA));

    // With no alpha the window lacks WS_EX_LAYERED, and reading its layered attributes must then
    // give nothing rather than some default.
    Process plain = StartStandIn({L"--alpha", L"none"});
    const WindowInfo opaque = TreeOf(plain);
    ASSERT_TRUE(opaque.hwnd);
    EXPECT_FALSE(opaque.exStyle & WS_EX_LAYERED);
    EXPECT_FALSE(LayeredAttributesOf(opaque.hwnd));
}

TEST_F(HarnessTest, TellsTopmostAndZOrder) {
    // The windows are started one after the other, each waited for, so their order of appearance
    // is known when the stacking is checked.
    Process low = StartStandIn({L"--at", L"0,0"});
    const WindowInfo lowTree = TreeOf(low);
    ASSERT_TRUE(lowTree.hwnd);
    Process high = StartStandIn({L"--at", L"40,0", L"--topmost"});
    const WindowInfo highTree = TreeOf(high);
    ASSERT_TRUE(highTree.hwnd);
    EXPECT_TRUE(highTree.topmost);
    EXPECT_FALSE(lowTree.topmost);
    EXPECT_TRUE(IsAbove(highTree.hwnd, lowTree.hwnd));
    // Asked in both directions, so an IsAbove that gave the same answer for any pair would fail.
    EXPECT_FALSE(IsAbove(lowTree.hwnd, highTree.hwnd));

    // A later normal window still stays under the topmost one, and above the earlier one.
    Process later = StartStandIn({L"--at", L"80,0"});
    const WindowInfo laterTree = TreeOf(later);
    ASSERT_TRUE(laterTree.hwnd);
    EXPECT_TRUE(IsAbove(highTree.hwnd, laterTree.hwnd));
    EXPECT_TRUE(IsAbove(laterTree.hwnd, lowTree.hwnd));
}

TEST(HarnessRegions, MaskRegionIsExactlyTheNonWhitePixels) {
    // One row white, black, white (3, 4, 5), one near-white, one all white.
    Image mask(12, 3, kWhite);
    for (int x = 3; x < 7; ++x)
        mask.At(x, 0) = 0;
    // One step away from white in a single channel. It must still count as part of the shape,
    // which rules out any tolerance in the mask comparison.
    mask.At(5, 1) = 0xFFFFFE;
    Region region = RegionFromMask(mask);
    // A GDI rectangle leaves out its right and bottom edges: 3 to 7 covers pixels 3, 4, 5 and 6 of
    // row 0, the four blackened above.
    Region expected(CreateRectRgn(3, 0, 7, 1));
    Region nearWhite(CreateRectRgn(5, 1, 6, 2));
    CombineRgn(expected.get(), expected.get(), nearWhite.get(), RGN_OR);
    EXPECT_TRUE(RegionsEqual(region.get(), expected.get()))
        << DescribeRegionDifference(region.get(), expected.get());

    // A mask with no shape pixels, whether all white or of zero width, must compare equal to a
    // null region.
    EXPECT_TRUE(RegionsEqual(RegionFromMask(Image(5, 4, kWhite)).get(), nullptr));
    EXPECT_TRUE(RegionsEqual(RegionFromMask(Image(0, 4)).get(), nullptr));
}

TEST_F(HarnessTest, ReadsTheWindowRegionOfAMaskShapedWindow) {
    for (const wchar_t* name : {L"mask1.bmp", L"mask4.bmp"}) {
        SCOPED_TRACE(WideToUtf8(name));
        Process p = StartStandIn({L"--mask", Asset(name)});
        const WindowInfo tree = TreeOf(p);
        ASSERT_TRUE(tree.hwnd);
        const Image mask = LoadBitmapFile(Asset(name));
        EXPECT_EQ(tree.Width(), mask.width);
        EXPECT_EQ(tree.Height(), mask.height);
        Region shape = WindowRegion(tree.hwnd);
        Region expected = RegionFromMask(mask);
        // Checked before the comparison because RegionsEqual accepts null: a missing region should
        // be reported as such, not as a difference in shape.
        ASSERT_TRUE(shape) << "GetWindowRgn found no region";
        EXPECT_TRUE(RegionsEqual(shape.get(), expected.get()))
            << DescribeRegionDifference(shape.get(), expected.get());
        // A different mask's region is told apart.
        Region other = RegionFromMaskFile(Asset(L"mask2.bmp"));
        EXPECT_FALSE(RegionsEqual(shape.get(), other.get()));
    }
    Process plain = StartStandIn({L"--no-region"});
    const WindowInfo rectangular = TreeOf(plain);
    ASSERT_TRUE(rectangular.hwnd);
    EXPECT_FALSE(WindowRegion(rectangular.hwnd)) << "a window without a region has none";
}

TEST_F(HarnessTest, ScreenShowsThePictureInsideTheRegionAndNothingOutside) {
    Backdrop backdrop;
    const Image before = CaptureScreen();
    EXPECT_EQ(before.AtPoint({100, 80}), Backdrop::ColourAt({100, 80}));
    EXPECT_EQ(before.AtPoint({104, 80}), Backdrop::ColourAt({104, 80}));
    // The two points are four pixels apart and must differ in colour; on a uniform backdrop, a
    // capture read from the wrong place could go unnoticed.
    EXPECT_NE(Backdrop::ColourAt({100, 80}), Backdrop::ColourAt({104, 80}));
    Process p = StartStandIn({L"--mask", Asset(L"mask1.bmp"), L"--at", L"100,80"});
    const WindowInfo tree = TreeOf(p);
    ASSERT_TRUE(tree.hwnd);
    Region shape = WindowRegion(tree.hwnd);
    ASSERT_TRUE(shape);
    const Image expected = StandInPicture(tree.Width(), tree.Height());
    const auto alpha = LayeredAttributesOf(tree.hwnd);
    // A window without layered attributes is taken as fully opaque, 255.
    const int a = alpha ? alpha->alpha : 255;

    PixelComparison inside;
    Image now;
    // The first paint may come a little after the window shows.
    WaitUntil(
        [&] {
            // Capture and comparison are kept outside the lambda, so the checks below work on the
            // last screen seen, even when the wait runs out.
            now = CaptureScreen();
            inside = CompareInside(now, tree.TopLeft(), shape.get(), expected, &before, a);
            return inside.Matches();
        },
        kExit);
    EXPECT_TRUE(inside.Matches()) << inside.ToString();
    const PixelComparison outside =
        CompareOutside(now, before, tree.rect, tree.TopLeft(), shape.get());
    // Without this, a comparison that covered no pixels at all would pass with zero differences.
    EXPECT_GT(outside.compared, 0);
    EXPECT_EQ(outside.differing, 0) << outside.ToString();

    // The comparison itself tells a wrong picture: the right one a pixel off.
    const PixelComparison shifted =
        CompareInside(now, {tree.rect.left + 1, tree.rect.top}, shape.get(), expected, &before, a);
    EXPECT_GT(shifted.differing, shifted.compared / 2) << shifted.ToString();

    SaveScreenshot(L"harness-standin");
    SaveBmp(now, JoinPath(Config().out, L"harness-standin.bmp"));
    // How the screen shows the layered alpha: exactly, or blended over what was there.
    const PixelComparison exact = CompareInside(now, tree.TopLeft(), shape.get(), expected);
    std::printf("layered alpha %d on this display: %s\n", a,
                exact.Matches() ? "drawn opaque (not blended)" : "blended with the background");
}

TEST_F(HarnessTest, MouseInputReachesTheWindowUnderThePointer) {
    Process p = StartStandIn({L"--at", L"200,100"});
    const WindowInfo tree = TreeOf(p);
    ASSERT_TRUE(tree.hwnd);
    ASSERT_TRUE(MoveMouse({250, 180}));
    // The caption gives client positions: screen (250, 180) less the window's corner (200, 100) is
    // (50, 80). The trailing space keeps a longer number such as 50,801 from matching.
    EXPECT_TRUE(WaitUntil([&] { return CaptionHas(tree.hwnd, L"move=50,80 "); }, kExit))
        << WideToUtf8(CaptionOf(tree.hwnd));
    // Each button clicks at a point of its own, so the expected caption ties every press and
    // release to its button and place, in order: (240, 170) becomes (40, 70).
    Click(Button::Left, {240, 170});
    Click(Button::Right, {241, 171});
    Click(Button::Middle, {242, 172});
    EXPECT_TRUE(WaitUntil(
        [&] {
            return CaptionHas(tree.hwnd,
                              L"Ld(40,70) Lu(40,70) Rd(41,71) Ru(41,71) Md(42,72) Mu(42,72)");
        },
        kExit))
        << WideToUtf8(CaptionOf(tree.hwnd));
}

TEST_F(HarnessTest, KeyboardReachesTheActiveWindowAndAltF4ClosesIt) {
    Process p = StartStandIn({L"--at", L"200,100"});
    const WindowInfo tree = TreeOf(p);
    ASSERT_TRUE(tree.hwnd);
    Click(Button::Left, {240, 170});
    // Real key input goes to the foreground window, so keys sent before the activation could land
    // elsewhere.
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == tree.hwnd; }, kExit))
        << "the click did not activate the window";
    // The virtual-key code of a letter is its capital's ASCII code, hence 65 in the caption.
    Keys({'A'});
    EXPECT_TRUE(WaitUntil([&] { return CaptionHas(tree.hwnd, L"Kd(65) Ku(65)"); }, kExit))
        << WideToUtf8(CaptionOf(tree.hwnd));
    Keys({VK_MENU, VK_F4});
    EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0))
        << WideToUtf8(IsWindow(tree.hwnd) ? CaptionOf(tree.hwnd) : L"");
}

TEST_F(HarnessTest, DragsMoveTheWindowThroughTheSystemMoveLoop) {
    for (Button button : {Button::Left, Button::Right}) {
        SCOPED_TRACE(button == Button::Left ? "left button" : "right button");
        Process p = StartStandIn({L"--at", L"200,100", L"--drag"});
        const WindowInfo tree = TreeOf(p);
        ASSERT_TRUE(tree.hwnd);
        // The pointer travels by (60, 40), so the window's corner should go from (200, 100) to
        // (260, 140).
        Drag(button, {240, 170}, {300, 210});
        const bool moved = WaitUntil(
            [&] {
                const WindowInfo now = Describe(tree.hwnd);
                return now.rect.left == 260 && now.rect.top == 140;
            },
            kExit);
        const WindowInfo now = Describe(tree.hwnd);
        EXPECT_TRUE(moved) << ToString(now);
        // The loop ends at the left button's release; what ends it after a right-button
        // drag is the system's affair (under Wine: not the right button's release).
        const bool ended = WaitUntil([&] { return CaptionHas(tree.hwnd, L" moved"); }, 2000ms);
        std::printf("%s-button drag: window at (%ld, %ld), move loop %s at the release\n",
                    button == Button::Left ? "left" : "right", now.rect.left, now.rect.top,
                    ended ? "ended" : "still running");
        if (button == Button::Left) {
            EXPECT_TRUE(ended) << WideToUtf8(CaptionOf(tree.hwnd));
        }
        if (!ended) {
            // Enter ends the loop where the window is.
            Keys({VK_RETURN});
            EXPECT_TRUE(WaitUntil([&] { return CaptionHas(tree.hwnd, L" moved"); }, kExit))
                << WideToUtf8(CaptionOf(tree.hwnd));
            EXPECT_EQ(Describe(tree.hwnd).TopLeft().x, 260);
        }
        RequestClose(tree.hwnd);
        EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
    }
}

TEST_F(HarnessTest, ReadsAMessageBoxOfTheProgramAndAnswersItWithTheKeyboard) {
    const std::wstring message = L"Invalid data type for 'TrVal'";
    Process p = StartStandIn({L"--message-box", message});
    const WindowInfo tree = TreeOf(p);
    ASSERT_TRUE(tree.hwnd);
    // #32770 is the system's window class for dialogs, which message boxes use as well.
    const auto box = WaitForWindow(p.Id(), VisibleWindow(L"#32770"), kStart);
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->caption, L"standin");
    EXPECT_EQ(box->owner, tree.hwnd);
    std::vector<std::wstring> texts;
    // The message is the text of one of the box's child controls, beside its button, so all their
    // captions are gathered and searched.
    for (const WindowInfo& child : ChildWindows(box->hwnd))
        texts.push_back(child.caption);
    EXPECT_NE(std::find(texts.begin(), texts.end(), message), texts.end());
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == box->hwnd; }, kExit));
    Keys({VK_RETURN});
    // The program's own caption confirms that its message box call has returned, not merely that
    // the box has vanished.
    EXPECT_TRUE(WaitUntil([&] { return CaptionHas(tree.hwnd, L"box-closed"); }, kExit))
        << WideToUtf8(CaptionOf(tree.hwnd));
    EXPECT_FALSE(IsWindow(box->hwnd));
}

TEST_F(HarnessTest, SharesTheRegistryWithTheProgram) {
    WriteDword(kSettingsKey, L"Skin", 6);
    WriteString(kSettingsKey, L"Text", L"größer");
    const BYTE four[4] = {1, 2, 3, 4};
    // Four bytes, the size of a DWORD, but stored as REG_BINARY: the Dword check below must refuse
    // it for its type, not its length.
    WriteValue(kSettingsKey, L"Raw", REG_BINARY, four, 4);
    EXPECT_EQ(DwordSetting(L"Skin"), std::optional<DWORD>(6));
    const auto text = ReadSetting(L"Text");
    const auto raw = ReadSetting(L"Raw");
    ASSERT_TRUE(text && raw);
    EXPECT_EQ(text->Text(), std::optional<std::wstring>(L"größer"));
    EXPECT_FALSE(text->Dword());
    EXPECT_EQ(raw->type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(raw->data, std::vector<BYTE>(four, four + 4));
    EXPECT_FALSE(raw->Dword());
    // The path has a space and its own quotes, and the entry must come back with those quotes
    // intact.
    WriteString(kRunKey, kRunValue, L"\"C:\\x y\\pinewhisk.exe\"");
    EXPECT_EQ(RunEntry(), std::optional<std::wstring>(L"\"C:\\x y\\pinewhisk.exe\""));

    // Must remove both the settings and the separate run entry. It also guarantees that Left and
    // Top, read at the end, can come only from the program.
    ClearSettings();
    EXPECT_TRUE(ValueNames(kSettingsKey).empty());
    EXPECT_FALSE(ReadSetting(L"Skin"));
    EXPECT_FALSE(RunEntry());

    // What the program writes, the driver reads.
    Process p = StartStandIn({L"--at", L"123,45", L"--save"});
    const WindowInfo tree = TreeOf(p);
    ASSERT_TRUE(tree.hwnd);
    RequestClose(tree.hwnd);
    // The exit is waited for before reading, so whatever the program saves on its way out is
    // already written.
    ASSERT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
    EXPECT_EQ(DwordSetting(L"Left"), std::optional<DWORD>(123));
    EXPECT_EQ(DwordSetting(L"Top"), std::optional<DWORD>(45));
}

} // namespace
} // namespace e2e
