#pragma once
// Program options ("cc:-", "mf:+", ...) and internal mode.
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/signature.hpp"
#include "link/status.hpp"
#include "procedure/job_context.hpp"

namespace vantrel {

// What the options and the internal mode decide, made once at the program's start and handed
// to every window and job logic: the settings each job starts from, and the window's file mode.
struct ProgramOptions {
    JobSettings settings;
    // 0 normal, 1 internal mode, 2 internal mode with firmware file selection.
    int32_t fileMode = 0;
    // The keys and --require-signature: every firmware file a job loads is checked with it.
    SignaturePolicy signature;
    bool operator==(const ProgramOptions&) const = default;
};

// The value of the first argument that begins with `prefix` (ASCII case ignored) and is
// longer than it, at most 1000 characters; else `fallback`.
std::string getOption(const std::vector<std::string>& args, const std::string& prefix,
                      const std::string& fallback);

// The defaults changed by the options; the check and file options only in internal mode.
ProgramOptions applyOptions(const std::vector<std::string>& args, bool internal);

// What the program options do, for the programs' --help.
extern const char* const kProgramOptionsHelp;

// Whether an argument is one of the program options (a prefix with a colon).
bool isProgramOption(const std::string& arg);

// A mistake in the program's arguments or a site list: the program ends with exitcode::kUsage.
// Every refusal below is one.
Status usageError(std::string message);

// Why the command line refuses a program option that the window ignores in silence: a value
// the option does not take ("mf:x": "+ or -"), or an option of internal mode outside it.
// Success when the option takes effect.
Status programOptionProblem(const std::string& arg, bool internal);

// What the command line and the windows refuse of their program options: the first word that is
// no program option, has a value its option does not take, needs internal mode outside it, or
// contradicts an earlier one ("mf:+ mf:-"). Success when every one takes effect.
Status programOptionsProblem(const std::vector<std::string>& args, bool internal);

// Why a --port value is no port name: a program option or a switch, which the user meant as
// such ("--port mf:+", "-p --yes"). Success for anything else.
Status portWordProblem(const std::string& port);

// The windows' station options: --station, --port NAME (repeatable), --auto, --log FILE; the last
// three open the station as well. "--port=NAME" and "--log=FILE" are taken too.
struct StationOptions {
    bool station = false;
    std::vector<std::string> ports;
    bool autoUpdate = false;
    std::string logPath;
    bool onlyOutdated = false;  // --only-outdated
    bool allowOlder = false;    // --allow-older: write images older than a logger's application
    bool logLooks = false;      // --inventory: every look at a logger gets a row in the log
};
// Takes the station options out of `args`, leaving the rest. A failure, with `args` as they
// were, when an option lacks its value or a site list cannot be used.
Result<StationOptions> takeStationOptions(std::vector<std::string>& args);
// The lines of the windows' --help for them.
extern const char* const kStationOptionsHelp;

// The access code that switches internal mode on (a build setting).
int internalModeCode();

// True when the user's "intern" value equals the access code. Linux: the line "intern=N" in
// $XDG_CONFIG_HOME/Brennet/Orv.conf (~/.config when unset); Windows: the registry value.
bool isInternalMode();

// Whether a stored "intern" value, as text, is the access code; a value that is no integer
// counts as normal mode.
bool internValueMatches(const std::string& value);

}  // namespace vantrel
