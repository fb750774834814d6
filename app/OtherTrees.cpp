// The other trees of this user on the desktop: a start that would stand exactly on one of
// them would look like no start at all.
#include <windows.h>

#include <string>
#include <vector>

#include "app/main.h"
#include "app/internal.h"
#include "vcl/KernelHandle.h"

namespace {

// The user a process runs as, as the bytes of its SID; empty when the system cannot say.
std::vector<BYTE> ProcessUser(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return {};
    const vcl::TKernelHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    // A DWORD-aligned buffer: TOKEN_USER starts with a pointer.
    std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD) + 1);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(DWORD)), &size))
        return {};
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    if (!IsValidSid(sid))
        return {};
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

bool RunsAsThisUser(DWORD processId) {
    static const std::vector<BYTE> me = ProcessUser(GetCurrentProcess());
    const vcl::TKernelHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    // A process this user may not even look into is not this user's.
    return process && !me.empty() && ProcessUser(process.get()) == me;
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[256] = {};
    const int n = GetClassNameW(hwnd, name, 256);
    return std::wstring(name, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::wstring TextOf(HWND hwnd) {
    wchar_t text[256] = {};
    const int n = GetWindowTextW(hwnd, text, 256);
    return std::wstring(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

struct TTreeSearch {
    HWND self;
    std::wstring className, caption;
    POINT place;
    bool found = false;
};

BOOL CALLBACK CheckWindow(HWND hwnd, LPARAM data) {
    TTreeSearch& search = *reinterpret_cast<TTreeSearch*>(data);
    RECT r{};
    DWORD processId = 0;
    GetWindowThreadProcessId(hwnd, &processId);
    // Shown or still hidden: a tree that is starting has taken its place before it shows.
    if (hwnd == search.self || processId == GetCurrentProcessId() || !GetWindowRect(hwnd, &r) ||
        r.left != search.place.x || r.top != search.place.y || ClassOf(hwnd) != search.className ||
        TextOf(hwnd) != search.caption || !RunsAsThisUser(processId))
        return TRUE;
    search.found = true;
    return FALSE;
}

} // namespace

bool AnotherTreeStandsAt(HWND self, POINT place) {
    TTreeSearch search{self, ClassOf(self), TextOf(self), place};
    EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
