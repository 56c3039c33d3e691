/*
 * Checks WriteStateFile: a second write replaces the whole file, no ".tmp" file is left beside it,
 * and the call returns false when the directory does not exist. The fixture gives each test a
 * fresh folder under /tmp and removes it, with its contents, in TearDown.
 */
#include "state_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace zorsim {
namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of the test's own, removed with whatever is in it also when a
// check fails half-way.
class StateFileFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorsim-state-XXXXXX";
        // If mkdtemp fails, the test stops here and `directory` stays empty, so TearDown has
        // nothing to remove.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        if (!directory.empty()) {
            std::error_code ignored;
            // The error_code overload keeps a failed cleanup from throwing out of TearDown.
            std::filesystem::remove_all(directory, ignored);
        }
    }

    std::string directory;
};

TEST_F(StateFileFolder, IsReplacedWholeAndLeavesNoTemporaryFile) {
    std::string path = directory + "/unit.state";
    ASSERT_TRUE(WriteStateFile(path, {{"commands", "1"}, {"last_reply", "01 04 02 00 01 78 F0"}}));
    ASSERT_TRUE(WriteStateFile(path, {{"commands", "2"}}));
    EXPECT_EQ(Contents(path), "commands=2\n");
    // A non-zero result from access means no file exists at the temporary name.
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
}

TEST(StateFile, FailsWhenTheDirectoryIsMissing) {
    EXPECT_FALSE(WriteStateFile("/nonexistent-zorsim-dir/unit.state", {{"a", "b"}}));
}

} // namespace
} // namespace zorsim
