// The Win32 serial port under Wine, on simulated loggers that Wine shows as COM ports.
//
// A bare pseudo-terminal has no DTR line: there every call up to the timeouts succeeds and
// EscapeCommFunction(SETDTR) fails, so the port is not opened (code 10), as with a driver that
// refuses DTR. The port with modem lines stands in for a USB virtual COM port and is opened.
#include "link/serial_port.hpp"

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "link/comm_thread.hpp"
#include "link/device_protocol.hpp"
#include "link/eorv.hpp"
#include "link/wire.hpp"
#include "support/port_calls.hpp"
#include "windows/wine_ports.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
namespace p = protocol;

std::wstring devicePath(const std::string& port) {
    return L"\\\\.\\" + std::wstring(port.begin(), port.end());
}

// A handle of the test's own, to put the port into another state and to look at it.
class RawPort {
  public:
    explicit RawPort(const std::string& port)
        : handle_(::CreateFileW(devicePath(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr)) {}
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;
    ~RawPort() {
        if (open()) ::CloseHandle(handle_);
    }
    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

    DCB settings() const {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ::GetCommState(handle_, &dcb);
        return dcb;
    }

  private:
    HANDLE handle_;
};

// Leaves the port with settings as unlike the link's as the pseudo-terminal keeps them, DTR
// low and RTS high, so that a later open must set everything itself.
void disturb(const std::string& port) {
    RawPort raw(port);
    ASSERT_TRUE(raw.open()) << port;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 19200;
    dcb.fBinary = TRUE;
    dcb.ByteSize = 8;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    ASSERT_TRUE(::SetCommState(raw.get(), &dcb));
    ::EscapeCommFunction(raw.get(), CLRDTR);
    ::EscapeCommFunction(raw.get(), SETRTS);
}

// What the port keeps of the link settings: 9600 baud, 8N1, binary, no flow control.
void expectLinkSettings(const std::string& port) {
    RawPort raw(port);
    ASSERT_TRUE(raw.open()) << port;
    const DCB dcb = raw.settings();
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
}

class SerialPortOnWine : public testing::Test {
  protected:
    void SetUp() override {
        auto found = wine_test::ports();
        if (!found) GTEST_SKIP() << wine_test::kNeedsDriver;
        ports = *found;
    }
    wine_test::Ports ports;
};

TEST_F(SerialPortOnWine, WineRefusesDtrOnABarePseudoTerminal) {
    // What the tests below rely on: the calls up to the timeouts succeed on the bare port and
    // raising DTR fails. Should Wine one day raise DTR on a pty, the bare port opens.
    RawPort raw(ports.bare);
    ASSERT_TRUE(raw.open());
    DCB dcb = raw.settings();
    COMMTIMEOUTS timeouts{0, 1, 200, 1, 0};
    EXPECT_TRUE(::SetCommState(raw.get(), &dcb));
    EXPECT_TRUE(::SetupComm(raw.get(), 1000, 1000));
    EXPECT_TRUE(::SetCommTimeouts(raw.get(), &timeouts));
    EXPECT_FALSE(::EscapeCommFunction(raw.get(), SETDTR));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(SerialPortOnWine, APortThatRefusesDtrIsNotOpened) {
    disturb(ports.bare);
    PortOpenResult why;
    PortHandle port = openComPort(ports.bare, kLinkBaud, &why);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(why.failure, PortOpenFailure::configuration);
    EXPECT_EQ(why.systemError, ERROR_NOT_SUPPORTED) << "the error of EscapeCommFunction(SETDTR)";
    // The settings were written before DTR failed.
    expectLinkSettings(ports.bare);
}

TEST_F(SerialPortOnWine, AMissingPortIsNotFound) {
    PortOpenResult why;
    EXPECT_EQ(openComPort(ports.missing, kLinkBaud, &why), nullptr);
    EXPECT_EQ(why.failure, PortOpenFailure::notFound);
    EXPECT_EQ(why.systemError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(describeOpenFailure(why), "not found: " + describeSystemError(ERROR_FILE_NOT_FOUND));
}

TEST_F(SerialPortOnWine, OpensWithTheLinkSettingsDtrRaisedAndRtsLow) {
    disturb(ports.withLines);
    EXPECT_EQ(wine_test::modemLines(ports), "DTR=0 RTS=1");
    PortOpenResult why;
    PortHandle port = openComPort(ports.withLines, kLinkBaud, &why);
    ASSERT_NE(port, nullptr) << describeOpenFailure(why);
    EXPECT_EQ(why.failure, PortOpenFailure::none);
    EXPECT_EQ(wine_test::modemLines(ports), "DTR=1 RTS=0");
    closeComPort(port);
    EXPECT_EQ(port, nullptr);
    expectLinkSettings(ports.withLines);
}

TEST_F(SerialPortOnWine, AReadOnASilentLineEndsAfterItsTimeout) {
    PortHandle port = openComPort(ports.withLines, kLinkBaud);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->clearError());
    ASSERT_TRUE(port->purge());
    uint8_t answer[p::kFrameSize] = {};
    size_t got = 99;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(testing_support::movedInto(port->read(answer, sizeof answer), got));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got, 0u);
    // 200 ms + 1 ms per byte; Wine's timer and a loaded machine get a wide margin above.
    EXPECT_GE(waited, 180ms);
    EXPECT_LT(waited, 2000ms);
}

TEST_F(SerialPortOnWine, AFrameGoesOutAndTheLoggersAnswerComesBack) {
    PortHandle port = openComPort(ports.withLines, kLinkBaud);
    ASSERT_NE(port, nullptr);
    uint8_t frame[p::kFrameSize] = {p::kCmdReadIdentity | p::kCommandFlag};
    wire::sealFrame(frame);
    ASSERT_TRUE(port->clearError());
    ASSERT_TRUE(port->purge());
    size_t moved = 0;
    ASSERT_TRUE(testing_support::movedInto(port->write(frame, sizeof frame), moved));
    EXPECT_EQ(moved, sizeof frame);
    uint8_t answer[p::kFrameSize] = {};
    ASSERT_TRUE(testing_support::movedInto(port->read(answer, sizeof answer), moved));
    ASSERT_EQ(moved, sizeof answer);
    EXPECT_TRUE(wire::frameSealed(answer));
    const uint16_t deviceClass = static_cast<uint16_t>(answer[2] << 8 | answer[3]);
    EXPECT_TRUE(deviceClass == p::kClassVantrel || deviceClass == p::kClassBL3) << deviceClass;
}

// The worker turns every failed open into code 10, before anything is sent.
struct WorkerCase {
    const char* name;
    std::string wine_test::Ports::*port;
    Notification final;
    PortOpenFailure failure;
};

class WorkerOnWine : public SerialPortOnWine, public testing::WithParamInterface<WorkerCase> {};

TEST_P(WorkerOnWine, EndsWithItsFinalNotification) {
    const WorkerCase& c = GetParam();
    auto queue = std::make_shared<NotificationQueue>();
    WorkerEnvironment env;
    env.openFailure = std::make_shared<PortOpenResult>();
    env.job = std::make_shared<JobControl>();
    TCommThread::Create(&workerOf<TCommThread>, queue, TCmd::tCMD0, ports.*c.port, env);
    Notification last;
    ASSERT_TRUE(queue->waitPop(last, 20000));
    EXPECT_EQ(last, c.final);
    EXPECT_EQ(env.openFailure->failure, c.failure);
    EXPECT_TRUE(TCommThread::waitForWorkers(20000));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, WorkerOnWine,
    testing::Values(
        // name | port | final notification | why the open failed
        WorkerCase{"bare",
                   &wine_test::Ports::bare,
                   {kind::kError, err::kPortNotReady},
                   PortOpenFailure::configuration},
        WorkerCase{"missing",
                   &wine_test::Ports::missing,
                   {kind::kError, err::kPortNotReady},
                   PortOpenFailure::notFound},
        // The base worker's procedure is empty: open, two all-zero frames, close, done.
        WorkerCase{
            "with_lines", &wine_test::Ports::withLines, {kind::kDone, 0}, PortOpenFailure::none}),
    [](const testing::TestParamInfo<WorkerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel
