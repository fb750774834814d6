#include "vcl/Registry.h"

namespace vcl {

TRegistry::~TRegistry() {
    CloseKey();
}

void TRegistry::SetRootKey(HKEY value) {
    if (value == rootKey_)
        return;
    // The open key and currentPath_ belong to the old root, so neither may outlive it.
    CloseKey();
    rootKey_ = value;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    const bool relative = key.empty() || key.front() != '\\';
    const std::string path = relative ? key : key.substr(1);
    HKEY base = relative && currentKey_ ? currentKey_ : rootKey_;
    const std::wstring widePath = Utf8ToWide(path);
    HKEY opened = nullptr;
    LSTATUS status;
    // An empty path means base itself, so there is nothing to create.
    if (!canCreate || path.empty()) {
        status = RegOpenKeyExW(base, widePath.c_str(), 0, access_, &opened);
    } else {
        DWORD disposition = 0;
        status = RegCreateKeyExW(base, widePath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 access_, nullptr, &opened, &disposition);
    }
    if (status != ERROR_SUCCESS)
        return false;
    // Worked out before CloseKey, which clears currentPath_. With "Software" open, "App" gives
    // "Software\App" and "\App" gives "App".
    std::string fullPath = path;
    if (relative && currentKey_)
        fullPath = path.empty() ? currentPath_ : currentPath_ + "\\" + path;
    // The old key has to stay open until here: it may have been the base, and a failed open leaves
    // it current.
    CloseKey();
    currentKey_ = opened;
    currentPath_ = std::move(fullPath);
    return true;
}

void TRegistry::CloseKey() {
    if (currentKey_)
        RegCloseKey(currentKey_);
    currentKey_ = nullptr;
    currentPath_.clear();
}

bool TRegistry::ValueExists(const std::string& name) const {
    if (!currentKey_)
        return false;
    return RegQueryValueExW(currentKey_, Utf8ToWide(name).c_str(), nullptr, nullptr, nullptr,
                            nullptr) == ERROR_SUCCESS;
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD size = sizeof(data);
    // Data longer than the buffer fail the query (ERROR_MORE_DATA) before their type counts.
    if (!currentKey_ || RegQueryValueExW(currentKey_, Utf8ToWide(name).c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS)
        throw ERegistryException(Format(SRegGetDataFailed, name.c_str()));
    if (type != REG_DWORD)
        throw ERegistryException(Format(SInvalidRegType, name.c_str()));
    // A REG_DWORD is four bytes: fewer are damaged data of the wrong size, as more are, not
    // a small number.
    if (size != sizeof(data))
        throw ERegistryException(Format(SRegGetDataFailed, name.c_str()));
    return static_cast<std::int32_t>(data);
}

void TRegistry::WriteData(const std::string& name, DWORD type, const void* data, DWORD size) {
    if (!currentKey_ || RegSetValueExW(currentKey_, Utf8ToWide(name).c_str(), 0, type,
                                       static_cast<const BYTE*>(data), size) != ERROR_SUCCESS)
        throw ERegistryException(Format(SRegSetDataFailed, name.c_str()));
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
    // The bits are kept: -1 is stored as 0xFFFFFFFF, and the cast in ReadInteger turns it back
    // into -1.
    const DWORD data = static_cast<DWORD>(value);
    WriteData(name, REG_DWORD, &data, sizeof(data));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    const std::wstring wide = Utf8ToWide(value);
    // The terminating null is part of a REG_SZ's data.
    WriteData(name, REG_SZ, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

bool TRegistry::DeleteValue(const std::string& name) {
    return currentKey_ && RegDeleteValueW(currentKey_, Utf8ToWide(name).c_str()) == ERROR_SUCCESS;
}

} // namespace vcl
