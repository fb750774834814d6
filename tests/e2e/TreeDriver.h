// Driving pinewhisk.exe as its user does: finding its tree window, pointing at the tree,
// opening the context menu with a right-click and choosing items by their keys or by
// clicks on measured places. A process cannot read another process's menu items, so the
// menu is judged by its windows, by screenshots and by what choosing does.
#pragma once

#include "app/SkinSizes.h"
#include "tests/e2e/E2ETest.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

inline constexpr Millis kStart = 30000ms; // a first start in a fresh prefix is slow
inline constexpr Millis kExit = 10000ms;
inline constexpr Millis kMenu = 5000ms;
inline const std::wstring kTreeCaption = L"Hollinwick";

struct Size {
    int width = 0;
    int height = 0;
};
// Skin N's window size at 96 dpi is kSkinSizes[N - 1]: the program's own table.
inline constexpr auto kSkinSizes = [] {
    std::array<Size, SkinCount> sizes{};
    for (int i = 0; i < SkinCount; ++i)
        sizes[static_cast<std::size_t>(i)] = Size{SkinCatalogue[i].Width, SkinCatalogue[i].Height};
    return sizes;
}();
// The window as it is built, before any skin is applied.
inline constexpr Size kBuiltSize{1018, 913};

// The fixture of the tests of the real program: E2ETest's, and the driver was told where
// pinewhisk.exe is. A fixture built on it starts with ASSERT_NO_FATAL_FAILURE(
// ProgramTest::SetUp()), so that it starts nothing without the program.
class ProgramTest : public E2ETest {
protected:
    void SetUp() override {
        E2ETest::SetUp();
        ASSERT_FALSE(Config().exe.empty()) << "the driver needs --exe=PATH of pinewhisk.exe";
    }
};

// Away from the screen's edges, so that menus open where they are asked to.
inline constexpr POINT kAwayFromEdges{400, 300};

// The fixture of tests that begin with one tree of skin 1 standing at kAwayFromEdges, its
// stored position: the tree's process and window. The tree is ended with the test.
class TreeAtPlaceTest : public ProgramTest {
protected:
    void SetUp() override;
    void TearDown() override;

    const Process& program() const { return *program_; }
    HWND tree() const { return tree_->hwnd; }

private:
    std::optional<Process> program_;
    std::optional<WindowInfo> tree_;
};

// The process's visible tree window of the given size, waiting for it; every window of the
// process in a test failure otherwise.
std::optional<WindowInfo> WaitForTree(const Process& p, Size size, Millis deadline = kStart);
// The window again, once it has the given size (after a change of skin, say).
std::optional<WindowInfo> WaitForSize(HWND tree, Size size, Millis deadline = kMenu);
// A screen point on the tree, inside the window's region and not under another window.
std::optional<POINT> PointOnTree(HWND tree);

// The visible popup menus of a process, topmost first.
std::vector<WindowInfo> OpenMenus(DWORD processId);
bool WaitForMenusClosed(DWORD processId, Millis deadline = kMenu);
// A right-click at the point; the menu that opened there.
std::optional<WindowInfo> RightClickForMenu(const Process& p, POINT at);
// The process's newest menu window once there are `count` of them.
std::optional<WindowInfo> WaitForMenuCount(const Process& p, size_t count);

// Opens the context menu on the tree and presses one key per menu level (the items'
// accelerators: "S6" is Skins, then Christmas Tree 6), then waits until the menu has closed
// and ends the move loop.
// False, with a test failure saying where, when it goes wrong.
bool ChooseByKeys(const Process& p, HWND tree, const std::string& keys);
// Return: it ends a move loop where the tree stands, and the tree ignores it otherwise. A
// guard after each menu choice, so that no drag a right-click might have left running can
// carry a later test's pointer moves (the right button drags without the system's loop now).
void EndMoveLoop();
// The keys of "Skins > Christmas Tree N": the accelerators are C, T, then the digits 3 to 8.
std::string SkinKeys(int skin);
// Chooses "Skins > Christmas Tree N" by its keys and waits until the window has that skin's
// size: the window then; nothing, with a test failure saying where, when either goes wrong.
std::optional<WindowInfo> ChooseSkin(const Process& p, HWND tree, int skin);
// The middle of item `index` of a menu of `count` items of equal height (no separators),
// measured on its window: inside the frame the items share the height evenly.
POINT MenuItemCentre(const WindowInfo& menu, int index, int count);

// The close of a tree: Exit from its menu, then its exit code.
std::optional<DWORD> ExitFromMenu(const Process& p, HWND tree);

// Stores a tree's place ("Left" and "Top"), as a close leaves it.
void StorePosition(LONG left, LONG top);
// A stored setting as REG_DWORD, or nothing when it is missing or of another type.
std::optional<DWORD> StoredDword(const wchar_t* name);
// The type of a stored setting; REG_NONE when it is missing.
DWORD StoredType(const wchar_t* name);
// Work area of the primary screen.
RECT WorkArea();
// The other processes of the job, which the program started.
std::vector<DWORD> ChildProcesses(const Process& p);
// The full path of a running process's executable.
std::wstring ImagePath(DWORD processId);

// The harness's stand-in as another program's window (--standin=), shown and brought to the
// foreground, started with args.
struct StandIn {
    Process process;
    HWND hwnd = nullptr;
};
std::optional<StandIn> StartStandIn(const std::vector<std::wstring>& args);
// The stand-in as a full-screen program: a popup over the whole of the monitor's area.
std::optional<StandIn> StartFullScreenStandIn(const RECT& monitor);
// The context switches of the one pinewhisk.exe of the prefix over a span, as the system
// counts them (tests/e2e/WakeUps.h); -1, with a failure, when they cannot be read.
long long TreeSwitchesOver(Millis span);

// Every frame of a GIF as the program's own animator composes it, played from frame 0 on
// as the ticks do: what the screen inside the tree must show.
std::vector<Image> ComposedFrames(const std::wstring& gif);

} // namespace e2e
