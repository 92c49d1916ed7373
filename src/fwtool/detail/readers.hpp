#pragma once
// For the .cpp files of src/fwtool only: the readers of compiler output, which stop at the first
// fault with detail::Fault (fault.hpp); readInput and the text readers of input.hpp return it.
#include <istream>
#include <string>

#include "fwtool/detail/fault.hpp"
#include "fwtool/input.hpp"

namespace vantrel::fwtool::detail {

// Line by line from `in`; Fault "line N: reason".
InputImage parseIntelHex(std::istream& in);
InputImage parseSRecords(std::istream& in);

// The loadable segments of an ELF file at their physical addresses; Fault "reason".
InputImage readElf(const std::string& path);

}  // namespace vantrel::fwtool::detail
