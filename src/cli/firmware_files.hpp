#pragma once
// Where the command line loads firmware files: one call of each kind, each turning the
// loader's refusal into the exit status and the reason as the terminal shows it.
#include <optional>
#include <string>
#include <vector>

#include "firmware/catalogue.hpp"
#include "firmware/header.hpp"
#include "firmware/signature.hpp"
#include "link/status.hpp"

namespace vantrel {

// A file refused before anything is sent: the reason (shown escaped), and the signature's
// verdict when the signature was the reason.
struct FirmwareRefusal {
    std::string reason;
    std::optional<SignatureVerdict> signature;
};

// `path` checked whole and loaded as a job's file, its signature checked by `policy`; on
// refusal the Status is exit 4 with the reason and, when given, `refusal` says it all.
Result<SharedFirmware> loadFirmwareFile(const std::string& path, const SignaturePolicy& policy,
                                        FirmwareRefusal* refusal = nullptr);

// The header of `path` alone; exit 4 with the reason (shown escaped) when it cannot be read.
Result<TBl3FileHeader> readFileHeader(const std::string& path);

}  // namespace vantrel
