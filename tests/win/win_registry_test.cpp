// The registry object: opening and creating keys, reading integers with the exact error
// texts for data that are too long or of another type, writing, deleting, non-ASCII names.
// Everything happens below a scratch key of the current user that the fixture removes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Registry.h"

using namespace vcl;

namespace {

// The tests check TRegistry from two sides: its own methods, and a second handle, key_, that the
// fixture opens on the same scratch key with plain Win32 calls. Store plants data without
// TRegistry and Stored reads them back without it, so a mistake made alike in the wrapper's
// reading and writing still shows. ErrorOf turns a thrown ERegistryException into its text, so
// that failures compare like values. SetUp has to succeed before Store or Stored is of use, as
// both go through key_.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        // Two random numbers in the name keep test processes that run at the same time out of each
        // other's keys.
        scratch_ = "Software\\PinewhiskTest-" + std::to_string(seed()) + std::to_string(seed());
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Utf8ToWide(scratch_).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // Set only once the key is open. If the assertion above fails, key_ stays null, and
        // TearDown, which still runs, skips the close.
        key_ = key;
    }
    void TearDown() override {
        if (key_)
            RegCloseKey(key_);
        // The tests create keys below the scratch key, and a plain RegDeleteKeyExW refuses a key
        // that has subkeys, so the whole tree goes at once.
        RegDeleteTreeW(HKEY_CURRENT_USER, Utf8ToWide(scratch_).c_str());
    }

    // Stores a value behind the registry object's back, with any type and data.
    void Store(const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
        // RegSetValueExW does not compare the size with the type, which is what lets a test store
        // a REG_DWORD of two bytes or of none. A failed assertion here leaves only Store; the
        // calling test goes on.
        ASSERT_EQ(RegSetValueExW(key_, name.c_str(), 0, type, data.data(),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }
    static std::vector<BYTE> WideBytes(const std::wstring& text) {
        const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
        // The + 1 takes in the terminating null. L"1" becomes 2 * 2 = 4 bytes and L"12" becomes 6,
        // the sizes on either side of what fits an integer.
        return std::vector<BYTE>(p, p + (text.size() + 1) * sizeof(wchar_t));
    }
    // What the system holds under a value name of the scratch key, if anything.
    std::optional<std::pair<DWORD, std::vector<BYTE>>> Stored(const std::wstring& name) {
        DWORD type = 0;
        DWORD size = 0;
        // With no data buffer the call reports just type and size; the second call then fills a
        // vector of that size. A value without data gives an empty vector, which is not the same
        // as nullopt.
        if (RegQueryValueExW(key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<BYTE> data(size);
        RegQueryValueExW(key_, name.c_str(), nullptr, &type, data.data(), &size);
        return std::make_pair(type, data);
    }
    static bool KeyExists(const std::string& path) {
        HKEY k = nullptr;
        // Opening never creates the key, so the check leaves the registry as it was. Any failure
        // to open counts as absent.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Utf8ToWide(path).c_str(), 0, KEY_READ, &k) !=
            ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }
    // Only ERegistryException is caught; an exception of another type leaves the function and
    // fails the test. The text for no error makes a missing exception readable in the failed
    // comparison.
    static std::string ErrorOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const ERegistryException& e) {
            return e.what();
        }
        return "(no error)";
    }

    std::string scratch_;
    HKEY key_ = nullptr;
};

TEST_F(Registry, DefaultsAreTheCurrentUserAndFullAccess) {
    TRegistry reg;
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(reg.Access(), static_cast<REGSAM>(KEY_ALL_ACCESS));
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_EQ(reg.CurrentPath(), "");
}

// One stored value and what ReadInteger makes of it. With an error text given, value is not looked
// at.
struct ReadCase {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    const char* error; // nullptr: reads as value
    std::int32_t value;
};

TEST_F(Registry, ReadIntegerTellsDataTooLongFromAWrongType) {
    // The bytes are little-endian: B9 FF FF FF is 0xFFFFFFB9, or -71 as a signed number. Of the
    // values shorter than four bytes, Binary2 still reports its type, while a short REG_DWORD
    // reports failed data.
    const std::vector<ReadCase> cases = {
        {"DwordZero", REG_DWORD, {0, 0, 0, 0}, nullptr, 0},
        {"DwordSeven", REG_DWORD, {7, 0, 0, 0}, nullptr, 7},
        {"DwordMinus71", REG_DWORD, {0xB9, 0xFF, 0xFF, 0xFF}, nullptr, -71},
        {"DwordHighBit", REG_DWORD, {0, 0, 0, 0x80}, nullptr, INT32_MIN},
        // Four bytes fit: only the type is wrong.
        {"Sz4", REG_SZ, WideBytes(L"1"), "Invalid data type for 'Sz4'", 0},
        {"Binary4", REG_BINARY, {1, 0, 0, 0}, "Invalid data type for 'Binary4'", 0},
        {"Binary2", REG_BINARY, {1, 0}, "Invalid data type for 'Binary2'", 0},
        {"BigEndian", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, "Invalid data type for 'BigEndian'", 0},
        // Longer data fail before their type is looked at.
        {"Sz6", REG_SZ, WideBytes(L"12"), "Failed to get data for 'Sz6'", 0},
        {"SzLong", REG_SZ, WideBytes(L"225"), "Failed to get data for 'SzLong'", 0},
        {"Qword", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, "Failed to get data for 'Qword'", 0},
        {"Binary5", REG_BINARY, {1, 0, 0, 0, 0}, "Failed to get data for 'Binary5'", 0},
        // A REG_DWORD of fewer than four bytes has the wrong size too.
        {"DwordEmpty", REG_DWORD, {}, "Failed to get data for 'DwordEmpty'", 0},
        {"DwordTwo", REG_DWORD, {7, 0}, "Failed to get data for 'DwordTwo'", 0},
        {"DwordThree", REG_DWORD, {7, 0, 0}, "Failed to get data for 'DwordThree'", 0},
    };
    for (const ReadCase& c : cases)
        Store(Utf8ToWide(c.name), c.type, c.data);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(scratch_, false));
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Existence depends on neither type nor size: the values that ReadInteger rejects are
        // found as well.
        EXPECT_TRUE(reg.ValueExists(c.name));
        if (c.error) {
            EXPECT_EQ(ErrorOf([&] { reg.ReadInteger(c.name); }), c.error);
        } else {
            EXPECT_EQ(reg.ReadInteger(c.name), c.value);
        }
    }
    EXPECT_FALSE(reg.ValueExists("Missing"));
    // A missing value gives the same text as data that are too long, so only ValueExists tells the
    // two apart.
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("Missing"); }), "Failed to get data for 'Missing'");
}

