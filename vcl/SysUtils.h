// Exceptions of the component layer: each carries the message text that the
// application's error box shows.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A call of the system failed; the text is the system's own message for its error code.
class EOSError : public Exception {
public:
    using Exception::Exception;
};

class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

class EFilerError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EReadError : public EFilerError {
public:
    using EFilerError::EFilerError;
};

class EWriteError : public EFilerError {
public:
    using EFilerError::EFilerError;
};

class EListError : public Exception {
public:
    using Exception::Exception;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// The silent exception: unwinds like any other, but the application shows nothing for it.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

class EThread : public Exception {
public:
    using Exception::Exception;
};

// A resource the executable should carry is not there.
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};

// The layer's own message texts.
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
// With the system's error code (%lu) of a window, or its class, that could not be made.
inline constexpr const char* SWindowCreateError = "Error creating window (error %lu)";

// printf-style formatting into a std::string (messages with %d, %s, %.2x).
std::string Format(const char* format, ...);

// "List index out of bounds (5)"
[[noreturn]] void RaiseListIndexError(std::int64_t index);

// A Windows command line split into its arguments as the C runtime splits it: the program
// name is quoted as a whole or ends at the first blank; after it, blanks separate, quotes
// group (two quotes inside quotes give one), and backslashes escape only a quote (2n of them
// before a quote give n, 2n + 1 give n and the quote itself).
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

#ifdef _WIN32
// Text across the API: UTF-8 inside, UTF-16 at the calls.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
#endif

} // namespace vcl
