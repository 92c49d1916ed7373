#pragma once
// The client side of a Telnet connection to a serial server that sets the line through the
// COM-PORT-OPTION (RFC 2217): the byte stream both ways, the option negotiation, the line
// settings of the link and their acknowledgements, and purges. It only turns bytes into bytes:
// the socket is the caller's, so the same code runs on every platform and under the fuzzer.
//
// The server's bytes go in through receive(); what the logger sent comes out as data, what the
// client has to say to the server (answers, settings, purges) waits in pendingOutput(). Data
// for the logger goes out through encodeData(), with 0xFF (IAC) doubled.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::rfc2217 {

// Telnet commands (RFC 854).
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

// Telnet options this client speaks.
constexpr uint8_t kOptionBinary = 0;
constexpr uint8_t kOptionEcho = 1;
constexpr uint8_t kOptionSuppressGoAhead = 3;
constexpr uint8_t kOptionComPort = 44;

// COM-PORT-OPTION commands from the client; the server answers with the same command + 100.
constexpr uint8_t kSignature = 0;
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kNotifyLineState = 6;
constexpr uint8_t kNotifyModemState = 7;
constexpr uint8_t kFlowControlSuspend = 8;
constexpr uint8_t kFlowControlResume = 9;
constexpr uint8_t kSetLineStateMask = 10;
constexpr uint8_t kSetModemStateMask = 11;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;

// Values of the settings the link asks for.
constexpr uint8_t kParityNone = 1;
constexpr uint8_t kStopBitsOne = 1;
constexpr uint8_t kControlNoFlowControl = 1;
constexpr uint8_t kControlDtrOn = 8;
constexpr uint8_t kControlRtsOff = 12;
constexpr uint8_t kPurgeReceived = 1;  // the server's buffer of bytes from the device

// A subnegotiation longer than this is no COM-PORT-OPTION message: it is skipped, not stored.
constexpr size_t kMaxSubnegotiation = 64;

// One line setting and what the server answered to it.
struct LineSetting {
    uint8_t command = 0;
    std::vector<uint8_t> value;
    std::string name;  // as the user reads it: "9600 baud", "DTR on"
    bool acknowledged = false;
};

class ComPortClient {
  public:
    // The settings the client will ask for once the server agrees to COM-PORT-OPTION.
    explicit ComPortClient(uint32_t baud);

    // The client's opening requests; call once, before the first receive().
    void start();

    // Takes bytes from the server; appends the data among them (the logger's bytes) to `data`.
    void receive(const uint8_t* bytes, size_t n, std::vector<uint8_t>& data);

    // Appends `n` bytes for the logger to `out`, escaped as the connection needs them.
    void encodeData(const uint8_t* bytes, size_t n, std::vector<uint8_t>& out) const;

    // Asks the server to discard what it received from the device and has not sent yet.
    void requestPurge();

    // What the client has to send to the server, in order; taking it empties it.
    std::vector<uint8_t> takeOutput();
    bool hasOutput() const { return !output_.empty(); }

    // Every setting has been acknowledged with the value asked for.
    bool ready() const;
    // Why the server cannot carry the link (a refused option or setting); empty while none.
    const std::string& refusal() const { return refusal_; }
    // Some setting has been acknowledged (whatever the value): the server speaks RFC 2217.
    bool anySettingAcknowledged() const;
    // The settings not acknowledged yet, for a message after a timeout: "8 data bits, DTR on".
    std::string unacknowledged() const;

    // The negotiation as it went, one note per message each way ("sent WILL COM-PORT-OPTION",
    // "received SET-BAUDRATE 9600"); taking them empties the list.
    std::vector<std::string> takeNotes();

  private:
    enum class Parse { data, command, option, subnegotiation, subnegotiationIac, carriageReturn };
    // The state of one option on one side (RFC 1143, without the queue bit).
    enum class Side { no, yes, wantYes };

    void parse(uint8_t byte, std::vector<uint8_t>& data);
    void onOption(uint8_t verb, uint8_t option);
    void onSubnegotiation();
    void onComPort(uint8_t command, const std::vector<uint8_t>& value);
    void onAcknowledgement(uint8_t command, const std::vector<uint8_t>& value);
    void sendOption(uint8_t verb, uint8_t option);
    void sendComPort(uint8_t command, const std::vector<uint8_t>& value);
    void sendSettings();
    void refuse(const std::string& why);
    void note(const std::string& text);

    std::vector<LineSetting> settings_;
    Side local_[256] = {};   // options the client performs (WILL / WONT)
    Side remote_[256] = {};  // options the server performs (DO / DONT)
    bool settingsSent_ = false;
    Parse state_ = Parse::data;
    uint8_t verb_ = 0;
    std::vector<uint8_t> subnegotiation_;
    bool subnegotiationTooLong_ = false;
    std::vector<uint8_t> output_;
    std::string refusal_;
    std::vector<std::string> notes_;
};

// Telnet names of a command verb and of an option, for the notes.
std::string verbName(uint8_t verb);
std::string optionName(uint8_t option);

}  // namespace vantrel::rfc2217
