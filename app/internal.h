// What the program's own files share and nothing else sees: the parts of the tree window
// that one file of app/ makes and another uses. Tests and benchmarks see the window through
// main.h alone.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "app/main.h"

// ---- the stored description (FormDescription.cpp) ----
// The popup menu and every item of it, empty, owned by the window.
void CreateMenuComponents(TfrmMain& form);
// Applies the stored description to a window whose components exist, in its loading state.
void LoadTreeWindowDescription(TfrmMain& form);

// ---- skins and display scaling (Scale.cpp) ----
// Skin n's size (1..8) on a monitor of dpi: each side scaled and rounded on its own.
SIZE SkinSizeAt(int n, int dpi);
// The dpi of the monitor holding the largest part of area (the nearest one when none does;
// the system's dpi where monitors cannot differ), or what SetDpiSource's function says.
int MonitorDpi(const RECT& area);
// A dpi that Windows can set, with a margin (48 ... 960); a message with any other is not
// believed.
bool PlausibleDpi(WPARAM dpi);
// The rectangle a WM_DPICHANGED points to, copied without trusting the pointer: nothing when
// it is null, cannot be read, or is no window's rectangle (inverted, or far off any screen's
// coordinates).
std::optional<RECT> SuggestedRect(LPARAM address);
// Copies size bytes from address, which a message of any process may have made up: false,
// with nothing read, unless every byte lies in readable memory of this process.
bool CopyFromMessage(const void* address, void* to, std::size_t size);

// ---- other trees (OtherTrees.cpp) ----
// A tree window of another process of this user, shown or not, whose top-left corner is at
// place (self, this tree's window, gives the class and caption to look for).
bool AnotherTreeStandsAt(HWND self, POINT place);

// ---- the system's words (SystemMessage.cpp) ----
// The system's text for an error code, as the program's error boxes show it.
std::string SystemMessage(DWORD code);

// ---- where the program and its DLLs come from (SystemLibrary.cpp) ----
// The running executable's full path; empty if the system cannot say.
std::wstring ExecutablePath();
// First thing at the start: DLLs loaded from here on come from the system folder only (where
// the system can say so), never from the program's own folder or the current one.
void RestrictDllSearchToSystem();
// A system DLL loaded from the system folder, or nullptr. It stays loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);
// The function name of module as the type TFunction; nullptr when the module is null or
// lacks it (an older system). What a newer system or a DLL loaded late offers is looked up
// this way, never imported.
template <class TFunction>
TFunction SystemFunction(HMODULE module, const char* name) {
    if (!module)
        return nullptr;
    // Through the generic function type, which every function type may be cast from.
    return reinterpret_cast<TFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// ---- the About box and the home page (About.cpp) ----
// The dialog's resource and its link control (pinewhisk.rc.in uses the same numbers).
constexpr int kAboutBoxId = 200;
constexpr int kAboutLinkId = 205;
// The home page the build names; empty when it names none.
std::wstring HomePage();
// Opens address in the user's browser (nothing for an empty one).
void OpenWebPage(const std::wstring& address);
// The About box, modal over owner.
void ShowAboutBox(HWND owner);
