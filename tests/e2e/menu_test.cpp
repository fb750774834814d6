// The tree's context menu as its user meets it: a right-click on the tree opens it at the
// pointer; choosing a skin, a transparency step or OnTop changes the window at once; the
// Download items open the home page and About... shows the About box; the tree drags with
// each button.
#include "tests/e2e/TreeDriver.h"

#include <cstdio>

#include "vcl/SysUtils.h"

namespace e2e {
namespace {

constexpr POINT kPlace = kAwayFromEdges;

class MenuTest : public TreeAtPlaceTest {
protected:
    bool Choose(const std::string& keys) { return ChooseByKeys(program(), tree(), keys); }
};

TEST_F(MenuTest, RightClickOpensTheMenuAtThePointerWithItsItemsAndSubmenus) {
    const std::optional<POINT> at = PointOnTree(tree());
    ASSERT_TRUE(at);
    const std::optional<WindowInfo> menu = RightClickForMenu(program(), *at);
    ASSERT_TRUE(menu);
    std::printf("menu at pointer (%ld, %ld): %s\n", at->x, at->y, ToString(*menu).c_str());
    EXPECT_EQ(menu->rect.left, at->x) << "the menu's left edge is not at the pointer";
    EXPECT_EQ(menu->rect.top, at->y);
    EXPECT_EQ(menu->owner, tree());
    SaveScreenshot(L"menu-open");

    // Each submenu opens by its key beside the menu, and closes again with Escape.
    struct Submenu {
        char key;
        const wchar_t* screenshot;
        int height = 0;
    } submenus[] = {{'S', L"menu-skins"}, {'T', L"menu-transparent"}, {'D', L"menu-download"}};
    for (Submenu& s : submenus) {
        Keys({static_cast<WORD>(s.key)});
        const std::optional<WindowInfo> sub = WaitForMenuCount(program(), 2);
        ASSERT_TRUE(sub) << "key " << s.key;
        const LONG middle = (sub->rect.left + sub->rect.right) / 2;
        EXPECT_TRUE(middle < menu->rect.left || middle > menu->rect.right)
            << "submenu " << s.key << " not beside the menu: " << ToString(*sub);
        s.height = sub->Height();
        SaveScreenshot(s.screenshot);
        Keys({VK_ESCAPE});
        ASSERT_TRUE(WaitForMenuCount(program(), 1)) << "Escape left submenu " << s.key << " open";
    }
    Keys({VK_ESCAPE});
    EXPECT_TRUE(WaitForMenusClosed(program().Id()));

    // The menus' heights tell their items apart from their separators: Skins has 9 items
    // (the eight trees and "Your own picture...") and 1 separator, Transparent 10 items, the
    // menu 9 items and 2 separators, Download 3 items and 1 separator. With one height for
    // the frame, one for an item and one for a separator, the four heights fix all three
    // and check each other.
    const int skins = submenus[0].height, steps = submenus[1].height;
    const int download = submenus[2].height, menuHeight = menu->Height();
    const int item = ((steps - skins) + (menuHeight - download)) / 7;
    const int separator = item - (steps - skins);
    const int frames = steps - 10 * item;
    ASSERT_GT(item, 0);
    EXPECT_GT(separator, 0) << "menu height " << menuHeight << ", item " << item;
    EXPECT_LT(separator, item);
    EXPECT_GE(frames, 0);
    EXPECT_LT(frames, item);
    EXPECT_EQ(skins, frames + 9 * item + separator);
    EXPECT_EQ(menuHeight, frames + 9 * item + 2 * separator);
    EXPECT_EQ(download, frames + 3 * item + separator);

    // Nothing was chosen.
    const auto layered = LayeredAttributesOf(tree());
    ASSERT_TRUE(layered);
    EXPECT_EQ(layered->alpha, 230);
    EXPECT_EQ(Describe(tree()).Width(), kSkinSizes[0].width);
}

TEST_F(MenuTest, EverySkinGivesItsSizeAndOutlineAtTheSameTopLeft) {
    // Skin 6 by a click on its item, measured on the submenu; the others by their keys.
    const std::optional<POINT> at = PointOnTree(tree());
    ASSERT_TRUE(at);
    ASSERT_TRUE(RightClickForMenu(program(), *at));
    Keys({'S'});
    const std::optional<WindowInfo> skins = WaitForMenuCount(program(), 2);
    ASSERT_TRUE(skins);
    // Nine items and a separator, which is thinner than an item: counted as nine equal
    // rows, the sixth row's middle still lies on the sixth item.
    Click(Button::Left, MenuItemCentre(*skins, 5, 9));
    ASSERT_TRUE(WaitForMenusClosed(program().Id()));
    EndMoveLoop();

    for (const int skin : {6, 2, 3, 4, 5, 7, 8, 1}) {
        SCOPED_TRACE("skin " + std::to_string(skin));
        if (skin != 6) {
            ASSERT_TRUE(Choose(SkinKeys(skin)));
        }
        const std::optional<WindowInfo> now = WaitForSize(tree(), kSkinSizes[skin - 1]);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->TopLeft().x, kPlace.x);
        EXPECT_EQ(now->TopLeft().y, kPlace.y);
        Region shape = WindowRegion(tree());
        ASSERT_TRUE(shape);
        Region outline = RegionFromMaskFile(Asset(L"mask" + std::to_wstring(skin) + L".bmp"));
        EXPECT_TRUE(RegionsEqual(shape.get(), outline.get()))
            << DescribeRegionDifference(shape.get(), outline.get());
        if (skin == 6)
            SaveScreenshot(L"menu-skin6");
    }
}

TEST_F(MenuTest, TransparencyStepsSetTheAlphaAndZeroMakesTheWindowOpaque) {
    const auto alphaIs = [&](int alpha) {
        return WaitUntil(
            [&] {
                const auto layered = LayeredAttributesOf(tree());
                return layered && (layered->flags & LWA_ALPHA) && layered->alpha == alpha;
            },
            kMenu);
    };
    for (int step = 9; step >= 1; --step) {
        ASSERT_TRUE(Choose("T" + std::to_string(step)));
        EXPECT_TRUE(alphaIs(255 - 25 * step)) << "step " << step;
    }

    ASSERT_TRUE(Choose("T0"));
    EXPECT_TRUE(WaitUntil([&] { return !(Describe(tree()).exStyle & WS_EX_LAYERED); }, kMenu))
        << "0% left the window layered: " << ToString(Describe(tree()));
    ASSERT_TRUE(Choose("T5"));
    EXPECT_TRUE(alphaIs(130)) << "blending back on after 0%";

    // 30% chosen twice: the second click clears its check, the alpha stays; with no step
    // checked, the close stores step 1.
    ASSERT_TRUE(Choose("T3"));
    EXPECT_TRUE(alphaIs(180));
    ASSERT_TRUE(Choose("T3"));
    Pause(300ms);
    EXPECT_TRUE(alphaIs(180));
    EXPECT_EQ(ExitFromMenu(program(), tree()), std::optional<DWORD>(0));
    EXPECT_EQ(StoredDword(L"TrVal"), std::optional<DWORD>(1));
}

TEST_F(MenuTest, OnTopOffAndOnAgainWithoutMoving) {
    EXPECT_TRUE(Describe(tree()).topmost) << "not topmost at start";
    ASSERT_TRUE(Choose("O"));
    EXPECT_TRUE(WaitUntil([&] { return !Describe(tree()).topmost; }, kMenu))
        << ToString(Describe(tree()));
    EXPECT_EQ(Describe(tree()).TopLeft().x, kPlace.x);
    EXPECT_EQ(Describe(tree()).TopLeft().y, kPlace.y);
    ASSERT_TRUE(Choose("O"));
    EXPECT_TRUE(WaitUntil([&] { return Describe(tree()).topmost; }, kMenu))
        << ToString(Describe(tree()));
    EXPECT_EQ(Describe(tree()).TopLeft().x, kPlace.x);
}

TEST_F(MenuTest, DraggingWithEachButtonMovesTheTreeByThePointersTravelAndEndsAtTheRelease) {
    struct Case {
        Button button;
        const char* name;
        POINT travel;
    } cases[] = {{Button::Left, "left", {120, 70}},
                 {Button::Right, "right", {-90, 50}},
                 {Button::Middle, "middle", {60, 40}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " button");
        const POINT before = Describe(tree()).TopLeft();
        const std::optional<POINT> from = PointOnTree(tree());
        ASSERT_TRUE(from);
        const POINT to{from->x + c.travel.x, from->y + c.travel.y};
        Drag(c.button, *from, to);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const POINT now = Describe(tree()).TopLeft();
                return now.x == before.x + c.travel.x && now.y == before.y + c.travel.y;
            },
            kMenu))
            << "from (" << before.x << ", " << before.y << ") by (" << c.travel.x << ", "
            << c.travel.y << "): " << ToString(Describe(tree()));
        // A drag that moved the tree puts it down: its release opens no menu.
        Pause(500ms);
        const std::vector<WindowInfo> menus = OpenMenus(program().Id());
        EXPECT_TRUE(menus.empty())
            << "after the " << c.name << " drag a menu opened: " << ToString(menus.front());
        if (!menus.empty()) {
            Keys({VK_ESCAPE});
            ASSERT_TRUE(WaitForMenusClosed(program().Id()));
        }
        // The drag is over: the pointer moves on alone, near and far.
        const POINT rest = Describe(tree()).TopLeft();
        for (const POINT pointer : {POINT{to.x + 25, to.y + 15}, POINT{900, 700}}) {
            MoveMouse(pointer);
            Pause(200ms);
            EXPECT_EQ(Describe(tree()).TopLeft().x, rest.x) << "the tree still follows the pointer";
            EXPECT_EQ(Describe(tree()).TopLeft().y, rest.y) << "the tree still follows the pointer";
        }
    }

    // A right-click still opens the menu at the pointer.
    const std::optional<POINT> at = PointOnTree(tree());
    ASSERT_TRUE(at);
    const std::optional<WindowInfo> menu = RightClickForMenu(program(), *at);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->rect.left, at->x);
    Keys({VK_ESCAPE});
    EXPECT_TRUE(WaitForMenusClosed(program().Id()));
}

