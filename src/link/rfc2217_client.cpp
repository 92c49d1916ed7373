/*
 * Turns the server's byte stream into logger data, queued replies and readable notes, without
 * doing any input or output itself. Bytes pass one at a time through a state machine that strips
 * the Telnet framing and hands complete option verbs and subnegotiations to their handlers.
 * Agreement to the COM-PORT-OPTION releases the line settings, whose answers are then matched one
 * by one until ready() holds or a refusal is recorded. Handlers append to shared output and note
 * buffers, which the caller has to drain; start() must come before the first received byte, since
 * it marks which options are being requested.
 */
#include "link/rfc2217_client.hpp"

#include <cstdio>

namespace vantrel::rfc2217 {
namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kNul = 0x00;

struct Named {
    uint8_t code;
    const char* name;
};
constexpr Named kVerbs[] = {{kWill, "WILL"}, {kWont, "WONT"}, {kDo, "DO"},
                            {kDont, "DONT"}, {kSb, "SB"},     {kSe, "SE"}};
constexpr Named kOptions[] = {{kOptionBinary, "BINARY"},
                              {kOptionEcho, "ECHO"},
                              {kOptionSuppressGoAhead, "SUPPRESS-GO-AHEAD"},
                              {kOptionComPort, "COM-PORT-OPTION"}};
constexpr Named kComPortCommands[] = {
    {kSignature, "SIGNATURE"},
    {kSetBaudRate, "SET-BAUDRATE"},
    {kSetDataSize, "SET-DATASIZE"},
    {kSetParity, "SET-PARITY"},
    {kSetStopSize, "SET-STOPSIZE"},
    {kSetControl, "SET-CONTROL"},
    {kNotifyLineState, "NOTIFY-LINESTATE"},
    {kNotifyModemState, "NOTIFY-MODEMSTATE"},
    {kFlowControlSuspend, "FLOWCONTROL-SUSPEND"},
    {kFlowControlResume, "FLOWCONTROL-RESUME"},
    {kSetLineStateMask, "SET-LINESTATE-MASK"},
    {kSetModemStateMask, "SET-MODEMSTATE-MASK"},
    {kPurgeData, "PURGE-DATA"},
};

// Options each side may perform on this connection: both sides send binary and do without go
// ahead; only the client takes on the COM-PORT-OPTION. The server's echo would send the
// logger's own bytes back, and nothing else is needed: refused.
bool clientPerforms(uint8_t option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}
bool serverMayPerform(uint8_t option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

// A code without an entry comes out as its decimal number, so a note can be written for whatever
// byte the server sends: option 24 reads "24".
std::string nameOf(const Named* table, size_t size, uint8_t code) {
    for (size_t i = 0; i < size; ++i) {
        if (table[i].code == code) return table[i].name;
    }
    return std::to_string(code);
}

std::string comPortCommandName(uint8_t command) {
    return nameOf(kComPortCommands, std::size(kComPortCommands), command);
}

// The most significant byte comes first: 00 00 25 80 gives 0x25 * 256 + 0x80 = 9472 + 128 = 9600.
// With more than four bytes the earliest ones are shifted out.
uint32_t bigEndian(const std::vector<uint8_t>& value) {
    uint32_t number = 0;
    for (uint8_t byte : value) number = (number << 8) | byte;
    return number;
}

// The text brings its own leading space, so callers append it straight to a command name, and an
// empty value adds nothing. A baud rate reads as one number, other values as separate decimal
// bytes.
std::string valueText(uint8_t command, const std::vector<uint8_t>& value) {
    if (value.empty()) return {};
    if (command == kSignature) return " \"" + std::string(value.begin(), value.end()) + "\"";
    if (command == kSetBaudRate) return " " + std::to_string(bigEndian(value));
    std::string text;
    for (uint8_t byte : value) text += " " + std::to_string(byte);
    return text;
}

}  // namespace

std::string verbName(uint8_t verb) {
    return nameOf(kVerbs, std::size(kVerbs), verb);
}

std::string optionName(uint8_t option) {
    return nameOf(kOptions, std::size(kOptions), option);
}

ComPortClient::ComPortClient(uint32_t baud) {
    // The order matters: settings are sent in this order, and the three that share SET-CONTROL can
    // only be told apart by it when their answers arrive.
    settings_ = {
        {kSetBaudRate,
         {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
          static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)},
         std::to_string(baud) + " baud"},
        {kSetDataSize, {8}, "8 data bits"},
        {kSetParity, {kParityNone}, "no parity"},
        {kSetStopSize, {kStopBitsOne}, "1 stop bit"},
        {kSetControl, {kControlNoFlowControl}, "no flow control"},
        {kSetControl, {kControlDtrOn}, "DTR on"},
        {kSetControl, {kControlRtsOff}, "RTS off"},
    };
}

