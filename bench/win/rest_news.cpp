// The news a resting tree waits for, sent to the tree window of the running pinewhisk.exe as
// the system sends them: rest_news lock|unlock|display-off|display-on. Exit code 0 when the
// tree took the message, 1 when there is no tree, 2 for a word it does not know.
#include <windows.h>

#include <string>

#include "tests/e2e/RestNews.h"

namespace {

using namespace restnews;

bool SendSession(HWND tree, WPARAM code) {
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(tree, WM_WTSSESSION_CHANGE, code, OwnSession(), SMTO_ABORTIFHUNG,
                               5000, &answer) != 0;
}

bool SendDisplay(HWND tree, DWORD state) {
    DWORD pid = 0;
    GetWindowThreadProcessId(tree, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (!process)
        return false;
    bool sent = false;
    {
        const RemoteSetting setting(process, kConsoleDisplayState, DwordBytes(state));
        DWORD_PTR answer = 0;
        sent = setting.lParam() &&
               SendMessageTimeoutW(tree, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
                                   setting.lParam(), SMTO_ABORTIFHUNG, 5000, &answer) != 0;
    }
    CloseHandle(process);
    return sent;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return 2;
    const std::wstring what = argv[1];
    HWND tree = FindWindowW(L"TfrmMain", L"Hollinwick");
    if (!tree)
        return 1;
    bool sent;
    if (what == L"lock")
        sent = SendSession(tree, kSessionLock);
    else if (what == L"unlock")
        sent = SendSession(tree, kSessionUnlock);
    else if (what == L"display-off")
        sent = SendDisplay(tree, 0);
    else if (what == L"display-on")
        sent = SendDisplay(tree, 1);
    else
        return 2;
    return sent ? 0 : 1;
}
