#pragma once
// The header of built-in image 2 (Vantrel 1.24 for platform 23, print 49, bootloader 3) and the
// end record every image ends with, as the firmware file tests expect them.
#include <string>

#include "firmware/header.hpp"

namespace vantrel::testing_support {

inline const TBl3FileHeader kImageTwoHeader{26151, 1, 24, 23, 49, "17.08.2022 15:54:16", 3, 0};
inline const std::string kEndRecord = ":00000001FF";

}  // namespace vantrel::testing_support
