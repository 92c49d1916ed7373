#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "link/eorv.hpp"
#include "link/network_port.hpp"
#include "link/serial_device.hpp"
#include "link/serial_port.hpp"
#include "ui/port_check.hpp"

namespace vantrel {

namespace {

// /dev/tty, /dev/console and /dev/ptmx (which makes a new pseudo-terminal on every open).
constexpr unsigned kTerminalAuxMajor = 5;

bool isTtyDevice(dev_t device) {
    // Pseudo-terminal slaves (a simulated logger) have no entry of their own in sysfs.
    if (device::isPseudoTerminal(device)) return true;
    const std::string node =
        "/sys/dev/char/" + std::to_string(::major(device)) + ":" + std::to_string(::minor(device));
    std::error_code ec;
    const auto subsystem = std::filesystem::read_symlink(node + "/subsystem", ec);
    return !ec && subsystem.filename() == "tty";
}

// A bare name is no path: say where it was looked for, how to name a file of that name here
// when there is one, and how to name a server when the name reads as one.
std::string whereItWasLookedFor(const std::string& port, const std::string& path) {
    if (path == port) return {};
    std::error_code ec;
    const bool fileHere = std::filesystem::exists(port, ec);
    const std::string hint = bareServerHint(port);
    return " (looked for " + path + (fileHere ? "; ./" + port + " names the file here" : "") +
           (hint.empty() ? "" : "; " + hint) + ")";
}

}  // namespace

bool samePort(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (isNetworkPortName(a) && isNetworkPortName(b)) return sameNetworkPort(a, b);
    if (isNetworkPortName(a) || isNetworkPortName(b)) return false;
    std::error_code ecA, ecB;
    const auto realA = std::filesystem::canonical(devicePath(a), ecA);
    const auto realB = std::filesystem::canonical(devicePath(b), ecB);
    return !ecA && !ecB && realA == realB;
}

Status serialPortProblem(const std::string& port) {
    const auto notReady = [](std::string why) {
        return Status::failure(err::kPortNotReady, std::move(why));
    };
    struct stat st {};
    const std::string path = devicePath(port);
    // The same words as a failed open gives, so both ways of finding out read alike.
    if (::stat(path.c_str(), &st) != 0) {
        const bool denied = errno == EACCES || errno == EPERM;
        std::string problem = describeOpenFailure(
            {denied ? PortOpenFailure::noPermission : PortOpenFailure::notFound, errno});
        return notReady(problem + whereItWasLookedFor(port, path));
    }
    if (!S_ISCHR(st.st_mode) || !isTtyDevice(st.st_rdev) ||
        ::major(st.st_rdev) == kTerminalAuxMajor) {
        return notReady(describeOpenFailure({PortOpenFailure::notASerialPort, ENOTTY}));
    }
    return Status::success();
}

}  // namespace vantrel
