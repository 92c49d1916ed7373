#include "firmware/file_replace.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vantrel {

namespace fs = std::filesystem;

namespace {

const char* kindOf(fs::file_type type) {
    switch (type) {
        case fs::file_type::symlink:
            return "a symbolic link";
        case fs::file_type::directory:
            return "a directory";
        case fs::file_type::block:
        case fs::file_type::character:
            return "a device";
        case fs::file_type::fifo:
            return "a named pipe";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "not a regular file";
    }
}

}  // namespace

std::string replaceProblem(const std::string& path) {
    std::error_code ec;
    // The entry itself: a link is refused, not followed.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return {};
    if (ec) return ec.message();
    if (status.type() == fs::file_type::regular) return {};
    return std::string(kindOf(status.type())) + " is there, not a regular file";
}

std::string writeBeside(const std::string& target, std::string_view text, std::string& written) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            target + ".part" + (attempt == 0 ? "" : "." + std::to_string(attempt));
        // "x": created here or not at all, so no link or file of that name is written through.
        std::FILE* file = std::fopen(name.c_str(), "wbx");
        if (!file && errno == EEXIST) continue;
        if (!file) return std::strerror(errno);
        const bool complete = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        const int writeError = errno;
        const bool closed = std::fclose(file) == 0;
        const int closeError = errno;
        if (!complete || !closed) {
            std::remove(name.c_str());
            return std::strerror(complete ? closeError : writeError);
        }
        written = name;
        return {};
    }
    return "too many \"" + target + ".part\" files";
}

std::string replaceWith(const std::string& written, const std::string& target) {
    std::error_code ec;
    fs::rename(written, target, ec);
    if (!ec) return {};
    std::error_code ignored;
    fs::remove(written, ignored);
    return ec.message();
}

std::string replaceWhole(const std::string& path, std::string_view text) {
    if (std::string problem = replaceProblem(path); !problem.empty()) return problem;
    std::string written;
    if (std::string problem = writeBeside(path, text, written); !problem.empty()) return problem;
    // Looked at again: something put there while the file was written is not replaced either.
    if (std::string problem = replaceProblem(path); !problem.empty()) {
        std::error_code ignored;
        fs::remove(written, ignored);
        return problem;
    }
    return replaceWith(written, path);
}

}  // namespace vantrel
