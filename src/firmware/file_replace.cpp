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

Status notWritten(const std::string& reason) {
    return Status::failure(kFileNotWritten, reason);
}

}  // namespace

Status checkReplaceable(const std::string& path) {
    std::error_code ec;
    // The entry itself: a link is refused, not followed.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return {};
    if (ec) return notWritten(ec.message());
    if (status.type() == fs::file_type::regular) return {};
    return notWritten(std::string(kindOf(status.type())) + " is there, not a regular file");
}

Result<std::string> writeBeside(const std::string& target, std::string_view text) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            target + ".part" + (attempt == 0 ? "" : "." + std::to_string(attempt));
        // "x": created here or not at all, so no link or file of that name is written through.
        std::FILE* file = std::fopen(name.c_str(), "wbx");
        if (!file && errno == EEXIST) continue;
        if (!file) return notWritten(std::strerror(errno));
        const bool complete = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        const int writeError = errno;
        const bool closed = std::fclose(file) == 0;
        const int closeError = errno;
        if (!complete || !closed) {
            std::remove(name.c_str());
            return notWritten(std::strerror(complete ? closeError : writeError));
        }
        return name;
    }
    return notWritten("too many \"" + target + ".part\" files");
}

Status replaceWith(const std::string& written, const std::string& target) {
    std::error_code ec;
    fs::rename(written, target, ec);
    if (!ec) return {};
    std::error_code ignored;
    fs::remove(written, ignored);
    return notWritten(ec.message());
}

Status replaceWhole(const std::string& path, std::string_view text) {
    if (Status replaceable = checkReplaceable(path); !replaceable.ok()) return replaceable;
    const Result<std::string> written = writeBeside(path, text);
    if (!written.ok()) return written.status();
    // Looked at again: something put there while the file was written is not replaced either.
    if (Status replaceable = checkReplaceable(path); !replaceable.ok()) {
        std::error_code ignored;
        fs::remove(*written, ignored);
        return replaceable;
    }
    return replaceWith(*written, path);
}

}  // namespace vantrel
