#include "ui/options.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include "ui/port_file.hpp"
#include "ui/texts.hpp"

namespace vantrel {

namespace {

constexpr size_t kMaxOptionValue = 1000;

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    // The length test must come first: std::equal reads as many characters from the text as the
    // prefix has.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // The cast matters for non-ASCII bytes, since tolower is undefined for negative
               // values other than EOF.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// prefix | setting | value that switches it | internal mode only
struct OptionRow {
    const char* prefix;
    // A pointer to member, so that applyOptions can set any switch of JobSettings from its table
    // row without a branch for each option.
    bool JobSettings::*setting;
    const char* value;
    bool newValue;
    bool internalOnly;
};

// A prefix has one row for each value it takes. The "mf:" rows cannot both apply, because
// getOption yields a single value for a prefix.
constexpr std::array<OptionRow, 5> kOptionRows{{
    {"cc:", &JobSettings::checkClass, "-", false, true},
    {"cf:", &JobSettings::checkModel, "-", false, true},
    {"cp:", &JobSettings::checkPlatform, "-", false, true},
    {"mf:", &JobSettings::formatMemory, "+", true, false},
    {"mf:", &JobSettings::formatMemory, "-", false, false},
}};

// File mode's option, which sets a number rather than a switch.
constexpr const char* kFileModePrefix = "f:";
constexpr const char* kFileModeValue = "+";

}  // namespace

Status usageError(std::string message) {
    return Status::failure(exitcode::kUsage, std::move(message));
}

const char* const kProgramOptionsHelp =
    R"(Program options (as the window takes them): mf:+ / mf:- format the measurement memory after the
update (or not); in internal mode also cc:- (no class check), cp:- (no platform check), cf:- (no
model check), f:+ (file mode). Internal mode is on when the user's settings hold the access code:
the line intern=<code> in $XDG_CONFIG_HOME/Brennet/Orv.conf (~/.config when unset), on Windows the
number "intern" under HKEY_CURRENT_USER\Software\Brennet\Orv.)";

std::string getOption(const std::vector<std::string>& args, const std::string& prefix,
                      const std::string& fallback) {
    for (const auto& arg : args) {
        // A bare "mf:" is passed over, so a later "mf:+" still counts. Otherwise the first match
        // wins: "mf:+ mf:-" gives "+".
        if (arg.size() > prefix.size() && startsWithIgnoringCase(arg, prefix)) {
            return arg.substr(prefix.size(), kMaxOptionValue);
        }
    }
    return fallback;
}

ProgramOptions applyOptions(const std::vector<std::string>& args, bool internal) {
    ProgramOptions options;
    for (const auto& row : kOptionRows) {
        if (row.internalOnly && !internal) continue;
        // The whole value has to match: "cc:-x" leaves the class check as it was.
        if (getOption(args, row.prefix, "") == row.value)
            options.settings.*row.setting = row.newValue;
    }
    if (internal) {
        // Internal mode alone gives 1 and "f:+" raises it to 2; outside internal mode "f:" is not
        // even read and the default 0 stays.
        options.fileMode = 1;
        if (getOption(args, kFileModePrefix, "-") == kFileModeValue) options.fileMode = 2;
    }
    return options;
}

Status programOptionProblem(const std::string& arg, bool internal) {
    std::vector<OptionRow> rows(kOptionRows.begin(), kOptionRows.end());
    rows.push_back({kFileModePrefix, nullptr, kFileModeValue, true, true});
    std::string values;
    for (const auto& row : rows) {
        if (!startsWithIgnoringCase(arg, row.prefix)) continue;
        if (arg.substr(std::string_view(row.prefix).size()) == row.value) {
            if (row.internalOnly && !internal)
                return usageError("\"" + arg + "\" is only available in internal mode");
            return Status::success();
        }
        values += (values.empty() ? "" : " or ") + std::string(row.value);
    }
    if (values.empty()) return usageError("unknown argument \"" + arg + "\" (see --help)");
    return usageError("\"" + arg + "\": the option takes " + values);
}

namespace {

// The prefix of the program option `arg` is given with ("mf:" of "MF:+"); empty for none.
std::string optionPrefixOf(const std::string& arg) {
    for (const auto& row : kOptionRows) {
        if (startsWithIgnoringCase(arg, row.prefix)) return row.prefix;
    }
    return startsWithIgnoringCase(arg, kFileModePrefix) ? kFileModePrefix : "";
}

}  // namespace

