/*
 * Builds the program's last words as a value and writes them out in a fixed order: standard
 * output, standard error, then the JSON exit object if there is one. A refusal carries the same
 * escaped message in its plain and its JSON form.
 */
#include "cli/ending.hpp"

#include <cstdlib>
#include <iostream>

#include "ui/shown_text.hpp"

namespace vantrel {

JsonObject exitObject(int status, const std::string& text, const std::vector<std::string>& ports) {
    std::string portList;
    // The comma goes before each port but the first: "a" and "b" give "a,b", and no ports give an
    // empty string.
    for (const auto& port : ports) portList += (portList.empty() ? "" : ",") + port;
    JsonObject object = jsonEvent("exit", portList);
    object["exit"] = status;
    object["text"] = validUtf8(text);
    return object;
}

Ending refusedEnding(const Status& refusal, const std::vector<std::string>& ports, bool json) {
    const std::string shown = shownText(refusal.message());
    Ending ending;
    ending.status = refusal.code();
    ending.standardError = "vantrel-update: " + shown + "\n";
    if (json) ending.exitObject = exitObject(refusal.code(), shown, ports);
    return ending;
}

void writeEnding(const Ending& ending) {
    if (!ending.standardOutput.empty()) std::cout << ending.standardOutput << std::flush;
    if (!ending.standardError.empty()) std::cerr << ending.standardError << std::flush;
    if (!ending.exitObject) return;
    // Every text went through validUtf8(); the replacement is only a last guard.
    std::cout << ending.exitObject->dump(-1, ' ', false, JsonObject::error_handler_t::replace)
              << std::endl;
}

void endAbandonedProgram(int status) {
    // _Exit() runs no destructors and need not flush the streams, so text still buffered has to go
    // out first.
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
}

}  // namespace vantrel
