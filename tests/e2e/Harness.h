// The end-to-end harness: drives a real program in its own process as a user would, and
// judges it from outside: its processes and exit codes, its top-level windows, their regions
// and layered alpha, the pixels on the screen, real mouse and keyboard input, and the
// current user's registry (shared with the program, since both run as the same user).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/DibHeader.h"
#include "vcl/GdiObjects.h"
#include "vcl/SysUtils.h"

namespace e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// ---------------------------------------------------------------- configuration

// What the driver was told on its command line (--exe=, --standin=, --browser=, --dropper=,
// --assets=, --out=), as Windows paths. Empty when not given.
struct Settings {
    std::wstring exe;     // the program under test
    std::wstring standIn; // the harness's own stand-in program
    std::wstring browser; // a stand-in web browser that records what it is asked to open
    std::wstring dropper; // drags a file onto a point by OLE drag and drop, as Explorer does
    std::wstring assets;  // the source tree's assets folder
    std::wstring out;     // where screenshots and scratch folders go
};
const Settings& Config();
// Reads the driver's own command line (what GoogleTest left of it).
void ParseCommandLine(int argc, wchar_t** argv);

// a\b with one separator; forward slashes become backslashes.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
std::wstring WindowsPath(std::wstring path);
// Creates folder and its parents; true when it exists afterwards.
bool MakeFolder(const std::wstring& folder);
// Copies file into folder (made when missing) under its own name; returns the new path.
std::wstring CopyIntoFolder(const std::wstring& file, const std::wstring& folder);
std::string ReadFileBytes(const std::wstring& path);
using vcl::Utf8ToWide;
using vcl::WideToUtf8;

// ---------------------------------------------------------------- waiting

// Polls condition until it holds or the deadline passes; true when it held. Between polls
// the calling thread's own messages are dispatched.
bool WaitUntil(const std::function<bool()>& condition, Millis deadline, Millis poll = 20ms);
// Lets time pass while dispatching the calling thread's messages; for pacing input, never
// as an assertion.
void Pause(Millis duration);

// ---------------------------------------------------------------- processes

// Windows' quoting of one command-line argument (as CommandLineToArgvW splits it).
std::wstring QuoteArgument(const std::wstring& argument);

// A started program. It runs inside a job of its own, so everything it starts in turn is
// ended with it: the destructor (or Kill) leaves no process behind.
class Process {
public:
    // CreateProcessW of exe with its quoted path and args as the command line; workDir empty
    // means the driver's own. Throws std::runtime_error when the start fails.
    static Process Start(const std::wstring& exe, const std::vector<std::wstring>& args = {},
                         const std::wstring& workDir = {});
    // A process that is already running (one the program started, say), to watch and end.
    // Throws std::runtime_error when it cannot be opened.
    static Process Attach(DWORD processId);
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    DWORD Id() const { return id_; }
    HANDLE Handle() const { return process_; }
    bool Running() const;
    // The exit code once the process has ended within the deadline; nothing otherwise.
    std::optional<DWORD> WaitForExit(Millis deadline) const;
    // Every process still running in the job: this one and what it started.
    std::vector<DWORD> JobProcessIds() const;
    // Ends the whole job and waits for this process to be gone.
    void Kill();

private:
    Process() = default;
    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
    DWORD id_ = 0;
};

// ---------------------------------------------------------------- windows

struct WindowInfo {
    HWND hwnd = nullptr;
    DWORD processId = 0;
    DWORD threadId = 0;
    std::wstring className;
    std::wstring caption;
    LONG_PTR style = 0;
    LONG_PTR exStyle = 0;
    HWND owner = nullptr;       // GetWindow(GW_OWNER)
    HWND parentField = nullptr; // GetWindowLongPtrW(GWLP_HWNDPARENT)
    RECT rect{};                // screen coordinates
    bool visible = false;
    bool topmost = false;

    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
    POINT TopLeft() const { return {rect.left, rect.top}; }
};

WindowInfo Describe(HWND hwnd);
// One line for failure messages: class, caption, styles, rect, owner.
std::string ToString(const WindowInfo& window);

// The top-level windows of a process (visible or not), topmost first in z-order.
std::vector<WindowInfo> TopLevelWindows(DWORD processId);
// The first top-level window of the process that satisfies match, waiting for it.
std::optional<WindowInfo> WaitForWindow(DWORD processId,
                                        const std::function<bool(const WindowInfo&)>& match,
                                        Millis deadline);
// The child windows of a window, all levels, in the system's order (the controls of a
// dialog, say: a message box's text is the caption of one of them).
std::vector<WindowInfo> ChildWindows(HWND hwnd);
// A visible window of the given class (and caption, when not empty).
std::function<bool(const WindowInfo&)> VisibleWindow(const std::wstring& className = {},
                                                     const std::wstring& caption = {});

// What SetLayeredWindowAttributes left on a layered window; nothing when the window has no
// layered style or the system cannot tell.
struct LayeredAttributes {
    COLORREF key = 0;
    BYTE alpha = 255;
    DWORD flags = 0; // LWA_ALPHA, LWA_COLORKEY
};
std::optional<LayeredAttributes> LayeredAttributesOf(HWND hwnd);

// Every top-level window on the desktop, topmost first.
std::vector<HWND> ZOrder();
// a lies above b in the z-order.
bool IsAbove(HWND a, HWND b);

// Posts WM_CLOSE, as the system does for a close request.
bool RequestClose(HWND hwnd);

