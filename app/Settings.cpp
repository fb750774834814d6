// The settings kept per user, the placement of the window and the start-up entry.
#include <windows.h>

#include <exception>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/main.h"
#include "app/OwnPicture.h"
#include "app/internal.h"
#include "vcl/Application.h"
#include "vcl/Menus.h"
#include "vcl/Registry.h"
#include "vcl/SysUtils.h"
#include "vcl/KernelHandle.h"

using namespace vcl;

namespace {

constexpr const char* kSettingsKey = "Software\\Pinewhisk";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "Pinewhisk";
// The menu's "Hide for full-screen programs".
constexpr const char* kHideFullScreenValue = "HideFullScreen";

RECT WorkArea() {
    RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

// A uniform integer from 0 to count - 1; 0 when the range is empty.
int RandomBelow(std::mt19937& generator, int count) {
    if (count <= 0)
        return 0;
    return std::uniform_int_distribution<int>(0, count - 1)(generator);
}

std::mt19937 SeededGenerator() {
    LARGE_INTEGER counter{};
    if (QueryPerformanceCounter(&counter) && counter.QuadPart != 0)
        return std::mt19937(
            static_cast<std::uint32_t>(counter.QuadPart ^ (counter.QuadPart >> 32)));
    return std::mt19937(static_cast<std::uint32_t>(GetTickCount64()));
}

std::string StartUpEntry() {
    // Quoted: in a path with spaces, a program at the first space must not run instead.
    return "\"" + WideToUtf8(ExecutablePath()) + "\"";
}

bool IsExtraTreeStart() {
    const std::vector<std::wstring> args = SplitCommandLine(GetCommandLineW());
    return args.size() > 1 && args[1] == L"add";
}

// A whole record at a time: every tree of the session reads and writes the settings under
// this mutex, so a start never reads a record half written by a closing tree, and trees
// closing together leave one tree's record, not a mix. A tree that cannot have it within
// the bound goes on without it rather than hang.
constexpr const wchar_t* kSettingsMutex = L"Local\\Pinewhisk.Settings";
constexpr DWORD kSettingsWaitMs = 2000;

class TSettingsLock {
public:
    TSettingsLock() : mutex_(CreateMutexW(nullptr, FALSE, kSettingsMutex)) {
        if (mutex_) {
            const DWORD wait = WaitForSingleObject(mutex_.get(), kSettingsWaitMs);
            // An owner that ended without releasing it left it to us.
            held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        }
    }
    TSettingsLock(const TSettingsLock&) = delete;
    TSettingsLock& operator=(const TSettingsLock&) = delete;
    ~TSettingsLock() {
        if (held_)
            ReleaseMutex(mutex_.get());
    }

private:
    TKernelHandle mutex_;
    bool held_ = false;
};

// Where a stored position may lie: from 70 left of a monitor's left edge to 30 short of its
// right edge, from 140 above its top to 30 short of its bottom, on some monitor.
struct TReach {
    int left, right, top, bottom;
};
constexpr TReach kReach{70, 30, 140, 30};
// Where one that lies on no monitor goes instead.
constexpr POINT kFallback{550, 350};
// The first-run place leaves this gap between the tree and the work area's right edge (the
// extra-tree places stay left of it too); the bottom edge it touches.
constexpr int kRightGap = 5;
// The stored step is read from its lowest byte only: 257 is step 1, as 1 is.
constexpr int kStepMask = 0xFF;
// Skin and step when no (usable) value is stored.
constexpr int kDefaultSkin = 1;
constexpr int kDefaultStep = 1;

struct TPositionQuery {
    int left, top;
    bool checkLeft, checkTop, found;
};

BOOL CALLBACK AcceptsPosition(HMONITOR, HDC, LPRECT r, LPARAM data) {
    TPositionQuery& q = *reinterpret_cast<TPositionQuery*>(data);
    const bool leftOk =
        !q.checkLeft || (q.left >= r->left - kReach.left && q.left <= r->right - kReach.right);
    const bool topOk =
        !q.checkTop || (q.top >= r->top - kReach.top && q.top <= r->bottom - kReach.bottom);
    q.found = leftOk && topOk;
    return q.found ? FALSE : TRUE;
}

// Whether some monitor takes the position (or only its left or top coordinate).
bool OnSomeMonitor(int left, int top, bool checkLeft, bool checkTop) {
    TPositionQuery query{left, top, checkLeft, checkTop, false};
    EnumDisplayMonitors(nullptr, nullptr, AcceptsPosition, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

// A stored position as some monitor takes it: each coordinate put back on its own, as far
// as a monitor allows it, else the fallback place.
POINT OnSomeMonitorOrFallback(POINT stored) {
    if (OnSomeMonitor(stored.x, stored.y, true, true))
        return stored;
    POINT p = stored;
    if (!OnSomeMonitor(p.x, p.y, true, false))
        p.x = kFallback.x;
    if (!OnSomeMonitor(p.x, p.y, false, true))
        p.y = kFallback.y;
    if (!OnSomeMonitor(p.x, p.y, true, true))
        p = kFallback;
    return p;
}

// An extra tree's place: anywhere in the work area where the whole tree fits, left of the
// first-run gap; at the work area's corner when it does not fit.
void PlaceAtRandom(int roomX, int roomY, const RECT& work) {
    std::mt19937 generator = SeededGenerator();
    const int x = RandomBelow(generator, roomX);
    const int y = RandomBelow(generator, roomY);
    frmMain->SetLeft(roomX > 0 ? x : work.left);
    frmMain->SetTop(roomY > 0 ? y : work.top);
}

} // namespace

// The stored record as it was read: each value on its own, empty when it is absent or cannot
// be read (a value that cannot be read costs only itself), and what went wrong.
struct TfrmMain::TStoredSettings {
    std::optional<int> onTop, trVal, skin, top, left, hideFullScreen;
    std::optional<std::wstring> picture;
    bool positionStored = false;         // both "Top" and "Left" are there, readable or not
    std::string firstError;              // the first unreadable value's message
    std::vector<std::string> alsoFailed; // the others' names, quoted

    // The transparency step it names; one outside 0 ... 9 applies none.
    int Step() const { return trVal ? (*trVal & kStepMask) : kDefaultStep; }
    // A number that names no skin shows the first; the next save stores 1 for it anyway.
    int Skin() const { return skin && *skin >= 1 && *skin <= SkinCount ? *skin : kDefaultSkin; }
};

void TfrmMain::LoadSettings() {
    const TStoredSettings stored = ReadStoredSettings();
    ReportUnreadableSettings(stored);
    const bool firstRun = PlaceWindow(stored);
    RegisterStartUp(firstRun);
    ApplySettings(stored);
}

TfrmMain::TStoredSettings TfrmMain::ReadStoredSettings() {
    TStoredSettings stored;
    // The record is read whole under the lock; an error box waits until it is let go.
    TSettingsLock lock;
    TRegistry registry;
    registry.OpenKey(kSettingsKey, true);
    const auto unreadable = [&](const Exception& error, const char* name) {
        if (stored.firstError.empty())
            stored.firstError = error.what();
        else
            stored.alsoFailed.push_back(std::string("'") + name + "'");
    };
    const std::pair<const char*, std::optional<int>*> values[] = {
        {"OnTop", &stored.onTop}, {"TrVal", &stored.trVal},
        {"Skin", &stored.skin},   {"Top", &stored.top},
        {"Left", &stored.left},   {kHideFullScreenValue, &stored.hideFullScreen},
    };
    for (const auto& [name, value] : values) {
        if (!registry.ValueExists(name))
            continue;
        try {
            *value = registry.ReadInteger(name);
        } catch (const Exception& error) {
            unreadable(error, name);
        }
    }
    try {
        stored.picture = ReadPicturePath(registry);
    } catch (const Exception& error) {
        unreadable(error, kPictureValue);
    }
    stored.positionStored = registry.ValueExists("Top") && registry.ValueExists("Left");
    registry.CloseKey();
    return stored;
}

void TfrmMain::ReportUnreadableSettings(const TStoredSettings& stored) {
    if (stored.firstError.empty())
        return;
    // One box, for the first value; the others are named in it. Each takes its default.
    std::string text = stored.firstError;
    for (std::size_t i = 0; i < stored.alsoFailed.size(); ++i)
        text += (i == 0 ? "\nAlso unreadable: " : ", ") + stored.alsoFailed[i];
    Application().HandleException(this, std::make_exception_ptr(ERegistryException(text)));
}

bool TfrmMain::PlaceWindow(const TStoredSettings& stored) {
    const RECT work = WorkArea();
    // The skin's size at the scale of the monitor of the work area, where the first-run
    // and extra-tree places lie; a stored position is taken as it is, in the screen's
    // pixels.
    const SIZE size = SkinSizeAt(stored.Skin(), MonitorDpi(work));
    // How far the tree may go right and down in the work area; none when it is larger than
    // the work area, and then its top and left edges stay at the work area's, in reach.
    const int roomX = (work.right - work.left) - size.cx - kRightGap;
    const int roomY = (work.bottom - work.top) - size.cy;
    bool firstRun = false;
    // Placing the tree and looking for another one at that place are one step for every
    // other start: of trees started together, one takes the place.
    TSettingsLock placing;
    if (IsExtraTreeStart()) {
        PlaceAtRandom(roomX, roomY, work);
    } else if (stored.positionStored) {
        // An unreadable coordinate counts as one that lies on no monitor.
        const POINT p = OnSomeMonitorOrFallback(
            POINT{stored.left.value_or(kFallback.x), stored.top.value_or(kFallback.y)});
        frmMain->SetTop(p.y);
        frmMain->SetLeft(p.x);
    } else {
        frmMain->SetLeft(roomX >= 0 ? roomX : work.left);
        frmMain->SetTop(roomY >= 0 ? roomY : work.top);
        firstRun = true;
    }
    // No tree hides another: one standing exactly there (the Start-menu entry chosen twice)
    // makes this start an extra tree, which writes no start-up entry.
    if (!IsExtraTreeStart() && AnotherTreeStandsAt(Handle(), POINT{Left(), Top()})) {
        PlaceAtRandom(roomX, roomY, work);
        firstRun = false;
    }
    return firstRun;
}

void TfrmMain::RegisterStartUp(bool firstRun) {
    TRegistry registry;
    registry.OpenKey(kRunKey, true);
    if (firstRun) {
        try {
            registry.WriteString(kRunValue, StartUpEntry());
        } catch (const Exception&) {
            // A profile that keeps no start-up entry: the menu shows StartUp unchecked.
        }
    }
    pmiStartUp->SetChecked(registry.ValueExists(kRunValue));
    registry.CloseKey();
}

void TfrmMain::ApplySettings(const TStoredSettings& stored) {
    if (stored.onTop)
        pmiOnTop->SetChecked(*stored.onTop != 0);
    // Missing (older versions never wrote it) or unreadable: on.
    if (stored.hideFullScreen)
        pmiFullScreen->SetChecked(*stored.hideFullScreen != 0);
    if (const int step = stored.Step(); step >= 0 && step < StepCount) {
        TransparencyItem(step)->SetChecked(true);
        TransparencyClick(step, nullptr);
    }
    pmiOnTopClick(nullptr);
    SetSkin(stored.Skin());
    // The skin stays when the picture is gone or unreadable: no box at every log-on, and
    // the path is kept for when the file returns.
    if (stored.picture)
        ownPicture_->Restore(*stored.picture);
}

void TfrmMain::SaveSettings() {
    int step = kDefaultStep;
    for (int i = 0; i < StepCount; ++i)
        if (TransparencyItem(i)->Checked())
            step = i;
    // While the own picture shows, "Skin" keeps the skin it replaced.
    int skin = ownPicture_ ? ownPicture_->SkinBehind() : kDefaultSkin;
    for (int i = 1; i <= SkinCount; ++i)
        if (SkinItem(i)->Checked())
            skin = i;
    TSettingsLock lock;
    TRegistry registry;
    registry.OpenKey(kSettingsKey, true);
    registry.WriteInteger("OnTop", pmiOnTop->Checked() ? 1 : 0);
    registry.WriteInteger("TrVal", step);
    registry.WriteInteger("Top", Top());
    registry.WriteInteger("Left", Left());
    registry.WriteInteger("Skin", skin);
    registry.WriteInteger(kHideFullScreenValue, pmiFullScreen->Checked() ? 1 : 0);
    WritePicturePath(registry, ownPicture_ ? ownPicture_->StoredPath() : std::wstring());
    registry.CloseKey();
    registry.OpenKey(kRunKey, true);
    if (pmiStartUp->Checked())
        registry.WriteString(kRunValue, StartUpEntry());
    else
        registry.DeleteValue(kRunValue);
    registry.CloseKey();
}
