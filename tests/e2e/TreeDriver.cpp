// Driving pinewhisk.exe: its tree window, its context menu, its stored settings.
#include "tests/e2e/TreeDriver.h"

#include "tests/e2e/WakeUps.h"

#include <algorithm>

namespace e2e {

namespace {

// The class the system gives to every popup menu window.
constexpr wchar_t kMenuClass[] = L"#32768";

std::string Windows(DWORD processId) {
    std::string seen;
    for (const WindowInfo& w : TopLevelWindows(processId))
        seen += "\n  " + ToString(w);
    return seen;
}

} // namespace

void TreeAtPlaceTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(ProgramTest::SetUp());
    // The position is stored before the program starts, and the assertions below check that the
    // tree came up there. Tests in this fixture can thus rely on a known place.
    WriteDword(kSettingsKey, L"Left", kAwayFromEdges.x);
    WriteDword(kSettingsKey, L"Top", kAwayFromEdges.y);
    program_.emplace(Process::Start(Config().exe));
    tree_ = WaitForTree(*program_, kSkinSizes[0]);
    // WaitForTree has already reported the failure; this stops before the empty optional is
    // dereferenced.
    ASSERT_TRUE(tree_);
    ASSERT_EQ(tree_->TopLeft().x, kAwayFromEdges.x);
    ASSERT_EQ(tree_->TopLeft().y, kAwayFromEdges.y);
}

void TreeAtPlaceTest::TearDown() {
    // Ends the program before the base class tears down, so it is no longer running during that
    // step.
    program_.reset();
    E2ETest::TearDown();
}

// The size is part of the match, so a tree showing another skin does not count. On a timeout the
// failure lists the process's windows.
std::optional<WindowInfo> WaitForTree(const Process& p, Size size, Millis deadline) {
    std::optional<WindowInfo> tree = WaitForWindow(
        p.Id(),
        [&](const WindowInfo& w) {
            return w.visible && w.caption == kTreeCaption && w.Width() == size.width &&
                   w.Height() == size.height;
        },
        deadline);
    if (!tree) {
        ADD_FAILURE() << "no visible tree window of " << size.width << " x " << size.height
                      << "; the process has:" << Windows(p.Id());
    }
    return tree;
}

std::optional<WindowInfo> WaitForSize(HWND tree, Size size, Millis deadline) {
    // Lives outside the condition so that the failure message can show the last size seen.
    WindowInfo now;
    if (WaitUntil(
            [&] {
                now = Describe(tree);
                return now.Width() == size.width && now.Height() == size.height;
            },
            deadline))
        return now;
    ADD_FAILURE() << "the tree window did not become " << size.width << " x " << size.height << ": "
                  << ToString(now);
    return std::nullopt;
}

// Returns a screen point, while the region is relative to the window, hence the additions of
// r.left and r.top. The middle of the largest part is tried first, then a grid in steps of 3
// pixels. No value means no region, an empty one, or no uncovered grid point.
std::optional<POINT> PointOnTree(HWND tree) {
    Region shape = WindowRegion(tree);
    if (!shape)
        return std::nullopt;
    const std::optional<POINT> inside = PointInside(shape.get());
    if (!inside)
        return std::nullopt;
    RECT r{};
    GetWindowRect(tree, &r);
    // Where a user would click: on a part of the tree that no other window covers (another
    // tree may stand over it, and whichever was used last is on top).
    const auto uncovered = [&](POINT local) {
        const POINT screen{r.left + local.x, r.top + local.y};
        return PtInRegion(shape.get(), local.x, local.y) &&
               GetAncestor(WindowFromPoint(screen), GA_ROOT) == tree;
    };
    if (uncovered(*inside))
        return POINT{r.left + inside->x, r.top + inside->y};
    for (int y = 0; y < r.bottom - r.top; y += 3) {
        for (int x = 0; x < r.right - r.left; x += 3) {
            if (uncovered(POINT{x, y}))
                return POINT{r.left + x, r.top + y};
        }
    }
    return std::nullopt;
}