// A window of the driver's own under everything else, covering the primary screen with a
// fine chequer of two colours, so that whatever a program draws outside its outline shows
// against it. Shown and painted once the constructor returns; gone with the object.
class Backdrop {
public:
    Backdrop();
    ~Backdrop();
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;
    HWND hwnd() const { return hwnd_; }
    // The colour it shows at a screen point.
    static std::uint32_t ColourAt(POINT p);

private:
    HWND hwnd_ = nullptr;
};

// ---------------------------------------------------------------- regions and pixels

using Region = vcl::TGdiObject<HRGN>;

// A picture in 32-bit colours 0x00RRGGBB, rows top-down; origin is where its top-left pixel
// lies (on the screen, for a capture).
struct Image {
    int width = 0;
    int height = 0;
    POINT origin{0, 0};
    std::vector<std::uint32_t> pixels;

    Image() = default;
    Image(int w, int h, std::uint32_t fill = 0);
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    std::uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    // The pixel at a point in origin coordinates (the screen's, for a capture).
    bool Contains(POINT p) const;
    std::uint32_t AtPoint(POINT p) const { return At(p.x - origin.x, p.y - origin.y); }
};

constexpr std::uint32_t kWhite = 0xFFFFFF;

// A bitmap file (any depth Windows reads) in 32-bit colours; a palette pixel is its entry's
// colour. Throws std::runtime_error when the file cannot be read.
Image LoadBitmapFile(const std::wstring& path);
void SaveBmp(const Image& image, const std::wstring& path);
void SavePng(const Image& image, const std::wstring& path);

// A device context's pixels in area (in its coordinates), through a 32-bit DIB section.
Image CaptureDC(HDC dc, const RECT& area);
// What the screen shows, read from the screen's DC (the mouse pointer is not part of it).
Image CaptureScreen();
Image CaptureScreen(const RECT& area);
// Saves the whole screen as Config().out\name.png for a person to look at; returns the path.
std::wstring SaveScreenshot(const std::wstring& name);

// The region of a mask's non-white pixels, in the mask's own coordinates.
Region RegionFromMask(const Image& mask);
Region RegionFromMaskFile(const std::wstring& path);
// The window's region in window coordinates; empty (no handle) when the window has none.
Region WindowRegion(HWND hwnd);
bool RegionsEqual(HRGN a, HRGN b);
RECT RegionBounds(HRGN region);
// Differences of two regions as a short text: bounds and the count of pixels in one only.
std::string DescribeRegionDifference(HRGN actual, HRGN expected);
// A point inside the region near its middle (for pointing at a shaped window).
std::optional<POINT> PointInside(HRGN region);

// How a picture on the screen compares with the expected one.
struct PixelComparison {
    long compared = 0;
    long differing = 0;
    POINT firstDifference{-1, -1}; // in the picture's coordinates
    std::uint32_t seen = 0, wanted = 0;
    bool Matches() const { return compared > 0 && differing == 0; }
    std::string ToString() const;
};

// Compares screen inside region (picture coordinates, the picture's top-left at `at` on the
// screen) with expected. A pixel matches when it equals the expected one, or, when a
// background and an alpha are given, the expected one blended over the background at that
// alpha; tolerance is the largest channel difference still counted as equal.
PixelComparison CompareInside(const Image& screen, POINT at, HRGN region, const Image& expected,
                              const Image* background = nullptr, int alpha = 255,
                              int tolerance = 0);
// Compares screen with before over area (screen coordinates) wherever the point lies outside
// region (placed with its origin at `at`): nothing there may have changed.
PixelComparison CompareOutside(const Image& screen, const Image& before, const RECT& area, POINT at,
                               HRGN region);

// ---------------------------------------------------------------- input

enum class Button { Left, Right, Middle };

// Real input through SendInput: the system delivers it to whatever window is under the
// pointer or has the focus, whichever process owns it.
// Moves the pointer and waits until the system reports it there, steadily (false when it
// never does).
bool MoveMouse(POINT screen);
// A button pressed or released at a point: the position travels with the button event
// itself, so the press cannot land where an earlier move was still being delivered.
void Press(Button button, POINT screen);
void Release(Button button, POINT screen);
void Click(Button button, POINT screen);
// Presses at from, moves to to in steps with a short pause each, releases there.
void Drag(Button button, POINT from, POINT to, int steps = 12, Millis stepPause = 15ms);
void KeyDown(WORD vk);
void KeyUp(WORD vk);
// Presses the keys in order and releases them in reverse (a chord such as Alt+F4).
void Keys(std::initializer_list<WORD> chord);
// A place far from anything a test looks at, to park the pointer.
POINT ParkingSpot();

// ---------------------------------------------------------------- registry

inline constexpr wchar_t kSettingsKey[] = L"Software\\Pinewhisk";
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValue[] = L"Pinewhisk";

// A value under HKEY_CURRENT_USER as stored: its type and bytes.
struct RegValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    std::optional<DWORD> Dword() const;       // REG_DWORD of 4 bytes
    std::optional<std::wstring> Text() const; // REG_SZ / REG_EXPAND_SZ, without its NUL
};

std::optional<RegValue> ReadValue(const wchar_t* key, const wchar_t* name);
// Creates the key when missing. Throws std::runtime_error when the write fails.
void WriteValue(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size);
void WriteDword(const wchar_t* key, const wchar_t* name, DWORD value);
void WriteString(const wchar_t* key, const wchar_t* name, const std::wstring& value);
bool DeleteValue(const wchar_t* key, const wchar_t* name);
// Every value name of a key (none when it is missing).
std::vector<std::wstring> ValueNames(const wchar_t* key);

// The program's settings key with all its values, and its start-up entry, gone.
void ClearSettings();
std::optional<RegValue> ReadSetting(const wchar_t* name);
std::optional<std::wstring> RunEntry();

} // namespace e2e
