// The system's own words for an error code, in the form the program's error boxes give them.
#include <windows.h>

#include <string>

#include "app/internal.h"
#include "vcl/SysUtils.h"

using vcl::Format;
using vcl::WideToUtf8;

std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n ? std::wstring(text, n) : L"";
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    if (message.empty())
        return Format("System error.  Code: %lu", static_cast<unsigned long>(code));
    return Format("System Error.  Code: %lu.\n%s", static_cast<unsigned long>(code),
                  WideToUtf8(message).c_str());
}
