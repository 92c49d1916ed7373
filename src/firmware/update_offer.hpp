#pragma once
// Whether a running logger needs an update, told from its application's identity answer alone
// (class and version), so that it can be told without switching the logger into its
// bootloader. The application does not tell its platform, which decides among the built-in
// images, so a logger is compared with the newest built-in image of its class; with a loaded
// firmware file, with that file.
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/catalogue.hpp"

namespace vantrel {

enum class Offer {
    available,  // the logger's version is lower than the image's
    upToDate,   // the image is of its class, and the logger's version is not lower
    noImage,    // no image is made for the logger's class
};

struct UpdateOffer {
    Offer offer = Offer::noImage;
    int32_t source = -1;   // the image compared with (catalogue source); -1 with noImage
    uint16_t version = 0;  // its version, major in the high byte
};

// `firmware` is a job's selection: 0 its file `file`, anything else the built-in images.
UpdateOffer updateOffer(const SharedFirmware& file, int32_t firmware, uint16_t applicationClass,
                        uint16_t version);

// Where the logger's platform decides whether an update writes anything: "1.24 if platform 23;
// 1.16 is platform 16's newest", from the newest image of the class for each platform among
// `files` (none: the built-in images). Empty where it does not decide: every platform's newest
// image is newer than `version`, or none is.
std::string platformNote(const std::vector<SharedFirmware>& files, uint16_t applicationClass,
                         uint16_t version);

}  // namespace vantrel