TEST_F(Registry, WithoutAnOpenKeyReadsFailAndWritesFail) {
    // The value really is in the scratch key, so the failures below come from having no key open
    // and not from a missing value.
    Store(L"Top", REG_DWORD, {1, 0, 0, 0});
    TRegistry reg;
    EXPECT_FALSE(reg.ValueExists("Top"));
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("Top"); }), "Failed to get data for 'Top'");
    EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("Top", 1); }), "Failed to set data for 'Top'");
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("Pinewhisk", "x"); }),
              "Failed to set data for 'Pinewhisk'");
    // Deleting reports failure by its result, where reading and writing throw.
    EXPECT_FALSE(reg.DeleteValue("Top"));

    // A key that could not be opened leaves none open: the same failures follow.
    EXPECT_FALSE(reg.OpenKey(scratch_ + "\\Absent", false));
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("Top", 1); }), "Failed to set data for 'Top'");
}

TEST_F(Registry, WritingFailsOnAKeyOpenedForReadingOnly) {
    // KEY_READ has no right to set values. Opening therefore succeeds, and it is the write that
    // fails.
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(scratch_, false));
    EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("OnTop", 1); }), "Failed to set data for 'OnTop'");
    EXPECT_FALSE(Stored(L"OnTop"));
}

TEST_F(Registry, WritesAreDwordsAndNullTerminatedStrings) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(scratch_, false));
    reg.WriteInteger("Left", -70);
    reg.WriteInteger("Skin", 8);
    reg.WriteString("Pinewhisk", "\"C:\\Program Files\\Pinewhisk\\pinewhisk.exe\"");

    auto left = Stored(L"Left");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->first, static_cast<DWORD>(REG_DWORD));
    // -70 is 0xFFFFFFBA, stored with the low byte first.
    EXPECT_EQ(left->second, (std::vector<BYTE>{0xBA, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(reg.ReadInteger("Left"), -70);
    EXPECT_EQ(reg.ReadInteger("Skin"), 8);

    auto run = Stored(L"Pinewhisk");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->first, static_cast<DWORD>(REG_SZ));
    // WideBytes counts the terminator, so equality also proves that the null was written with the
    // string.
    EXPECT_EQ(run->second, WideBytes(L"\"C:\\Program Files\\Pinewhisk\\pinewhisk.exe\""));

    // Writing again replaces value and type.
    reg.WriteInteger("Pinewhisk", 1);
    EXPECT_EQ(Stored(L"Pinewhisk")->first, static_cast<DWORD>(REG_DWORD));
}

TEST_F(Registry, OpenKeyCreatesOnlyWhenAskedAndKeepsThePath) {
    // Two levels that do not exist yet, so creating this key has to create its parent too.
    const std::string settings = scratch_ + "\\Software\\Pinewhisk";
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(settings, false));
    EXPECT_FALSE(KeyExists(settings));

    ASSERT_TRUE(reg.OpenKey(settings, true));
    EXPECT_TRUE(KeyExists(settings));
    EXPECT_NE(reg.CurrentKey(), nullptr);
    EXPECT_EQ(reg.CurrentPath(), settings);
    // A marker: reading 3 back later proves that the reopened key is this one and not a new, empty
    // one.
    reg.WriteInteger("TrVal", 3);

    // Relative to the open key; a leading backslash goes from the root again.
    ASSERT_TRUE(reg.OpenKey("Sub", true));
    EXPECT_EQ(reg.CurrentPath(), settings + "\\Sub");
    EXPECT_TRUE(KeyExists(settings + "\\Sub"));
    ASSERT_TRUE(reg.OpenKey("\\" + settings, false));
    // The leading backslash only selects the root; it is not kept in the path.
    EXPECT_EQ(reg.CurrentPath(), settings);
    EXPECT_EQ(reg.ReadInteger("TrVal"), 3);

    reg.CloseKey();
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_EQ(reg.CurrentPath(), "");
    // An existing key opens the same with or without canCreate.
    EXPECT_TRUE(reg.OpenKey(settings, true));
    EXPECT_EQ(reg.ReadInteger("TrVal"), 3);
}

