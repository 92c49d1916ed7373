/*
 * Compares a logger's version with the newest image of its application class, from one loaded file
 * or from the built-in images. Versions are packed into 16 bits with the major in the high byte,
 * so that plain integer comparison orders them. updateOffer leaves the platform aside and gives
 * one verdict; platformNote keeps a newest version for each platform and speaks only where the
 * platforms lead to different answers.
 */
#include "firmware/update_offer.hpp"

#include <algorithm>
#include <map>

#include "firmware/catalogue.hpp"

namespace vantrel {

namespace {

uint16_t versionOf(const TBl3FileHeader& header) {
    // 1.24 becomes 0x0118 (280) and 1.16 becomes 0x0110 (272). The masks keep each part within its
    // own byte.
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
        // The source stays -1 until the first match, so an image of version 0 is still taken. The
        // comparison is strict: of two equal versions the earlier source stays.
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
    if (offer.source < 0) return offer;
    offer.offer = version < offer.version ? Offer::available : Offer::upToDate;
    return offer;
}

std::string platformNote(const std::vector<SharedFirmware>& files, uint16_t applicationClass,
                         uint16_t version) {
    std::vector<TBl3FileHeader> headers;
    if (files.empty()) {
        for (int32_t source = 1; source <= builtInCount(); ++source) {
            getHeader(nullptr, source, headers.emplace_back());
        }
    } else {
        for (const SharedFirmware& file : files) headers.push_back(file->header);
    }
    std::map<uint16_t, uint16_t> newest;  // by platform
    for (const TBl3FileHeader& h : headers) {
        if (h.orv_class != applicationClass) continue;
        // A platform met for the first time starts at 0, the lowest version, so the first image
        // needs no case of its own.
        uint16_t& v = newest[h.orv_platform];
        v = std::max(v, versionOf(h));
    }
    std::string newer, notNewer;
    const auto add = [](std::string& to, const std::string& part) {
        to += (to.empty() ? "" : "; ") + part;
    };
    for (const auto& [platform, v] : newest) {
        const std::string text =
            std::to_string(v >> 8) + "." + (v % 256 < 10 ? "0" : "") + std::to_string(v % 256);
        if (v > version) {
            add(newer, text + " if platform " + std::to_string(platform));
        } else {
            add(notNewer, text + " is platform " + std::to_string(platform) + "'s newest");
        }
    }
    // A logger at 1.20 with images 1.24 and 1.16 for two platforms fills both strings. Both are
    // empty when no image has the class.
    if (newer.empty() || notNewer.empty()) return {};
    return newer + "; " + notNewer;
}

}  // namespace vantrel
