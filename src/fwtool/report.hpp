#pragma once
// What vantrel-fw prints about firmware files: a summary of one, the differences of two.
#include <string>

#include "fwtool/firmware_check.hpp"

namespace vantrel::fwtool {

// Header, blocks, the memory regions they use and the image's size, one item a line.
std::string summaryText(const LoadedFirmware& firmware);

struct Difference {
    bool same = true;
    std::string text;  // one line per header field and per kind of block difference
};
Difference compareFirmware(const LoadedFirmware& a, const LoadedFirmware& b);

}  // namespace vantrel::fwtool
