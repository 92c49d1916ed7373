#pragma once
// What the program and the logger's bootloader agree on: command codes, guard bytes,
// bootloader request codes and identity codes. Shared by the update procedure and the
// simulated logger.
#include <cstddef>
#include <cstdint>

namespace vantrel::protocol {

constexpr size_t kFrameSize = 8;        // command and answer frames
constexpr size_t kBufferSize = 1501;    // worker transmit and receive buffers
constexpr uint8_t kCommandFlag = 0x80;  // bit 7 of byte 0 marks a command frame
constexpr uint8_t kStatusException =
    0x20;  // bit 5 of an answer's byte 0: the logger reports an error

// Frame command codes (byte 0 without the flag).
constexpr uint8_t kCmdZeroFrame = 255;  // eight zero bytes, no answer
constexpr uint8_t kCmdReadIdentity = 1;
constexpr uint8_t kCmdStartBootloader = 2;
constexpr uint8_t kCmdStartApplication = 5;
constexpr uint8_t kCmdFormat = 10;

constexpr uint8_t kStartBootloaderArg = 0x81;  // byte 1 of start bootloader
constexpr uint8_t kStartApplicationArg = 2;    // byte 1 of start application

// Byte 1 of the format command.
constexpr uint8_t kFormatBegin = 1;
constexpr uint8_t kFormatEnd = 2;
constexpr uint8_t kFormatPoll = 3;
constexpr uint8_t kFormatErase = 6;
constexpr uint8_t kPollDone = 0x80;  // bit 7 of answer byte 1: the block is erased

// Guard bytes the logger's firmware requires before it acts on a command.
constexpr uint8_t kStartGuard[2] = {0x56, 0x4C};  // bytes 3, 4 of start bootloader / application
constexpr uint8_t kEraseGuard[2] = {0x45, 0x52};  // bytes 5, 6 of erase block

constexpr int kFormatBlocks = 1024;

// Bootloader requests: type-5 records with one data byte.
constexpr uint8_t kRequestType = 5;
constexpr uint8_t kDataType = 0;
constexpr uint8_t kEndType = 1;
constexpr uint8_t kReqReadInfo = 0x20;
constexpr uint8_t kReqReadBlock = 0x30;
constexpr uint8_t kReqBeginBL = 0x11;
constexpr uint8_t kReqBeginBL23 = 0x31;
constexpr uint8_t kReqFinishBL = 0x13;
constexpr uint8_t kReqFinishBL23 = 0x33;
constexpr int kReadInfoAnswerBytes = 6;
constexpr int kReadBlockAnswerBytes = 64;
constexpr int kBeginAnswerBytes = 1;
constexpr int kDataLineBytes = 64;

constexpr uint16_t kVectorTableBlock = 0x03DF;  // address field of the vector-table record
constexpr const char* kEndRecordLine = ":00000001FF";

// Identity codes.
constexpr uint16_t kClassVantrel = 26151;
constexpr uint16_t kClassBL = 0xC800;
constexpr uint16_t kClassBL2 = 0xC801;
constexpr uint16_t kClassBL3 = 0xC802;
constexpr uint16_t kUpdateClassOfBL =
    26113;  // update class assumed for a first-generation bootloader
constexpr uint16_t kNoCode = 0xFFFF;

constexpr bool isBootloaderClass(uint16_t c) {
    return c >= kClassBL && c <= kClassBL3;
}

}  // namespace vantrel::protocol
