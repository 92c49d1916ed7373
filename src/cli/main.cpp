// vantrel-update: updates a Vantrel logger's firmware from a terminal or a script.
#include <exception>
#include <variant>

#include "cli/arguments.hpp"
#include "cli/ending.hpp"
#include "cli/listings.hpp"
#include "cli/run.hpp"
#include "link/standard_streams.hpp"

namespace vantrel {
namespace {

Ending runProgram(int argc, char** argv) {
    auto read = readArguments(argc, argv);
    if (auto* ending = std::get_if<Ending>(&read)) return std::move(*ending);
    const Arguments& args = std::get<Arguments>(read);
    if (args.listPorts) return listPorts(args);
    if (args.firmwareInfo) return printFirmwareInfo(args);
    if (args.exportFirmware) return exportFirmware(args);
    if (args.inventory) return runInventory(args);
    return runUpdate(args);
}

// What could not be foreseen still ends the program as a failure, told as every other.
Ending unforeseenEnding(int argc, char** argv, const char* what) {
    return refusedEnding(Status::failure(exitcode::kFatal, what), {}, namesJson(argc, argv));
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    using namespace vantrel;
    openMissingStandardStreams();
    Ending ending;
    try {
        ending = runProgram(argc, argv);
    } catch (const std::exception& e) {
        ending = unforeseenEnding(argc, argv, e.what());
    }
    writeEnding(ending);
    if (ending.abandonedRun) endAbandonedProgram(ending.status);
    return ending.status;
}
