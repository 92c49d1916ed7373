// Nothing to do on Windows: the C runtime reserves descriptors 0 to 2 at start whether or not a
// handle stands behind them (a program without a console, or one whose parent passed none), so
// no file the program opens can take their place; and serial ports are handles of their own,
// never runtime descriptors.
#include "link/standard_streams.hpp"

namespace vantrel {

void openMissingStandardStreams() {}

}  // namespace vantrel
