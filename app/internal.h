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

// ---- skins and display scaling ----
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

// ---- other trees ----
// A tree window of another process of this user, shown or not, whose top-left corner is at
// place (self, this tree's window, gives the class and caption to look for).
bool AnotherTreeStandsAt(HWND self, POINT place);

// The system's text for an error code, as the program's error boxes show it.
std::string SystemMessage(DWORD code);

// ---- where the program and its DLLs come from ----
// The running executable's full path; empty if the system cannot say.
std::wstring ExecutablePath();
// First thing at the start: DLLs loaded from here on come from the system folder only (where
// the system can say so), never from the program's own folder or the current one.
void RestrictDllSearchToSystem();
// A system DLL loaded from the system folder, or nullptr. It stays loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);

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
