// A person's own GIF on the tree, seen from outside: chosen in the file dialog with the
// keyboard or dropped from another program by OLE drag and drop, it plays cut to the union
// of its frames; files it cannot show give one box and leave the tree as it was; the path is
// stored, restored at the next start and in extra trees, and forgotten for a built-in skin.
#include "tests/e2e/TreeDriver.h"

#include <cstdio>
#include <set>

#include "tests/e2e/OwnPictures.h"

namespace e2e {
namespace {

// Away from the screen's edges, so that menus open where they are asked to.
constexpr POINT kPlace{400, 300};
constexpr const wchar_t* kPictureValue = L"Picture";
// The drop effects the helper reports (oleidl.h's numbers).
constexpr DWORD kRefused = 0; // DROPEFFECT_NONE
constexpr DWORD kCopied = 1;  // DROPEFFECT_COPY

using namespace pictures;

Region UnionOfFrames(const Picture& picture) {
    return RegionFromMask(UnionMask(picture));
}

// Types text into whatever has the keyboard focus, as Unicode keystrokes.
void Type(const std::wstring& text) {
    for (wchar_t c : text) {
        INPUT keys[2]{};
        for (INPUT& k : keys) {
            k.type = INPUT_KEYBOARD;
            k.ki.wScan = c;
            k.ki.dwFlags = KEYEVENTF_UNICODE;
        }
        keys[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        SendInput(2, keys, sizeof(INPUT));
        Pause(5ms);
    }
}

// Every text a dialog shows, for a failure message.
std::wstring TextsOf(HWND dialog) {
    std::wstring texts;
    for (const WindowInfo& child : ChildWindows(dialog))
        texts += L" [" + child.className + L": " + child.caption + L"]";
    return texts;
}

class OwnPictureTest : public ProgramTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramTest::SetUp());
        folder_ = ScratchFolder(L"own-picture");
    }

    // A tree at kPlace with the stored settings, and its window at the given size.
    struct Tree {
        Process process;
        std::optional<WindowInfo> window;
    };
    static Tree Start(Size size, const std::vector<std::wstring>& args = {}) {
        WriteDword(kSettingsKey, L"Left", kPlace.x);
        WriteDword(kSettingsKey, L"Top", kPlace.y);
        Process p = Process::Start(Config().exe, args);
        std::optional<WindowInfo> window = WaitForTree(p, size);
        return {std::move(p), std::move(window)};
    }

    std::wstring File(const std::wstring& name) const { return JoinPath(folder_, name); }

    // Skins > Your own picture..., the path typed into the dialog's file name, Enter.
    static bool ChooseInDialog(const Tree& tree, const std::wstring& path) {
        const std::optional<POINT> at = PointOnTree(tree.window->hwnd);
        if (!at || !RightClickForMenu(tree.process, *at))
            return false;
        Keys({'S'});
        if (!WaitForMenuCount(tree.process, 2))
            return false;
        SaveScreenshot(L"own-picture-skins-menu");
        Keys({'Y'});
        const auto dialog =
            WaitForWindow(tree.process.Id(), VisibleWindow(L"#32770", L"Your own picture"), kStart);
        if (!dialog) {
            ADD_FAILURE() << "no file dialog";
            return false;
        }
        // The file name box has the focus when the dialog opens.
        WaitUntil([&] { return GetForegroundWindow() == dialog->hwnd; }, kMenu);
        Pause(200ms);
        Type(path);
        Keys({VK_RETURN});
        if (!WaitUntil([&] { return !IsWindowVisible(dialog->hwnd); }, kMenu)) {
            ADD_FAILURE() << "the dialog stayed open:" << WideToUtf8(TextsOf(dialog->hwnd));
            return false;
        }
        return true;
    }

    // Drops file on the tree from the helper program; the drop effect it reports.
    static std::optional<DWORD> Drop(const Tree& tree, const std::wstring& file) {
        const std::optional<POINT> at = PointOnTree(tree.window->hwnd);
        if (!at)
            return std::nullopt;
        Process dropper = Process::Start(Config().dropper,
                                         {file, std::to_wstring(at->x), std::to_wstring(at->y)});
        return dropper.WaitForExit(kStart);
    }

