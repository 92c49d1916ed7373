#pragma once
// Hand-built frames and lines, and a small driver around the simulated logger.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "link/device_protocol.hpp"
#include "link/hex_record.hpp"
#include "link/wire.hpp"
#include "sim/simulated_logger.hpp"

namespace vantrel::sim::test {

using Bytes = std::vector<uint8_t>;

// A command frame: cmd with bit 7 set, b1..b6, CRC-8.
inline Bytes frame(uint8_t cmd, std::initializer_list<uint8_t> operands = {}) {
    Bytes f(protocol::kFrameSize, 0);
    f[0] = static_cast<uint8_t>(cmd | protocol::kCommandFlag);
    size_t i = 1;
    for (uint8_t b : operands) f[i++] = b;
    wire::sealFrame(f.data());
    return f;
}

inline Bytes identityFrame() {
    return frame(protocol::kCmdReadIdentity);
}
inline Bytes startBootloaderFrame() {
    return frame(
        protocol::kCmdStartBootloader,
        {protocol::kStartBootloaderArg, 0, protocol::kStartGuard[0], protocol::kStartGuard[1]});
}
inline Bytes eraseFrame(uint16_t block) {
    return frame(
        protocol::kCmdFormat,
        {protocol::kFormatErase, 0, static_cast<uint8_t>(block & 0xFF),
         static_cast<uint8_t>(block >> 8), protocol::kEraseGuard[0], protocol::kEraseGuard[1]});
}

// A record line through the link's own codec.
inline std::string recordLine(uint8_t type, uint16_t address, const Bytes& data) {
    FlashBuffer buf;
    buf.setRecord(static_cast<uint8_t>(data.size()), address, type, data.data());
    recordToLine(buf);
    return buf.FlashLine;
}

inline std::string requestLine(uint8_t code, uint16_t address = 0) {
    return recordLine(protocol::kRequestType, address, {code});
}

// A 64-byte data line whose bytes start at `seed` and count up.
inline std::string dataLine(uint16_t address, uint8_t seed = 0) {
    Bytes data(protocol::kDataLineBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seed + i);
    return recordLine(protocol::kDataType, address, data);
}

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
inline std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Sends a message at `nowMs` and takes whatever the logger answers by then.
inline Bytes talk(SimulatedLogger& logger, const Bytes& message, int64_t nowMs = 0) {
    logger.receive(message.data(), message.size(), nowMs);
    Bytes answer(1024);
    answer.resize(logger.takeOutput(answer.data(), answer.size(), nowMs));
    return answer;
}
inline std::string talk(SimulatedLogger& logger, const std::string& line, int64_t nowMs = 0) {
    return textOf(talk(logger, bytesOf(line), nowMs));
}

inline bool crcValid(const Bytes& answer) {
    return answer.size() == protocol::kFrameSize && wire::frameSealed(answer.data());
}

// Decodes an answer line; false when the codec rejects it.
inline bool decodeLine(const std::string& line, FlashBuffer& out) {
    out.FlashLine = line;
    return lineToRecord(out);
}

}  // namespace vantrel::sim::test
