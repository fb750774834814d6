/* The release checks' hand inside Wine (tests/release/check_release.sh).
 *
 *   standin FILE     a window of another program with the class TfrmMain ("My Notes"): it
 *                    writes how many WM_CLOSE it got into FILE (0 at once), and stays
 *   reglink KEY      makes HKCU\KEY a registry link to a key that does not exist, so that
 *                    nothing can be written under it
 *   rightclick X Y   presses and releases the right mouse button at X, Y (SendInput) and waits
 *                    until a menu is on the screen
 *   page TITLE       waits for the window TITLE (its title's start) and prints the texts of its
 *                    visible controls, one a line
 *   next TITLE       clicks the default button (Next, Install, Finish) of window TITLE and waits
 *                    until its page has changed (0) or the window is gone (3)
 *   uncheck TITLE TEXT  clears the check box TEXT in window TITLE
 *   key NAME         presses and releases a key: "esc", or the letter NAME starts with
 *   trees EXE N      waits until exactly N trees (TfrmMain windows) of processes whose image is
 *                    EXE run, and prints each one's command line
 *
 * Exit code 0 when done, 1 when what it waited for did not come within 60 s.
 */
#include <windows.h>
#include <winternl.h>

#include <stdio.h>
#include <wchar.h>
#include <wctype.h>

static int closes;

static void WriteCount(const wchar_t* file) {
    FILE* f = _wfopen(file, L"w");
    if (f) {
        fprintf(f, "%d\n", closes);
        fclose(f);
    }
}

static const wchar_t* countFile;

static LRESULT CALLBACK StandInProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_CLOSE) {
        /* As a program with unsaved work would: it asks, and here the answer is "not now". */
        ++closes;
        WriteCount(countFile);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

static int StandIn(const wchar_t* file) {
    countFile = file;
    WNDCLASSW c = {0};
    c.lpfnWndProc = StandInProc;
    c.hInstance = GetModuleHandleW(NULL);
    c.lpszClassName = L"TfrmMain";
    c.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    RegisterClassW(&c);
    HWND w = CreateWindowExW(0, L"TfrmMain", L"My Notes", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                             300, 200, NULL, NULL, c.hInstance, NULL);
    if (!w)
        return 1;
    WriteCount(file);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

static int RegLink(const wchar_t* key) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 1;
    BYTE buffer[256];
    DWORD got = 0;
    BOOL ok = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &got);
    CloseHandle(token);
    if (!ok)
        return 1;
    /* ConvertSidToStringSid lives in advapi32 too, but the SID is short: write it out. */
    const SID* sid = (const SID*)((TOKEN_USER*)buffer)->User.Sid;
    wchar_t target[512];
    int n = swprintf(target, 512, L"\\Registry\\User\\S-%u-%u", sid->Revision,
                     sid->IdentifierAuthority.Value[5]);
    for (int i = 0; i < sid->SubAuthorityCount; ++i)
        n += swprintf(target + n, 512 - n, L"-%lu", (unsigned long)sid->SubAuthority[i]);
    swprintf(target + n, 512 - n, L"\\Software\\Pinewhisk-nowhere\\gone");
    HKEY link;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, NULL, REG_OPTION_CREATE_LINK,
                              KEY_ALL_ACCESS | KEY_CREATE_LINK, NULL, &link, NULL);
    if (rc != ERROR_SUCCESS)
        return 1;
    rc = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, (const BYTE*)target,
                        (DWORD)(wcslen(target) * sizeof(wchar_t)));
    RegCloseKey(link);
    return rc == ERROR_SUCCESS ? 0 : 1;
}

typedef BOOL (*Test)(void*);

static BOOL WaitFor(Test test, void* data) {
    for (int i = 0; i < 600; ++i) {
        if (test(data))
            return TRUE;
        Sleep(100);
    }
    return FALSE;
}

static BOOL CALLBACK FindMenu(HWND w, LPARAM found) {
    wchar_t c[16];
    if (IsWindowVisible(w) && GetClassNameW(w, c, 16) && wcscmp(c, L"#32768") == 0) {
        *(BOOL*)found = TRUE;
        return FALSE;
    }
    return TRUE;
}