// The right-button press that opens the menu once started the system's move loop, and under
// Wine that loop outlived the menu when a larger skin was chosen (1 to 2, 1 to 6): the tree
// then followed the pointer with no button held. The right button now drags without it.
TEST_F(MenuTest, AfterChoosingALargerSkinTheTreeStaysPut) {
    const std::optional<POINT> at = PointOnTree(tree());
    ASSERT_TRUE(at);
    ASSERT_TRUE(RightClickForMenu(program(), *at));
    Keys({'S'});
    ASSERT_TRUE(WaitForMenuCount(program(), 2));
    Keys({'6'});
    ASSERT_TRUE(WaitForMenusClosed(program().Id()));
    ASSERT_TRUE(WaitForSize(tree(), kSkinSizes[5]));
    MoveMouse({at->x + 40, at->y + 20});
    Pause(300ms);
    EXPECT_EQ(Describe(tree()).TopLeft().x, kPlace.x) << "the tree follows the pointer";
    EXPECT_EQ(Describe(tree()).TopLeft().y, kPlace.y);
    EndMoveLoop();
}

// The shell hands a web address to the command registered for its scheme in the classes
// root; Wine 8 reads that from the machine's classes only (the current user's are not
// merged in), so the test puts the stand-in browser there for its run and puts Wine's own
// launcher back afterwards.
class WebPageTest : public MenuTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(Config().browser.empty()) << "the driver needs --browser=PATH";
        record_ = JoinPath(ScratchFolder(L"browser"), L"opened.txt");
        const std::wstring command =
            QuoteArgument(Config().browser) + L" " + QuoteArgument(record_) + L" \"%1\"";
        for (const wchar_t* scheme : kSchemes) {
            const std::wstring key = std::wstring(scheme) + L"\\shell\\open\\command";
            saved_.push_back(ReadDefault(key));
            ASSERT_TRUE(WriteDefault(key, command)) << "cannot register the stand-in browser";
        }
        MenuTest::SetUp();
    }

    void TearDown() override {
        MenuTest::TearDown();
        for (size_t i = 0; i < saved_.size(); ++i) {
            const std::wstring key = std::wstring(kSchemes[i]) + L"\\shell\\open\\command";
            if (saved_[i])
                WriteDefault(key, *saved_[i]);
        }
    }

    std::vector<std::string> Opened() const {
        std::vector<std::string> lines;
        std::string text = ReadFileBytes(record_);
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n')) {
            lines.push_back(text.substr(0, at));
            text.erase(0, at + 1);
        }
        return lines;
    }

