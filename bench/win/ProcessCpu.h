// The process's CPU time and context switches, for the benchmarks' figures per second of
// playing. Windows counts CPU time finely enough; under Wine GetProcessTimes moves in steps
// of 10 ms or more, too coarse for a program that uses a fraction of a percent of a core.
// There the Linux scheduler's own account of each thread (nanoseconds, in
// /proc/PID/task/TID/schedstat; voluntary and involuntary switches in .../status) is
// visible through the drive that maps the root directory. Windows offers no count of a
// process's context switches short of performance counters or tracing, so there the figure
// is left out (negative). Wine's server opens those files, so
// /proc/self is the server: the process is found by its program's name among the
// processes, and must be the only one of that name.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace bench {

namespace detail {

inline std::string ReadText(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    char text[2048];
    DWORD got = 0;
    std::string out;
    if (ReadFile(file, text, sizeof(text), &got, nullptr))
        out.assign(text, got);
    CloseHandle(file);
    return out;
}

inline std::vector<std::wstring>& ThreadFiles() {
    static std::vector<std::wstring> files;
    return files;
}

inline double WindowsCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) *
               1e-7;
    };
    return seconds(kernel) + seconds(user);
}

inline bool IsNumber(const wchar_t* name) {
    return *name >= L'0' && *name <= L'9';
}

// Lower-case file name at the end of a path.
inline std::wstring BaseName(std::wstring path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        path.erase(0, slash + 1);
    for (wchar_t& c : path)
        c = static_cast<wchar_t>(towlower(c));
    return path;
}

// The Linux process id of this program, 0 when it cannot be told.
inline long LinuxProcessId() {
    wchar_t module[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    const std::wstring self = BaseName(std::wstring(module, n));
    long found = 0;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &entry);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (!IsNumber(entry.cFileName))
            continue;
        const std::string command =
            ReadText(L"Z:\\proc\\" + std::wstring(entry.cFileName) + L"\\cmdline");
        const std::string first = command.substr(0, command.find('\0'));
        if (BaseName(std::wstring(first.begin(), first.end())) != self)
            continue;
        if (found) {
            found = -1; // two of the same name: which is this one?
            break;
        }
        found = std::wcstol(entry.cFileName, nullptr, 10);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found > 0 ? found : 0;
}

} // namespace detail

// Looks for the process's threads in the scheduler's account; call it after the threads to
// be measured exist. False where there is no such account (Windows), or it is not clear
// which process is this one.
inline bool FindThreads() {
    std::vector<std::wstring>& files = detail::ThreadFiles();
    files.clear();
    static const long pid = detail::LinuxProcessId();
    if (pid <= 0)
        return false;
    const std::wstring task = L"Z:\\proc\\" + std::to_wstring(pid) + L"\\task\\";
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((task + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    do {
        if (detail::IsNumber(entry.cFileName))
            files.push_back(task + entry.cFileName + L"\\");
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return !files.empty();
}

// Seconds of CPU time the process's threads have used so far (those FindThreads found,
// under Wine).
inline double ProcessCpuSeconds() {
    const std::vector<std::wstring>& files = detail::ThreadFiles();
    if (files.empty())
        return detail::WindowsCpuSeconds();
    double total = 0;
    for (const std::wstring& dir : files) // time on a CPU, in nanoseconds
        total += std::strtod(detail::ReadText(dir + L"schedstat").c_str(), nullptr) * 1e-9;
    return total;
}

// Context switches of the process's threads so far (those FindThreads found), voluntary and
// involuntary; negative where the system does not tell (Windows).
inline double ProcessContextSwitches() {
    const std::vector<std::wstring>& files = detail::ThreadFiles();
    if (files.empty())
        return -1;
    double total = 0;
    for (const std::wstring& dir : files) {
        const std::string status = detail::ReadText(dir + L"status");
        for (const char* field : {"\nvoluntary_ctxt_switches:", "\nnonvoluntary_ctxt_switches:"}) {
            const std::size_t at = status.find(field);
            if (at != std::string::npos)
                total += std::strtod(status.c_str() + at + std::strlen(field), nullptr);
        }
    }
    return total;
}

} // namespace bench
