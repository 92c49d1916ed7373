#pragma once
// The port names the user typed in the main window's port box, offered there again at the next
// start (a network port such as rfc2217://plant-7:2217 is typed once, not at every start). The
// list is kept here; each toolkit only stores it in its settings.
#include <cstddef>
#include <string>
#include <vector>

namespace vantrel {

constexpr size_t kRecentPortLimit = 8;

// `recent` (newest first) after a job started on `port`: a typed name, one that is not among the
// USB ports `listed`, goes to the front, once; the oldest beyond the limit goes.
std::vector<std::string> rememberPort(std::vector<std::string> recent, const std::string& port,
                                      const std::vector<std::string>& listed);
// The same once a job on `port` has ended with `code`: a port that could not be opened or
// reached (code 10: a misspelt name, a server that refused) is not put first.
std::vector<std::string> rememberPortAfterJob(std::vector<std::string> recent,
                                              const std::string& port,
                                              const std::vector<std::string>& listed, int code);
// The list as read back from the settings, which a user may have edited: blank names and
// repeats dropped, at most the limit.
std::vector<std::string> recentPortsFromStore(const std::vector<std::string>& stored);
// The port box's items: the USB ports, then the recent names that are not among them.
std::vector<std::string> portBoxItems(const std::vector<std::string>& listed,
                                      const std::vector<std::string>& recent);

}  // namespace vantrel
