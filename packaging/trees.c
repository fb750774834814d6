/* pwtrees.exe: the installer's and the uninstaller's hand on running trees. A tree is a
   top-level window of class TfrmMain whose process runs the very file given (compared by
   file identity, not by path text), so a window of another program that happens to use the
   same class name is never touched.

     pwtrees count EXE
         exit code: the number of trees running EXE.
     pwtrees same FILE1 FILE2
         exit code 1 when both name the same file (or, where one is missing, the same full
         path, letter case aside), else 0: the start-up entry may name the program by
         another form of its path.
     pwtrees close EXE SECONDS STATE
         posts one WM_CLOSE to each tree running EXE that STATE does not list yet (extra
         trees first, so a normal tree closes last and its place is the one stored), and waits
         up to SECONDS for every listed tree's process to end. STATE (a file) lists the trees
         closed so far, so a retry never closes one twice.
         exit code: trees closed and still running * 10000 + normal trees closed and ended
         * 100 + extra trees closed and ended.

   It imports KERNEL32 and USER32 only and has no C runtime, so nothing is loaded from the
   folder it lies in. */
#include <windows.h>

#define MAX_TREES 60

typedef struct {
    HWND window;
    DWORD pid;
    BOOL extra;
} Tree;

typedef struct {
    BY_HANDLE_FILE_INFORMATION file;
    Tree found[MAX_TREES];
    int count;
} Search;

void* __cdecl memset(void* to, int value, size_t n) {
    volatile unsigned char* p = to;
    while (n--)
        *p++ = (unsigned char)value;
    return to;
}

static BOOL FileIdentity(const WCHAR* path, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL ok = GetFileInformationByHandle(file, info);
    CloseHandle(file);
    return ok;
}

/* The command line's items, quotes grouping, as a program's own start-up splits them.
   Returns a pointer past the item and copies it into out (when out is not NULL). */
static const WCHAR* NextItem(const WCHAR* p, WCHAR* out, int size) {
    int n = 0;
    BOOL quoted = FALSE;
    while (*p == L' ' || *p == L'\t')
        ++p;
    for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p) {
        if (*p == L'"')
            quoted = !quoted;
        else if (out && n < size - 1)
            out[n++] = *p;
    }
    if (out)
        out[n] = 0;
    return p;
}

/* A tree started with "add" as its first argument is an extra tree. The command line is
   read through ntdll's ProcessCommandLineInformation; where the system lacks it, every tree
   counts as a normal one and the caller starts the first again normally, the rest as
   extras. */
static BOOL IsExtraTree(HANDLE process) {
    typedef LONG(WINAPI * QueryFn)(HANDLE, int, void*, ULONG, ULONG*);
    static QueryFn query;
    if (!query) {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        query = ntdll ? (QueryFn)(void*)GetProcAddress(ntdll, "NtQueryInformationProcess") : NULL;
        if (!query)
            return FALSE;
    }
    static union {
        struct {
            USHORT Length, MaximumLength;
            WCHAR* Buffer;
        } text;
        WCHAR room[4096];
    } line;
    ULONG got = 0;
    if (query(process, 60 /* ProcessCommandLineInformation */, &line, sizeof(line), &got) != 0)
        return FALSE;
    WCHAR first[8];
    WCHAR* end = line.text.Buffer + line.text.Length / sizeof(WCHAR);
    WCHAR keep = *end;
    *end = 0;
    NextItem(NextItem(line.text.Buffer, NULL, 0), first, 8);
    *end = keep;
    return lstrcmpW(first, L"add") == 0;
}

static BOOL CALLBACK CollectTree(HWND window, LPARAM data) {
    Search* s = (Search*)data;
    WCHAR cls[16];
    if (GetClassNameW(window, cls, 16) == 0 || lstrcmpW(cls, L"TfrmMain") != 0)
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return TRUE;
    WCHAR image[MAX_PATH * 2];
    DWORD size = MAX_PATH * 2;
    BY_HANDLE_FILE_INFORMATION info;
    if (QueryFullProcessImageNameW(process, 0, image, &size) && FileIdentity(image, &info) &&
        info.dwVolumeSerialNumber == s->file.dwVolumeSerialNumber &&
        info.nFileIndexHigh == s->file.nFileIndexHigh &&
        info.nFileIndexLow == s->file.nFileIndexLow && s->count < MAX_TREES) {
        Tree* t = &s->found[s->count++];
        t->window = window;
        t->pid = pid;
        t->extra = IsExtraTree(process);
    }
    CloseHandle(process);
    return TRUE;
}

