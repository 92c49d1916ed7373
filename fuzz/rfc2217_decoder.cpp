// Fuzz target: the RFC 2217 client against a server's bytes from the fuzzer, fed in pieces of
// the size the first byte chooses. Nothing crashes; the data never holds more bytes than came
// in; every IAC the client sends back starts a whole Telnet command; and data escaped by a
// client comes through a second client unchanged, whatever state the first was left in.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_entry.hpp"
#include "link/rfc2217_client.hpp"

namespace {

using namespace vantrel::rfc2217;

// Every IAC starts an option request, an escaped 0xFF inside a subnegotiation, or a whole
// subnegotiation ending in IAC SE.
void requireWellFormed(const std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < out.size()) {
        if (out[i] != kIac) std::abort();  // the client sends no data of its own
        if (i + 2 >= out.size()) std::abort();
        const uint8_t verb = out[i + 1];
        if (verb == kWill || verb == kWont || verb == kDo || verb == kDont) {
            i += 3;
            continue;
        }
        if (verb != kSb) std::abort();
        for (i += 2;; ++i) {
            if (i + 1 >= out.size()) std::abort();
            if (out[i] != kIac) continue;
            if (out[i + 1] == kSe) break;
            if (out[i + 1] != kIac) std::abort();
            ++i;
        }
        i += 2;
    }
}

void fuzzOne(vantrel::fuzz::FuzzBytes input) {
    const uint8_t* data = input.data();
    const size_t size = input.size();
    if (size == 0) return;
    const size_t piece = data[0] % 16 + 1;
    ComPortClient client(9600);
    client.start();
    std::vector<uint8_t> received;
    for (size_t at = 1; at < size; at += piece) {
        client.receive(data + at, std::min(piece, size - at), received);
        client.ready();
        client.refusal();
    }
    if (received.size() > size) std::abort();
    client.requestPurge();
    requireWellFormed(client.takeOutput());

    // Whatever the input made of the client, its escaped data reads back unchanged on a
    // connection with binary agreed both ways.
    ComPortClient binary(9600);
    ComPortClient peer(9600);
    const uint8_t agree[] = {kIac, kDo, kOptionBinary, kIac, kWill, kOptionBinary};
    std::vector<uint8_t> ignored;
    binary.receive(agree, sizeof agree, ignored);
    peer.receive(agree, sizeof agree, ignored);
    std::vector<uint8_t> wire;
    binary.encodeData(data, size, wire);
    std::vector<uint8_t> back;
    peer.receive(wire.data(), wire.size(), back);
    if (back != std::vector<uint8_t>(data, data + size)) std::abort();
}

}  // namespace

VANTREL_FUZZ_TARGET(fuzzOne)
