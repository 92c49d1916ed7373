#pragma once
// The two runs over ports: the update, and the inventory (each port's logger identified by the
// update's first exchange, nothing sent after it). Both take the same steps before they touch a
// port.
#include "cli/arguments.hpp"
#include "cli/ending.hpp"

namespace vantrel {

Ending runUpdate(const Arguments& args);
Ending runInventory(const Arguments& args);

}  // namespace vantrel
