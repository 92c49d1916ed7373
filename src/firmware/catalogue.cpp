#include "firmware/catalogue.hpp"

#include <stdexcept>

#include "firmware/embedded_images.hpp"
#include "firmware/firmware_file.hpp"
#include "firmware/identity.hpp"
#include "link/hex_record.hpp"

namespace vantrel {

std::vector<std::string> FirmwareLines;
TBl3FileHeader FileHeader;

namespace {

// The built-in images are parsed from their embedded file text once, at first use, by
// whichever thread asks first.
std::vector<FirmwareFile> parseBuiltInImages() {
    std::vector<FirmwareFile> images;
    for (const detail::EmbeddedImage& image : detail::embeddedImages()) {
        try {
            images.push_back(parseFirmwareText(image.text()));
        } catch (const HeaderError& error) {
            throw std::logic_error("built-in image \"" + std::string(image.fileName) + "\" " +
                                   error.what());
        }
    }
    return images;
}

const std::vector<FirmwareFile>& builtInImages() {
    static const std::vector<FirmwareFile> images = parseBuiltInImages();
    return images;
}

struct Source {
    const TBl3FileHeader& header;
    const std::vector<std::string>& lines;
    bool isLoadedFile;
};

bool sourceExists(int32_t source) {
    return source >= kLoadedFile && source <= builtInCount();
}

Source sourceOf(int32_t source) {
    if (source == kLoadedFile) return {FileHeader, FirmwareLines, true};
    const FirmwareFile& image = builtInImages()[static_cast<size_t>(source - 1)];
    return {image.header, image.lines, false};
}

bool inRange(const std::vector<std::string>& lines, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < lines.size();
}

// The loaded file is a list the user supplied: reading past it is the caller's error. The
// built-in images answer an empty line, which no record decoder accepts.
const std::string& lineOf(const Source& source, int32_t index) {
    static const std::string noLine;
    if (inRange(source.lines, index)) return source.lines[static_cast<size_t>(index)];
    if (source.isLoadedFile) {
        throw std::out_of_range("firmware line " + std::to_string(index) + " out of range");
    }
    return noLine;
}

bool readAndDecode(int32_t source, int32_t index, FlashBuffer& record) {
    getLine(source, index, record.FlashLine);
    return lineToRecord(record);
}

int32_t findLineNotDecoding(int32_t source) {
    FlashBuffer record;
    const int32_t last = getLastLine(source);
    for (int32_t i = 0; i < last; ++i) {
        if (!readAndDecode(source, i, record)) return i;
    }
    return -1;
}

// A built-in image never changes: its lines are decoded once, and every job that writes it
// reads the same records.
struct DecodedLine {
    FlashBuffer record;
    bool decodes;
};
struct DecodedImage {
    std::vector<DecodedLine> lines;
    int32_t firstNotDecoding = -1;  // before the last line
};

DecodedImage decodeImage(int32_t source) {
    DecodedImage image;
    const int32_t last = getLastLine(source);
    for (int32_t i = 0; i <= last; ++i) {
        DecodedLine line;
        line.decodes = readAndDecode(source, i, line.record);
        if (!line.decodes && i < last && image.firstNotDecoding < 0) image.firstNotDecoding = i;
        image.lines.push_back(std::move(line));
    }
    return image;
}

const DecodedImage& decodedBuiltIn(int32_t source) {
    static const std::vector<DecodedImage> images = [] {
        std::vector<DecodedImage> decoded;
        for (int32_t image = 1; image <= builtInCount(); ++image) {
            decoded.push_back(decodeImage(image));
        }
        return decoded;
    }();
    return images[static_cast<size_t>(source - 1)];
}

bool isBuiltIn(int32_t source) {
    return source != kLoadedFile && sourceExists(source);
}

}  // namespace

int32_t builtInCount() {
    return kBuiltInCount;
}

bool accessFirmware(int32_t source, int32_t operation, int32_t index, std::string& line,
                    int32_t& lastIndex, TBl3FileHeader& header) {
    header.orv_class = kInvalidCode;
    header.orv_platform = kInvalidCode;
    header.orv_print = kInvalidCode;
    lastIndex = 0;
    line.clear();
    if (!sourceExists(source)) return false;
    const Source from = sourceOf(source);
    switch (operation) {
        case kOpHeader:
            header = from.header;
            return true;
        case kOpLastIndex:
            lastIndex = static_cast<int32_t>(from.lines.size()) - 1;
            return true;
        case kOpLine:
            line = lineOf(from, index);
            return true;
        default:
            return false;
    }
}

void getHeader(int32_t source, TBl3FileHeader& header) {
    TBl3FileHeader served;
    std::string line;
    int32_t lastIndex = 0;
    accessFirmware(source, kOpHeader, 0, line, lastIndex, served);
    header = served;
}

int32_t getLastLine(int32_t source) {
    TBl3FileHeader header;
    std::string line;
    int32_t lastIndex = 0;
    accessFirmware(source, kOpLastIndex, 0, line, lastIndex, header);
    return lastIndex;
}

int32_t getLastLine() {
    return getLastLine(gFirmware.load());
}

void getLine(int32_t index, std::string& line) {
    getLine(gFirmware.load(), index, line);
}

void getLine(int32_t source, int32_t index, std::string& line) {
    TBl3FileHeader header;
    int32_t lastIndex = 0;
    accessFirmware(source, kOpLine, index, line, lastIndex, header);
}

bool getDecodedLine(int32_t source, int32_t index, FlashBuffer& record) {
    if (isBuiltIn(source)) {
        const auto& lines = decodedBuiltIn(source).lines;
        if (index >= 0 && static_cast<size_t>(index) < lines.size()) {
            const DecodedLine& line = lines[static_cast<size_t>(index)];
            record.FlashLine = line.record.FlashLine;
            record.FlashRecord = line.record.FlashRecord;
            return line.decodes;
        }
    }
    return readAndDecode(source, index, record);
}

int32_t firstLineNotDecoding(int32_t source) {
    if (isBuiltIn(source)) return decodedBuiltIn(source).firstNotDecoding;
    return findLineNotDecoding(source);
}

void loadFirmware(const std::string& path, std::atomic<int32_t>& selection) {
    FirmwareLines.clear();
    loadFirmwareText(path, readFirmwareText(path), selection);
}

void loadFirmwareText(const std::string& path, const std::string& text,
                      std::atomic<int32_t>& selection) {
    FirmwareLines.clear();
    readFirmwareHeader(path, text, FileHeader);
    FirmwareLines = firmwareLines(text);
    selection = kLoadedFile;
}

}  // namespace vantrel
