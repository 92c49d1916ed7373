#pragma once
// A scratch directory for one test, removed with everything in it afterwards. Its name is
// random so that test programs running side by side never share one.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace vantrel::test {

class TempDir {
  public:
    TempDir()
        : path_(std::filesystem::temp_directory_path() /
                ("vantrel-test-" + std::to_string(std::random_device{}()) + "-" +
                 std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& root() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    std::string path(std::string_view name) const { return (path_ / name).string(); }

    // Writes `content` byte for byte (no line-end translation) and returns the file's path.
    std::string write(std::string_view name, std::string_view content) const {
        const std::string file = path(name);
        std::ofstream out(file, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return file;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace vantrel::test
