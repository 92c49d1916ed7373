/*
 * Files are compared by what stat reports, not by the text of their paths, so a link to a stream's
 * file is recognized as well.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/output_file.hpp"

namespace vantrel::console {

namespace {

bool isNullDevice(const struct stat& file) {
    struct stat null {};
    // For a device node st_rdev names the device itself, so a second node for the null device also
    // matches.
    return S_ISCHR(file.st_mode) && stat("/dev/null", &null) == 0 && file.st_rdev == null.st_rdev;
}

}  // namespace

bool isStandardOutputOrError(const std::string& path) {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0 || isNullDevice(file)) return false;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream {};
        // Inode numbers repeat across file systems, so only device and inode together identify a
        // file.
        if (fstat(fd, &stream) == 0 && stream.st_dev == file.st_dev && stream.st_ino == file.st_ino)
            return true;
    }
    return false;
}

PipeGuard::PipeGuard(const std::string& path) {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0 || !S_ISFIFO(file.st_mode)) return;
    // Without a reader a non-blocking open for writing fails at once with ENXIO.
    fd_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    noReader_ = fd_ < 0 && errno == ENXIO;
}

PipeGuard::~PipeGuard() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace vantrel::console
