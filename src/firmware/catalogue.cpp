#include "firmware/catalogue.hpp"

#include <algorithm>
#include <stdexcept>

#include "firmware/embedded_images.hpp"
#include "firmware/firmware_file.hpp"
#include "firmware/identity.hpp"
#include "firmware/signature_crypto.hpp"
#include "link/hex_record.hpp"

namespace vantrel {

namespace {

// The built-in images are parsed from their embedded file text once, at first use, by
// whichever thread asks first.
std::vector<SharedFirmware> parseBuiltInImages() {
    std::vector<SharedFirmware> images;
    for (const detail::EmbeddedImage& image : detail::embeddedImages()) {
        Result<FirmwareFile> file = parseFirmwareText(image.text());
        // The build checks the images: a header that does not read is the program's fault.
        if (!file.ok()) {
            throw std::logic_error("built-in image \"" + std::string(image.fileName) + "\" " +
                                   file.status().message());
        }
        // Filled member by member: GCC 12 at -O3 warns that the verdict an aggregate
        // initialiser left default might be used uninitialised.
        auto loaded = std::make_shared<LoadedImage>();
        loaded->path = image.fileName;
        loaded->header = file->header;
        loaded->lines = std::move(file->lines);
        loaded->hash = contentHash(image.text());
        images.push_back(std::move(loaded));
    }
    return images;
}

const std::vector<SharedFirmware>& builtInImages() {
    // Threads that arrive together wait for one parse. If the parse throws, the static stays unset
    // and the next call tries again.
    static const std::vector<SharedFirmware> images = parseBuiltInImages();
    return images;
}

// Borrows from a LoadedImage and must not outlive it. accessFirmware keeps it within one call,
// while the caller's pointer holds the image.
struct Source {
    const TBl3FileHeader& header;
    const std::vector<std::string>& lines;
    bool isLoadedFile;
};

// With two built-in images 0, 1 and 2 exist; kNoFirmware (-1) and 3 do not.
bool sourceExists(int32_t source) {
    return source >= kLoadedFile && source <= builtInCount();
}

// Source 0 of a job without a file: a file that was never read, all zero and no lines.
const LoadedImage& noFile() {
    static const LoadedImage none;
    return none;
}

// The caller must have passed `source` through sourceExists: the index source - 1 is not checked
// again.
Source sourceOf(const SharedFirmware& file, int32_t source) {
    if (source == kLoadedFile) {
        const LoadedImage& loaded = file ? *file : noFile();
        return {loaded.header, loaded.lines, true};
    }
    const LoadedImage& image = *builtInImages()[static_cast<size_t>(source - 1)];
    return {image.header, image.lines, false};
}

bool inRange(const std::vector<std::string>& lines, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < lines.size();
}

// The loaded file is a list the user supplied: reading past it is the caller's error. The
// built-in images answer an empty line, which no record decoder accepts.
const std::string& lineOf(const Source& source, int32_t index) {
    // Static because the function returns a reference, which must stay valid after the return.
    static const std::string noLine;
    if (inRange(source.lines, index)) return source.lines[static_cast<size_t>(index)];
    if (source.isLoadedFile) {
        throw std::out_of_range("firmware line " + std::to_string(index) + " out of range");
    }
    return noLine;
}

bool readAndDecode(const SharedFirmware& file, int32_t source, int32_t index, FlashBuffer& record) {
    getLine(file, source, index, record.FlashLine);
    return lineToRecord(record);
}

// The last line is left out, being the place of the end record. A file without lines (last -1) and
// a missing source (last 0) never enter the loop and give -1.
int32_t findLineNotDecoding(const SharedFirmware& file, int32_t source) {
    FlashBuffer record;
    const int32_t last = getLastLine(file, source);
    for (int32_t i = 0; i < last; ++i) {
        if (!readAndDecode(file, source, i, record)) return i;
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

// Stores the last line too, so that getDecodedLine can serve it, but does not let it count as a
// failure: with 5 lines, 0 to 4 are stored and 0 to 3 can set firstNotDecoding.
DecodedImage decodeImage(int32_t source) {
    DecodedImage image;
    // A null file will do, since sourceOf looks at the file for source 0 alone.
    const int32_t last = getLastLine(nullptr, source);
    for (int32_t i = 0; i <= last; ++i) {
        DecodedLine line;
        line.decodes = readAndDecode(nullptr, source, i, line.record);
        if (!line.decodes && i < last && image.firstNotDecoding < 0) image.firstNotDecoding = i;
        image.lines.push_back(std::move(line));
    }
    return image;
}

const DecodedImage& decodedBuiltIn(int32_t source) {
    // The first request for one built-in image decodes them all.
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

std::string contentHash(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : sha256(bytes)) {
        // High half first: the byte 0xA7 becomes "a7".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::string firmwareFileLine(const LoadedImage& file) {
    return "Firmware file \"" + file.path + "\": SHA-256 " + file.hash;
}

int32_t builtInCount() {
    return kBuiltInCount;
}

SharedFirmware builtInImage(int32_t source) {
    if (source < 1 || source > builtInCount()) return nullptr;
    return builtInImages()[static_cast<size_t>(source - 1)];
}

bool accessFirmware(const SharedFirmware& file, int32_t source, int32_t operation, int32_t index,
                    std::string& line, int32_t& lastIndex, TBl3FileHeader& header) {
    // Reset before any test, so that a false return or an exception from lineOf leaves these
    // values and not those of an earlier call.
    header.orv_class = kInvalidCode;
    header.orv_platform = kInvalidCode;
    header.orv_print = kInvalidCode;
    lastIndex = 0;
    line.clear();
    if (!sourceExists(source)) return false;
    const Source from = sourceOf(file, source);
    switch (operation) {
        case kOpHeader:
            header = from.header;
            return true;
        case kOpLastIndex:
            // Converted to signed before the subtraction, so an empty list gives -1 instead of
            // wrapping.
            lastIndex = static_cast<int32_t>(from.lines.size()) - 1;
            return true;
        case kOpLine:
            line = lineOf(from, index);
            return true;
        default:
            return false;
    }
}

void getHeader(const SharedFirmware& file, int32_t source, TBl3FileHeader& header) {
    // A fresh header, because accessFirmware resets three fields only: for a missing source the
    // caller's old date would otherwise survive.
    TBl3FileHeader served;
    std::string line;
    int32_t lastIndex = 0;
    accessFirmware(file, source, kOpHeader, 0, line, lastIndex, served);
    header = served;
}

int32_t getLastLine(const SharedFirmware& file, int32_t source) {
    TBl3FileHeader header;
    std::string line;
    int32_t lastIndex = 0;
    accessFirmware(file, source, kOpLastIndex, 0, line, lastIndex, header);
    return lastIndex;
}

void getLine(const SharedFirmware& file, int32_t source, int32_t index, std::string& line) {
    TBl3FileHeader header;
    int32_t lastIndex = 0;
    accessFirmware(file, source, kOpLine, index, line, lastIndex, header);
}

bool getDecodedLine(const SharedFirmware& file, int32_t source, int32_t index,
                    FlashBuffer& record) {
    if (isBuiltIn(source)) {
        const auto& lines = decodedBuiltIn(source).lines;
        if (index >= 0 && static_cast<size_t>(index) < lines.size()) {
            const DecodedLine& line = lines[static_cast<size_t>(index)];
            // Copied, since the table is shared between jobs while the record belongs to the
            // caller.
            record.FlashLine = line.record.FlashLine;
            record.FlashRecord = line.record.FlashRecord;
            return line.decodes;
        }
    }
    // Also reached by an index outside a built-in image, which ends in the empty line and its
    // failed decoding.
    return readAndDecode(file, source, index, record);
}

int32_t firstLineNotDecoding(const SharedFirmware& file, int32_t source) {
    if (isBuiltIn(source)) return decodedBuiltIn(source).firstNotDecoding;
    return findLineNotDecoding(file, source);
}

void sortNewestFirst(std::vector<SharedFirmware>& files) {
    const auto version = [](const SharedFirmware& f) {
        return (f->header.orv_verH & 0xFF) << 8 | (f->header.orv_verL & 0xFF);
    };
    std::stable_sort(
        files.begin(), files.end(),
        [&](const SharedFirmware& a, const SharedFirmware& b) { return version(a) > version(b); });
}

Result<SharedFirmware> loadImage(const std::string& path) {
    const Result<std::string> text = readFirmwareText(path);
    if (!text.ok()) return text.status();
    return loadImageText(path, *text);
}

Result<SharedFirmware> loadImageText(const std::string& path, const std::string& text) {
    LoadedImage file;
    file.path = path;
    file.signature.file = path;
    if (Status read = readFirmwareHeader(path, text, file.header); !read.ok()) return read;
    file.lines = firmwareLines(text);
    file.hash = contentHash(text);
    return std::make_shared<const LoadedImage>(std::move(file));
}

}  // namespace vantrel
