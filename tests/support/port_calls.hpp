#pragma once
// For tests that check both what a port call did and how many bytes it moved.
#include <cstddef>

#include "link/serial_port.hpp"

namespace vantrel::testing_support {

// Whether `call` worked, with the bytes it moved put into `moved`.
inline bool movedInto(const PortCall& call, size_t& moved) {
    moved = call.moved;
    return call.ok();
}

}  // namespace vantrel::testing_support
