// Registry access: TRegistry opens one key at a time under a root key and reads and writes
// its values by name, UTF-8 in and UTF-16 at the API; failures raise ERegistryException.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

namespace vcl {

// The texts of registry errors, with the value's name for %s.
inline constexpr const char* SRegGetDataFailed = "Failed to get data for '%s'";
inline constexpr const char* SInvalidRegType = "Invalid data type for '%s'";
inline constexpr const char* SRegSetDataFailed = "Failed to set data for '%s'";

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class TRegistry : public TObject {
public:
    TRegistry() = default;
    explicit TRegistry(REGSAM access) : access_(access) {}
    // Closes the current key.
    ~TRegistry() override;
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;
    const char* ClassName() const override { return "TRegistry"; }

    // HKEY_CURRENT_USER unless set; changing it closes the current key.
    HKEY RootKey() const { return rootKey_; }
    void SetRootKey(HKEY value);
    // The rights keys are opened with: the constructor's, KEY_ALL_ACCESS by default.
    REGSAM Access() const { return access_; }

    // Opens key (names separated by '\'; relative to the current key when one is open,
    // from the root when it starts with '\' or none is open), creating it when missing if
    // canCreate. On success it becomes the current key; false when it could not be opened.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();
    // The open key, or none.
    HKEY CurrentKey() const { return currentKey_; }
    // The open key's path below the root, without a leading '\'; empty when none is open.
    const std::string& CurrentPath() const { return currentPath_; }

    bool ValueExists(const std::string& name) const;
    // A REG_DWORD value as a signed number. ERegistryException "Failed to get data for
    // '<name>'" when the value cannot be read (missing, no key open) or its data do not fit
    // into 4 bytes; otherwise "Invalid data type for '<name>'" when it is not a REG_DWORD.
    std::int32_t ReadInteger(const std::string& name) const;
    // REG_DWORD and REG_SZ; ERegistryException "Failed to set data for '<name>'" when the
    // value cannot be written (no key open included).
    void WriteInteger(const std::string& name, std::int32_t value);
    void WriteString(const std::string& name, const std::string& value);
    // False when there was no such value (or no key is open).
    bool DeleteValue(const std::string& name);

private:
    void WriteData(const std::string& name, DWORD type, const void* data, DWORD size);

    HKEY rootKey_ = HKEY_CURRENT_USER;
    REGSAM access_ = KEY_ALL_ACCESS;
    HKEY currentKey_ = nullptr; // owned: closed by CloseKey
    std::string currentPath_;
};

} // namespace vcl