TEST_F(Registry, DeleteValueSaysWhetherThereWasOne) {
    Store(L"Pinewhisk", REG_SZ, WideBytes(L"x"));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(scratch_, false));
    EXPECT_TRUE(reg.DeleteValue("Pinewhisk"));
    EXPECT_FALSE(Stored(L"Pinewhisk"));
    EXPECT_FALSE(reg.ValueExists("Pinewhisk"));
    // The second delete finds nothing and returns false without throwing.
    EXPECT_FALSE(reg.DeleteValue("Pinewhisk"));
    EXPECT_FALSE(reg.DeleteValue("NeverThere"));
}

TEST_F(Registry, NonAsciiNamesAndTextCrossTheApiAsUtf16) {
    const std::string key =
        scratch_ + "\\B\xC3\xA4ume \xE2\x80\x94 \xD0\xB5\xD0\xBB\xD1\x8C"; // Bäume — ель
    // The literal is split before the e because a hex escape takes every hex digit that follows:
    // \x9Fe would be read as one number.
    const std::string name = "Gr\xC3\xBC\xC3\x9F"
                             "e";                                                  // Grüße
    const std::string text = "C:\\Users\\Zo\xC3\xAB\\\xE6\xA8\xB9\\pinewhisk.exe"; // Zoë, 樹
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteInteger(name, 42);
    reg.WriteString(name + "-text", text);

    // The system sees the real characters, not their UTF-8 bytes as ANSI.
    HKEY raw = nullptr;
    // The expected name is spelled in UTF-16 escapes, and only the ASCII scratch path goes through
    // Utf8ToWide. A conversion mistake can't cancel itself out.
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER,
                      (Utf8ToWide(scratch_) + L"\\B\u00E4ume \u2014 \u0435\u043B\u044C").c_str(), 0,
                      KEY_READ, &raw),
        ERROR_SUCCESS);
    DWORD type = 0;
    DWORD number = 0;
    DWORD size = sizeof(number);
    EXPECT_EQ(RegQueryValueExW(raw, L"Gr\u00FC\u00DFe", nullptr, &type,
                               reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 42u);
    wchar_t stored[128] = {};
    // The size is both input and output. The call before left it at the 4 bytes of the number, too
    // few for the string.
    size = sizeof(stored);
    EXPECT_EQ(RegQueryValueExW(raw, L"Gr\u00FC\u00DFe-text", nullptr, &type,
                               reinterpret_cast<BYTE*>(stored), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(stored), L"C:\\Users\\Zo\u00EB\\\u6A39\\pinewhisk.exe");
    RegCloseKey(raw);

    EXPECT_TRUE(reg.ValueExists(name));
    EXPECT_EQ(reg.ReadInteger(name), 42);
    // The name comes back in the error text in UTF-8, just as it was passed in.
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger(name + "-text"); }),
              "Failed to get data for '" + name + "-text'");
    EXPECT_TRUE(reg.DeleteValue(name));
    EXPECT_FALSE(reg.ValueExists(name));
}

TEST_F(Registry, ChangingTheRootClosesTheKey) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(scratch_, false));
    reg.SetRootKey(HKEY_CURRENT_USER); // the same root: nothing changes
    EXPECT_NE(reg.CurrentKey(), nullptr);
    // The open key belonged to the old root, so handle and path are both dropped. No key is opened
    // under the local machine, so the test needs no rights there.
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_EQ(reg.CurrentPath(), "");
    EXPECT_EQ(reg.RootKey(), HKEY_LOCAL_MACHINE);
}

} // namespace
