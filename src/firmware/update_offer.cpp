/*
 * Picks the newest image of the logger's class, from the loaded file or the built-in images, and
 * compares its version with the logger's.
 */
#include "firmware/update_offer.hpp"

#include "firmware/catalogue.hpp"

namespace vantrel {

namespace {

uint16_t versionOf(const TBl3FileHeader& header) {
    // Major 2 and minor 5 give 0x0205, so plain integer comparison orders major before minor.
    return static_cast<uint16_t>((header.orv_verH & 0xFF) << 8 | (header.orv_verL & 0xFF));
}

// The candidate sources in the order an update tries them, as in its selection.
UpdateOffer newestOfClass(const SharedFirmware& file, int32_t first, int32_t last,
                          uint16_t applicationClass) {
    UpdateOffer newest;
    for (int32_t source = first; source <= last; ++source) {
        TBl3FileHeader header;
        getHeader(file, source, header);
        if (header.orv_class != applicationClass) continue;
        // A negative source means nothing found yet, so even version 0 is taken. Between equal
        // versions the earlier source stays.
        if (newest.source < 0 || versionOf(header) > newest.version) {
            newest.source = source;
            newest.version = versionOf(header);
        }
    }
    return newest;
}

}  // namespace

UpdateOffer updateOffer(const SharedFirmware& file, int32_t firmware, uint16_t applicationClass,
                        uint16_t version) {
    const bool fileOnly = firmware == kLoadedFile;
    UpdateOffer offer = fileOnly ? newestOfClass(file, kLoadedFile, kLoadedFile, applicationClass)
                                 : newestOfClass(file, 1, builtInCount(), applicationClass);
    // Still carries the defaults, noImage and -1.
    if (offer.source < 0) return offer;
    offer.offer = version < offer.version ? Offer::available : Offer::upToDate;
    return offer;
}

}  // namespace vantrel
