// skinmaker must reproduce the committed assets byte for byte: the drawing is all
// integer arithmetic, so any difference is a change someone forgot to commit or a
// loss of determinism.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "skin_files.h"

namespace {

namespace fs = std::filesystem;

// Owns a directory for the length of one test. The random name keeps parallel runs apart, and
// copying is deleted because a copy's destructor would remove the directory while the other object
// still uses it.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("skinmaker-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload does not throw for file system errors, which matters in a
        // destructor.
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

TEST(SkinmakerOutput, RedrawsTheCommittedAssetsExactly) {
    TempDir dir;
    // Both paths are quoted so that spaces in them do not split the arguments.
    const std::string command =
        std::string("\"") + SKINMAKER_PATH + "\" \"" + dir.Path().string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::vector<std::string> names = {"preview.gif", "pinewhisk.ico"};
    for (int n = 1; n <= 8; ++n) {
        names.push_back("skin" + std::to_string(n) + ".gif");
        names.push_back("mask" + std::to_string(n) + ".bmp");
    }
    for (const std::string& name : names) {
        const skins::Bytes made = skins::ReadFile((dir.Path() / name).string());
        const skins::Bytes committed = skins::ReadFile(std::string(SKINS_ASSET_DIR) + "/" + name);
        // Without this check two empty byte vectors would compare equal and pass.
        ASSERT_FALSE(made.empty()) << name << " not written";
        EXPECT_TRUE(made == committed)
            << name << " differs from the committed file (" << made.size() << " bytes made, "
            << committed.size() << " committed)";
    }
    // Every listed name was found with content above, so an equal count, 18 entries, proves that
    // nothing else was written.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, names.size()) << "unexpected extra output";
}

} // namespace