void ComPortClient::start() {
    // The settings follow once the server has agreed to the COM-PORT-OPTION.
    for (uint8_t option : {kOptionComPort, kOptionBinary, kOptionSuppressGoAhead}) {
        // wantYes marks the request as open, so that onOption() takes the server's DO as the
        // answer to it and does not send a second WILL.
        local_[option] = Side::wantYes;
        sendOption(kWill, option);
    }
    for (uint8_t option : {kOptionBinary, kOptionSuppressGoAhead}) {
        remote_[option] = Side::wantYes;
        sendOption(kDo, option);
    }
}

void ComPortClient::receive(const uint8_t* bytes, size_t n, std::vector<uint8_t>& data) {
    // Strictly byte by byte, because an option agreed in the middle of a buffer changes how the
    // bytes after it are read. All parsing state lives in members, so a sequence may be split
    // anywhere between two calls.
    for (size_t i = 0; i < n; ++i) parse(bytes[i], data);
}

void ComPortClient::parse(uint8_t byte, std::vector<uint8_t>& data) {
    switch (state_) {
        case Parse::carriageReturn:
            // Without binary a CR travels as CR NUL or CR LF; the NUL is no data.
            state_ = Parse::data;
            // The CR itself was already delivered, so CR NUL yields just 0D. Any other byte is
            // handled as ordinary data, including an IAC that starts a command or another CR.
            if (byte == kNul) return;
            [[fallthrough]];
        case Parse::data:
            if (byte == kIac) {
                state_ = Parse::command;
                return;
            }
            data.push_back(byte);
            // Only an agreed binary mode (yes, not wantYes) lifts the CR rule; there a NUL after a
            // CR is a real data byte and has to be kept.
            if (byte == kCarriageReturn && remote_[kOptionBinary] != Side::yes) {
                state_ = Parse::carriageReturn;
            }
            return;
        case Parse::command:
            state_ = Parse::data;
            if (byte == kIac) {
                data.push_back(kIac);
            } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
                // The verb is kept in a member because the option byte may come with a later
                // receive().
                verb_ = byte;
                state_ = Parse::option;
            } else if (byte == kSb) {
                subnegotiation_.clear();
                subnegotiationTooLong_ = false;
                state_ = Parse::subnegotiation;
            }
            // NOP, data mark, break, go ahead and the like carry nothing for the link.
            return;
        case Parse::option:
            state_ = Parse::data;
            onOption(verb_, byte);
            return;
        case Parse::subnegotiation:
            if (byte == kIac) {
                state_ = Parse::subnegotiationIac;
            } else if (subnegotiation_.size() < kMaxSubnegotiation) {
                subnegotiation_.push_back(byte);
            } else {
                // Reading goes on past the limit so that the closing IAC SE is still found;
                // otherwise the rest of the message would land in the logger's data. The flag
                // makes onSubnegotiation() drop the truncated message.
                subnegotiationTooLong_ = true;
            }
            return;
        case Parse::subnegotiationIac:
            if (byte == kIac) {
                state_ = Parse::subnegotiation;
                if (subnegotiation_.size() < kMaxSubnegotiation) {
                    subnegotiation_.push_back(kIac);
                } else {
                    subnegotiationTooLong_ = true;
                }
                return;
            }
            // IAC SE ends it; any other command after IAC ends it as well and is then obeyed.
            onSubnegotiation();
            // Set before the nested call, so that parse() takes the byte as the one following an
            // IAC. The nesting stops at one level, as the command state does not call parse()
            // again.
            state_ = Parse::command;
            if (byte != kSe)
                parse(byte, data);
            else
                state_ = Parse::data;
            return;
    }
}