std::vector<WindowInfo> OpenMenus(DWORD processId) {
    std::vector<WindowInfo> menus;
    for (const WindowInfo& w : TopLevelWindows(processId)) {
        if (w.visible && w.className == kMenuClass)
            menus.push_back(w);
    }
    return menus;
}

bool WaitForMenusClosed(DWORD processId, Millis deadline) {
    if (WaitUntil([&] { return OpenMenus(processId).empty(); }, deadline))
        return true;
    ADD_FAILURE() << "the menu stayed open:" << Windows(processId);
    return false;
}

// Waits for exactly count open menus and returns the first one listed. count must be at least 1,
// because front() needs an element.
std::optional<WindowInfo> WaitForMenuCount(const Process& p, size_t count) {
    std::vector<WindowInfo> menus;
    if (WaitUntil(
            [&] {
                menus = OpenMenus(p.Id());
                return menus.size() == count;
            },
            kMenu)) {
        // Let it finish drawing before anything looks at it or clicks on it.
        Pause(150ms);
        return menus.front();
    }
    ADD_FAILURE() << "expected " << count << " open menus, the process has:" << Windows(p.Id());
    return std::nullopt;
}

std::optional<WindowInfo> RightClickForMenu(const Process& p, POINT at) {
    Click(Button::Right, at);
    return WaitForMenuCount(p, 1);
}

// Opens the context menu with a right click and walks it by one key per level: "SC" presses S,
// waits for a second menu, then presses C. The characters are sent as virtual-key codes, which
// equal ASCII for capital letters and digits only, so keys must hold just those.
bool ChooseByKeys(const Process& p, HWND tree, const std::string& keys) {
    const std::optional<POINT> at = PointOnTree(tree);
    if (!at) {
        ADD_FAILURE() << "no point on the tree: " << ToString(Describe(tree));
        return false;
    }
    if (!RightClickForMenu(p, *at))
        return false;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Counted before the key is pressed, so the wait knows that one more menu has to appear.
        // The last key is different: it chooses a command, and all menus must close.
        const size_t before = OpenMenus(p.Id()).size();
        Keys({static_cast<WORD>(keys[i])});
        if (i + 1 < keys.size()) {
            // A submenu: it opens beside its item.
            if (!WaitForMenuCount(p, before + 1)) {
                ADD_FAILURE() << "key " << keys[i] << " of \"" << keys << "\" opened no submenu";
                return false;
            }
        }
    }
    if (!WaitForMenusClosed(p.Id()))
        return false;
    EndMoveLoop();
    return true;
}

void EndMoveLoop() {
    Keys({VK_RETURN});
    Pause(50ms);
}

// The first two skins have letters, the others their number: 1 gives "SC", 2 gives "ST", 3 gives
// "S3".
std::string SkinKeys(int skin) {
    return skin == 1 ? "SC" : skin == 2 ? "ST" : "S" + std::to_string(skin);
}

// Skins count from 1 and kSkinSizes from 0, hence skin - 1. The choice counts as done once the
// window has the new skin's size.
std::optional<WindowInfo> ChooseSkin(const Process& p, HWND tree, int skin) {
    if (!ChooseByKeys(p, tree, SkinKeys(skin)))
        return std::nullopt;
    return WaitForSize(tree, kSkinSizes[static_cast<std::size_t>(skin - 1)]);
}

