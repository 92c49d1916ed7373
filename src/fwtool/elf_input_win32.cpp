// ELF on Windows: the cross build has no libelf, so an ELF file is refused with what to do
// instead. Intel HEX, S-records and raw binaries are read as on Linux.
#include "fwtool/detail/readers.hpp"
#include "fwtool/input.hpp"

namespace vantrel::fwtool {

const char* const kBuildHelp =
    "Make a firmware file from Intel HEX, S-records or a raw binary (ELF needs libelf, which "
    "this Windows build lacks: convert it with objcopy -O ihex first)";

InputImage detail::readElf(const std::string&) {
    throw detail::Fault(
        "ELF input needs libelf, which the Windows build lacks: convert the file first "
        "(objcopy -O ihex FILE.elf FILE.hex) or use vantrel-fw on Linux");
}

}  // namespace vantrel::fwtool
