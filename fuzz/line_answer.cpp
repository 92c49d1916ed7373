// Fuzz target: record lines against answers from the fuzzer, as the update sends them (read
// info, read block, begin, data line, finish). An exchange that succeeds has an answer of the
// asked length in hand, all hex pairs, summing to zero; the callers' checks then run on it.
// A failure that is raised ends the job, as in every job; one that is not, the job goes on.
#include <array>
#include <cstdlib>

#include "fuzz/fuzz_port.hpp"
#include "link/eorv.hpp"

namespace vantrel::fuzz {
namespace {

struct LineExchange {
    uint8_t request;      // the bootloader request, or the data type for a data line
    uint8_t answerBytes;  // data bytes of the answer; 0: none is read
};
// request                       answer data bytes
constexpr LineExchange kExchanges[] = {
    {protocol::kReqReadInfo, protocol::kReadInfoAnswerBytes},
    {protocol::kReqReadBlock, protocol::kReadBlockAnswerBytes},
    {protocol::kReqBeginBL23, protocol::kBeginAnswerBytes},
    {protocol::kDataType, protocol::kDataLineBytes},
    {protocol::kReqFinishBL23, 0},
};

std::string encode(const LineExchange& exchange) {
    FlashBuffer buffer;
    if (exchange.request == protocol::kDataType) {
        uint8_t data[protocol::kDataLineBytes];
        for (int i = 0; i < protocol::kDataLineBytes; ++i) data[i] = static_cast<uint8_t>(i * 7);
        buffer.setRecord(protocol::kDataLineBytes, 0x0240, protocol::kDataType, data);
    } else {
        buffer.setRecord(1, 0, protocol::kRequestType, &exchange.request);
    }
    recordToLine(buffer);
    return buffer.FlashLine;
}

// The lines are the same for every input: encoded once.
const std::string& lineFor(const LineExchange& exchange) {
    static const auto lines = [] {
        std::array<std::string, std::size(kExchanges)> all;
        for (size_t i = 0; i < all.size(); ++i) all[i] = encode(kExchanges[i]);
        return all;
    }();
    return lines[static_cast<size_t>(&exchange - kExchanges)];
}

class LineWorker : public TCommThread {
  protected:
    JobEnding process() override {
        FuzzInput& input = *currentInput();
        while (!input.exhausted()) {
            const LineExchange& exchange = kExchanges[input.next() % std::size(kExchanges)];
            const bool raise = input.next() & 1;
            const std::string& line = lineFor(exchange);
            bool answered = false;
            try {
                answered = transferLine(line, exchange.answerBytes, raise);
            } catch (const EOrv& e) {
                if (e.iException == err::kPortIo) return JobEnding::completed;
                if (e.iException != err::kNoAnswer || !raise) std::abort();
                return JobEnding::completed;
            }
            if (answered) checkAnswer(exchange, line);
        }
        return JobEnding::completed;
    }

  private:
    // The answer goes where the update puts it, into the worker's own line buffer.
    void checkAnswer(const LineExchange& exchange, const std::string& line) {
        const std::string& answer = flash.FlashLine;
        getAnswer(flash.FlashLine);
        if (exchange.answerBytes == 0) {
            if (!answer.empty()) std::abort();
            return;
        }
        if (answer.size() != lineLengthFor(exchange.answerBytes)) std::abort();
        if (!wire::lineSealed(answer)) std::abort();
        // What the update does with it next: compare it with the line sent, or decode it.
        (void)(answer == line);
        (void)lineToRecord(flash);
    }
};

void fuzzOne(FuzzBytes input) {
    fuzzJob<LineWorker>(input);
}

}  // namespace
}  // namespace vantrel::fuzz

VANTREL_FUZZ_TARGET(vantrel::fuzz::fuzzOne)
