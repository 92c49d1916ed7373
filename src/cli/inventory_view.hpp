#pragma once
// The inventory on a terminal: the table on standard output, or with --json one object per port.
#include <vector>

#include "cli/terminal_view.hpp"
#include "ui/inventory.hpp"

namespace vantrel {

// One port's object, its members in this order: type, time, port, state, class, class_code,
// version, bootloader_id, image, image_version, update_available, exit, reason.
JsonObject inventoryObject(const InventoryRow& row);

// The rows as CSV (RFC 4180: CR LF line ends, quoted where needed), a header first, with the JSON
// objects' columns from time on; what was not read is an empty field.
std::string inventoryCsv(const std::vector<InventoryRow>& rows);

// Writes the rows as a table, as CSV (`csv`), or as JSON objects when the output is JSON.
void writeInventory(TerminalOutput& out, const std::vector<InventoryRow>& rows, int32_t firmware,
                    bool csv = false);

}  // namespace vantrel
