// Fuzz target: command frames against answers from the fuzzer. An exchange that succeeds has
// a frame with a right CRC and no exception bit in hand; one that fails says why with its code.
#include <cstdlib>

#include "fuzz/fuzz_port.hpp"
#include "link/eorv.hpp"
#include "link/wire.hpp"

namespace vantrel::fuzz {
namespace {

FuzzInput* gInput = nullptr;

class FrameWorker : public TCommThread {
  protected:
    void process() override {
        while (!gInput->exhausted()) {
            try {
                command(true, protocol::kCmdReadIdentity);
            } catch (const EOrv& e) {
                if (e.iException == err::kPortIo) return;
                if (e.iException != err::kNoAnswer && e.iException != err::kLoggerException) {
                    std::abort();
                }
                continue;
            }
            if (!wire::frameSealed(FRxBuffer.data())) std::abort();
            if (FRxBuffer[0] & protocol::kStatusException) std::abort();
        }
    }
};

}  // namespace
}  // namespace vantrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantrel::fuzz;
    FuzzInput input(data, size);
    gInput = &input;
    runFuzzJob(&vantrel::workerOf<FrameWorker>, input);
    gInput = nullptr;
    return 0;
}
