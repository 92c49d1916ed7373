/*
 * Turns inventory rows into output: one table for all rows, or one JSON object per row through
 * inventoryObject, where the orNull overloads mark unread values.
 */
#include "cli/inventory_view.hpp"

namespace vantrel {

namespace {

// A JSON null for what was not read.
template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
    // Only an empty optional becomes null; a held 0 or false is written as a value.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json orNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(validUtf8(text));
}

}  // namespace

JsonObject inventoryObject(const InventoryRow& row) {
    JsonObject object = jsonEvent("inventory", row.port);
    object["state"] = inventoryStateText(row.state);
    object["class"] = orNull(row.className);
    object["class_code"] = orNull(row.classCode);
    object["version"] = orNull(row.version);
    object["bootloader_id"] = orNull(row.blid);
    object["image"] = orNull(row.image);
    object["image_version"] = orNull(row.imageVersion);
    object["update_available"] = orNull(row.updateAvailable);
    object["exit"] = row.exitCode;
    // Unlike the optional members, an empty reason stays an empty string.
    object["reason"] = validUtf8(row.reason);
    return object;
}

// The firmware argument affects only the table; the JSON objects come from the rows alone.
void writeInventory(TerminalOutput& out, const std::vector<InventoryRow>& rows, int32_t firmware) {
    if (!out.options().json) {
        out.write(inventoryTable(rows, firmware));
        return;
    }
    for (const InventoryRow& row : rows) out.json(inventoryObject(row));
}

}  // namespace vantrel
