// The context menu's commands: skins, transparency steps, stay on top, another tree, the
// About box, the maker's page and exit.
#include <windows.h>

#include <exception>

#include "app/main.h"
#include "app/internal.h"
#include "vcl/Application.h"
#include "vcl/Menus.h"
#include "vcl/KernelHandle.h"
#include "vcl/SysUtils.h"

using namespace vcl;

// Skins count from 1, so skin 3 is items[2], pmiSkin3; any number outside 1..SkinCount gives
// nullptr. The array is filled from the fields on each call, so the menu items must exist first.
TMenuItem* TfrmMain::SkinItem(int skin) const {
    TMenuItem* const items[SkinCount] = {pmiSkin1, pmiSkin2, pmiSkin3, pmiSkin4,
                                         pmiSkin5, pmiSkin6, pmiSkin7, pmiSkin8};
    return skin >= 1 && skin <= SkinCount ? items[skin - 1] : nullptr;
}

TMenuItem* TfrmMain::TransparencyItem(int step) const {
    TMenuItem* const items[StepCount] = {pmi0,  pmi10, pmi20, pmi30, pmi40,
                                         pmi50, pmi60, pmi70, pmi80, pmi90};
    return step >= 0 && step < StepCount ? items[step] : nullptr;
}

void TfrmMain::TransparencyClick(int step, TObject* sender) {
    using Handler = void (TfrmMain::*)(TObject*);
    static constexpr Handler handlers[StepCount] = {
        &TfrmMain::pmi0Click,  &TfrmMain::pmi10Click, &TfrmMain::pmi20Click, &TfrmMain::pmi30Click,
        &TfrmMain::pmi40Click, &TfrmMain::pmi50Click, &TfrmMain::pmi60Click, &TfrmMain::pmi70Click,
        &TfrmMain::pmi80Click, &TfrmMain::pmi90Click};
    if (step >= 0 && step < StepCount)
        (this->*handlers[step])(sender);
}

// A skin chosen from the menu keeps the whole tree on the screen: a larger skin at the
// bottom-right place would reach past the work area's edges (and be saved there).
void TfrmMain::pmiSkin1Click(TObject*) {
    SetSkin(1, KeepOnWorkArea);
}
void TfrmMain::pmiSkin2Click(TObject*) {
    SetSkin(2, KeepOnWorkArea);
}
void TfrmMain::pmiSkin3Click(TObject*) {
    SetSkin(3, KeepOnWorkArea);
}
void TfrmMain::pmiSkin4Click(TObject*) {
    SetSkin(4, KeepOnWorkArea);
}
void TfrmMain::pmiSkin5Click(TObject*) {
    SetSkin(5, KeepOnWorkArea);
}
void TfrmMain::pmiSkin6Click(TObject*) {
    SetSkin(6, KeepOnWorkArea);
}
void TfrmMain::pmiSkin7Click(TObject*) {
    SetSkin(7, KeepOnWorkArea);
}
void TfrmMain::pmiSkin8Click(TObject*) {
    SetSkin(8, KeepOnWorkArea);
}

namespace {
// Steps 1..9 take a tenth of full opacity each, near enough in whole alpha levels (step 0
// switches the blend off instead).
constexpr int kOpaque = 255;
constexpr int kAlphaPerStep = 25;

void ApplyStep(int step) {
    frmMain->SetAlphaBlend(true);
    frmMain->SetAlphaBlendValue(static_cast<std::uint8_t>(kOpaque - kAlphaPerStep * step));
}
} // namespace

// Zero percent switches blending off instead of setting alpha 255; the last alpha value is not
// touched.
void TfrmMain::pmi0Click(TObject*) {
    frmMain->SetAlphaBlend(false);
}
void TfrmMain::pmi10Click(TObject*) {
    ApplyStep(1);
}
void TfrmMain::pmi20Click(TObject*) {
    ApplyStep(2);
}
void TfrmMain::pmi30Click(TObject*) {
    ApplyStep(3);
}
void TfrmMain::pmi40Click(TObject*) {
    ApplyStep(4);
}
void TfrmMain::pmi50Click(TObject*) {
    ApplyStep(5);
}
void TfrmMain::pmi60Click(TObject*) {
    ApplyStep(6);
}
void TfrmMain::pmi70Click(TObject*) {
    ApplyStep(7);
}
void TfrmMain::pmi80Click(TObject*) {
    ApplyStep(8);
}
void TfrmMain::pmi90Click(TObject*) {
    ApplyStep(9);
}

// Applies the item's check mark and does not change it: the item is auto-check in the menu table.
void TfrmMain::pmiOnTopClick(TObject*) {
    // The zeros for position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the
    // stacking order changes.
    SetWindowPos(Handle(), pmiOnTop->Checked() ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
}

void TfrmMain::pmiAddClick(TObject*) {
    // Wide characters all the way: the install folder's name may lie outside the code page.
    std::wstring command = L"\"" + ExecutablePath() + L"\" add";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Without this flag wShowWindow would be ignored.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    // With no application name given, the program is taken from the quoted start of the command
    // line, so a path with spaces stays whole. CreateProcessW may write into that buffer, which is
    // why it gets the string's own modifiable data.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        // Said, not swallowed: the user asked for a tree and gets none.
        Application().HandleException(
            this, std::make_exception_ptr(EOSError(SystemMessage(GetLastError()))));
        return;
    }
    // A successful start leaves two handles for the caller to close, so each gets its own holder.
    // Nothing waits for the new tree, which runs on independently.
    TKernelHandle thread(process.hThread);
    TKernelHandle child(process.hProcess);
}

void TfrmMain::OpenMakerPage() {
    OpenWebPage(HomePage());
}

// The About box rather than the maker's page: the program's version and licence are shown
// nowhere else, and a build without a home page must not open a placeholder.
void TfrmMain::pmiAboutClick(TObject*) {
    ShowAboutBox(Handle());
}
void TfrmMain::pmiTockmereClick(TObject*) {
    OpenMakerPage();
}
void TfrmMain::pmiTockmereInfoClick(TObject*) {
    OpenMakerPage();
}

void TfrmMain::pmiExitClick(TObject*) {
    CloseWhenFree();
}