static BOOL MenuShown(void* data) {
    (void)data;
    BOOL found = FALSE;
    EnumWindows(FindMenu, (LPARAM)&found);
    return found;
}

static int RightClick(int x, int y) {
    SetCursorPos(x, y);
    INPUT in[2] = {0};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    SendInput(2, in, sizeof(INPUT));
    return WaitFor(MenuShown, NULL) ? 0 : 1;
}

/* A window found by its text: a visible top-level window by the start of its title (NSIS adds
   a page's own caption to it), or a control by its whole text. */
typedef struct {
    const wchar_t* text;
    BOOL title;
    HWND found;
} TextSearch;

static BOOL CALLBACK MatchText(HWND w, LPARAM data) {
    TextSearch* s = (TextSearch*)data;
    wchar_t text[256];
    if (s->title && !IsWindowVisible(w))
        return TRUE;
    if (GetWindowTextW(w, text, 256) &&
        wcsncmp(text, s->text, s->title ? wcslen(s->text) : 256) == 0) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

static HWND FindTitled(const wchar_t* title) {
    TextSearch t = {title, TRUE, NULL};
    EnumWindows(MatchText, (LPARAM)&t);
    return t.found;
}

static BOOL WindowThere(void* title) {
    return FindTitled((const wchar_t*)title) != NULL;
}

/* NSIS shows each page as a child dialog of its window. */
static HWND Page(HWND w) {
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16];
        if (IsWindowVisible(c) && GetClassNameW(c, cls, 16) && wcscmp(cls, L"#32770") == 0)
            return c;
    }
    return NULL;
}

static BOOL CALLBACK PrintText(HWND c, LPARAM data) {
    (void)data;
    wchar_t text[2048];
    DWORD_PTR got = 0;
    /* WM_GETTEXT itself: GetWindowText does not ask another process's edit controls. */
    if (IsWindowVisible(c) &&
        SendMessageTimeoutW(c, WM_GETTEXT, 2048, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &got) &&
        got > 0) {
        wchar_t cls[32];
        GetClassNameW(c, cls, 32);
        /* The licence's edit control would print all of it: its first line says enough. */
        wchar_t* cut = wcschr(text, L'\r');
        if (cut)
            *cut = 0;
        wprintf(L"%ls%ls: %ls\n", (GetWindowLongW(c, GWL_STYLE) & WS_DISABLED) ? L"(off) " : L"",
                cls, text);
    }
    return TRUE;
}

static int PrintPage(const wchar_t* title) {
    if (!WaitFor(WindowThere, (void*)title))
        return 1;
    HWND w = FindTitled(title);
    Sleep(300); /* the page's texts are set right after it shows */
    EnumChildWindows(w, PrintText, 0);
    fflush(stdout);
    return 0;
}

typedef struct {
    HWND window, page;
} PageChange;

/* The window itself, not its title: NSIS sets the title again on every page. */
static BOOL PageChanged(void* data) {
    PageChange* p = data;
    if (!IsWindow(p->window))
        return TRUE;
    HWND now = Page(p->window);
    return now && now != p->page;
}

static int Next(const wchar_t* title) {
    if (!WaitFor(WindowThere, (void*)title))
        return 1;
    HWND w = FindTitled(title);
    PageChange change = {w, Page(w)};
    HWND button = GetDlgItem(w, IDOK);
    if (!button || !IsWindowEnabled(button))
        return 1;
    PostMessageW(button, BM_CLICK, 0, 0);
    if (!WaitFor(PageChanged, &change))
        return 1;
    return IsWindow(w) ? 0 : 3;
}

static int Uncheck(const wchar_t* title, const wchar_t* text) {
    HWND w = FindTitled(title);
    TextSearch f = {text, FALSE, NULL};
    if (w)
        EnumChildWindows(w, MatchText, (LPARAM)&f);
    if (!f.found)
        return 1;
    SendMessageW(f.found, BM_SETCHECK, BST_UNCHECKED, 0);
    return 0;
}

typedef struct {
    const wchar_t* exe;
    int want, count;
    wchar_t lines[16][600];
} TreeSearch;

