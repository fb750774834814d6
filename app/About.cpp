// The About box: the program's name, version, copyright and licence (the dialog in the
// resources), and the home page as a link when the build names one.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/internal.h"
#include "vcl/SysUtils.h"

#ifndef PW_HOME_PAGE
#define PW_HOME_PAGE ""
#endif

namespace {

std::wstring HomeLinkMarkup() {
    const std::wstring page = vcl::Utf8ToWide(PW_HOME_PAGE);
    return L"<a href=\"" + page + L"\">" + page + L"</a>";
}

INT_PTR CALLBACK AboutProc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: {
        HWND link = GetDlgItem(box, kAboutLinkId);
        if (HomePage().empty())
            ShowWindow(link, SW_HIDE);
        else
            SetWindowTextW(link, HomeLinkMarkup().c_str());
        // Enter closes the box; it does not open the browser.
        SetFocus(GetDlgItem(box, IDOK));
        return FALSE;
    }
    case WM_NOTIFY: {
        const auto* note = reinterpret_cast<const NMHDR*>(lparam);
        if (note->idFrom == kAboutLinkId && (note->code == NM_CLICK || note->code == NM_RETURN))
            OpenWebPage(HomePage());
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            EndDialog(box, 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

std::wstring HomePage() {
    return vcl::Utf8ToWide(PW_HOME_PAGE);
}

void OpenWebPage(const std::wstring& address) {
    // Looked up, not imported, as everything the program asks of the shell: the DLL then comes
    // from the system folder, and none of its own imports is looked for beside the program.
    using TShellExecuteW = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    static const auto shellExecute =
        SystemFunction<TShellExecuteW>(LoadSystemLibrary(L"shell32.dll"), "ShellExecuteW");
    if (shellExecute && !address.empty())
        shellExecute(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
}

void ShowAboutBox(HWND owner) {
    // By name, so that the manifest's version 6 (the one with the link control) is loaded.
    using TInitCommonControlsEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    static const auto initControls = SystemFunction<TInitCommonControlsEx>(
        LoadSystemLibrary(L"comctl32.dll"), "InitCommonControlsEx");
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LINK_CLASS};
    if (initControls)
        initControls(&controls);
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAboutBoxId), owner, AboutProc, 0);
}