// DO and DONT concern what the client performs, WILL and WONT what the server performs, so the
// verb picks both the state table and the pair of replies. For example, WILL ECHO is answered with
// DONT ECHO and leaves the state at no.
void ComPortClient::onOption(uint8_t verb, uint8_t option) {
    note("received " + verbName(verb) + " " + optionName(option));
    const bool forClient = verb == kDo || verb == kDont;
    Side& side = forClient ? local_[option] : remote_[option];
    const bool enable = verb == kDo || verb == kWill;
    const bool supported = forClient ? clientPerforms(option) : serverMayPerform(option);
    const uint8_t agree = forClient ? kWill : kDo;
    const uint8_t decline = forClient ? kWont : kDont;

    if (enable) {
        // A repeated request for an option already on gets no reply; answering it could set both
        // sides confirming each other without end.
        if (side == Side::yes) return;
        if (!supported) {
            sendOption(decline, option);  // refused; a server does not ask again
            return;
        }
        // Only a request from the server needs an answer. From wantYes, this message is itself the
        // answer to start().
        if (side == Side::no) sendOption(agree, option);
        side = Side::yes;
        if (forClient && option == kOptionComPort) sendSettings();
        return;
    }
    // Disable: always allowed, and answered only when it changes something.
    if (side == Side::yes) sendOption(decline, option);
    // Read before the state is overwritten: it tells a refusal of the client's request from a DONT
    // for something never on. Withdrawing the option after the settings went out also ends the
    // link.
    const bool wanted = side == Side::wantYes;
    side = Side::no;
    if (forClient && option == kOptionComPort && (wanted || settingsSent_)) {
        refuse("the server does not offer RFC 2217 (it refused the COM-PORT-OPTION)");
    }
}

void ComPortClient::onSubnegotiation() {
    // Option and command bytes are the minimum, which also keeps the accesses below in range.
    // Exactly two bytes give an empty value.
    if (subnegotiationTooLong_ || subnegotiation_.size() < 2) return;
    if (subnegotiation_[0] != kOptionComPort) return;  // no other option was agreed to
    const uint8_t command = subnegotiation_[1];
    onComPort(command, std::vector<uint8_t>(subnegotiation_.begin() + 2, subnegotiation_.end()));
}

void ComPortClient::onComPort(uint8_t command, const std::vector<uint8_t>& value) {
    if (command < kServerOffset) {
        note("received unexpected " + comPortCommandName(command) + valueText(command, value));
        return;
    }
    // Maps the answer back to the request it belongs to: 101 becomes 1, SET-BAUDRATE.
    const uint8_t asked = static_cast<uint8_t>(command - kServerOffset);
    note("received " + comPortCommandName(asked) + valueText(asked, value));
    if (asked == kSignature && value.empty()) {
        // The server asks who we are.
        static constexpr char kName[] = "vantrel-update";
        // The size less one leaves out the string's terminating NUL.
        sendComPort(kSignature, std::vector<uint8_t>(kName, kName + sizeof kName - 1));
        return;
    }
    if (asked >= kSetBaudRate && asked <= kSetControl) onAcknowledgement(asked, value);
    // Line and modem state, flow control suspend and resume, masks and purges only go into the
    // notes: the link has no use for them and waits for nothing the server says there.
}

