// Fuzz target: a whole update job whose logger answers come from the fuzzer. The first byte
// picks the settings; every answer after it is made from the input (fuzz_port.hpp). Whatever
// the answers, the job ends with exactly one final notification, never by an unexpected
// exception, and never writes the vector table before every other line was echoed right.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "firmware/catalogue.hpp"
#include "fuzz/fuzz_port.hpp"
#include "procedure/job_context.hpp"
#include "procedure/vantrel_comm_thread.hpp"

namespace vantrel::fuzz {
namespace {

// Bits of the first input byte.
constexpr uint8_t kFormat = 0x01, kNoClassCheck = 0x02, kNoPlatformCheck = 0x04,
                  kNoModelCheck = 0x08, kInfoOnly = 0x10;

JobSettings settingsOf(uint8_t bits) {
    JobSettings settings;
    settings.formatMemory = (bits & kFormat) != 0;
    settings.checkClass = (bits & kNoClassCheck) == 0;
    settings.checkPlatform = (bits & kNoPlatformCheck) == 0;
    settings.checkModel = (bits & kNoModelCheck) == 0;
    settings.readInfoOnly = (bits & kInfoOnly) != 0;
    return settings;
}

// A built-in image's 64-byte data lines by their block, sorted out once for every input: the
// vector table's and the others, each of those with a number of its own. A built-in image holds
// each block once.
struct DataLine {
    std::string text;
    bool vectorTable;
    size_t number;  // among the others
};
struct ImageLines {
    std::unordered_map<uint16_t, DataLine> byBlock;
    size_t others = 0;
};

ImageLines sortLines(int32_t source) {
    ImageLines image;
    FlashBuffer record;
    for (int32_t i = 0; i < getLastLine(nullptr, source); ++i) {
        if (!getDecodedLine(nullptr, source, i, record) ||
            record.count() != protocol::kDataLineBytes || record.type() != protocol::kDataType) {
            continue;
        }
        const bool vectorTable = record.address() == protocol::kVectorTableBlock;
        const auto [line, added] = image.byBlock.emplace(
            record.address(), DataLine{record.FlashLine, vectorTable, image.others});
        if (!added) std::abort();
        if (!vectorTable) ++image.others;
    }
    return image;
}

const ImageLines& linesOf(int32_t source) {
    static const std::vector<ImageLines> images = [] {
        std::vector<ImageLines> all;
        for (int32_t source = 1; source <= builtInCount(); ++source) {
            all.push_back(sortLines(source));
        }
        return all;
    }();
    return images.at(static_cast<size_t>(source - 1));
}

// The block a written line names, read from its address field.
std::optional<uint16_t> blockOf(std::string_view line) {
    uint16_t block = 0;
    for (size_t at = 3; at < 7; ++at) {
        uint8_t digit = 0;
        if (!hexDigitValue(line[at], digit)) return std::nullopt;
        block = static_cast<uint16_t>(block << 4 | digit);
    }
    return block;
}

// Watches the lines: the vector table may go out only once every other data line of the chosen
// image has come back exactly as it was sent.
class VectorTableWatch : public SerialPort {
  public:
    VectorTableWatch(PortHandle port, std::shared_ptr<const JobContext> job)
        : port_(std::move(port)), job_(std::move(job)) {}

    PortCall clearError() override { return port_->clearError(); }
    PortCall purge() override { return port_->purge(); }
    PortCall write(const uint8_t* data, size_t n) override {
        written_ = imageLine(std::string_view(reinterpret_cast<const char*>(data), n));
        if (written_ && written_->vectorTable && echoed_ != linesOf(job_->firmware).others) {
            std::abort();
        }
        return port_->write(data, n);
    }
    PortCall read(uint8_t* data, size_t n) override {
        const PortCall call = port_->read(data, n);
        if (call.ok() && written_ && !written_->vectorTable && !echoedLines_[written_->number] &&
            written_->text == std::string_view(reinterpret_cast<const char*>(data), call.moved)) {
            echoedLines_[written_->number] = true;
            ++echoed_;
        }
        return call;
    }
    bool hungUp() const override { return port_->hungUp(); }

  private:
    // The chosen image's data line just written, or null. Lines are written only after the
    // worker has chosen its image (its job's selection).
    const DataLine* imageLine(std::string_view written) {
        const int32_t chosen = job_->firmware;
        if (written.size() != lineLengthFor(protocol::kDataLineBytes) || chosen < 1) {
            return nullptr;
        }
        const std::optional<uint16_t> block = blockOf(written);
        if (!block) return nullptr;
        const ImageLines& image = linesOf(chosen);
        const auto line = image.byBlock.find(*block);
        if (line == image.byBlock.end() || line->second.text != written) return nullptr;
        if (echoedLines_.size() != image.others) echoedLines_.resize(image.others);
        return &line->second;
    }

    PortHandle port_;
    std::shared_ptr<const JobContext> job_;
    const DataLine* written_ = nullptr;  // the image's line just written, if it was one
    std::vector<bool> echoedLines_;      // by the line's number among the others
    size_t echoed_ = 0;                  // distinct data lines of the image echoed right
};

void fuzzOne(FuzzBytes input) {
    // The first byte picks the settings, the rest makes the answers.
    auto job = std::make_shared<JobContext>(settingsOf(input.empty() ? 0 : input.front()));
    fuzzJob<TVantrelCommThread>(
        input.empty() ? input : input.subspan(1),
        [job](PortHandle port) { return std::make_unique<VectorTableWatch>(std::move(port), job); },
        job);
}

}  // namespace
}  // namespace vantrel::fuzz

VANTREL_FUZZ_TARGET(vantrel::fuzz::fuzzOne)
