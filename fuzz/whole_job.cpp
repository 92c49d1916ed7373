// Fuzz target: a whole update job whose logger answers come from the fuzzer. The first byte
// picks the settings; every answer after it is made from the input (fuzz_port.hpp). Whatever
// the answers, the job ends with exactly one final notification, never by an unexpected
// exception, and never writes the vector table before every other line was echoed right.
#include <cstdlib>
#include <set>

#include "firmware/catalogue.hpp"
#include "fuzz/fuzz_port.hpp"
#include "procedure/settings.hpp"
#include "procedure/vantrel_comm_thread.hpp"

namespace vantrel::fuzz {
namespace {

// Bits of the first input byte.
constexpr uint8_t kFormat = 0x01, kNoClassCheck = 0x02, kNoPlatformCheck = 0x04,
                  kNoModelCheck = 0x08, kInfoOnly = 0x10;

void applySettings(uint8_t bits) {
    resetSettings();
    gFormatMemory = (bits & kFormat) != 0;
    gCheckClass = (bits & kNoClassCheck) == 0;
    gCheckPlatform = (bits & kNoPlatformCheck) == 0;
    gCheckModel = (bits & kNoModelCheck) == 0;
    gReadInfoOnly = (bits & kInfoOnly) != 0;
    gFirmware = kNoFirmware;
}

bool isDataLine(const std::string& line) {
    FlashBuffer record;
    record.FlashLine = line;
    return lineToRecord(record) && record.count() == protocol::kDataLineBytes &&
           record.type() == protocol::kDataType;
}

bool isVectorTableLine(const std::string& line) {
    return isDataLine(line) && line.compare(3, 4, "03DF") == 0;
}

// Watches the lines: the vector table may go out only once every other data line of the chosen
// image has come back exactly as it was sent.
class VectorTableWatch : public SerialPort {
  public:
    explicit VectorTableWatch(PortHandle port) : port_(std::move(port)) {}

    bool clearError() override { return port_->clearError(); }
    bool purge() override { return port_->purge(); }
    bool write(const uint8_t* data, size_t n, size_t& written) override {
        lastWritten_.assign(reinterpret_cast<const char*>(data), n);
        if (isVectorTableLine(lastWritten_) && !everyOtherLineEchoed()) std::abort();
        return port_->write(data, n, written);
    }
    bool read(uint8_t* data, size_t n, size_t& got) override {
        const bool ok = port_->read(data, n, got);
        if (ok &&
            lastWritten_.compare(0, std::string::npos, reinterpret_cast<char*>(data), got) == 0) {
            echoed_.insert(lastWritten_);
        }
        return ok;
    }
    bool hungUp() const override { return port_->hungUp(); }

  private:
    // The worker has chosen its image (gFirmware) before it writes any line of it.
    bool everyOtherLineEchoed() const {
        std::string line;
        for (int32_t i = 0; i < getLastLine(); ++i) {
            getLine(i, line);
            if (isDataLine(line) && !isVectorTableLine(line) && echoed_.count(line) == 0) {
                return false;
            }
        }
        return true;
    }

    PortHandle port_;
    std::string lastWritten_;
    std::set<std::string> echoed_;
};

}  // namespace
}  // namespace vantrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantrel;
    using namespace vantrel::fuzz;
    FuzzInput input(data, size);
    applySettings(input.next());
    runFuzzJob(&workerOf<TVantrelCommThread>, input,
               [](PortHandle port) { return std::make_unique<VectorTableWatch>(std::move(port)); });
    resetSettings();
    return 0;
}
