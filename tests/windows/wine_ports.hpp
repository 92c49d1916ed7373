#pragma once
// What scripts/windows-test.sh sets up on the Linux side for the Windows tests, as the tests
// see it: the COM ports that lead to simulated loggers, and the file where the modem lines of
// the ports with lines are shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace vantrel::wine_test {

struct Ports {
    std::string bare;       // a simulated logger on a bare pseudo-terminal: no DTR line
    std::string withLines;  // a simulated logger on a port with modem lines (like a USB VCP)
    std::string paced;      // the same, paced at 9600 baud: a job that takes its time
    std::string missing;    // a COM port that does not exist
    std::string linesFile;  // "DTR=d RTS=r" of the last change on a port with lines (Unix path)
};

inline std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The ports, or nothing when the tests do not run under the driver script.
inline std::optional<Ports> ports() {
    Ports p{environment("VANTREL_TEST_PORT_BARE"), environment("VANTREL_TEST_PORT"),
            environment("VANTREL_TEST_PORT_PACED"), environment("VANTREL_TEST_PORT_MISSING"),
            environment("VANTREL_MODEM_LINES_FILE")};
    if (p.bare.empty() || p.withLines.empty() || p.paced.empty() || p.missing.empty() ||
        p.linesFile.empty()) {
        return std::nullopt;
    }
    return p;
}

constexpr const char* kNeedsDriver =
    "needs the simulated loggers and COM ports of scripts/windows-test.sh";

// The modem lines as the Linux side last set them, e.g. "DTR=1 RTS=0". Wine shows the
// Unix file system as drive Z:.
inline std::string modemLines(const Ports& p) {
    std::ifstream in("Z:" + p.linesFile);
    std::string lines;
    std::getline(in, lines);
    return lines;
}

}  // namespace vantrel::wine_test
