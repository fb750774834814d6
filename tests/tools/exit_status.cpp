// pw_exit_status PROGRAM [ARGS...]: runs PROGRAM with this process's standard handles, waits
// for it and writes the exit code Windows gives it, as a decimal line, to the file named by
// the environment variable PW_EXIT_STATUS_FILE; it also exits with that code.
//
// Why: under Wine the Unix exit status of a program is not reliable. The wineserver sends
// SIGKILL to a process whose Unix side is still alive about half a second after its last
// thread has ended, so on a loaded machine a program that returned 0 can reach the shell as
// 137. The exit code read here, from inside Wine, is the one the program chose.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

namespace {

constexpr wchar_t kStatusVariable[] = L"PW_EXIT_STATUS_FILE";
constexpr DWORD kCannotStart = 127; // as a shell says a command was not found

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The command line after this program's own name, as the caller wrote it. The name is
// quoted as a whole or ends at the first blank (the rule for the first word of a Windows
// command line: backslashes are not escapes there).
const wchar_t* AfterProgramName(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"')
            ++line;
        if (*line)
            ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

void WriteStatus(const std::wstring& file, DWORD code) {
    if (file.empty())
        return;
    HANDLE raw = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
        std::fwprintf(stderr, L"pw_exit_status: cannot write %ls (error %lu)\n", file.c_str(),
                      GetLastError());
        return;
    }
    char text[16];
    const int n = std::snprintf(text, sizeof(text), "%lu\n", static_cast<unsigned long>(code));
    DWORD written = 0;
    Handle owned(raw);
    WriteFile(raw, text, static_cast<DWORD>(n), &written, nullptr);
}

HANDLE InheritableStdHandle(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE)
        SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return h;
}

} // namespace

int wmain() {
    std::wstring statusFile;
    if (DWORD n = GetEnvironmentVariableW(kStatusVariable, nullptr, 0)) {
        statusFile.resize(n);
        n = GetEnvironmentVariableW(kStatusVariable, statusFile.data(), n);
        statusFile.resize(n);
    }
    // The program is not told about this one.
    SetEnvironmentVariableW(kStatusVariable, nullptr);

    std::wstring command = AfterProgramName(GetCommandLineW());
    if (command.empty()) {
        std::fputws(L"usage: pw_exit_status PROGRAM [ARGS...]\n", stderr);
        WriteStatus(statusFile, 2);
        return 2;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = InheritableStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = InheritableStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = InheritableStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fwprintf(stderr, L"pw_exit_status: cannot start %ls (error %lu)\n", command.c_str(),
                      GetLastError());
        WriteStatus(statusFile, kCannotStart);
        return static_cast<int>(kCannotStart);
    }
    Handle thread(process.hThread);
    Handle child(process.hProcess);
    WaitForSingleObject(child.get(), INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.get(), &code);
    WriteStatus(statusFile, code);
    return static_cast<int>(code);
}
