// The settings kept per user, the placement of the window and the start-up entry.
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "app/main.h"
#include "vcl/Menus.h"
#include "vcl/Registry.h"
#include "vcl/SysUtils.h"

using namespace vcl;

namespace {

constexpr const char* kSettingsKey = "Software\\Pinewhisk";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "Pinewhisk";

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

} // namespace

std::wstring ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return L"";
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string StartUpEntry() {
    // Quoted: in a path with spaces, a program at the first space must not run instead.
    return "\"" + WideToUtf8(ExecutablePath()) + "\"";
}

bool IsExtraTreeStart() {
    const std::vector<std::wstring> args = SplitCommandLine(GetCommandLineW());
    return args.size() > 1 && args[1] == L"add";
}

void TfrmMain::LoadSettings() {
    TRegistry registry;
    registry.OpenKey(kSettingsKey, true);
    if (registry.ValueExists("OnTop"))
        pmiOnTop->SetChecked(registry.ReadInteger("OnTop") != 0);
    int step = 1;
    if (registry.ValueExists("TrVal"))
        step = registry.ReadInteger("TrVal") & 0xFF;
    int skin = 1;
    if (registry.ValueExists("Skin"))
        skin = registry.ReadInteger("Skin");

    // The skin's size at the scale of the monitor of the work area, where the first-run
    // and extra-tree places lie; a stored position is taken as it is, in the screen's
    // pixels.
    int w = frmMain->Width();
    int h = frmMain->Height();
    if (skin >= 1 && skin <= SkinCount) {
        const SIZE size = SkinSizeAt(skin, MonitorDpi(WorkArea()));
        w = size.cx;
        h = size.cy;
    }
    bool firstRun = false;
    if (IsExtraTreeStart()) {
        const RECT work = WorkArea();
        std::mt19937 generator = SeededGenerator();
        const int left = RandomBelow(generator, (work.right - work.left) - w - 5);
        const int top = RandomBelow(generator, (work.bottom - work.top) - h);
        frmMain->SetLeft(left);
        frmMain->SetTop(top);
    } else if (registry.ValueExists("Top") && registry.ValueExists("Left")) {
        frmMain->SetTop(registry.ReadInteger("Top"));
        frmMain->SetLeft(registry.ReadInteger("Left"));
        // Checked against every monitor, so a tree left on a second one stays there.
        const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const int vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
        const int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        const int vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        if (frmMain->Left() < vx - 70 || frmMain->Left() > vx + vw - 30)
            frmMain->SetLeft(550);
        if (frmMain->Top() < vy - 140 || frmMain->Top() > vy + vh - 30)
            frmMain->SetTop(350);
    } else {
        const RECT work = WorkArea();
        frmMain->SetLeft((work.right - work.left) - w - 5);
        frmMain->SetTop((work.bottom - work.top) - h);
        firstRun = true;
    }
    registry.CloseKey();

    registry.OpenKey(kRunKey, true);
    if (firstRun)
        registry.WriteString(kRunValue, StartUpEntry());
    pmiStartUp->SetChecked(registry.ValueExists(kRunValue));
    registry.CloseKey();

    if (step >= 0 && step <= 9) {
        TransparencyItem(step)->SetChecked(true);
        TransparencyClick(step, nullptr);
    }
    pmiOnTopClick(nullptr);
    SetSkin(skin);
}

void TfrmMain::SaveSettings() {
    int step = 1;
    for (int i = 0; i <= 9; ++i)
        if (TransparencyItem(i)->Checked())
            step = i;
    int skin = 1;
    for (int i = 1; i <= SkinCount; ++i)
        if (SkinItem(i)->Checked())
            skin = i;
    TRegistry registry;
    registry.OpenKey(kSettingsKey, true);
    registry.WriteInteger("OnTop", pmiOnTop->Checked() ? 1 : 0);
    registry.WriteInteger("TrVal", step);
    registry.WriteInteger("Top", Top());
    registry.WriteInteger("Left", Left());
    registry.WriteInteger("Skin", skin);
    registry.CloseKey();
    registry.OpenKey(kRunKey, true);
    if (pmiStartUp->Checked())
        registry.WriteString(kRunValue, StartUpEntry());
    else
        registry.DeleteValue(kRunValue);
    registry.CloseKey();
}