    // The tree shows the picture: its size, the outline worked out above, and at least two of
    // the frames the program's animator composes, each matched on the screen pixel for pixel.
    static void ExpectPlaying(HWND tree, const std::wstring& gif, const Picture& picture,
                              const Image& before) {
        const auto now = WaitForSize(tree, Size{picture.width, picture.height});
        ASSERT_TRUE(now);
        Region shape = WindowRegion(tree);
        ASSERT_TRUE(shape);
        Region expected = UnionOfFrames(picture);
        EXPECT_TRUE(RegionsEqual(shape.get(), expected.get()))
            << DescribeRegionDifference(shape.get(), expected.get());
        // Where a composed frame holds the key colour, the window shows its own background
        // (the button face), as it does behind a skin's transparent pixels.
        std::vector<Image> frames = ComposedFrames(gif);
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        const std::uint32_t faceRgb =
            (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
        for (Image& frame : frames)
            for (std::uint32_t& pixel : frame.pixels)
                if (pixel == kKeyRgb)
                    pixel = faceRgb;
        const auto layered = LayeredAttributesOf(tree);
        ASSERT_TRUE(layered);
        std::set<size_t> seen;
        WaitUntil(
            [&] {
                const Image shot = CaptureScreen();
                for (size_t i = 0; i < frames.size(); ++i)
                    if (CompareInside(shot, now->TopLeft(), shape.get(), frames[i], &before,
                                      layered->alpha)
                            .Matches())
                        seen.insert(i);
                return seen.size() >= 2;
            },
            kExit, 30ms);
        EXPECT_GE(seen.size(), 2u) << "frames seen playing: " << seen.size();
    }

    // The program's one error box: its texts, then dismissed with its button.
    static std::wstring TakeBox(const Process& p) {
        const auto box = WaitForWindow(p.Id(), VisibleWindow(L"#32770", L"Pinewhisk"), kStart);
        if (!box) {
            ADD_FAILURE() << "no box";
            return {};
        }
        const std::wstring texts = TextsOf(box->hwnd);
        SaveScreenshot(L"own-picture-box");
        Keys({VK_RETURN});
        WaitUntil([&] { return !IsWindowVisible(box->hwnd); }, kMenu);
        return texts;
    }

    std::wstring folder_;
};

TEST_F(OwnPictureTest, ChosenInTheFileDialogPlaysCutToTheUnionOfItsFramesAndIsStored) {
    const Picture fir = Fir();
    const std::wstring gif = File(L"fir.gif");
    WriteBytes(gif, Encode(fir));
    Backdrop backdrop;
    const Image before = CaptureScreen();
    Tree tree = Start(kSkinSizes[0]);
    ASSERT_TRUE(tree.window);
    ASSERT_TRUE(ChooseInDialog(tree, gif));
    ExpectPlaying(tree.window->hwnd, gif, fir, before);
    // The corner stays where the skin had it.
    EXPECT_EQ(Describe(tree.window->hwnd).TopLeft().x, kPlace.x);
    EXPECT_EQ(Describe(tree.window->hwnd).TopLeft().y, kPlace.y);
    SaveScreenshot(L"own-picture-fir");
    // The Skins submenu now shows the own picture checked (a screenshot to look at: another
    // process's menu items cannot be read).
    if (const auto at = PointOnTree(tree.window->hwnd);
        at && RightClickForMenu(tree.process, *at)) {
        Keys({'S'});
        EXPECT_TRUE(WaitForMenuCount(tree.process, 2));
        SaveScreenshot(L"own-picture-checked-in-menu");
        Keys({VK_ESCAPE});
        Keys({VK_ESCAPE});
        EXPECT_TRUE(WaitForMenusClosed(tree.process.Id()));
        EndMoveLoop();
    }

    EXPECT_EQ(ExitFromMenu(tree.process, tree.window->hwnd), std::optional<DWORD>(0));
    const auto stored = ReadSetting(kPictureValue);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored->Text(), std::optional<std::wstring>(gif));
    // "Skin" keeps the built-in skin the picture replaced.
    EXPECT_EQ(StoredDword(L"Skin"), std::optional<DWORD>(1));
}

