#pragma once
// Text split into lines, the way our programs and the simulator write them on any platform.
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::testing_support {

// The lines of `text` without their line ends ("\n" or "\r\n"); no line after a last line end.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(line);
    }
    return result;
}

}  // namespace vantrel::testing_support
