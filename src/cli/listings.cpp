/*
 * Implements the commands that print to standard output instead of updating. Each gathers its data
 * first, clears errno, writes, and then lets one shared step flush the stream and turn a failed
 * write into the returned Ending. Refusals travel back in that Ending too, as a status with its
 * text, rather than being printed here.
 */
#include "cli/listings.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/console.hpp"
#include "cli/firmware_files.hpp"
#include "cli/output_file.hpp"
#include "firmware/firmware_file.hpp"
#include "firmware/trusted_keys.hpp"
#include "ui/firmware_overview.hpp"
#include "ui/port_list.hpp"
#include "ui/shown_text.hpp"

namespace vantrel {

namespace {

// Standard output that cannot be written ends the listing commands as it ends an update: exit 5,
// with the system's reason. The caller clears errno before it writes: the first failed write sets
// it, and a stream that failed writes nothing more.
Status flushStandardOutput() {
    // A stream keeps its failed state, so this one test also catches writes that failed before the
    // flush.
    if (std::cout.flush()) return {};
    // EIO stands in when the stream failed without setting errno, so the message never gives
    // "Success" as the reason.
    const int error = errno != 0 ? errno : EIO;
    return Status::failure(exitcode::kOutput,
                           console::kCannotWriteStandardOutput + std::string(std::strerror(error)));
}

Ending endingOfOutput(const Arguments& args) {
    const Status written = flushStandardOutput();
    return written.ok() ? Ending{} : refusedEnding(written, args.ports, args.jsonNamed);
}

}  // namespace

Ending listPorts(const Arguments& args) {
    const auto ports = getComPorts();
    // Cleared after the port search, whose own system calls may leave an errno that has nothing to
    // do with the output.
    errno = 0;
    for (const auto& port : ports) std::cout << port << '\n';
    // A script reads an empty list; a person at the terminal is told.
    if (ports.empty() && console::isTerminal(2)) std::cerr << "No USB serial port found.\n";
    return endingOfOutput(args);
}

// The file's header is still shown when it can be read.
Ending printFirmwareInfo(const Arguments& args) {
    // `rows` and `images` run in parallel: images[i] is the label of rows[i], so each push to one
    // needs a push to the other.
    std::vector<OverviewRow> rows;
    std::vector<std::string> images;
    std::string fileProblem, signatureLine;
    if (!args.firmwareInfoFile.empty()) {
        const Result<SignaturePolicy> policy =
            makeSignaturePolicy(args.trustedKeys, args.requireSignature);
        if (!policy.ok()) return refusedEnding(policy.status(), args.ports, args.jsonNamed);
        signatureLine = "Trusted keys: " + describeTrustedKeys(*policy) + "\n";
        // The header is read on its own before the full check. If even that fails, the command
        // ends without a table; if only the full check below fails, the row is already in place.
        const Result<TBl3FileHeader> header = readFileHeader(args.firmwareInfoFile);
        if (!header.ok()) {
            Ending ending;
            ending.status = header.status().code();
            ending.standardError = header.status().message() + "\n";
            return ending;
        }
        rows.push_back(shownOverviewRow(*header));
        images.push_back("file");
        // A refusal here is only remembered: the table is still printed, and the exit status is
        // settled after the output.
        const Result<SharedFirmware> file = loadFirmwareFile(args.firmwareInfoFile, *policy);
        if (file.ok())
            signatureLine = signatureReportLine((*file)->signature) + "\n" + signatureLine;
        else
            fileProblem = file.status().message();
    }
    // Counts down, so with three built-in images the rows are labelled 3, 2, 1, below the file's
    // row if there is one.
    for (int32_t source = builtInCount(); source >= 1; --source) {
        TBl3FileHeader header;
        getHeader(nullptr, source, header);
        rows.push_back(shownOverviewRow(header));
        images.push_back(std::to_string(source));  // as --export-firmware takes it
    }
    errno = 0;
    // Line breaks are kept because `signatureLine` holds its own, between the signature report and
    // the trusted keys; without a file it is empty and adds nothing.
    std::cout << formatOverviewTable(rows, images) << shownText(signatureLine, LineBreaks::kept);
    Ending ending = endingOfOutput(args);
    // Failed output outranks a refused file: its status is returned and the file's problem is not
    // mentioned.
    if (ending.status != exitcode::kSuccess || fileProblem.empty()) return ending;
    ending.status = exitcode::kFirmwareFile;
    ending.standardError = fileProblem + "\nAn update would refuse this file.\n";
    return ending;
}

Ending exportFirmware(const Arguments& args) {
    // Dereferenced unchecked: call this only when `exportFirmware` holds a value.
    const int source = *args.exportFirmware;
    if (source < 1 || source > builtInCount()) {
        const Status none = Status::failure(
            exitcode::kUsage, "--export-firmware: no built-in image " + std::to_string(source) +
                                  " (1.." + std::to_string(builtInCount()) + ")");
        return refusedEnding(none, args.ports, args.jsonNamed);
    }
    const SharedFirmware image = builtInImage(source);
    TBl3FileHeader header;
    getHeader(image, source, header);
    std::vector<std::string> lines;
    // getLastLine gives an index, not a count, hence `<=`: a last line of 9 means ten lines, 0 to
    // 9.
    for (int32_t i = 0; i <= getLastLine(image, source); ++i) {
        std::string line;
        getLine(image, source, i, line);
        lines.push_back(line);
    }
    // Must come before the first byte is written, or a platform with a text mode would rewrite the
    // line ends of the exported file.
    console::setStandardOutputBinary();
    errno = 0;
    writeFirmwareFile(std::cout, header, lines);
    return endingOfOutput(args);
}

}  // namespace vantrel
