// The tree window built in-process for a test, and destroyed with it; the settings it keeps
// in the registry, read, written and cleared.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "app/main.h"
#include "codec/PwGIF.h"
#include "vcl/Application.h"

struct TTreeWindow {
    TfrmMain* form = nullptr;
    TTreeWindow() {
        RegisterGifImage();
        form = new TfrmMain(&vcl::Application());
        frmMain = form;
    }
    ~TTreeWindow() { delete form; }
    TTreeWindow(const TTreeWindow&) = delete;
    TTreeWindow& operator=(const TTreeWindow&) = delete;
    HWND Handle() const { return form->Handle(); }
    RECT Rect() const {
        RECT r;
        GetWindowRect(form->Handle(), &r);
        return r;
    }
};

const wchar_t* const kSettings = L"Software\\Pinewhisk";
const wchar_t* const kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// No stored settings and no start-up entry: the program's first run.
inline void ClearRegistry() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettings);
    HKEY run;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRun, 0, KEY_ALL_ACCESS, &run) == ERROR_SUCCESS) {
        RegDeleteValueW(run, L"Pinewhisk");
        RegCloseKey(run);
    }
}

inline void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

inline void SetDword(const wchar_t* name, std::int32_t value) {
    SetRaw(name, REG_DWORD, &value, sizeof(value));
}

// A stored value, when it is there as a DWORD.
inline std::optional<std::int32_t> GetDword(const wchar_t* name) {
    std::int32_t value = 0;
    DWORD size = sizeof(value), type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kSettings, name, RRF_RT_ANY, &type, &value, &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

// Each test starts from the first run and leaves none of its settings behind.
class TStoredSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ClearRegistry(); }
    void TearDown() override { ClearRegistry(); }
};