TEST_F(OwnPictureTest, DroppedByDragAndDropAndNotAGifRefusedAtTheCursor) {
    ASSERT_FALSE(Config().dropper.empty()) << "the driver needs --dropper=PATH";
    const Picture fir = Fir(48, 70);
    const std::wstring gif = File(L"dropped.gif");
    WriteBytes(gif, Encode(fir));
    const std::wstring png = File(L"picture.png");
    SavePng(Image(20, 20, 0x3080C0), png);
    const std::wstring text = File(L"notes.txt");
    WriteBytes(text, std::string("A note, not a picture\n"));
    const std::wstring empty = File(L"empty.gif");
    WriteBytes(empty, std::string());

    Backdrop backdrop;
    const Image before = CaptureScreen();
    Tree tree = Start(kSkinSizes[0]);
    ASSERT_TRUE(tree.window);
    // Files that are not GIF pictures are refused before they are let go: no drop, no box.
    for (const std::wstring& refused : {png, text, empty}) {
        SCOPED_TRACE(WideToUtf8(refused));
        EXPECT_EQ(Drop(tree, refused), std::optional<DWORD>(kRefused));
        EXPECT_FALSE(WaitForWindow(tree.process.Id(), VisibleWindow(L"#32770"), 500ms));
        EXPECT_EQ(Describe(tree.window->hwnd).Width(), kSkinSizes[0].width);
    }
    EXPECT_EQ(Drop(tree, gif), std::optional<DWORD>(kCopied));
    ExpectPlaying(tree.window->hwnd, gif, fir, before);
    SaveScreenshot(L"own-picture-dropped");
    EXPECT_EQ(ExitFromMenu(tree.process, tree.window->hwnd), std::optional<DWORD>(0));
    EXPECT_EQ(ReadSetting(kPictureValue).value_or(RegValue{}).Text(),
              std::optional<std::wstring>(gif));
}

TEST_F(OwnPictureTest, FilesItCannotShowGiveOneBoxAndTheTreeStaysAsItWas) {
    fixture::GifBuilder huge;
    huge.Start(65535, 65535).Image(0, 0, 1, 1).Trailer();
    fixture::GifBuilder cut;
    cut.Header().Raw({0x10, 0x00});
    const std::wstring png = File(L"photo.gif");
    SavePng(Image(20, 20, 0x3080C0), png);
    const struct {
        std::wstring file;
        fixture::Bytes bytes; // none for the PNG, written above
        const wchar_t* reason;
    } cases[] = {
        {png, {}, L"not a GIF picture"},
        {File(L"empty.gif"), {}, L"empty"},
        {File(L"cut.gif"), cut.Get(), L"damaged"},
        {File(L"huge.gif"), huge.Get(), L"larger than"},
    };
    for (const auto& c : cases)
        if (c.file != png)
            WriteBytes(c.file, c.bytes);

    Tree tree = Start(kSkinSizes[0]);
    ASSERT_TRUE(tree.window);
    Region skin = WindowRegion(tree.window->hwnd);
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.file));
        ASSERT_TRUE(ChooseInDialog(tree, c.file));
        const std::wstring texts = TakeBox(tree.process);
        // The box names the file and says why.
        EXPECT_NE(texts.find(c.file), std::wstring::npos) << WideToUtf8(texts);
        EXPECT_NE(texts.find(c.reason), std::wstring::npos) << WideToUtf8(texts);
        EXPECT_FALSE(WaitForWindow(tree.process.Id(), VisibleWindow(L"#32770"), 300ms))
            << "a second box";
        const WindowInfo now = Describe(tree.window->hwnd);
        EXPECT_EQ(now.Width(), kSkinSizes[0].width);
        EXPECT_EQ(now.TopLeft().x, kPlace.x);
        Region shape = WindowRegion(tree.window->hwnd);
        EXPECT_TRUE(RegionsEqual(shape.get(), skin.get()));
    }
    EXPECT_EQ(ExitFromMenu(tree.process, tree.window->hwnd), std::optional<DWORD>(0));
    EXPECT_FALSE(ReadSetting(kPictureValue));
}

