// The current user's registry, which the program under test shares with the driver.
#include "tests/e2e/Harness.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace e2e {

namespace {

// Reads, writes and deletes values under HKEY_CURRENT_USER. The basic operations each build a
// short-lived Key on the stack, test it, and let its destructor close the handle on whichever path
// they leave by. Reading, listing and deleting open an existing key and treat a failure as
// absence, while writing creates the key if needed and throws when it cannot. A read hands back
// raw bytes as a RegValue, whose Dword and Text check the stored type before they convert.
class Key {
public:
    Key(const wchar_t* path, bool create) {
        const LONG rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                               : RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key_);
        // Nothing is thrown here: a null handle is the mark of failure that operator bool tests
        // and the destructor skips.
        if (rc != ERROR_SUCCESS)
            key_ = nullptr;
    }
    // One object owns the handle; a copy would close it a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_)
            RegCloseKey(key_);
    }
    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

private:
    HKEY key_ = nullptr;
};

} // namespace

std::optional<DWORD> RegValue::Dword() const {
    // The registry does not hold a REG_DWORD to four bytes, so the size is checked before the
    // fixed-size copy.
    if (type != REG_DWORD || data.size() != 4)
        return std::nullopt;
    DWORD value = 0;
    std::memcpy(&value, data.data(), 4);
    return value;
}

std::optional<std::wstring> RegValue::Text() const {
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return std::nullopt;
    // Rounds down to whole characters: 7 bytes give 3, and the odd byte is dropped.
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    // Stored text may end in one null, several or none, so all trailing ones go.
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

std::optional<RegValue> ReadValue(const wchar_t* key, const wchar_t* name) {
    Key k(key, false);
    if (!k)
        return std::nullopt;
    RegValue value;
    DWORD size = 0;
    // Without a buffer the call only reports the size; the second call fetches the bytes, and
    // fails if the value has grown in between.
    if (RegQueryValueExW(k.get(), name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.data.resize(size);
    if (RegQueryValueExW(k.get(), name, nullptr, &value.type, value.data.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The second call sets size to the bytes it copied, fewer if the value shrank meanwhile.
    value.data.resize(size);
    return value;
}

void WriteValue(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    Key k(key, true);
    if (!k || RegSetValueExW(k.get(), name, 0, type, static_cast<const BYTE*>(data), size) !=
                  ERROR_SUCCESS)
        throw std::runtime_error("cannot write the registry value " + WideToUtf8(name));
}

void WriteDword(const wchar_t* key, const wchar_t* name, DWORD value) {
    WriteValue(key, name, REG_DWORD, &value, sizeof value);
}

void WriteString(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and counts the terminator: L"1" is stored as (1 + 1) * 2 = 4 bytes.
    WriteValue(key, name, REG_SZ, value.c_str(),
               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool DeleteValue(const wchar_t* key, const wchar_t* name) {
    Key k(key, false);
    return k && RegDeleteValueW(k.get(), name) == ERROR_SUCCESS;
}

std::vector<std::wstring> ValueNames(const wchar_t* key) {
    std::vector<std::wstring> names;
    Key k(key, false);
    if (!k)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // Goes in as the buffer's capacity and comes out as the name's length without its null, so
        // it must be reset on each pass.
        DWORD length = 256;
        if (RegEnumValueW(k.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

void ClearSettings() {
    // Results are ignored, so clearing settings that are not there is no error. From kRunKey only
    // the one value is removed.
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
    DeleteValue(kRunKey, kRunValue);
}

std::optional<RegValue> ReadSetting(const wchar_t* name) {
    return ReadValue(kSettingsKey, name);
}

std::optional<std::wstring> RunEntry() {
    const std::optional<RegValue> value = ReadValue(kRunKey, kRunValue);
    if (!value)
        return std::nullopt;
    return value->Text();
}

} // namespace e2e
