// Files written whole: what is at the target decides whether it is replaced, and nothing beside
// it is written through.
#include "firmware/file_replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReplaceWhole, WritesANewFileOrReplacesARegularOne) {
    const test::TempDir dir;
    const std::string fresh = dir.path("fresh");
    EXPECT_TRUE(replaceWhole(fresh, "one\r\n").ok());
    EXPECT_EQ(contentOf(fresh), "one\r\n");
    EXPECT_TRUE(replaceWhole(fresh, "two\r\n").ok());
    EXPECT_EQ(contentOf(fresh), "two\r\n");
    EXPECT_FALSE(fs::exists(fresh + ".part"));
}

TEST(ReplaceWhole, LeavesWhatIsNotARegularFileAsItWas) {
    const test::TempDir dir;
    const std::string victim = dir.write("victim", "keep\n");
    fs::create_symlink(victim, dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo(dir.path("pipe").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* problem;
    } cases[] = {
        {dir.path("link"), "a symbolic link is there, not a regular file"},
        {dir.path("folder"), "a directory is there, not a regular file"},
        {dir.path("pipe"), "a named pipe is there, not a regular file"},
        {"/dev/null", "a device is there, not a regular file"},
    };
    for (const auto& c : cases) {
        const auto before = fs::symlink_status(c.path).type();
        const Status written = replaceWhole(c.path, "data");
        EXPECT_EQ(written.message(), c.problem) << c.path;
        EXPECT_EQ(written.code(), kFileNotWritten) << c.path;
        EXPECT_EQ(fs::symlink_status(c.path).type(), before) << c.path;
    }
    EXPECT_EQ(contentOf(victim), "keep\n");
}

TEST(ReplaceWhole, NeverWritesThroughALinkPlantedBesideTheTarget) {
    const test::TempDir dir;
    const std::string victim = dir.write("victim", "keep\n");
    const std::string target = dir.path("dump");
    fs::create_symlink(victim, target + ".part");
    EXPECT_TRUE(replaceWhole(target, "data").ok());
    EXPECT_EQ(contentOf(target), "data");
    EXPECT_EQ(contentOf(victim), "keep\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(target + ".part")));
}

}  // namespace
}  // namespace vantrel