private:
    static std::optional<std::wstring> ReadDefault(const std::wstring& key) {
        wchar_t buffer[2048] = {};
        DWORD size = sizeof buffer - sizeof(wchar_t);
        DWORD type = 0;
        if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, &type, buffer,
                         &size) != ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(buffer);
    }

    static bool WriteDefault(const std::wstring& key, const std::wstring& value) {
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &k, nullptr) != ERROR_SUCCESS)
            return false;
        const LONG rc =
            RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
        return rc == ERROR_SUCCESS;
    }

    static constexpr const wchar_t* kSchemes[] = {L"http", L"https"};
    std::vector<std::optional<std::wstring>> saved_;
    std::wstring record_;
};

TEST_F(WebPageTest, TheDownloadItemsOpenTheHomePage) {
    // Download > Tockmere, then Download > the description.
    const char* const commands[] = {"DT", "DA"};
    size_t count = 0;
    for (const char* keys : commands) {
        SCOPED_TRACE(keys);
        ASSERT_TRUE(Choose(keys));
        ++count;
        EXPECT_TRUE(WaitUntil([&] { return Opened().size() >= count; }, kExit))
            << "the browser was not asked to open anything";
    }
    const std::vector<std::string> opened = Opened();
    ASSERT_EQ(opened.size(), 2u);
    for (const std::string& address : opened)
        EXPECT_EQ(address, PW_HOME_PAGE);
    EXPECT_TRUE(program().Running());
}