Status programOptionsProblem(const std::vector<std::string>& args, bool internal) {
    for (auto arg = args.begin(); arg != args.end(); ++arg) {
        if (Status problem = programOptionProblem(*arg, internal); !problem.ok()) return problem;
        const std::string prefix = optionPrefixOf(*arg);
        const std::string value = arg->substr(prefix.size());
        const auto earlier = std::find_if(args.begin(), arg, [&](const std::string& other) {
            return optionPrefixOf(other) == prefix && other.substr(prefix.size()) != value;
        });
        // Only the first would take effect: the user is told rather than guessed for.
        if (earlier != arg)
            return usageError("\"" + *arg + "\" contradicts \"" + *earlier +
                              "\": give one of them");
    }
    return Status::success();
}

Status portWordProblem(const std::string& port) {
    if (isProgramOption(port))
        return usageError("\"" + port +
                          "\" is a program option, not a port: --port takes the port");
    // `-p --yes`: the next switch was taken for the port, and would not have its effect.
    if (port.starts_with('-'))
        return usageError("\"" + port + "\" is a switch, not a port: --port takes the port");
    return Status::success();
}

const char* const kStationOptionsHelp =
    "  --station                   Open the station: one row per logger, several at once\n"
    "  --port NAME                 A port for the station (repeatable)\n"
    "  --auto                      Update each logger when it is plugged in\n"
    "  --log FILE                  Append one CSV row per finished job to FILE\n"
    "  --ports-from FILE           The station's ports from FILE (one a line, # comments)\n"
    "  --only-outdated             Update all: only loggers that need it\n"
    "  --allow-older               Also write images older than a logger's application\n"
    "  --inventory                 The log also gets a row for every look at a logger\n";

Result<StationOptions> takeStationOptions(std::vector<std::string>& args) {
    StationOptions options;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The value of "--name VALUE" or "--name=VALUE"; nullopt when `arg` is another option.
        // Why `arg` cannot be taken: an option given last without its value, a bad site list.
        Status refusal;
        const auto valueOf = [&](const std::string& name) -> std::optional<std::string> {
            if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
            if (arg != name) return std::nullopt;
            if (i + 1 == args.size()) {
                refusal = usageError(name + " needs a value");
                return std::string();
            }
            return args[++i];
        };
        if (arg == "--station") {
            options.station = true;
        } else if (arg == "--auto") {
            options.station = options.autoUpdate = true;
        } else if (const auto port = valueOf("--port")) {
            options.station = true;
            if (!port->empty()) options.ports.push_back(*port);
        } else if (const auto log = valueOf("--log")) {
            options.station = true;
            options.logPath = *log;
        } else if (const auto file = valueOf("--ports-from")) {
            options.station = true;
            if (refusal.ok()) refusal = appendPortFile(*file, options.ports);
        } else if (arg == "--allow-older") {
            options.station = options.allowOlder = true;
        } else if (arg == "--only-outdated" || arg == "--inventory") {
            options.station = true;
            (arg == "--inventory" ? options.logLooks : options.onlyOutdated) = true;
        } else {
            rest.push_back(arg);
        }
        if (!refusal.ok()) return refusal;
    }
    args = std::move(rest);
    return options;
}

bool isProgramOption(const std::string& arg) {
    // Has to match the prefixes of kOptionRows plus kFileModePrefix. Only the prefix is tested, so
    // "mf:x" counts as a program option and programOptionProblem judges its value.
    static const std::array<const char*, 5> prefixes{"cc:", "cf:", "cp:", "f:", "mf:"};
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const char* p) { return startsWithIgnoringCase(arg, p); });
}

int internalModeCode() {
    return VANTREL_INTERNAL_CODE;
}

bool internValueMatches(const std::string& value) {
    int number = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, number);
    // from_chars takes no leading space or plus sign, and `ptr == end` refuses trailing
    // characters, so "12 " or "12a" never matches. A number too large for int fails through `ec`.
    return ec == std::errc() && ptr == end && number == internalModeCode();
}

}  // namespace vantrel
