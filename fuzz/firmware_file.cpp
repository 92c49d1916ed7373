// Fuzz target: a firmware file's text through the check a chosen file passes, through the
// header reader and the line loader, then every line through the catalogue as the update reads
// them.
#include "firmware/firmware_file.hpp"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/header.hpp"
#include "fuzz/fuzz_entry.hpp"

namespace vantrel::fuzz {
namespace {

void fuzzOne(FuzzBytes input) {
    const std::string_view text = textOf(input);
    // The check a chosen file passes before an update, with the rules of vantrel-fw as well.
    for (const bool strict : {false, true}) {
        std::istringstream lines{std::string(text)};
        const Result<FirmwareImage> image =
            readFirmwareImage(lines, "fuzz", {.keepLines = true, .onlyDataRecords = strict});
        if (image.ok()) (void)checkStartable("fuzz", *image);
    }

    TBl3FileHeader header;
    std::istringstream stream{std::string(text)};
    (void)readBl3FileHeader(stream, header);

    const Result<FirmwareFile> parsed = parseFirmwareText(text);
    if (!parsed.ok()) return;
    const FirmwareFile& file = *parsed;
    // A job's file as source 0, the way loading makes it.
    const Result<SharedFirmware> made = loadImageText("fuzz", std::string(text));
    if (!made.ok()) return;
    const SharedFirmware& loaded = *made;
    if (loaded->header != file.header || loaded->lines != file.lines) std::abort();
    TBl3FileHeader served;
    getHeader(loaded, kLoadedFile, served);
    std::string line;
    for (int32_t i = 0; i <= getLastLine(loaded, kLoadedFile); ++i)
        getLine(loaded, kLoadedFile, i, line);
}

}  // namespace
}  // namespace vantrel::fuzz

VANTREL_FUZZ_TARGET(vantrel::fuzz::fuzzOne)
