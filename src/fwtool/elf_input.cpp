// ELF through libelf: the bytes of every loadable segment, at its physical (load) address.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "fwtool/detail/readers.hpp"
#include "fwtool/input.hpp"

namespace vantrel::fwtool {

const char* const kBuildHelp =
    "Make a firmware file from Intel HEX, S-records, ELF or a raw binary";

namespace {

// Owns the descriptor that libelf reads from. Copying is deleted because two owners would close
// the same number twice. A failed open throws from the constructor, so the destructor runs only
// for a descriptor that was opened.
class FileDescriptor {
  public:
    explicit FileDescriptor(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
        if (fd_ < 0)
            throw detail::Fault(std::string("cannot open the file: ") + std::strerror(errno));
    }
    ~FileDescriptor() { ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

struct ElfEnd {
    void operator()(Elf* elf) const { elf_end(elf); }
};

// elf_errmsg(-1) gives the text of libelf's most recent error, so call this before another libelf
// call can replace it.
[[noreturn]] void failElf(const std::string& what) {
    throw detail::Fault(what + ": " + elf_errmsg(-1));
}

}  // namespace

InputImage detail::readElf(const std::string& path) {
    // libelf wants its version agreed before elf_begin, which fails otherwise.
    if (elf_version(EV_CURRENT) == EV_NONE) failElf("libelf cannot be used");
    const FileDescriptor file(path);
    // Declared after the descriptor and so destroyed before it: elf_end runs while the file is
    // still open.
    const std::unique_ptr<Elf, ElfEnd> elf(elf_begin(file.get(), ELF_C_READ, nullptr));
    if (!elf) failElf("not a readable ELF file");
    // elf_begin also succeeds on archives and on files of a kind it does not recognise.
    if (elf_kind(elf.get()) != ELF_K_ELF) throw detail::Fault("not an ELF file");
    size_t fileSize = 0;
    const char* raw = elf_rawfile(elf.get(), &fileSize);
    size_t segments = 0;
    if (!raw || elf_getphdrnum(elf.get(), &segments) != 0) failElf("damaged ELF file");

    InputImage image{"ELF", {}};
    for (size_t i = 0; i < segments; ++i) {
        GElf_Phdr header;
        if (!gelf_getphdr(elf.get(), static_cast<int>(i), &header))
            failElf("damaged program header");
        // Only what the file holds is programmed: the rest of a segment's memory (.bss) is
        // cleared by the firmware's start-up code.
        if (header.p_type != PT_LOAD || header.p_filesz == 0) continue;
        const std::string where = "segment " + std::to_string(i);
        // Two tests instead of a sum, which could wrap around for huge values. In a file of 1000
        // bytes an offset of 900 leaves 100, so a p_filesz of 101 is refused; the first test keeps
        // the subtraction from going below zero.
        if (header.p_offset > fileSize || header.p_filesz > fileSize - header.p_offset) {
            throw detail::Fault(where + " lies beyond the end of the file: the file is truncated");
        }
        const auto* begin = reinterpret_cast<const uint8_t*>(raw + header.p_offset);
        image.chunks.push_back({header.p_paddr, {begin, begin + header.p_filesz}, where});
    }
    if (image.chunks.empty()) {
        throw detail::Fault("no loadable segment holds data (an object file not yet linked?)");
    }
    return image;
}

}  // namespace vantrel::fwtool
