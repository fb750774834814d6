// The fixture every end-to-end test starts from: the program's settings cleared, the pointer
// parked out of the way, and a screenshot kept when a test fails.
#pragma once

#include <gtest/gtest.h>

#include "tests/e2e/Harness.h"

namespace e2e {

class E2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        MoveMouse(ParkingSpot());
    }

    void TearDown() override {
        if (HasFailure()) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            const std::string name = std::string(info->test_suite_name()) + "." + info->name();
            std::string file;
            for (char c : name)
                file += (c == '/' || c == '\\') ? '_' : c;
            std::printf("screenshot of the failure: %s\n",
                        WideToUtf8(SaveScreenshot(Utf8ToWide(file) + L"-failure")).c_str());
        }
        ClearSettings();
    }

    // The path of a file in the assets folder.
    static std::wstring Asset(const std::wstring& name) { return JoinPath(Config().assets, name); }
    // A scratch folder of this test under the output folder, made fresh.
    static std::wstring ScratchFolder(const std::wstring& name) {
        const std::wstring folder = JoinPath(JoinPath(Config().out, L"scratch"), name);
        DeleteFilesIn(folder);
        MakeFolder(folder);
        return folder;
    }

private:
    static void DeleteFilesIn(const std::wstring& folder) {
        // Files of an earlier run go first; the folders are made again anyway.
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(JoinPath(folder, L"*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW(JoinPath(folder, found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
};

} // namespace e2e
