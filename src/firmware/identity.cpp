#include "firmware/identity.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace vantrel {

namespace {

constexpr std::string_view kNoName = "?";

struct CodeName {
    uint16_t code;
    std::string_view name;
};

// Class codes: product firmware, the radio-module firmware and the three bootloader
// generations (a logger in its bootloader reports the generation as its class).
// 26125 was never assigned. 26135 and 26145 are named by kClassVariants below.
constexpr auto kClassNames = std::to_array<CodeName>({
    // code   name
    {26000, "Prototype"},
    {26113, "Corvel 1"},
    {26114, "Corvel 2"},
    {26115, "Corvel 3"},
    {26116, "Corvel 4"},
    {26117, "Corvel 4T"},
    {26118, "Ostrin A"},
    {26119, "Ostrin B"},
    {26120, "Ostrin C"},
    {26121, "Ostrin D"},
    {26122, "SD CARD"},
    {26123, "Halvin 8"},
    {26124, "Halvin 16"},
    {26126, "Pemrik H"},
    {26127, "Pemrik HT"},
    {26128, "Pemrik HTP"},
    {26129, "Drusel 1"},
    {26130, "Drusel 2"},
    {26131, "Drusel 3"},
    {26132, "Quarnel"},
    {26133, "Quarnel X"},
    {26134, "Selvar 2"},
    {26136, "Mervis 1"},
    {26137, "Mervis 2"},
    {26138, "Mervis 3"},
    {26139, "Nolvak T"},
    {26140, "Nolvak TH"},
    {26141, "Nolvak THP"},
    {26142, "Aspren 4"},
    {26143, "Aspren 8"},
    {26144, "Brivel 10"},
    {26146, "Fendrel 1"},
    {26147, "Fendrel 2"},
    {26148, "Garnel S"},
    {26149, "Garnel M"},
    {26150, "Garnel L"},
    {26151, "Vantrel"},
    {26152, "Vantrel Mini"},
    {26153, "WLAN Tiblon"},
    {26154, "WLAN Varnok"},
    {26155, "WLAN Production"},
    {26156, "BLE2 Tiblon"},
    {26157, "BLE1 Varnok"},
    {26158, "Ormund 1"},
    {26159, "Ormund 2"},
    {0xC800, "BL"},
    {0xC801, "BL2"},
    {0xC802, "BL3"},
});

// Classes whose name depends on the board: the WLAN boards, the BLE boards, all others.
struct ClassVariants {
    uint16_t code;
    std::string_view wlan;
    std::string_view ble;
    std::string_view other;
};

constexpr auto kClassVariants = std::to_array<ClassVariants>({
    // code   WLAN print      BLE print       any other print
    {26135, "Tiblon W", "Tiblon B", "Tiblon"},
    {26145, "Varnok W", "Varnok B", "Varnok"},
});

// Print codes of the boards that carry a WLAN or a BLE module on their UART.
constexpr std::array<uint16_t, 2> kWlanPrints{38, 47};
constexpr std::array<uint16_t, 2> kBlePrints{39, 48};

// clang-format off
constexpr auto kPlatformNames = std::to_array<CodeName>({
    // code   name
    {0, "F1612 A"},
    {1, "F1612 B"},
    {2, "F2617 B"},
    {3, "F1611 SD"},
    {4, "F1611 B"},
    {5, "F1610 B"},
    {6, "F1611 C"},
    {7, "F2617 C"},
    {8, "F5528 A"},
    {9, "F1611 D"},
    {10, "F2274 A"},
    {11, "F5340 SD"},
    {12, "F5328 A"},
    {13, "F5419 A"},
    {14, "F5438 A"},
    {15, "F5438 WD"},
    {16, "F5328 B"},
    {17, "F5328 C"},
    {18, "NINA"},
    {19, "BlueGiga"},
    {20, "F5438 (Vantrel)"},
    {21, "F5438 WD2"},
    {22, "F5340 SM"},
    {23, "F5335"},
    {24, "F5335B"},
    {0xFFFE, "F1611 C-SP"},  // -2 as a signed word
});
// clang-format on

// Board revisions; 41 and 42 were never assigned.
constexpr auto kPrintNames = std::to_array<CodeName>({
    // code   name
    {0, "A0"},
    {1, "A1"},
    {2, "A2"},
    {3, "B3"},
    {4, "C1"},
    {5, "A3"},
    {6, "A5"},
    {7, "C2"},
    {8, "D1"},
    {9, "C3"},
    {10, "A6/A7/A8"},
    {11, "N1/2 Display"},
    {12, "A7/A8 (Corvel)"},
    {13, "PM0"},
    {14, "N1/2 DAC"},
    {15, "PB0"},
    {16, "E3"},
    {17, "B5"},
    {18, "A9b"},
    {19, "A10"},
    {20, "C5"},
    {21, "C6"},
    {22, "AR9"},
    {23, "PM3"},
    {24, "A9 (Ostrin)"},
    {25, "A9 (Pemrik)"},
    {26, "A10 (Tiblon)"},
    {27, "A10 (Varnok)"},
    {28, "A10 (Tiblon) V2"},
    {29, "A9 (Ostrin) V2"},
    {30, "A9d"},
    {31, "NINA W1 UART"},
    {32, "NINA W1 SPI"},
    {33, "A10 WLAN UART"},
    {34, "A10 WLAN SPI"},
    {35, "NINA B3 UART"},
    {36, "BlueGiga UART"},
    {37, "A10e"},
    {38, "A10e WLAN UART"},
    {39, "A10e BLE UART"},
    {40, "A9 (Ostrin) V3"},
    {43, "A11 (Vantrel)"},
    {44, "A9e"},
    {45, "TGT1a"},
    {46, "A10g"},
    {47, "A10g WLAN UART"},
    {48, "A10g BLE UART"},
    {49, "A9f"},
    {50, "A10 Modbus"},
});

std::string_view lookup(std::span<const CodeName> table, uint16_t code) {
    const auto row = std::ranges::find(table, code, &CodeName::code);
    return row == table.end() ? kNoName : row->name;
}

bool contains(std::span<const uint16_t> codes, uint16_t code) {
    return std::ranges::find(codes, code) != codes.end();
}

std::string_view variantFor(const ClassVariants& row, uint16_t printCode) {
    if (contains(kWlanPrints, printCode)) return row.wlan;
    if (contains(kBlePrints, printCode)) return row.ble;
    return row.other;
}

uint16_t validIfNamed(std::string_view name, uint16_t code) {
    return name == kNoName ? kInvalidCode : code;
}

}  // namespace

std::string classToStr(uint16_t classCode, uint16_t printCode) {
    const auto variants = std::ranges::find(kClassVariants, classCode, &ClassVariants::code);
    if (variants != kClassVariants.end()) return std::string(variantFor(*variants, printCode));
    return std::string(lookup(kClassNames, classCode));
}

std::string platformToStr(uint16_t platformCode) {
    return std::string(lookup(kPlatformNames, platformCode));
}

std::string printToStr(uint16_t printCode) {
    return std::string(lookup(kPrintNames, printCode));
}

// Validity is decided by the name tables alone, so a code can never be valid without a name.
uint16_t validClass(uint16_t classCode) {
    return validIfNamed(classToStr(classCode, kInvalidCode), classCode);
}

uint16_t validPlatform(uint16_t platformCode) {
    return validIfNamed(platformToStr(platformCode), platformCode);
}

uint16_t validPrint(uint16_t printCode) {
    return validIfNamed(printToStr(printCode), printCode);
}

}  // namespace vantrel