// Returns the screen position of an item's middle; index starts at 0, and all items are taken to
// be equally high. If the window is taller than its client area, the frame lies outside the
// latter; otherwise 3 pixels are allowed for it inside. With a client height of 66, that inner
// frame and 3 items, each is (66 - 6) / 3 = 20 high, and item 1 is centred 3 + 20 + 10 = 33 below
// the top.
POINT MenuItemCentre(const WindowInfo& menu, int index, int count) {
    // The frame is as wide at the top as at the sides.
    RECT client{};
    GetClientRect(menu.hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(menu.hwnd, &origin);
    const int height = client.bottom - client.top;
    const int frame = (height > 0 && menu.Height() > height) ? 0 : 3;
    const int top = origin.y + frame;
    const int itemHeight = (height - 2 * frame) / count;
    return {origin.x + (client.right - client.left) / 2, top + itemHeight * index + itemHeight / 2};
}

// No value means that the menu could not be used, which has then been reported, or that the
// program still ran after kExit.
std::optional<DWORD> ExitFromMenu(const Process& p, HWND tree) {
    if (!ChooseByKeys(p, tree, "E"))
        return std::nullopt;
    return p.WaitForExit(kExit);
}

// Negative positions keep their bits in the unsigned value: -5 is stored as 0xFFFFFFFB.
void StorePosition(LONG left, LONG top) {
    WriteDword(kSettingsKey, L"Left", static_cast<DWORD>(left));
    WriteDword(kSettingsKey, L"Top", static_cast<DWORD>(top));
}

std::optional<DWORD> StoredDword(const wchar_t* name) {
    const std::optional<RegValue> value = ReadSetting(name);
    return value ? value->Dword() : std::nullopt;
}

// REG_NONE stands for a setting that could not be read.
DWORD StoredType(const wchar_t* name) {
    const std::optional<RegValue> value = ReadSetting(name);
    return value ? value->type : REG_NONE;
}

// The primary monitor without the taskbar.
RECT WorkArea() {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

// The job's list includes the started process itself, so that is taken out. An attached process
// has no job and so shows no children.
std::vector<DWORD> ChildProcesses(const Process& p) {
    std::vector<DWORD> ids = p.JobProcessIds();
    ids.erase(std::remove(ids.begin(), ids.end(), p.Id()), ids.end());
    return ids;
}

std::wstring ImagePath(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return {};
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    // size goes in as the buffer's capacity and comes back as the length without the terminator,
    // which is why it can build the string.
    const bool ok = QueryFullProcessImageNameW(process, 0, buffer, &size) != FALSE;
    CloseHandle(process);
    return ok ? std::wstring(buffer, size) : std::wstring();
}

// If no window appears, leaving the function destroys s, and with it the process just started.
std::optional<StandIn> StartStandIn(const std::vector<std::wstring>& args) {
    StandIn s{Process::Start(Config().standIn, args)};
    const auto w = WaitForWindow(s.process.Id(), VisibleWindow(L"PwStandIn"), kStart);
    if (!w) {
        ADD_FAILURE() << "the stand-in shows no window";
        return std::nullopt;
    }
    s.hwnd = w->hwnd;
    // The system may keep the foreground where it was; the user's click would not.
    WaitUntil([&] { return GetForegroundWindow() == s.hwnd || SetForegroundWindow(s.hwnd); },
              kMenu);
    return s;
}

std::optional<StandIn> StartFullScreenStandIn(const RECT& monitor) {
    return StartStandIn({L"--no-region", L"--alpha", L"none", L"--at",
                         std::to_wstring(monitor.left) + L"," + std::to_wstring(monitor.top),
                         L"--size",
                         std::to_wstring(monitor.right - monitor.left) + L"," +
                             std::to_wstring(monitor.bottom - monitor.top),
                         L"--foreground"});
}

// Gives how many context switches the tree made during span, as the difference of two counter
// readings, so only the span itself counts. -1 marks a failed reading and comes with a test
// failure, so it must not be taken for a count.
long long TreeSwitchesOver(Millis span) {
    const std::optional<int> pid = LinuxProcessOf(L"pinewhisk.exe");
    EXPECT_TRUE(pid) << "no single pinewhisk.exe of this prefix under Z:\\proc";
    if (!pid)
        return -1;
    const auto before = ContextSwitches(*pid);
    Pause(span);
    const auto after = ContextSwitches(*pid);
    EXPECT_TRUE(before && after) << "its /proc entries cannot be read";
    return before && after ? *after - *before : -1;
}

} // namespace e2e
