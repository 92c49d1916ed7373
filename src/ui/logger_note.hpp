#pragma once
// The note added to the final message of a job that did not succeed: where the steps the run
// sent left the logger. Every view shows it the same way (message, report, command line, JSON).
#include "procedure/logger_steps.hpp"

namespace vantrel {

// The note for the last step taken, or nullptr when the logger was not moved or its
// application answered since.
const char* loggerNote(LoggerStep last);

}  // namespace vantrel
