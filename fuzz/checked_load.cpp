// Fuzz target: the whole load of a chosen firmware file and the signature file beside it
// (loadCheckedFirmware), as the File button and --file do it, with a trusted key.
//
// Input: a line that may be a public key's base64 (else a fixed real key stands in, its id
// replaced by the signature's); the next four lines, the signature file; the rest, the
// firmware file. make_corpus.sh writes a real image and its signatures in both forms so.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "firmware/firmware_check.hpp"
#include "firmware/signature.hpp"
#include "fuzz/fuzz_entry.hpp"
#include "fuzz/fuzz_keys.hpp"

namespace vantrel::fuzz {
namespace {

constexpr int kSignatureLines = 4;

// One folder for the run, made once and removed at its end; each input writes its two files
// into it.
class Folder {
  public:
    Folder()
        : path_(std::filesystem::temp_directory_path() /
                ("vantrel-fuzz-load-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(path_);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

const std::filesystem::path& folder() {
    static const Folder made;
    return made.path();
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The text up to and including its `count`th line end, and the rest.
std::pair<std::string_view, std::string_view> splitAfterLines(std::string_view text, int count) {
    size_t end = 0;
    for (int line = 0; line < count && end != text.npos; ++line) {
        end = text.find('\n', end);
        if (end != text.npos) ++end;
    }
    if (end == text.npos) return {text, {}};
    return {text.substr(0, end), text.substr(end)};
}

void fuzzOne(FuzzBytes input) {
    const auto [keyPart, rest] = splitAfterLines(textOf(input), 1);
    const auto [signatureText, firmwareText] = splitAfterLines(rest, kSignatureLines);
    std::string_view keyLine = keyPart;
    if (!keyLine.empty() && keyLine.back() == '\n') keyLine.remove_suffix(1);

    const std::filesystem::path file = folder() / "x.fw";
    writeFile(file, firmwareText);
    writeFile(signatureFileOf(file.string()), signatureText);
    const SignaturePolicy policy{{trustedKeyFor(keyLine, signatureText)}, true};
    (void)loadCheckedFirmware(file.string(), policy);
}

}  // namespace
}  // namespace vantrel::fuzz

VANTREL_FUZZ_TARGET(vantrel::fuzz::fuzzOne)
