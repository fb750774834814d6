// Where the program and its DLLs come from: the running executable's own path, and the
// system folder for every DLL. A program copied into a Downloads folder shares it with
// whatever else was downloaded there, so no DLL may be taken from the program's own folder:
// the static imports are all DLLs the system loads from its own folder (user32, gdi32,
// kernel32, advapi32, comctl32, msvcrt), and everything loaded later is asked for by way of
// the system folder.
#include <windows.h>

#include <string>

#include "app/main.h"
#include "app/internal.h"

namespace {

using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);

bool gSystemSearchOnly = false;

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

void RestrictDllSearchToSystem() {
    // Looked up, not imported: Windows 7 without its 2011 loader update lacks it and must
    // still start.
    const auto set = SystemFunction<TSetDefaultDllDirectories>(GetModuleHandleW(L"kernel32.dll"),
                                                               "SetDefaultDllDirectories");
    if (set && set(LOAD_LIBRARY_SEARCH_SYSTEM32))
        gSystemSearchOnly = true;
    // Without it, at least the current folder leaves the search.
    SetDllDirectoryW(L"");
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
    if (gSystemSearchOnly)
        return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The full path, and its own imports searched from the system folder first.
    std::wstring path(MAX_PATH, L'\0');
    const UINT n = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (n == 0 || n >= path.size())
        return nullptr;
    path.resize(n);
    path += L'\\';
    path += name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