// About... shows the program's own box: name and version, copyright, licence and the home
// page as a link, which opens it; the box closes and the tree goes on.
TEST_F(WebPageTest, AboutShowsTheVersionAndTheHomePageAsALink) {
    // Chosen by its key alone: Choose ends with Enter, which would close the box at once.
    const std::optional<POINT> at = PointOnTree(tree());
    ASSERT_TRUE(at);
    ASSERT_TRUE(RightClickForMenu(program(), *at));
    Keys({'A'});
    const std::optional<WindowInfo> box =
        WaitForWindow(program().Id(), VisibleWindow(L"#32770", L"About Pinewhisk"), kExit);
    ASSERT_TRUE(box) << "no About box";
    EXPECT_EQ(box->owner, tree());
    std::wstring texts;
    std::optional<WindowInfo> link;
    for (const WindowInfo& control : ChildWindows(box->hwnd)) {
        if (!control.visible)
            continue;
        texts += control.caption + L"\n";
        if (control.className == L"SysLink")
            link = control;
    }
    std::printf("About box:\n%s", vcl::WideToUtf8(texts).c_str());
    SaveScreenshot(L"about-box");
    for (const char* want : {"Pinewhisk " PW_VERSION, PW_COPYRIGHT, "MIT License", PW_HOME_PAGE})
        EXPECT_NE(texts.find(vcl::Utf8ToWide(want)), std::wstring::npos) << "no \"" << want << "\"";
    EXPECT_TRUE(Opened().empty()) << "About opened a page by itself";

    ASSERT_TRUE(link) << "no link in the box";
    // On the address's first letters, wherever the line ends.
    Click(Button::Left, {link->rect.left + 12, (link->rect.top + link->rect.bottom) / 2});
    ASSERT_TRUE(WaitUntil([&] { return !Opened().empty(); }, kExit)) << "the link opened nothing";
    EXPECT_EQ(Opened().front(), PW_HOME_PAGE);

    // Escape closes it (Enter would follow the link, which has the focus now).
    Keys({VK_ESCAPE});
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box->hwnd); }, kExit)) << "the box stays";
    EXPECT_EQ(Opened().size(), 1u);
    EXPECT_TRUE(program().Running());
}

} // namespace
} // namespace e2e