/* The state file: one line per tree closed, "WINDOW PID KIND" in hex, KIND e or n. */
static int ReadState(const WCHAR* path, Tree* trees) {
    static char text[MAX_TREES * 40];
    DWORD got = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    ReadFile(file, text, sizeof(text) - 1, &got, NULL);
    CloseHandle(file);
    text[got] = 0;
    int n = 0;
    for (const char* p = text; *p && n < MAX_TREES;) {
        ULONG_PTR v[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            for (; *p && *p != ' ' && *p != '\n'; ++p)
                v[i] = v[i] * 16 + (ULONG_PTR)(*p <= '9' ? *p - '0' : *p - 'a' + 10);
            if (*p == ' ')
                ++p;
        }
        trees[n].window = (HWND)v[0];
        trees[n].pid = (DWORD)v[1];
        trees[n].extra = *p == 'e';
        ++n;
        while (*p && *p++ != '\n') {
        }
    }
    return n;
}

static void AppendState(const WCHAR* path, const Tree* t) {
    char line[48];
    int n = wsprintfA(line, "%lx %lx %c\n", (unsigned long)(ULONG_PTR)t->window,
                      (unsigned long)t->pid, t->extra ? 'e' : 'n');
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, 0, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD put;
    WriteFile(file, line, (DWORD)n, &put, NULL);
    CloseHandle(file);
}

static BOOL Listed(const Tree* list, int n, HWND window) {
    for (int i = 0; i < n; ++i)
        if (list[i].window == window)
            return TRUE;
    return FALSE;
}

/* Whether the tree's process has ended (or is gone). */
static BOOL Ended(const Tree* t) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, t->pid);
    if (!h)
        return TRUE;
    BOOL ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

/* Waits until every listed tree's process has ended or the deadline has passed. */
static void WaitForTrees(const Tree* list, int n, DWORD deadline) {
    HANDLE handles[MAX_TREES];
    int open = 0;
    for (int i = 0; i < n; ++i) {
        HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, list[i].pid);
        if (h)
            handles[open++] = h;
    }
    if (open > 0) {
        DWORD now = GetTickCount();
        DWORD left = (LONG)(deadline - now) > 0 ? deadline - now : 0;
        WaitForMultipleObjects((DWORD)open, handles, TRUE, left);
    }
    for (int i = 0; i < open; ++i)
        CloseHandle(handles[i]);
}

static int Close(int seconds, const WCHAR* state, const Search* s) {
    static Tree closed[MAX_TREES];
    int n = ReadState(state, closed);
    const DWORD deadline = GetTickCount() + (DWORD)seconds * 1000;
    /* Extra trees first, normal ones after: the tree closed last stores the settings. */
    for (int pass = 0; pass < 2; ++pass) {
        BOOL wantExtra = pass == 0;
        for (int i = 0; i < s->count; ++i) {
            const Tree* t = &s->found[i];
            if (t->extra != wantExtra || Listed(closed, n, t->window) || n >= MAX_TREES)
                continue;
            PostMessageW(t->window, WM_CLOSE, 0, 0);
            closed[n++] = *t;
            AppendState(state, t);
        }
        WaitForTrees(closed, n, deadline);
    }
    int running = 0, normal = 0, extra = 0;
    for (int i = 0; i < n; ++i) {
        if (!Ended(&closed[i]))
            ++running;
        else if (closed[i].extra)
            ++extra;
        else
            ++normal;
    }
    return running * 10000 + normal * 100 + extra;
}

static int Run(void) {
    WCHAR command[16], exe[MAX_PATH * 2], number[16], state[MAX_PATH * 2];
    const WCHAR* p = NextItem(GetCommandLineW(), NULL, 0);
    p = NextItem(p, command, 16);
    p = NextItem(p, exe, MAX_PATH * 2);
    static Search s;
    if (lstrcmpW(command, L"same") == 0) {
        static WCHAR other[MAX_PATH * 2], full1[MAX_PATH * 2], full2[MAX_PATH * 2];
        NextItem(p, other, MAX_PATH * 2);
        BY_HANDLE_FILE_INFORMATION a, b;
        if (FileIdentity(exe, &a) && FileIdentity(other, &b))
            return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                   a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
        return GetFullPathNameW(exe, MAX_PATH * 2, full1, NULL) &&
               GetFullPathNameW(other, MAX_PATH * 2, full2, NULL) && lstrcmpiW(full1, full2) == 0;
    }
    if (!FileIdentity(exe, &s.file))
        return 0; /* nothing installed there, so nothing of it runs */
    EnumWindows(CollectTree, (LPARAM)&s);
    if (lstrcmpW(command, L"count") == 0)
        return s.count;
    if (lstrcmpW(command, L"close") == 0) {
        p = NextItem(p, number, 16);
        NextItem(p, state, MAX_PATH * 2);
        int seconds = 0;
        for (const WCHAR* d = number; *d >= L'0' && *d <= L'9'; ++d)
            seconds = seconds * 10 + (*d - L'0');
        return Close(seconds, state, &s);
    }
    return -1;
}

void __cdecl PwEntry(void) {
    ExitProcess((UINT)Run());
}