// An answer goes to the first setting with its command that is still open. The SET-CONTROL answers
// 1, 8, 12 thus settle flow control, DTR and RTS in turn; an extra answer finds no open setting
// and changes nothing.
void ComPortClient::onAcknowledgement(uint8_t command, const std::vector<uint8_t>& value) {
    for (auto& setting : settings_) {
        if (setting.acknowledged || setting.command != command) continue;
        // Set even when the value differs, so the next answer moves on to the next setting; the
        // recorded refusal keeps ready() false.
        setting.acknowledged = true;
        if (value != setting.value) {
            std::string answered = valueText(command, value);
            refuse("the server refused the line setting " + setting.name + " (" +
                   comPortCommandName(command) + " answered" +
                   (answered.empty() ? std::string(" nothing") : answered) + ")");
        }
        return;
    }
}

void ComPortClient::sendSettings() {
    // Sends the settings once per connection, even if the server turns the option off and on
    // again.
    if (settingsSent_) return;
    settingsSent_ = true;
    for (const auto& setting : settings_) sendComPort(setting.command, setting.value);
}

void ComPortClient::sendOption(uint8_t verb, uint8_t option) {
    output_.insert(output_.end(), {kIac, verb, option});
    note("sent " + verbName(verb) + " " + optionName(option));
}

void ComPortClient::sendComPort(uint8_t command, const std::vector<uint8_t>& value) {
    output_.insert(output_.end(), {kIac, kSb, kOptionComPort, command});
    for (uint8_t byte : value) {
        output_.push_back(byte);
        // A 255 inside the value is doubled, or the server would read it as the start of the
        // closing IAC SE.
        if (byte == kIac) output_.push_back(kIac);
    }
    output_.insert(output_.end(), {kIac, kSe});
    note("sent " + comPortCommandName(command) + valueText(command, value));
}

// Until the server has agreed to binary, a CR is followed by a NUL: 0D FF goes out as 0D 00 FF FF,
// and as 0D FF FF afterwards.
void ComPortClient::encodeData(const uint8_t* bytes, size_t n, std::vector<uint8_t>& out) const {
    const bool binary = local_[kOptionBinary] == Side::yes;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == kIac) out.push_back(kIac);
        if (bytes[i] == kCarriageReturn && !binary) out.push_back(kNul);
    }
}

void ComPortClient::requestPurge() {
    // Without the agreed option the request is silently dropped. The server's answer is only
    // noted, so the caller cannot tell from here when the purge is done.
    if (local_[kOptionComPort] == Side::yes) sendComPort(kPurgeData, {kPurgeReceived});
}

std::vector<uint8_t> ComPortClient::takeOutput() {
    std::vector<uint8_t> out;
    out.swap(output_);
    return out;
}

bool ComPortClient::ready() const {
    // A refusal is never cleared, so once one is recorded this stays false whatever is
    // acknowledged later.
    if (!refusal_.empty() || local_[kOptionComPort] != Side::yes) return false;
    for (const auto& setting : settings_) {
        if (!setting.acknowledged) return false;
    }
    return true;
}

bool ComPortClient::anySettingAcknowledged() const {
    for (const auto& setting : settings_) {
        if (setting.acknowledged) return true;
    }
    return false;
}

std::string ComPortClient::unacknowledged() const {
    // No setting is sent before the option is agreed, so naming the option says more than listing
    // them all.
    if (local_[kOptionComPort] != Side::yes) return "the COM-PORT-OPTION";
    std::string list;
    for (const auto& setting : settings_) {
        if (!setting.acknowledged) list += (list.empty() ? "" : ", ") + setting.name;
    }
    return list;
}

std::vector<std::string> ComPortClient::takeNotes() {
    std::vector<std::string> notes;
    notes.swap(notes_);
    return notes;
}

void ComPortClient::refuse(const std::string& why) {
    // The first reason stays, as later refusals may only follow from it.
    if (refusal_.empty()) refusal_ = why;
}

void ComPortClient::note(const std::string& text) {
    notes_.push_back(text);
}

}  // namespace vantrel::rfc2217
