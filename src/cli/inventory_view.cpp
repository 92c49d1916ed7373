/*
 * Turns inventory rows into a table, CSV or JSON objects. The JSON object built for a row is also
 * the source of its CSV line, so both forms share one set of columns and values, and a member
 * added to the object becomes a CSV column too.
 */
#include "cli/inventory_view.hpp"

#include <utility>

#include "ui/station_log.hpp"

namespace vantrel {

namespace {

// A JSON null for what was not read.
template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
    // Only a missing value becomes null: a present `false` or 0 is written as such.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Plain strings have no separate mark for "not read", so an empty one counts as that. Other text
// is made valid UTF-8, since the JSON library throws on malformed bytes when it dumps them.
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
    object["reason"] = validUtf8(row.reason);
    return object;
}

// The header's names come from the first row's object, so no rows give an empty text without even
// a header.
std::string inventoryCsv(const std::vector<InventoryRow>& rows) {
    std::string text;
    bool header = true;
    for (const InventoryRow& row : rows) {
        const JsonObject object = inventoryObject(row);
        if (std::exchange(header, false)) {
            std::string line;
            for (const auto& [key, value] : object.items()) {
                if (key != "type") line += (line.empty() ? "" : ",") + csvField(key);
            }
            text += line + "\r\n";
        }
        std::string line;
        // A flag rather than `line.empty()`, which serves for the header because keys are not
        // empty: after an empty first field the line is still empty, and fields "" and "COM3"
        // would join as "COM3" instead of ",COM3".
        bool first = true;
        for (const auto& [key, value] : object.items()) {
            if (key == "type") continue;
            // Strings are taken raw, since dump() would add JSON quotes and escapes before
            // csvField does its own quoting; numbers and booleans are dumped, so true becomes
            // `true`.
            const std::string field = value.is_null()     ? std::string()
                                      : value.is_string() ? value.get<std::string>()
                                                          : value.dump();
            line += (std::exchange(first, false) ? "" : ",") + csvField(field);
        }
        text += line + "\r\n";
    }
    return text;
}

void writeInventory(TerminalOutput& out, const std::vector<InventoryRow>& rows, int32_t firmware,
                    bool csv) {
    // Tested first, so `csv` wins even when the output options ask for JSON.
    if (csv) {
        out.write(inventoryCsv(rows));
        return;
    }
    if (!out.options().json) {
        out.write(inventoryTable(rows, firmware));
        return;
    }
    for (const InventoryRow& row : rows) out.json(inventoryObject(row));
}

}  // namespace vantrel
