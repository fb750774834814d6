// Where the program's DLLs come from. A program copied into a Downloads folder shares it with
// whatever else was downloaded there, so no DLL may be taken from the program's own folder:
// the static imports are all DLLs the system loads from its own folder (user32, gdi32,
// kernel32, advapi32, comctl32, msvcrt), and everything loaded later is asked for by way of
// the system folder.
#include <windows.h>

#include <string>

#include "app/main.h"
#include "app/internal.h"

namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

bool gSystemSearchOnly = false;

} // namespace

void RestrictDllSearchToSystem() {
    // Looked up, not imported: Windows 7 without its 2011 loader update lacks it and must
    // still start.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto set = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
                            GetProcAddress(kernel, "SetDefaultDllDirectories")))
                      : nullptr;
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
