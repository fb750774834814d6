// Reading /proc from inside Wine: the Unix root is drive Z:.
#include "tests/e2e/WakeUps.h"

#include <cstdlib>
#include <cwctype>
#include <vector>

namespace e2e {
namespace {

const std::wstring kProc = L"Z:\\proc";

// Keeps only names made wholly of digits: process ids in /proc, thread ids in a task folder. This
// also drops ".", ".." and entries such as "self". A folder that cannot be listed gives an empty
// list.
std::vector<std::wstring> FolderNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(JoinPath(folder, L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (!name.empty() && name.find_first_not_of(L"0123456789") == std::wstring::npos)
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The whole entry as an environ file holds it, name and value together, for comparing in one step.
// Empty when the variable is not set, and then LinuxProcessOf finds nothing.
std::string PrefixEntry() {
    wchar_t prefix[MAX_PATH * 2] = {};
    const DWORD n = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH * 2);
    return n ? "WINEPREFIX=" + WideToUtf8(prefix) : std::string();
}

} // namespace

std::optional<int> LinuxProcessOf(const std::wstring& programName) {
    const std::string prefix = PrefixEntry();
    if (prefix.empty())
        return std::nullopt;
    std::optional<int> match;
    for (const std::wstring& pid : FolderNames(kProc)) {
        const std::string cmdline = ReadFileBytes(JoinPath(kProc, pid + L"\\cmdline"));
        // The arguments in cmdline are parted by NUL bytes, so the text before the first one is
        // the program. Kernel threads have an empty cmdline and are passed over below.
        std::wstring program = Utf8ToWide(cmdline.substr(0, cmdline.find('\0')));
        // Under Wine the program may be named by a Windows or a Unix path, so either slash ends
        // the folder part.
        const size_t slash = program.find_last_of(L"\\/");
        if (slash != std::wstring::npos)
            program = program.substr(slash + 1);
        if (program.empty() || Lower(program) != Lower(programName))
            continue;
        const std::string environment = ReadFileBytes(JoinPath(kProc, pid + L"\\environ"));
        bool ours = false;
        // Compares whole NUL-ended entries, so a prefix /a/pine does not match a process whose
        // prefix is /a/pine2.
        for (size_t at = 0; at < environment.size() && !ours;) {
            const size_t end = environment.find('\0', at);
            ours = environment.compare(
                       at, (end == std::string::npos ? environment.size() : end) - at, prefix) == 0;
            at = end == std::string::npos ? environment.size() : end + 1;
        }
        if (!ours)
            continue;
        if (match)
            return std::nullopt; // two: the test cannot tell which
        match = _wtoi(pid.c_str());
    }
    return match;
}

std::optional<long long> ContextSwitches(int linuxPid) {
    const std::wstring tasks = JoinPath(kProc, std::to_wstring(linuxPid) + L"\\task");
    const std::vector<std::wstring> threads = FolderNames(tasks);
    if (threads.empty())
        return std::nullopt;
    long long total = 0;
    for (const std::wstring& tid : threads) {
        const std::string status = ReadFileBytes(JoinPath(tasks, tid + L"\\status"));
        // The leading newline ties each name to the start of its line: "voluntary_ctxt_switches:"
        // is also the tail of "nonvoluntary_ctxt_switches:". Counts of 120 and 7 add 127; a
        // missing field adds nothing.
        for (const char* field : {"\nvoluntary_ctxt_switches:", "\nnonvoluntary_ctxt_switches:"}) {
            const size_t at = status.find(field);
            if (at != std::string::npos)
                total += std::atoll(status.c_str() + at + std::char_traits<char>::length(field));
        }
    }
    return total;
}

} // namespace e2e