TEST_F(OwnPictureTest, AGifCutOffInItsLastFramePlaysWhatCanBeRead) {
    const Picture fir = Fir();
    fixture::Bytes bytes = Encode(fir);
    // The trailer and the end of the last frame's data gone, as in a download cut short.
    bytes.resize(bytes.size() - 40);
    const std::wstring gif = File(L"cut-short.gif");
    WriteBytes(gif, bytes);
    Tree tree = Start(kSkinSizes[0]);
    ASSERT_TRUE(tree.window);
    ASSERT_TRUE(ChooseInDialog(tree, gif));
    EXPECT_TRUE(WaitForSize(tree.window->hwnd, Size{fir.width, fir.height}));
    EXPECT_FALSE(WaitForWindow(tree.process.Id(), VisibleWindow(L"#32770"), 500ms)) << "a box";
    EXPECT_EQ(ExitFromMenu(tree.process, tree.window->hwnd), std::optional<DWORD>(0));
}

TEST_F(OwnPictureTest, StoredPathPlaysAtTheNextStartAndInAnExtraTree) {
    const Picture fir = Fir();
    const std::wstring gif = File(L"stored.gif");
    WriteBytes(gif, Encode(fir));
    WriteString(kSettingsKey, kPictureValue, gif);
    WriteDword(kSettingsKey, L"Skin", 3);
    const Size size{fir.width, fir.height};
    Tree first = Start(size);
    ASSERT_TRUE(first.window);
    EXPECT_EQ(first.window->TopLeft().x, kPlace.x);
    Tree extra = Start(size, {L"add"});
    ASSERT_TRUE(extra.window);
    Region expected = UnionOfFrames(fir);
    for (const Tree* t : {&first, &extra}) {
        Region shape = WindowRegion(t->window->hwnd);
        EXPECT_TRUE(RegionsEqual(shape.get(), expected.get()))
            << DescribeRegionDifference(shape.get(), expected.get());
    }
    SaveScreenshot(L"own-picture-two-trees");
    RequestClose(extra.window->hwnd);
    EXPECT_EQ(extra.process.WaitForExit(kExit), std::optional<DWORD>(0));
    EXPECT_EQ(ExitFromMenu(first.process, first.window->hwnd), std::optional<DWORD>(0));
    EXPECT_EQ(ReadSetting(kPictureValue).value_or(RegValue{}).Text(),
              std::optional<std::wstring>(gif));
    EXPECT_EQ(StoredDword(L"Skin"), std::optional<DWORD>(3));
}

TEST_F(OwnPictureTest, GoneBeforeAStartGivesTheStoredSkinWithNoBoxAndKeepsThePath) {
    const std::wstring gone = File(L"gone.gif");
    WriteString(kSettingsKey, kPictureValue, gone);
    WriteDword(kSettingsKey, L"Skin", 2);
    Tree tree = Start(kSkinSizes[1]);
    ASSERT_TRUE(tree.window);
    EXPECT_FALSE(WaitForWindow(tree.process.Id(), VisibleWindow(L"#32770"), 3000ms))
        << "a box at the start";
    EXPECT_EQ(Describe(tree.window->hwnd).Width(), kSkinSizes[1].width);
    EXPECT_EQ(ExitFromMenu(tree.process, tree.window->hwnd), std::optional<DWORD>(0));
    // Kept, so that the picture comes back with the file.
    EXPECT_EQ(ReadSetting(kPictureValue).value_or(RegValue{}).Text(),
              std::optional<std::wstring>(gone));
    EXPECT_EQ(StoredDword(L"Skin"), std::optional<DWORD>(2));
}

