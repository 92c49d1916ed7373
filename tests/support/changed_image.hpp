#pragma once
// A second firmware file that differs from a first in its content as well as its header: the
// tests of which file a job writes compare the loggers' memory with either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/hex_record.hpp"

namespace vantrel::testing_support {

// `lines` with one data byte of the first line changed (its checksum mended).
inline std::vector<std::string> withFirstDataByteChanged(std::vector<std::string> lines) {
    FlashBuffer record;
    record.FlashLine = lines.at(0);
    EXPECT_TRUE(lineToRecord(record));
    record.FlashRecord[4] ^= 0xFF;
    EXPECT_TRUE(recordToLine(record));
    lines[0] = record.FlashLine;
    return lines;
}

}  // namespace vantrel::testing_support
