// Starting, watching and ending the program under test; configuration and files.
#include "tests/e2e/Harness.h"

#include <shellapi.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace e2e {

namespace {

// The one settings object, made on first use. ParseCommandLine writes to it and Config hands it
// out as const.
Settings& MutableConfig() {
    static Settings settings;
    return settings;
}

// Call this directly after the failing function, because later system calls may overwrite the
// thread's error code.
std::wstring LastErrorText(const char* what) {
    return Utf8ToWide(what) + L" failed with error " + std::to_wstring(GetLastError());
}

} // namespace

const Settings& Config() {
    return MutableConfig();
}

// Arguments that match no prefix are ignored, and a repeated option takes its last value. Slashes
// are turned, so --out=a/b stores a\b.
void ParseCommandLine(int argc, wchar_t** argv) {
    Settings& s = MutableConfig();
    const std::pair<const wchar_t*, std::wstring*> options[] = {
        {L"--exe=", &s.exe},         {L"--standin=", &s.standIn}, {L"--browser=", &s.browser},
        {L"--dropper=", &s.dropper}, {L"--assets=", &s.assets},   {L"--out=", &s.out}};
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        for (const auto& [prefix, target] : options) {
            const std::wstring p = prefix;
            if (arg.compare(0, p.size(), p) == 0)
                *target = WindowsPath(arg.substr(p.size()));
        }
    }
}

std::wstring WindowsPath(std::wstring path) {
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}

// Leaves exactly one backslash at the joint: "a/b/" and "/c" give a\b\c. An empty folder yields
// the name alone, so it stays relative.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    std::wstring a = WindowsPath(folder);
    std::wstring b = WindowsPath(name);
    while (!a.empty() && a.back() == L'\\')
        a.pop_back();
    while (!b.empty() && b.front() == L'\\')
        b.erase(b.begin());
    return a.empty() ? b : a + L'\\' + b;
}

bool MakeFolder(const std::wstring& folder) {
    const std::wstring path = WindowsPath(folder);
    // Every parent first; those that exist already are fine.
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
    // Success is judged by what exists now, since CreateDirectoryW also fails for a folder that is
    // already there. A plain file of that name gives false.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Keeps the file's name, replaces a file of that name in the folder, and returns the new path.
// Failure throws.
std::wstring CopyIntoFolder(const std::wstring& file, const std::wstring& folder) {
    const std::wstring source = WindowsPath(file);
    const size_t slash = source.find_last_of(L'\\');
    const std::wstring target =
        JoinPath(folder, slash == std::wstring::npos ? source : source.substr(slash + 1));
    if (!MakeFolder(folder) || !CopyFileW(source.c_str(), target.c_str(), FALSE))
        throw std::runtime_error(WideToUtf8(LastErrorText("CopyFileW") + L": " + target));
    return target;
}

// A file that cannot be opened gives the same empty result as an empty one. Sharing for writing
// lets it read a file that another program still has open for writing, if that program shares it
// for reading.
std::string ReadFileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// The condition is tested before the clock, so it runs at least once even with a zero deadline,
// and once more after the last pause. Pause serves this thread's messages in between, so the
// condition may see their effects.
bool WaitUntil(const std::function<bool()>& condition, Millis deadline, Millis poll) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(deadline.count());
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Pause(poll);
    }
}

void Pause(Millis duration) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(duration.count());
    // The wait ends early whenever a message arrives, so the time left is computed anew each
    // round. Because now < end holds, the subtraction cannot wrap.
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        MSG msg;
        // Empties the queue completely: the wait above reacts only to new input, so a message left
        // behind could sit there until the next one comes.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Quotes an argument so that the usual Windows command line parsing gives it back unchanged. An
// empty argument must become "" or it would vanish.
std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    // Backslashes count only before a quote: double those, and escape the quote.
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

