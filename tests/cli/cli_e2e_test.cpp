// The real vantrel-update against vantrel-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using testing_support::Process;

class CommandLine : public testing::Test {
protected:
    test::TempDir dir;
    std::unique_ptr<Process> sim;

    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.root().c_str(), 1);  // normal mode, whatever the user has
    }
    void TearDown() override { sim.reset(); }
    std::string port() const { return (dir / "logger").string(); }

    void startSim(std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {VANTREL_SIM_BIN, "--link", port(), "--dump", (dir / "memory.hex").string()};
        argv.insert(argv.end(), options.begin(), options.end());
        sim = std::make_unique<Process>(argv, dir.root(), "sim");
        ASSERT_TRUE(sim->started());
        for (int i = 0; i < 500 && !std::filesystem::exists(port()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(std::filesystem::exists(port())) << sim->err();
    }
    std::unique_ptr<Process> update(std::vector<std::string> args, const std::string& name = "update") {
        std::vector<std::string> argv = {VANTREL_UPDATE_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(argv, dir.root(), name);
    }
    int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
        auto p = update(std::move(args));
        const int status = p->wait();
        if (out) *out = p->out();
        if (err) *err = p->err();
        return status;
    }
};

std::vector<std::string> dataLines(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(":", 0) == 0) lines.push_back(line);
    }
    return lines;
}

TEST_F(CommandLine, UpdatesTheLoggerAndExitsZero) {
    startSim();
    std::string out, err;
    ASSERT_EQ(run({"--port", port(), "--yes", "--report", (dir / "report.txt").string()}, &out, &err), 0) << out << err;
    EXPECT_NE(out.find("-> Start at serial port \"" + port() + "\""), std::string::npos);
    EXPECT_NE(out.find("-> Update Vantrel V1.24 succesfully completed.\n"), std::string::npos);
    EXPECT_EQ(err, "Update Vantrel V1.24 succesfully completed.\n") << "no progress bar without a terminal";
    EXPECT_EQ(testing_support::readFile(dir / "report.txt"), out);
    std::string image;
    ASSERT_EQ(run({"--export-firmware", "2"}, &image), 0);
    EXPECT_EQ(dataLines(testing_support::readFile(dir / "memory.hex")), dataLines(image));
}

TEST_F(CommandLine, AFailureExitsWithItsCode) {
    startSim({"--class-after-update", "26150"});
    std::string out, err;
    EXPECT_EQ(run({"-p", port(), "-y"}, &out, &err), 45);
    EXPECT_EQ(err, "Update was not successfull!\n");
    EXPECT_EQ(run({"-p", (dir / "missing").string(), "-y"}, &out, &err), 10);
    EXPECT_NE(err.find("Aborted because serial port \"" + (dir / "missing").string() + "\" is not ready!"),
              std::string::npos);
}

TEST_F(CommandLine, CtrlCCancelsTheJob) {
    startSim();
    auto job = update({"--port", port(), "--yes"});
    ASSERT_TRUE(job->waitForOutput("Progress 3%")) << job->out() << job->err();
    job->signal(SIGINT);
    EXPECT_EQ(job->wait(), 20);
    EXPECT_NE(job->out().find("-> Process cancelled!\n"), std::string::npos);
}

TEST_F(CommandLine, GivesUpAfterMaxRepeats) {
    startSim({"--fault", "silent:identity:1:0"});
    std::string out;
    EXPECT_EQ(run({"--port", port(), "--yes", "--max-repeats", "1"}, &out), 30);
    size_t repeats = 0;
    for (size_t pos = 0; (pos = out.find("Repeat update because communication error!", pos)) != std::string::npos; ++pos) {
        ++repeats;
    }
    EXPECT_EQ(repeats, 2u);
}

TEST_F(CommandLine, JsonGivesOneObjectPerLine) {
    startSim();
    std::string out;
    ASSERT_EQ(run({"--port", port(), "--yes", "--json"}, &out), 0);
    std::istringstream lines(out);
    int notifications = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.front(), '{');
        EXPECT_EQ(line.back(), '}');
        if (line.find("\"type\":\"notification\"") != std::string::npos) ++notifications;
    }
    EXPECT_GT(notifications, 100);
    EXPECT_NE(out.find("{\"type\":\"notification\",\"time\":"), std::string::npos);
    EXPECT_NE(out.find("\"kind\":0,\"value\":0,\"text\":\"Update Vantrel V1.24 succesfully completed.\"}"),
              std::string::npos);
}

struct UsageCase {
    std::vector<std::string> args;
    const char* errorPart;
};

class Usage : public CommandLine, public testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, IsRefusedWithExitTwo) {
    std::string err;
    EXPECT_EQ(run(GetParam().args, nullptr, &err), 2);
    EXPECT_NE(err.find(GetParam().errorPart), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Usage,
    testing::Values(UsageCase{{"--file", "x.fw", "--yes"}, "only available in internal mode"},
                    UsageCase{{"--info-only", "--yes"}, "only available in internal mode"},
                    UsageCase{{"--port", "/dev/null"}, "not confirmed"},
                    UsageCase{{"--bogus"}, "bogus"}, UsageCase{{"xx:+"}, "unknown argument"},
                    UsageCase{{"--firmware-info", "/nonexistent.fw"}, "/nonexistent.fw"},
                    UsageCase{{"--export-firmware", "3"}, "no built-in image 3"}));

TEST_F(CommandLine, FirmwareInfoListsImage2ThenImage1) {
    std::string out;
    ASSERT_EQ(run({"--firmware-info"}, &out), 0);
    const auto header = out.find("Firmware");
    const auto v124 = out.find("1.24");
    const auto v116 = out.find("1.16");
    EXPECT_LT(header, v124);
    EXPECT_LT(v124, v116);
    EXPECT_NE(out.find("17.08.2022 15:54:16"), std::string::npos);
}

TEST_F(CommandLine, ExportedImagesHaveTheirLineCounts) {
    for (const auto& [n, lines] : {std::pair{"1", 515u}, std::pair{"2", 502u}}) {
        std::string out;
        ASSERT_EQ(run({"--export-firmware", n}, &out), 0);
        EXPECT_EQ(dataLines(out).size(), lines);
        EXPECT_EQ(out.substr(0, 14), "bootloader=3\r\n");
    }
}

}  // namespace
}  // namespace vantrel
