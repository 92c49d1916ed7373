#pragma once
// The one entry of every fuzz target. libFuzzer (`make fuzz`) and the seed corpus replay
// (replay_main.cpp) both call LLVMFuzzerTestOneInput; a target says only what it does with one
// input:
//
//     void fuzzOne(vantrel::fuzz::FuzzBytes input) { ... }
//     VANTREL_FUZZ_TARGET(fuzzOne)
//
// Whatever a target does per input must be the input's own work: what every input shares (a
// table, an image's lines) is made once.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel::fuzz {

using FuzzBytes = std::span<const uint8_t>;

inline std::string_view textOf(FuzzBytes input) {
    return {reinterpret_cast<const char*>(input.data()), input.size()};
}

template <void (*Target)(FuzzBytes)>
int fuzzEntry(const uint8_t* data, size_t size) {
    Target(FuzzBytes(data, size));
    return 0;  // libFuzzer's only accepted answer; a finding aborts
}

}  // namespace vantrel::fuzz

#define VANTREL_FUZZ_TARGET(target)                                           \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        return vantrel::fuzz::fuzzEntry<target>(data, size);                  \
    }