Process Process::Start(const std::wstring& exe, const std::vector<std::wstring>& args,
                       const std::wstring& workDir) {
    const std::wstring path = WindowsPath(exe);
    std::wstring commandLine = QuoteArgument(path);
    for (const std::wstring& arg : args)
        commandLine += L' ' + QuoteArgument(arg);

    // Filled in step by step so that a throw below still closes the job through the destructor.
    Process p;
    p.job_ = CreateJobObjectW(nullptr, nullptr);
    if (!p.job_)
        throw std::runtime_error(WideToUtf8(LastErrorText("CreateJobObjectW")));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Ties the life of the processes to the job handle: when its last handle closes, even because
    // the driver itself died, the system ends everything still in the job.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(p.job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so nothing it starts can escape.
    // Wine 8 now and then fails a start with ERROR_INTERNAL_ERROR on a loaded machine; the
    // same start a moment later succeeds.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(250);
        started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                 CREATE_SUSPENDED, nullptr,
                                 workDir.empty() ? nullptr : workDir.c_str(), &startup, &info);
        // Only the passing error is tried again. Any other leaves the loop at once, with its code
        // still there for the message below.
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR)
            break;
    }
    if (!started)
        throw std::runtime_error(WideToUtf8(LastErrorText("CreateProcessW") + L": " + path));
    p.process_ = info.hProcess;
    p.id_ = info.dwProcessId;
    AssignProcessToJobObject(p.job_, info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    return p;
}

// Takes over a process that is already running. There is no job, so JobProcessIds is empty and its
// children are not tracked, but the destructor still ends the process itself.
Process Process::Attach(DWORD processId) {
    Process p;
    p.process_ = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    if (!p.process_)
        throw std::runtime_error(WideToUtf8(LastErrorText("OpenProcess")));
    p.id_ = processId;
    return p;
}

// Clearing the source matters: its destructor calls Kill, which would otherwise end the process
// that has just moved.
Process::Process(Process&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)), job_(std::exchange(other.job_, nullptr)),
      id_(std::exchange(other.id_, 0)) {}

// Ends the process held so far before taking the other. Without the self check, Kill would end the
// very process being kept.
Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        Kill();
        process_ = std::exchange(other.process_, nullptr);
        job_ = std::exchange(other.job_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Process::~Process() {
    Kill();
}

// A wait of zero only looks at the state. False means ended as well as no process held.
bool Process::Running() const {
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// No value means that there is no process or that it still ran at the deadline; an exit code of 0
// is a value like any other.
std::optional<DWORD> Process::WaitForExit(Millis deadline) const {
    // Waits with the driver's own windows served, so a program that sends them a message
    // (a broadcast, say) is not held up by the wait.
    if (!process_ || !WaitUntil([&] { return !Running(); }, deadline, 10ms))
        return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code))
        return std::nullopt;
    return code;
}

// Lists the processes in the job, the started one included, for up to 64 ids. An empty list also
// stands for no job or a failed query.
std::vector<DWORD> Process::JobProcessIds() const {
    std::vector<DWORD> ids;
    if (!job_)
        return ids;
    // The list's array is declared with one element: read the ids from the raw bytes, so
    // the compiler cannot take that bound for the real one.
    constexpr size_t kMaxIds = 64;
    constexpr size_t kIdsAt = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
    std::vector<unsigned char> buffer(kIdsAt + kMaxIds * sizeof(ULONG_PTR));
    JOBOBJECT_BASIC_PROCESS_ID_LIST header{};
    header.NumberOfAssignedProcesses = kMaxIds;
    std::memcpy(buffer.data(), &header, kIdsAt);
    if (!QueryInformationJobObject(job_, JobObjectBasicProcessIdList, buffer.data(),
                                   static_cast<DWORD>(buffer.size()), nullptr))
        return ids;
    std::memcpy(&header, buffer.data(), kIdsAt);
    for (DWORD i = 0; i < header.NumberOfProcessIdsInList && i < kMaxIds; ++i) {
        ULONG_PTR id = 0;
        std::memcpy(&id, buffer.data() + kIdsAt + i * sizeof id, sizeof id);
        ids.push_back(static_cast<DWORD>(id));
    }
    return ids;
}

// Can be called repeatedly, since closed handles are set to null. The job goes first and takes the
// children along; TerminateProcess then covers an attached process, which has no job. The wait of
// up to ten seconds is there because termination is asynchronous, and it needs the handle, so
// closing comes after it.
void Process::Kill() {
    if (job_) {
        TerminateJobObject(job_, 1);
    }
    if (process_) {
        if (Running())
            TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 10000);
        CloseHandle(std::exchange(process_, nullptr));
    }
    if (job_)
        CloseHandle(std::exchange(job_, nullptr));
}

} // namespace e2e