TEST_F(OwnPictureTest, ALongPathOutsideTheCodePageWorksAndABuiltInSkinForgetsIt) {
    // Folders of non-ASCII names until the path is well past MAX_PATH.
    std::wstring folder = folder_;
    const std::wstring part = L"Weihnachtsb\u00e4ume-\u00f1-\u0451\u043b\u043a\u0430-"
                              L"\u30c4\u30ea\u30fc-\u0107\u017c-"
                              L"0123456789";
    while (folder.size() < 300) {
        folder = JoinPath(folder, part);
        ASSERT_TRUE(MakeFolder(folder)) << "cannot make a folder " << folder.size() << " long";
    }
    const Picture fir = Fir(50, 80);
    const std::wstring gif = JoinPath(folder, L"\u00e9toile-\u0451\u043b\u043a\u0430.gif");
    ASSERT_GT(gif.size(), 260u);
    WriteBytes(gif, Encode(fir));
    WriteString(kSettingsKey, kPictureValue, gif);
    Tree tree = Start(Size{fir.width, fir.height});
    ASSERT_TRUE(tree.window);
    Region shape = WindowRegion(tree.window->hwnd);
    Region expected = UnionOfFrames(fir);
    EXPECT_TRUE(RegionsEqual(shape.get(), expected.get()));

    // Christmas Tree 2 from the menu: the picture goes, and so does its stored path.
    ASSERT_TRUE(ChooseSkin(tree.process, tree.window->hwnd, 2));
    EXPECT_EQ(ExitFromMenu(tree.process, tree.window->hwnd), std::optional<DWORD>(0));
    EXPECT_FALSE(ReadSetting(kPictureValue));
    EXPECT_EQ(StoredDword(L"Skin"), std::optional<DWORD>(2));
}

TEST_F(OwnPictureTest, APictureLargerThanTheWorkAreaIsScaledDownToFitInsideIt) {
    const RECT work = WorkArea();
    const int workW = work.right - work.left, workH = work.bottom - work.top;
    // Wider than the work area and of its own proportions: 3 : 2.
    const int w = workW + 300, h = (workW + 300) * 2 / 3;
    // An ellipse filling the picture: its outline shows the picture's proportions.
    const auto inside = [=](int x, int y) {
        const std::int64_t dx = 2 * x - w, dy = 2 * y - h;
        return dx * dx * h * h + dy * dy * w * w < std::int64_t{w} * w * h * h;
    };
    const Picture big{
        w, h, {{0, 0, w, h, 1, [=](int x, int y) { return inside(x, y) ? 0 : kKey; }}}};
    const std::wstring gif = File(L"big.gif");
    WriteBytes(gif, Encode(big));
    WriteString(kSettingsKey, kPictureValue, gif);
    WriteDword(kSettingsKey, L"Left", kPlace.x);
    WriteDword(kSettingsKey, L"Top", kPlace.y);
    Process p = Process::Start(Config().exe);
    const auto tree = WaitForWindow(
        p.Id(), [](const WindowInfo& wi) { return wi.visible && wi.caption == kTreeCaption; },
        kStart);
    ASSERT_TRUE(tree);
    // The first shown size may still be the skin's; the picture's follows.
    WindowInfo now;
    ASSERT_TRUE(WaitUntil(
        [&] {
            now = Describe(tree->hwnd);
            return now.Width() > kSkinSizes[0].width * 2;
        },
        kStart));
    std::printf("picture %d x %d in a work area of %d x %d: %s\n", w, h, workW, workH,
                ToString(now).c_str());
    EXPECT_LE(now.Width(), workW);
    EXPECT_LE(now.Height(), workH);
    EXPECT_TRUE(now.Width() == workW || now.Height() == workH) << "not as large as fits";
    // Its proportions kept, to the pixel.
    EXPECT_NEAR(static_cast<double>(now.Width()) / now.Height(), 1.5, 2.0 / now.Height());
    EXPECT_GE(now.rect.left, work.left);
    EXPECT_GE(now.rect.top, work.top);
    EXPECT_LE(now.rect.right, work.right);
    EXPECT_LE(now.rect.bottom, work.bottom);
    Region shape = WindowRegion(tree->hwnd);
    ASSERT_TRUE(shape);
    const RECT bounds = RegionBounds(shape.get());
    EXPECT_LE(bounds.right, now.Width());
    EXPECT_LE(bounds.bottom, now.Height());
    SaveScreenshot(L"own-picture-fits");
    RequestClose(tree->hwnd);
    EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
}

} // namespace
} // namespace e2e
