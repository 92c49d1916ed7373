// Soak: whole updates of the real vantrel-update against vantrel-sim on a pseudo-terminal, with
// random faults on 1 % of the exchanges, of the kinds a real link heals: by the retries of an
// exchange, or by repeating the job (a changed echo). Every update must end successful, and
// the simulated logger's memory, fresh for each update, must then equal the image byte for byte.
//
// SOAK_RUNS (default 3) updates; SOAK_SEED fixes the seed of the first, the others follow it.
// Without SOAK_SEED the seed is new each time; it is printed so that a failure can be repeated.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::readFile;

constexpr int kDefaultRuns = 3;
constexpr const char* kFaultPercent = "1";
// An update takes seconds; repeats after changed echoes can make it minutes on a loaded machine.
constexpr auto kUpdateLimit = 20min;

uint32_t seedFromEnvironment() {
    if (const char* text = std::getenv("SOAK_SEED"); text && *text) {
        return static_cast<uint32_t>(std::stoul(text));
    }
    return std::random_device{}();
}

int runsFromEnvironment() {
    if (const char* text = std::getenv("SOAK_RUNS"); text && *text) return std::stoi(text);
    return kDefaultRuns;
}

// The record lines of a firmware file or a memory dump, without line ends.
std::vector<std::string> recordLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(':', 0) == 0) lines.push_back(line);
    }
    return lines;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++count;
    }
    return count;
}

struct SoakTotals {
    size_t faults = 0;
    size_t repeats = 0;
    double seconds = 0;
};

class Soak : public testing::Test {
  protected:
    test::TempDir dir;

    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.root().c_str(), 1);  // normal mode, whatever the user has
    }

    std::vector<std::string> exportedImage() {
        Process exporter({VANTREL_UPDATE_BIN, "--export-firmware", "2"}, dir.root(), "image");
        EXPECT_EQ(exporter.wait(), 0) << exporter.err();
        return recordLines(exporter.out());
    }

    // One update against a fresh simulated logger, checked.
    void update(int run, uint32_t seed, const std::vector<std::string>& image, SoakTotals& totals) {
        const std::string port = (dir / "logger").string();
        const std::filesystem::path dump = dir / "memory.hex";
        std::filesystem::remove(dump);
        Process sim({VANTREL_SIM_BIN, "--link", port, "--dump", dump.string(), "--random-faults",
                     kFaultPercent, "--seed", std::to_string(seed), "--verbose"},
                    dir.root(), "sim");
        ASSERT_TRUE(sim.started());
        for (int i = 0; i < 1000 && !std::filesystem::exists(port); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(std::filesystem::exists(port)) << sim.err();

        const auto start = std::chrono::steady_clock::now();
        Process job({VANTREL_UPDATE_BIN, "--port", port, "--yes"}, dir.root(), "update");
        const int status = job.wait(kUpdateLimit);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sim.signal(SIGTERM);
        sim.wait();

        const std::string out = job.out();
        const size_t faults = occurrences(sim.err(), "[fault ");
        const size_t repeats = occurrences(out, "Repeat");
        totals.faults += faults;
        totals.repeats += repeats;
        totals.seconds += seconds;
        std::cout << "soak update " << run << " (seed " << seed << "): " << faults << " faults, "
                  << repeats << " repeats, " << std::fixed << std::setprecision(1) << seconds
                  << " s" << std::endl;

        ASSERT_EQ(status, 0) << "update " << run << " with seed " << seed << "\n"
                             << out << job.err();
        EXPECT_EQ(recordLines(readFile(dump)), image)
            << "the logger's memory after update " << run << " with seed " << seed;
    }
};

TEST_F(Soak, EveryUpdateSucceedsAndLeavesTheImageInTheLogger) {
    const uint32_t seed = seedFromEnvironment();
    const int runs = runsFromEnvironment();
    std::cout << "soak: " << runs << " updates, " << kFaultPercent << " % random faults, seed "
              << seed << " (SOAK_SEED=" << seed << " repeats this run)" << std::endl;
    const std::vector<std::string> image = exportedImage();
    ASSERT_FALSE(image.empty());

    SoakTotals totals;
    for (int run = 1; run <= runs; ++run) {
        update(run, seed + static_cast<uint32_t>(run - 1), image, totals);
        if (HasFatalFailure()) return;
    }
    std::cout << "soak: " << runs << " updates succeeded, seed " << seed << ", " << totals.faults
              << " faults injected, " << totals.repeats << " repeats, " << std::fixed
              << std::setprecision(0) << totals.seconds << " s" << std::endl;
}

}  // namespace
}  // namespace vantrel
