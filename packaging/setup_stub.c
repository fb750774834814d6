/* pinewhisk-VERSION-setup.exe: carries the installer (resource PAYLOAD) and runs it from a
   folder of its own that it has just made under %TEMP%, passing its command line on and
   giving back its exit code. The installer's own start-up loads SHELL32 and what that pulls
   in, looked for first beside the installer; a download folder may hold anything, a folder
   made a moment ago holds nothing else. This program imports KERNEL32 and USER32 only and
   has no C runtime, so it loads nothing from the folder it was started from. */
#include <windows.h>

#define PAYLOAD_ID 100
#define NOT_RUN 2

void* __cdecl memset(void* to, int value, size_t n) {
    volatile unsigned char* p = to;
    while (n--)
        *p++ = (unsigned char)value;
    return to;
}

/* The command line past the program's own name. */
static const WCHAR* Arguments(void) {
    const WCHAR* p = GetCommandLineW();
    BOOL quoted = FALSE;
    for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p)
        if (*p == L'"')
            quoted = !quoted;
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

static BOOL Silent(const WCHAR* args) {
    for (const WCHAR* p = args; *p; ++p)
        if ((p == args || p[-1] == L' ') && p[0] == L'/' && (p[1] == L'S' || p[1] == L's') &&
            (p[2] == 0 || p[2] == L' '))
            return TRUE;
    return FALSE;
}

static UINT Fail(const WCHAR* what, BOOL silent) {
    DWORD code = GetLastError();
    if (!silent) {
        WCHAR* reason = NULL;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       NULL, code, 0, (WCHAR*)&reason, 0, NULL);
        static WCHAR text[1024];
        wsprintfW(text, L"Pinewhisk Setup could not start: %s.\n\n%s", what, reason ? reason : L"");
        MessageBoxW(NULL, text, L"Pinewhisk Setup", MB_OK | MB_ICONERROR);
        if (reason)
            LocalFree(reason);
    }
    return NOT_RUN;
}

static UINT Run(void) {
    const WCHAR* args = Arguments();
    const BOOL silent = Silent(args);
    HRSRC found = FindResourceW(NULL, MAKEINTRESOURCEW(PAYLOAD_ID), MAKEINTRESOURCEW(10));
    HGLOBAL loaded = found ? LoadResource(NULL, found) : NULL;
    const void* payload = loaded ? LockResource(loaded) : NULL;
    const DWORD size = found ? SizeofResource(NULL, found) : 0;
    if (!payload || size == 0)
        return Fail(L"the installer inside it is missing", silent);

    static WCHAR folder[MAX_PATH], exe[MAX_PATH + 32], line[MAX_PATH + 32 + 32768];
    WCHAR temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    if (n == 0 || n > MAX_PATH - 40)
        return Fail(L"no folder for temporary files", silent);
    /* A new folder: CreateDirectory fails on one that exists, whoever made it. */
    BOOL made = FALSE;
    for (DWORD i = 0; i < 100 && !made; ++i) {
        wsprintfW(folder, L"%spinewhisk-setup-%lx-%lx", temp, GetCurrentProcessId(),
                  GetTickCount() + i);
        made = CreateDirectoryW(folder, NULL);
        if (!made && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (!made)
        return Fail(L"no folder of its own for temporary files", silent);
    wsprintfW(exe, L"%s\\setup.exe", folder);

    UINT result = NOT_RUN;
    HANDLE file = CreateFileW(exe, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD put = 0;
    BOOL written =
        file != INVALID_HANDLE_VALUE && WriteFile(file, payload, size, &put, NULL) && put == size;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!written) {
        result = Fail(L"the installer could not be written to the temporary folder", silent);
    } else {
        wsprintfW(line, L"\"%s\" ", exe);
        lstrcpynW(line + lstrlenW(line), args, 32768);
        STARTUPINFOW startup;
        memset(&startup, 0, sizeof(startup));
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process;
        if (CreateProcessW(exe, line, NULL, NULL, FALSE, 0, NULL, folder, &startup, &process)) {
            CloseHandle(process.hThread);
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = NOT_RUN;
            GetExitCodeProcess(process.hProcess, &code);
            CloseHandle(process.hProcess);
            result = code;
        } else {
            result = Fail(L"the installer did not start", silent);
        }
    }
    /* The image can stay mapped a moment after its process ended. */
    for (int i = 0; i < 50 && !DeleteFileW(exe) && GetLastError() != ERROR_FILE_NOT_FOUND; ++i)
        Sleep(100);
    RemoveDirectoryW(folder);
    return result;
}

void __cdecl PwEntry(void) {
    ExitProcess(Run());
}
