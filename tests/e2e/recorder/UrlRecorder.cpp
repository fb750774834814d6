// A stand-in web browser for the tests: registered as the handler of web addresses, it
// only appends what it was asked to open to a file, one line each, and ends.
//   pw_url_recorder.exe RECORD-FILE ADDRESS
#include <windows.h>

#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3)
        return 2;
    const std::wstring address = argv[2];
    std::string line(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, address.c_str(),
                                                             static_cast<int>(address.size()),
                                                             nullptr, 0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, address.c_str(), static_cast<int>(address.size()), line.data(),
                        static_cast<int>(line.size()), nullptr, nullptr);
    line += '\n';
    // Appended in one write, so records of starts close together do not interleave.
    HANDLE file = CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(argv);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
        written == line.size();
    CloseHandle(file);
    return ok ? 0 : 1;
}
