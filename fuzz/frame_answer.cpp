// Fuzz target: command frames against answers from the fuzzer. An exchange that succeeds has
// a frame with a right CRC and no exception bit in hand; one that fails says why with its code
// and, as in every job, ends the job.
#include <cstdlib>

#include "fuzz/fuzz_port.hpp"
#include "link/eorv.hpp"
#include "link/wire.hpp"

namespace vantrel::fuzz {
namespace {

class FrameWorker : public TCommThread {
  protected:
    JobEnding process() override {
        while (!currentInput()->exhausted()) {
            try {
                command(true, protocol::kCmdReadIdentity);
            } catch (const EOrv& e) {
                if (e.iException != err::kPortIo && e.iException != err::kNoAnswer &&
                    e.iException != err::kLoggerException) {
                    std::abort();
                }
                return JobEnding::completed;
            }
            if (!wire::frameSealed(FRxBuffer.data())) std::abort();
            if (FRxBuffer[0] & protocol::kStatusException) std::abort();
        }
        return JobEnding::completed;
    }
};

void fuzzOne(FuzzBytes input) {
    fuzzJob<FrameWorker>(input);
}

}  // namespace
}  // namespace vantrel::fuzz

VANTREL_FUZZ_TARGET(vantrel::fuzz::fuzzOne)