typedef LONG(WINAPI* QueryProcessFn)(HANDLE, int, void*, ULONG, ULONG*);

static void CommandLineOf(HANDLE process, wchar_t* out, int size) {
    static QueryProcessFn query;
    if (!query)
        query = (QueryProcessFn)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"),
                                                      "NtQueryInformationProcess");
    static union {
        UNICODE_STRING text;
        wchar_t room[4096];
    } line;
    ULONG got = 0;
    out[0] = 0;
    if (query &&
        query(process, 60 /* ProcessCommandLineInformation */, &line, sizeof(line), &got) == 0)
        swprintf(out, size, L"%.*ls", (int)(line.text.Length / sizeof(wchar_t)), line.text.Buffer);
    if (out[0] || !query)
        return;
    /* Wine 8 answers ProcessCommandLineInformation with nothing: read the process's own
       parameters (a process of this tool's bitness). */
    PROCESS_BASIC_INFORMATION basic;
    PEB peb;
    RTL_USER_PROCESS_PARAMETERS params;
    SIZE_T n = 0;
    int chars;
    if (query(process, 0 /* ProcessBasicInformation */, &basic, sizeof(basic), &got) != 0 ||
        !ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof(peb), &n) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &params, sizeof(params), &n))
        return;
    chars = params.CommandLine.Length / sizeof(wchar_t);
    if (chars >= size)
        chars = size - 1;
    if (ReadProcessMemory(process, params.CommandLine.Buffer, out, chars * sizeof(wchar_t), &n))
        out[chars] = 0;
}

static BOOL CALLBACK CountTree(HWND w, LPARAM data) {
    TreeSearch* s = (TreeSearch*)data;
    wchar_t cls[16], image[MAX_PATH];
    if (!GetClassNameW(w, cls, 16) || wcscmp(cls, L"TfrmMain") != 0)
        return TRUE;
    DWORD pid = 0, size = MAX_PATH;
    GetWindowThreadProcessId(w, &pid);
    HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!p)
        return TRUE;
    if (QueryFullProcessImageNameW(p, 0, image, &size) && _wcsicmp(image, s->exe) == 0) {
        if (s->count < 16)
            CommandLineOf(p, s->lines[s->count], 600);
        ++s->count;
    }
    CloseHandle(p);
    return TRUE;
}

static BOOL TreesThere(void* data) {
    TreeSearch* s = data;
    s->count = 0;
    EnumWindows(CountTree, (LPARAM)s);
    return s->count == s->want;
}

static int Trees(const wchar_t* exe, int want) {
    static TreeSearch s;
    s.exe = exe;
    s.want = want;
    BOOL ok = WaitFor(TreesThere, &s);
    for (int i = 0; i < s.count && i < 16; ++i)
        wprintf(L"tree: %ls\n", s.lines[i]);
    if (!ok)
        wprintf(L"%d trees, not %d\n", s.count, want);
    fflush(stdout);
    return ok ? 0 : 1;
}

static int Key(const wchar_t* name) {
    WORD vk = wcscmp(name, L"esc") == 0 ? VK_ESCAPE : (WORD)towupper(name[0]);
    INPUT in[2] = {0};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, in, sizeof(INPUT)) == 2 ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && wcscmp(argv[1], L"standin") == 0)
        return StandIn(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"reglink") == 0)
        return RegLink(argv[2]);
    if (argc == 4 && wcscmp(argv[1], L"rightclick") == 0)
        return RightClick(_wtoi(argv[2]), _wtoi(argv[3]));
    if (argc == 3 && wcscmp(argv[1], L"page") == 0)
        return PrintPage(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"next") == 0)
        return Next(argv[2]);
    if (argc == 4 && wcscmp(argv[1], L"uncheck") == 0)
        return Uncheck(argv[2], argv[3]);
    if (argc == 3 && wcscmp(argv[1], L"key") == 0)
        return Key(argv[2]);
    if (argc == 4 && wcscmp(argv[1], L"trees") == 0)
        return Trees(argv[2], _wtoi(argv[3]));
    fwprintf(stderr, L"release_tool: unknown command\n");
    return 2;
}
