// Internal mode on Linux: the line "intern=N" in $XDG_CONFIG_HOME/Brennet/Orv.conf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"
#include "ui/options.hpp"

namespace vantrel {
namespace {

class InternalMode : public testing::Test {
  protected:
    test::TempDir home;
    void SetUp() override {
        std::filesystem::create_directories(home / "Brennet");
        // Points the settings lookup at the scratch directory, so a configuration file of the user
        // running the tests has no influence.
        setenv("XDG_CONFIG_HOME", home.root().c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // next check reads the complete new text.
    void write(const std::string& text) { std::ofstream(home / "Brennet" / "Orv.conf") << text; }
};

TEST_F(InternalMode, OnlyTheAccessCodeSwitchesItOn) {
    EXPECT_FALSE(isInternalMode()) << "no file";
    write("intern=" + std::to_string(internalModeCode()) + "\n");
    EXPECT_TRUE(isInternalMode());
    write("other=1\r\nintern=" + std::to_string(internalModeCode()) + "\r\n");
    EXPECT_TRUE(isInternalMode());
    // The file changes between calls within one process, so an earlier answer must not be
    // remembered.
    for (const char* value :
         {"intern=1234\n", "intern=abc\n", "intern=\n", "intern= 4711\n", "Intern=4711\n"}) {
        write(value);
        EXPECT_FALSE(isInternalMode()) << value;
    }
}

}  // namespace
}  // namespace vantrel
