#pragma once
// The firmware file a program's windows loaded last, shared by the main window and the station
// it opens. Loading puts another image here; a job copies the pointer when it starts, so a file
// loaded while jobs run reaches the next job and none of the running ones. Window thread only.
#include <utility>
#include <vector>

#include "firmware/catalogue.hpp"

namespace vantrel {

struct FirmwareShelf {
    SharedFirmware loaded;  // the file of the next job that writes a file (File, --file)
    // Every file File took at once, newest first, while `loaded` is the first of them.
    std::vector<SharedFirmware> together;

    // What the next job that writes a file chooses from.
    std::vector<SharedFirmware> files() const {
        if (!together.empty() && together.front() == loaded) return together;
        return loaded ? std::vector<SharedFirmware>{loaded} : std::vector<SharedFirmware>{};
    }
    void put(std::vector<SharedFirmware> files) {
        together = std::move(files);
        loaded = together.empty() ? nullptr : together.front();
    }
};

}  // namespace vantrel
