// The station's decisions with a recording window: which ports get rows and jobs, what each row
// shows when its job ends, the counters and the log, against simulated loggers in virtual time.
#include "ui/station.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

#include "firmware/firmware_check.hpp"
#include "firmware/firmware_file.hpp"
#include "link/eorv.hpp"
#include "support/changed_image.hpp"
#include "support/forged_signature.hpp"
#include "support/sim_job.hpp"
#include "support/temp_dir.hpp"
#include "ui/texts.hpp"

namespace vantrel {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

class RecordingStationView : public StationView {
  public:
    void rowsChanged() override { ++rowsRedrawn; }
    void rowChanged(size_t) override {}
    void countersChanged() override {}
    void logProblemChanged(const std::string& problem) override { logProblem = problem; }
    // Answers at once, as a modal box does, or holds the answer for the test to give later.
    void ask(const std::string& question, std::function<void(bool)> reply) override {
        questions.push_back(question);
        if (holdAnswers) {
            held.push_back(std::move(reply));
        } else {
            reply(answer);
        }
    }
    void startTimer(int, std::function<void()> fire) override { timers.push_back(std::move(fire)); }
    void closeNow() override { ++closeNowCalls; }

    // Fires the timers set so far (virtual time: every wait is over at once).
    void fireTimers() {
        // The list is emptied before the callbacks run, because one of them may start a new timer,
        // and growing the vector during the loop would invalidate its iterators. A timer started
        // this way waits for the next call.
        auto due = std::move(timers);
        timers.clear();
        for (auto& fire : due) fire();
    }

    int rowsRedrawn = 0;
    std::vector<std::string> questions;
    bool answer = true, holdAnswers = false;
    std::vector<std::function<void(bool)>> held;
    std::string logProblem;
    std::vector<std::function<void()>> timers;
    int closeNowCalls = 0;
};

// Holds a simulated logger's worker inside an exchange until the test lets it go on.
class Gate {
  public:
    // The observer keeps a pointer to this gate, so the gate has to live as long as the logger can
    // still call it. It stops at one numbered occurrence of the exchange; other notes pass
    // straight through.
    void hold(sim::SimulatedLogger& logger, sim::Exchange exchange, int occurrence) {
        logger.setObserver([this, exchange, occurrence](const sim::LoggerNote& note) {
            if (!note.event || note.event->exchange != exchange ||
                note.event->occurrence != occurrence)
                return;
            std::unique_lock lock(mutex_);
            reached_ = true;
            changed_.notify_all();
            // Waiting releases the mutex, which lets waitReached and open take it. A gate that is
            // already open does not stop the worker at all, and nothing closes it again.
            changed_.wait(lock, [this] { return open_; });
        });
    }
    // Returns false after 30 seconds of real time, so a job that never gets to the exchange fails
    // the test and does not hang it.
    bool waitReached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [this] { return reached_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false, open_ = false;
};

class StationTest : public SettingsReset {
  protected:
    test::TempDir dir;
    RecordingStationView view;
    // The simulated loggers by port name. They stay here after a job has ended, so a test can look
    // into their memory and count their exchanges.
    std::map<std::string, std::shared_ptr<sim::SimulatedLogger>> loggers;
    std::unique_ptr<Station> station;
    std::mutex mutex_;
    std::condition_variable woken_;
    // Guarded by mutex_. The station's wakeup sets it and the wait loops clear it, so a wakeup
    // that comes while the test is still pumping is not lost.
    bool wake_ = false;
    // open reads onlyOutdated and logLooks from here and takes ports, automatic mode and log path
    // as arguments. Changes made after open do not reach the station.
    StationOptions options;  // the rest of the command line's station options
    ProgramOptions programOptions;
    // The file the station's File loads, shared with a main window.
    std::shared_ptr<FirmwareShelf> shelf = std::make_shared<FirmwareShelf>();

    void SetUp() override { SettingsReset::SetUp(); }
    void TearDown() override {
        station.reset();
        EXPECT_TRUE(TCommThread::waitForWorkers(30000));
        SettingsReset::TearDown();
    }

    // Asked again whenever the station wants to know, so a test can pull or plug a given port by
    // changing this set while the station is open.
    std::set<std::string> absent;  // given ports whose device is not there

    void plug(const std::string& port, std::vector<std::string> faults = {}) {
        sim::LoggerConfig config;
        for (const auto& fault : faults) config.faults.push_back(sim::parseFaultRule(fault));
        loggers[port] = makeLogger(config);
    }
    void open(std::vector<std::string> given, bool autoUpdate, const std::string& logPath,
              const std::vector<std::string>& present = {}) {
        StationSetup setup;
        setup.givenPorts = std::move(given);
        setup.autoUpdate = autoUpdate;
        setup.logPath = logPath;
        setup.onlyOutdated = options.onlyOutdated;
        setup.logLooks = options.logLooks;
        setup.options = programOptions;
        setup.firmware = shelf;
        setup.environment = [this](const std::string& port) {
            return sim::inProcessEnvironment(loggers.at(port), std::make_shared<VirtualClock>());
        };
        setup.givenPortPresent = [this](const std::string& port) { return !absent.count(port); };
        setup.wakeup = [this] {
            std::lock_guard lock(mutex_);
            wake_ = true;
            woken_.notify_all();
        };
        station = std::make_unique<Station>(view, std::move(setup));
        station->open(present);
    }
    // Handles notifications (and fires timers) until no job runs.
    void runJobs() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            station->pump(1000);
            view.fireTimers();
            if (!station->jobsRunning() && view.timers.empty()) return;
            std::unique_lock lock(mutex_);
            woken_.wait_for(lock, 20ms, [this] { return wake_; });
            wake_ = false;
        }
        ADD_FAILURE() << "jobs still running";
    }
    // Handles notifications until every row's look at its logger has ended.
    void runLooks() {
        const auto looking = [this] {
            for (size_t i = 0; i < station->size(); ++i) {
                if (station->row(i).looking) return true;
            }
            return false;
        };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (looking() && std::chrono::steady_clock::now() < deadline) {
            station->pump(1000);
            std::unique_lock lock(mutex_);
            woken_.wait_for(lock, 20ms, [this] { return wake_; });
            wake_ = false;
        }
        EXPECT_FALSE(looking());
    }
    const StationRow& row(const std::string& port) {
        const auto index = station->find(port);
        EXPECT_TRUE(index) << port;
        return station->row(index.value_or(0));
    }
    static std::vector<std::string> image2Lines() { return imageLines(2); }
    static std::vector<std::string> imageLines(int32_t source) {
        std::vector<std::string> lines(static_cast<size_t>(getLastLine(nullptr, source)) + 1);
        for (int32_t i = 0; i <= getLastLine(nullptr, source); ++i)
            getLine(nullptr, source, i, lines[static_cast<size_t>(i)]);
        return lines;
    }
    // Built-in image `source` as a file named `name`.
    std::string builtInAsFile(const std::string& name, int32_t source) {
        TBl3FileHeader header;
        getHeader(nullptr, source, header);
        return writeImage(name, header, imageLines(source));
    }
    std::string writeImage(const std::string& name, const TBl3FileHeader& header,
                           const std::vector<std::string>& lines) {
        const std::string path = dir.path(name);
        std::ofstream out(path, std::ios::binary);
        writeFirmwareFile(out, header, lines);
        return path;
    }
    std::vector<std::string> logLines() {
        std::ifstream in(dir.path("station.csv"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(StationTest, FourLoggersThreePassOneFailsAloneAndEachIsLogged) {
    for (const char* port : {"A", "B", "C"}) plug(port);
    plug("D", {"bad-check:read-info:1:0"});  // a lasting fault
    open({"A", "B", "C", "D"}, false, dir.path("station.csv"));
    ASSERT_EQ(station->size(), 4u);
    EXPECT_FALSE(station->jobsRunning()) << "nothing starts without a click";
    runLooks();
    for (const char* port : {"A", "B", "C", "D"}) {
        EXPECT_EQ(row(port).versionBefore, "1.16") << "shown before anything is touched";
        EXPECT_EQ(stateColumn(row(port)), "update available");
        EXPECT_FALSE(loggers[port]->inBootloader()) << port;
    }

    ASSERT_TRUE(station->updateAllClicked());
    EXPECT_EQ(view.questions,
              std::vector<std::string>{std::string("Update all writes 4 loggers.\r\n") +
                                       question::kSaveMeasurements});
    EXPECT_EQ(station->counters().running, 4);
    runJobs();

    for (const char* port : {"A", "B", "C"}) {
        const StationRow& r = row(port);
        EXPECT_EQ(r.state, RowState::passed) << port;
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.loggerClass, "Vantrel");
        EXPECT_EQ(r.versionBefore, "1.16");
        EXPECT_EQ(r.versionAfter, "1.24");
        EXPECT_EQ(r.message, "Update Vantrel V1.24 succesfully completed.");
        EXPECT_TRUE(memoryEqualsImage(*loggers[port], 2)) << port;
    }
    const StationRow& d = row("D");
    EXPECT_EQ(d.state, RowState::failed);
    EXPECT_EQ(d.exitCode, 46);
    EXPECT_EQ(d.message,
              std::string("Aborted because the logger transmitted an invalid answer!\r\n") +
                  text::kLeftInBootloader);
    EXPECT_EQ(d.versionAfter, "");
    EXPECT_FALSE(d.report.empty());
    EXPECT_EQ(station->counters().passed, 3);
    EXPECT_EQ(station->counters().failed, 1);
    EXPECT_EQ(station->counters().running, 0);

    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 5u);
    // Scripts read the columns by these names: the time is when the job finished, in seconds.
    EXPECT_EQ(
        lines[0],
        "finished,port,class,version before,version after,result,exit code,duration_s,firmware");
    std::map<std::string, std::string> byPort;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string time, port;
        std::getline(fields, time, ',');
        std::getline(fields, port, ',');
        EXPECT_TRUE(
            std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
            << lines[i];
        byPort[port] = lines[i];
    }
    for (const char* port : {"A", "B", "C"}) {
        EXPECT_TRUE(std::regex_search(
            byPort[port], std::regex(",Vantrel,1.16,1.24,Update Vantrel V1.24 succesfully "
                                     "completed.,0,\\d+\\.\\d,built-in image 2 \\(V1\\.24\\)$")))
            << byPort[port];
    }
    EXPECT_TRUE(std::regex_search(
        byPort["D"],
        std::regex(",Vantrel,1.16,,\"Aborted because the logger transmitted an invalid answer! "
                   "The logger waits in its bootloader[^\"]*\",46,")))
        << byPort["D"];

    // Update all again: the loggers that passed while plugged in are left alone.
    ASSERT_TRUE(station->updateAllClicked());
    EXPECT_EQ(station->counters().running, 1);
    EXPECT_TRUE(row("D").inRun);
    runJobs();
}

TEST_F(StationTest, AutomaticUpdatesFollowPluggingAndSkipALoggerAlreadyPassed) {
    plug("usb0");
    plug("usb1");
    open({}, true, "", {"usb0"});
    EXPECT_FALSE(station->jobsRunning()) << "a port present at the start is no plug-in";

    // usb0 was there from the start and usb1 is the new arrival. Its job waits behind a timer,
    // which runJobs fires.
    station->portsPresent({"usb0", "usb1"});
    ASSERT_EQ(station->size(), 2u);
    EXPECT_FALSE(station->jobsRunning()) << "the logger is given time to start";
    runJobs();
    EXPECT_TRUE(view.questions.empty()) << "no question in automatic mode";
    EXPECT_EQ(row("usb1").state, RowState::passed);
    EXPECT_EQ(row("usb0").state, RowState::waiting);

    // Another arrival leaves the one that passed alone; so does Update all.
    plug("usb2");
    station->portsPresent({"usb0", "usb1", "usb2"});
    runJobs();
    // The number of finish exchanges tells how often the logger was really updated; the row's
    // state alone would look the same after a second update.
    EXPECT_EQ(loggers["usb1"]->count(sim::Exchange::finish), 1);
    EXPECT_EQ(row("usb2").state, RowState::passed);

    // Unplugged, its row goes; plugged in again, it is a new logger and is updated.
    station->portsPresent({"usb0", "usb2"});
    EXPECT_FALSE(station->find("usb1"));
    station->portsPresent({"usb0", "usb1", "usb2"});
    EXPECT_EQ(row("usb1").state, RowState::waiting);
    runJobs();
    // No new logger was plugged here, so the same simulated one counts on from 1 to 2.
    EXPECT_EQ(loggers["usb1"]->count(sim::Exchange::finish), 2);
    // The counter counts jobs, not rows: usb1 twice and usb2 once.
    EXPECT_EQ(station->counters().passed, 3);

    // Switched off, arrivals only get a row.
    station->setAutoUpdate(false);
    plug("usb3");
    station->portsPresent({"usb0", "usb1", "usb2", "usb3"});
    // Firing what is pending shows that the arrival did not set a settle timer that would start a
    // job later.
    view.fireTimers();
    EXPECT_FALSE(station->jobsRunning());
}

TEST_F(StationTest, GivenPortsStartAtOnceInAutomaticModeAndStayWhenGone) {
    plug("given");
    plug("usb0");
    open({"given"}, true, "", {"usb0"});
    // Started inside open, with no timer fired: a given port that is there has no settle time to
    // wait for.
    EXPECT_TRUE(row("given").inRun);
    EXPECT_FALSE(row("usb0").inRun);
    runJobs();
    EXPECT_EQ(row("given").state, RowState::passed);
    // Neither port is in the list. The given row stays because the user named it; usb0 has a row
    // just while it is present.
    station->portsPresent({});
    EXPECT_TRUE(station->find("given"));
    EXPECT_FALSE(station->find("usb0"));
}

TEST_F(StationTest, GivenPortsFollowTheirPresenceAsUsbPortsDo) {
    plug("given");
    absent.insert("given");
    open({"given"}, true, dir.path("station.csv"));
    EXPECT_FALSE(row("given").plugged);
    view.fireTimers();
    EXPECT_FALSE(station->jobsRunning()) << "absent at the start: it waits for its port";
    EXPECT_EQ(station->counters().failed, 0);

    absent.clear();  // it appears: updated after the settle time
    // The list is empty because the presence of a given port comes from the givenPortPresent
    // callback. The call is what makes the station ask again.
    station->portsPresent({});
    EXPECT_TRUE(row("given").plugged);
    view.fireTimers();
    runJobs();
    EXPECT_EQ(row("given").state, RowState::passed);
    station->portsPresent({});
    view.fireTimers();
    EXPECT_FALSE(station->jobsRunning()) << "passed while plugged in";

    absent.insert("given");  // unplugged: the row stays; back with a new logger: updated again
    station->portsPresent({});
    ASSERT_TRUE(station->find("given"));
    EXPECT_FALSE(row("given").plugged);
    absent.clear();
    // A new logger with the old version takes the place of the updated one, so the second job has
    // something to write.
    plug("given");
    station->portsPresent({});
    EXPECT_EQ(row("given").state, RowState::waiting);
    view.fireTimers();
    runJobs();
    EXPECT_EQ(station->counters().passed, 2);
    // The header and two updates. The time spent absent left no line.
    EXPECT_EQ(logLines().size(), 3u);
}

// A named port that is not there is no silent row: it says why it waits, and Update all, which
// cannot reach it, gives it its line in the log as the command line gives it exit 10.
TEST_F(StationTest, AnAbsentGivenPortSaysWhyAndUpdateAllLogsIt) {
    plug("A");
    plug("B");
    absent.insert("B");
    open({"A", "B"}, false, dir.path("station.csv"));
    runLooks();
    // The reason as the command line gives it (each system's words), and that the row waits.
    EXPECT_EQ(row("B").message.rfind("not found: ", 0), 0u) << row("B").message;
    EXPECT_TRUE(row("B").message.ends_with("; waiting for the port")) << row("B").message;
    ASSERT_TRUE(station->updateAllClicked());
    EXPECT_EQ(view.questions.back().rfind("Update all writes 1 logger.\r\n", 0), 0u);
    runJobs();
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    const auto b = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find(",B,") != l.npos; });
    ASSERT_NE(b, lines.end());
    EXPECT_NE(b->find("Aborted because serial port \"\"B\"\" is not ready! not found"), b->npos)
        << *b;
    EXPECT_NE(b->find(",10,"), b->npos) << *b;
}

TEST_F(StationTest, AnUnpluggedLoggerEndsItsRowWithCode11) {
    plug("usb0", {"hangup:data:5"});  // the link goes when the plug is pulled
    Gate gate;
    gate.hold(*loggers["usb0"], sim::Exchange::data, 5);
    open({}, true, dir.path("station.csv"));
    station->portsPresent({"usb0"});
    view.fireTimers();
    ASSERT_TRUE(gate.waitReached());
    station->portsPresent({});
    ASSERT_TRUE(station->find("usb0")) << "the row stays while its job ends";
    gate.open();
    runJobs();
    const StationRow& r = row("usb0");
    EXPECT_EQ(r.state, RowState::failed);
    EXPECT_EQ(r.exitCode, err::kPortIo);
    EXPECT_EQ(r.message.substr(0, r.message.find("\r\n")), errorText(err::kPortIo, "usb0").text);
    EXPECT_EQ(station->counters().failed, 1);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(",11,"), std::string::npos) << lines[1];

    // The same port back: the failure stays on the row until its next job begins.
    plug("usb0");
    station->portsPresent({"usb0"});
    EXPECT_EQ(row("usb0").state, RowState::failed);
    EXPECT_EQ(row("usb0").exitCode, err::kPortIo);
    view.fireTimers();
    EXPECT_FALSE(row("usb0").exitCode) << "the next job begins with nothing of the last";
    runJobs();
    EXPECT_EQ(row("usb0").state, RowState::passed);
}

// A window that answers later: the station goes on in the answer, with what is true then.
TEST_F(StationTest, LateAnswersActOnTheStationAsItIsWhenTheyCome) {
    plug("A");
    plug("B");
    open({"A", "B"}, false, dir.path("station.csv"));
    runLooks();
    view.holdAnswers = true;
    for (const bool yes : {false, true}) {
        EXPECT_FALSE(station->updateAllClicked()) << "nothing before the answer";
        EXPECT_FALSE(station->updateAllClicked());
        EXPECT_FALSE(station->updateClicked(*station->find("A")));
        ASSERT_EQ(view.held.size(), 1u) << "one question at a time";
        EXPECT_FALSE(station->jobsRunning());
        auto reply = std::move(view.held.front());
        view.held.clear();
        reply(yes);
        EXPECT_EQ(station->jobsRunning(), yes);
    }
    runJobs();
    EXPECT_EQ(row("A").state, RowState::passed);
    EXPECT_EQ(row("B").state, RowState::passed);
    EXPECT_EQ(station->counters().passed, 2);
}

// Close asked while a job runs, answered Yes only after that job has ended: the station closes
// at once then, and asked once.
TEST_F(StationTest, ALateYesToCloseAfterTheJobsEndedClosesAtOnce) {
    plug("A");
    Gate gate;
    gate.hold(*loggers["A"], sim::Exchange::identity, 1);
    open({"A"}, true, dir.path("station.csv"));
    ASSERT_TRUE(gate.waitReached());
    view.holdAnswers = true;
    EXPECT_FALSE(station->closeRequested());
    EXPECT_FALSE(station->closeRequested()) << "asked once";
    EXPECT_EQ(view.questions, std::vector<std::string>{question::kCloseDuringJob});
    gate.open();
    runJobs();
    EXPECT_EQ(row("A").state, RowState::passed) << "not cancelled before the answer";
    EXPECT_EQ(view.closeNowCalls, 0);
    ASSERT_EQ(view.held.size(), 1u);
    view.held.front()(true);
    EXPECT_EQ(view.closeNowCalls, 1);
    EXPECT_TRUE(station->closing());
    EXPECT_TRUE(station->closeRequested());
    EXPECT_FALSE(station->updateAllClicked()) << "a closing station starts nothing";
}

TEST_F(StationTest, ClosingDuringJobsAsksOnceCancelsThemAllAndClosesWhenEachIsLogged) {
    plug("A");
    plug("B");
    Gate gate;
    // A is stopped in its first exchange, so at least one job is sure to be running when the
    // window is asked to close. B runs on freely.
    gate.hold(*loggers["A"], sim::Exchange::identity, 1);
    open({"A", "B"}, true, dir.path("station.csv"));
    ASSERT_TRUE(gate.waitReached());
    // The answer no leaves the station open and its jobs running, so the next request asks again.
    // After a yes no further question comes: three requests, two questions.
    view.answer = false;
    EXPECT_FALSE(station->closeRequested());
    view.answer = true;
    EXPECT_FALSE(station->closeRequested()) << "not before the jobs have ended";
    EXPECT_TRUE(station->closing());
    EXPECT_FALSE(station->closeRequested()) << "asked once";
    EXPECT_EQ(view.questions, std::vector<std::string>(2, question::kCloseDuringJob));
    EXPECT_EQ(view.closeNowCalls, 0);
    gate.open();
    runJobs();
    // Closing happens from the pump, once the last job has ended, since closeRequested itself had
    // to refuse.
    EXPECT_EQ(view.closeNowCalls, 1);
    EXPECT_EQ(row("A").state, RowState::cancelled);
    EXPECT_EQ(row("A").exitCode, err::kCancelled);
    // A cancelled job is counted among the failed ones. B may have passed or been cancelled,
    // depending on how far it got, so the test checks the sum.
    EXPECT_EQ(station->counters().failed + station->counters().passed, 2);
    // Every job that started has its row, the cancelled one with its code.
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    // Searched for, not indexed, because either job may end first. 20 is the exit code of a
    // cancelled job.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.find(",A,") != std::string::npos &&
                                      l.find(",20,") != std::string::npos;
                           }),
              lines.end());
    EXPECT_TRUE(station->closeRequested()) << "no question without jobs";
    EXPECT_EQ(view.questions.size(), 2u);
    EXPECT_FALSE(station->updateAllClicked()) << "a closing station starts nothing";
}

TEST_F(StationTest, ALogThatCannotBeWrittenIsShownAndTheJobsGoOn) {
    plug("A");
    // The directory does not exist, so opening the file for writing fails. The problem is shown
    // when the station opens, before any job has ended.
    const std::string path = dir.path("no-such-dir/station.csv");
    open({"A"}, true, path);
    EXPECT_NE(view.logProblem.find("\"" + path + "\" cannot be written"), std::string::npos)
        << view.logProblem;
    runJobs();
    EXPECT_EQ(row("A").state, RowState::passed);
    EXPECT_FALSE(view.logProblem.empty());

    // A usable file clears the problem.
    station->setLogPath(dir.path("station.csv"));
    EXPECT_EQ(view.logProblem, "");
    // The header is written as soon as the path is set. A's job ended before that and is not added
    // afterwards.
    EXPECT_EQ(logLines(), std::vector<std::string>{kLogHeader});
}

TEST_F(StationTest, FileModeGivesEveryRowTheOneFileWithoutAQuestion) {
    programOptions.fileMode = 2;
    plug("A");
    plug("B");
    open({"A", "B"}, false, "");
    runLooks();
    const FileOutcome bad = station->fileChosen(dir.write("bad.txt", "no firmware"));
    EXPECT_FALSE(bad.started);
    EXPECT_NE(bad.refusal.find("bad.txt"), std::string::npos) << bad.refusal;
    EXPECT_FALSE(station->jobsRunning());

    TBl3FileHeader header;
    getHeader(nullptr, 2, header);
    writeImage("image.txt", header, image2Lines());
    const FileOutcome good = station->fileChosen(dir.path("image.txt"));
    ASSERT_TRUE(good.started) << good.refusal;
    EXPECT_TRUE(view.questions.empty());
    runJobs();
    for (const char* port : {"A", "B"}) {
        EXPECT_EQ(row(port).state, RowState::passed) << port;
        EXPECT_EQ(row(port).versionAfter, "1.24");
        EXPECT_TRUE(memoryEqualsImage(*loggers[port], 2)) << port;
        EXPECT_EQ(row(port).firmware,
                  "Firmware file \"" + dir.path("image.txt") + "\": SHA-256 " +
                      contentHash(readFirmwareText(dir.path("image.txt")).value()) +
                      ", not signed");
    }
}

TEST(StationLogLine, QuotesWhatWouldBreakAField) {
    LogEntry entry{"2026-12-16T14:00:00+01:00",
                   "COM5",
                   "Vantrel",
                   "1.16",
                   "",
                   "a, \"b\"\r\nc",
                   44,
                   61.25,
                   "Firmware file \"x.fw\": signed by key 1CD36B5E4C215E27: \"Vantrel 1.30\""};
    // Quotes inside a field are doubled and the field is enclosed in quotes; the line break
    // becomes one space. An empty version leaves nothing between its commas. 61.25 is exact in
    // binary, and such a tie rounds to the even digit: 61.2, not 61.3.
    EXPECT_EQ(
        csvLine(entry),
        "2026-12-16T14:00:00+01:00,COM5,Vantrel,1.16,,\"a, \"\"b\"\" c\",44,61.2,"
        "\"Firmware file \"\"x.fw\"\": signed by key 1CD36B5E4C215E27: \"\"Vantrel 1.30\"\"\"");
}

// "Only loggers that need it": rows the look found up to date are left alone by Update all, and
// the log gets a row for every look when asked.
TEST_F(StationTest, OnlyLoggersThatNeedItAreUpdated) {
    sim::LoggerConfig current;
    current.appVersion = 0x0118;  // 1.24, the newest built-in image
    loggers["new"] = makeLogger(current);
    plug("old");
    std::vector<std::string> args = {
        "--only-outdated", "--inventory",
        "--port",          "old",
        "--ports-from",    dir.write("site.txt", "# bench 2\n\nnew  # the newer\n")};
    const Result<StationOptions> taken = takeStationOptions(args);
    ASSERT_TRUE(taken.ok()) << taken.status().message();
    options = *taken;
    EXPECT_TRUE(options.onlyOutdated && options.logLooks);
    open(options.ports, false, dir.path("station.csv"));
    EXPECT_TRUE(station->onlyOutdated());
    ASSERT_TRUE(station->updateAllClicked()) << "the looks are on their way: started after them";
    runLooks();
    runJobs();
    EXPECT_EQ(row("old").state, RowState::passed);
    EXPECT_EQ(row("old").versionAfter, "1.24");
    EXPECT_EQ(stateColumn(row("new")), "up to date");
    EXPECT_FALSE(row("new").exitCode) << "never started";
    EXPECT_FALSE(loggers["new"]->inBootloader());
    EXPECT_EQ(station->counters().passed, 1);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 4u) << "two looks and one update";
    // In the order they ended: the update may end before the other row's look does.
    const std::string rows = lines[1] + lines[2] + lines[3];
    EXPECT_TRUE(std::regex_search(rows, std::regex(",Vantrel,1.24,,up to date,0,")));
    EXPECT_TRUE(std::regex_search(rows, std::regex(",Vantrel,1.16,,update available,0,")));
}

// What the station windows offer, as the station answers it, in each situation of a row "A": the
// row's buttons and message, and the window's own buttons.
class StationControlsTest : public StationTest {
  protected:
    // Holds A's logger at its first identity read, where a case asks for it.
    std::unique_ptr<Gate> gate = std::make_unique<Gate>();

    // The gate has to open first. A worker still held in it could not end, and the base class
    // would wait its full 30 seconds and fail.
    void TearDown() override {
        gate->open();
        StationTest::TearDown();
    }
    // A's job started on its own and held inside its first exchange.
    void holdAndOpen() {
        plug("A");
        gate->hold(*loggers["A"], sim::Exchange::identity, 1);
        open({"A"}, true, "");
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(gate->waitReached());
    }
    // Nothing of the case before.
    void fresh() {
        // The order matters: the gate opens so that a held worker can end, the station goes, and
        // the workers are waited for. After that the loggers and the gate can be replaced, since
        // an observer points to the old gate. The view is reset last because the station refers to
        // it.
        gate->open();
        station.reset();
        ASSERT_TRUE(TCommThread::waitForWorkers(30000));
        loggers.clear();
        gate = std::make_unique<Gate>();
        absent.clear();
        options = {};
        view = RecordingStationView{};
        programOptions = {};
    }
};

TEST_F(StationControlsTest, EachSituationOffersWhatAClickCanDo) {
    // Update, Cancel, Report, the start of the message shown (none: no message); Update all,
    // Cancel all, File shown, File enabled.
    struct Expected {
        bool update, cancel, report;
        std::optional<std::string> message;
        bool updateAll, cancelAll, fileShown, file;
    };
    struct Case {
        const char* situation;
        std::function<void()> reach;
        Expected expected;
    };
    const std::string aborted = "Aborted because the logger transmitted an invalid answer!";
    const std::string cancelled = errorText(err::kCancelled, "A").text;
    const auto none = std::nullopt;
    const Case cases[] = {
        {"its look on its way",
         [this] {
             plug("A");
             open({"A"}, false, "");
         },
         {false, true, true, none, true, false, false, false}},
        {"looked: an update is available",
         [this] {
             plug("A");
             open({"A"}, false, "");
             runLooks();
         },
         {true, false, true, none, true, false, false, false}},
        {"looked: up to date, only loggers that need it",
         [this] {
             sim::LoggerConfig current;
             current.appVersion = 0x0118;
             loggers["A"] = makeLogger(current);
             options.onlyOutdated = true;
             open({"A"}, false, "");
             runLooks();
         },
         {true, false, true, none, false, false, false, false}},
        {"looked: waiting in its bootloader, which the row says",
         [this] {
             sim::LoggerConfig bootloader;
             bootloader.startInBootloader = true;
             loggers["A"] = makeLogger(bootloader);
             open({"A"}, false, "");
             runLooks();
         },
         {true, false, true, "", true, false, false, false}},
        {"updating, file mode: a new file reaches the rows it starts",
         [this] {
             programOptions.fileMode = 2;
             holdAndOpen();
         },
         {false, true, true, none, false, true, true, true}},
        {"passed, file mode",
         [this] {
             programOptions.fileMode = 2;
             plug("A");
             open({"A"}, true, "");
             runJobs();
         },
         {true, false, true, none, false, false, true, true}},
        {"failed",
         [this] {
             plug("A", {"bad-check:read-info:1:0"});
             open({"A"}, true, "");
             runJobs();
         },
         {true, false, true, aborted, true, false, false, false}},
        {"cancelled",
         [this] {
             holdAndOpen();
             station->cancelClicked(0);
             gate->open();
             runJobs();
         },
         {true, false, true, cancelled, true, false, false, false}},
        {"closing, its job still ending",
         [this] {
             programOptions.fileMode = 2;
             holdAndOpen();
             EXPECT_FALSE(station->closeRequested());
         },
         {false, true, true, none, false, true, true, false}},
        {"its given port absent",
         [this] {
             plug("A");
             absent.insert("A");
             open({"A"}, false, "");
         },
         // The row says why it waits, in the command line's words.
         {false, false, false, "not found: ", false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        fresh();
        c.reach();

        const RowControls row = station->controls(0);
        const StationControls window = station->controls();
        const Expected& e = c.expected;
        EXPECT_EQ(row.update, e.update);
        EXPECT_EQ(row.cancel, e.cancel);
        EXPECT_EQ(row.report, e.report);
        EXPECT_EQ(!row.message.empty(), e.message.has_value()) << row.message;
        EXPECT_EQ(row.message.substr(0, e.message.value_or("").size()), e.message.value_or(""));
        EXPECT_EQ(window.updateAll, e.updateAll);
        EXPECT_EQ(window.cancelAll, e.cancelAll);
        EXPECT_EQ(window.fileShown, e.fileShown);
        EXPECT_EQ(window.file, e.file);
        // A click where nothing is offered does nothing, and asks nothing.
        const size_t asked = view.questions.size();
        EXPECT_TRUE(e.update || !station->updateClicked(0));
        EXPECT_TRUE(e.updateAll || !station->updateAllClicked());
        EXPECT_EQ(view.questions.size(), asked);
    }
}

// A window holds on to a row by its id: the row's place changes as others come and go, and a
// port that goes and comes back is a new row.
TEST_F(StationTest, RowsAreFoundByTheirIdWhateverTheirPlace) {
    for (const char* port : {"ttyUSB1", "ttyUSB10", "ttyUSB2"}) plug(port);
    open({}, false, "", {"ttyUSB1", "ttyUSB10", "ttyUSB2"});
    runLooks();
    const RowId id10 = row("ttyUSB10").id;
    const RowId id2 = row("ttyUSB2").id;
    EXPECT_EQ(reportCaption(row("ttyUSB10")), "Report \u2013 ttyUSB10");
    station->portsPresent({"ttyUSB10", "ttyUSB2"});
    EXPECT_EQ(station->findRow(id10), station->find("ttyUSB10"));
    // With ttyUSB1 gone, ttyUSB10 has become the first row and still answers to its id.
    EXPECT_EQ(station->findRow(id10), 0u);
    // One call without ttyUSB2 is enough to drop its row. When the port returns, its row gets
    // another id, so a window holding the old one finds nothing.
    station->portsPresent({"ttyUSB10"});
    station->portsPresent({"ttyUSB10", "ttyUSB2"});
    EXPECT_FALSE(station->findRow(id2)) << "back again: a new row";
    EXPECT_NE(row("ttyUSB2").id, id2);
    runLooks();
}

// Ports the user names in the station: refused in the command line's words, all or none.
TEST_F(StationTest, ATypedPortOrASitesListGetsRowsAndABadNameIsRefused) {
    plug("usb0");
    plug("typed");
    plug("site1");
    plug("site2");
    open({}, false, "", {"usb0"});
    runLooks();
    struct Refused {
        const char* typed;
        const char* said;
        int code;  // as the command line ends for the same name
    };
    for (const Refused& c : {
             Refused{"mf:+", "\"mf:+\" is a program option, not a port", exitcode::kUsage},
             Refused{"rfc2217://127.0.0.1", "no port number", exitcode::kUsage},
             Refused{"rfc2217://[fe80::7]:2217", "a link-local address needs the interface",
                     exitcode::kUsage},
             Refused{" usb0 ", "the port \"usb0\" is named twice", exitcode::kUsage},
             Refused{"10.0.0.7:4001", "did you mean socket://10.0.0.7:4001 or rfc2217://",
                     err::kPortNotReady},
         }) {
        SCOPED_TRACE(c.typed);
        const Status refused = station->addPort(c.typed);
        EXPECT_NE(refused.message().find(c.said), std::string::npos) << refused.message();
        EXPECT_EQ(refused.code(), c.code);
        EXPECT_EQ(station->size(), 1u);
    }
    EXPECT_TRUE(station->addPort("   ").ok()) << "nothing typed, nothing added";
    EXPECT_EQ(station->size(), 1u);

    // Added as a --port port: a row that stays, looked at like the others.
    EXPECT_TRUE(station->addPort(" typed ").ok());
    ASSERT_TRUE(station->find("typed"));
    EXPECT_TRUE(row("typed").given);
    EXPECT_TRUE(row("typed").looking);
    runLooks();
    EXPECT_EQ(row("typed").loggerClass, "Vantrel");

    // A site's list with a port that has its row already adds none of its ports.
    const std::string clash = dir.write("clash.txt", "site1\ntyped\n");
    EXPECT_NE(station->addPortsFromFile(clash).message().find(
                  clash + "\": the port \"typed\" is named twice"),
              std::string::npos);
    EXPECT_FALSE(station->find("site1"));
    EXPECT_NE(station->addPortsFromFile(dir.path("missing.txt")).message().find("missing.txt"),
              std::string::npos);

    // With automatic updates on, a listed port that is there starts at once.
    station->setAutoUpdate(true);
    EXPECT_TRUE(station->addPortsFromFile(dir.write("site.txt", "# bench 2\nsite1\nsite2\n")).ok());
    EXPECT_TRUE(row("site1").inRun && row("site2").inRun);
    runJobs();
    EXPECT_EQ(row("site1").state, RowState::passed);
    EXPECT_EQ(row("site2").state, RowState::passed);
    EXPECT_EQ(station->size(), 4u);
}

// File takes several files at once: each row's logger gets the one for its platform.
TEST_F(StationTest, SeveralFilesEachRowItsOwn) {
    programOptions.fileMode = 2;
    sim::LoggerConfig platform16;
    platform16.platform = 16;
    platform16.print = 18;
    loggers["p16"] = makeLogger(platform16);
    plug("p23");
    open({"p16", "p23"}, false, "");
    runLooks();
    const std::string path16 = builtInAsFile("p16.fw", 1);
    const std::string path23 = builtInAsFile("p23.fw", 2);
    EXPECT_TRUE(station->fileChosen(std::vector<std::string>{path16, path23}).started);
    EXPECT_EQ(station->controls().nextFirmware.find("Next job: \"" + path23 + "\""), 0u)
        << "newest first: " << station->controls().nextFirmware;
    runJobs();
    EXPECT_EQ(row("p16").state, RowState::passed);
    EXPECT_EQ(row("p23").state, RowState::passed);
    EXPECT_EQ(row("p16").versionAfter, "1.16");
    EXPECT_EQ(row("p23").versionAfter, "1.24");
    EXPECT_TRUE(memoryEqualsImage(*loggers["p16"], 1));
    EXPECT_TRUE(memoryEqualsImage(*loggers["p23"], 2));
    EXPECT_NE(station->fileChosen(std::vector<std::string>{path16, dir.path("missing.fw")}).refusal,
              "")
        << "every file is checked before any row starts";
    EXPECT_FALSE(station->jobsRunning());
}

// Another file loaded while rows write theirs (here as the main window's File does, onto the
// shelf the station shares): the running rows finish with the file they started with, byte for
// byte; the next Update writes the new file and checks the logger against its header.
TEST_F(StationTest, AFileLoadedWhileRowsWriteReachesOnlyTheNextJobs) {
    programOptions.fileMode = 2;
    plug("A");
    plug("B");
    open({"A", "B"}, false, "");
    runLooks();
    TBl3FileHeader headerA;
    getHeader(nullptr, 2, headerA);
    const std::string pathA = writeImage("a.fw", headerA, image2Lines());
    // File B: version 1.30, and one data byte of its first line changed.
    TBl3FileHeader headerB = headerA;
    headerB.orv_verL = 30;
    const std::vector<std::string> linesB =
        testing_support::withFirstDataByteChanged(image2Lines());
    const std::string pathB = writeImage("b.fw", headerB, linesB);

    // Row A's logger stops answering in the middle of the lines until B is loaded.
    std::mutex holdMutex;
    std::condition_variable held;
    bool reached = false, released = false;
    loggers["A"]->setObserver([&](const sim::LoggerNote& note) {
        if (!note.event || note.event->exchange != sim::Exchange::data ||
            note.event->occurrence != 100)
            return;
        std::unique_lock lock(holdMutex);
        reached = true;
        held.notify_all();
        held.wait(lock, [&] { return released; });
    });
    EXPECT_EQ(station->controls().nextFirmware, "Next job: built-in images");
    const FileOutcome chosen = station->fileChosen(pathA);
    ASSERT_TRUE(chosen.started) << chosen.refusal;
    const SharedFirmware fileA = shelf->loaded;
    EXPECT_EQ(station->controls().nextFirmware,
              "Next job: \"" + pathA + "\" (SHA-256 " + fileA->hash.substr(0, 8) + ")");
    {
        std::unique_lock lock(holdMutex);
        ASSERT_TRUE(held.wait_for(lock, 30s, [&] { return reached; }));
    }
    shelf->loaded = loadCheckedFirmware(pathB, {}).file.value();
    const SharedFirmware fileB = shelf->loaded;
    {
        std::lock_guard lock(holdMutex);
        released = true;
    }
    held.notify_all();
    runJobs();
    for (const char* port : {"A", "B"}) {
        EXPECT_EQ(row(port).state, RowState::passed) << port;
        EXPECT_EQ(row(port).versionAfter, "1.24") << port;
        EXPECT_TRUE(memoryEqualsImage(*loggers[port], 0, fileA)) << port;
        EXPECT_TRUE(std::any_of(
            row(port).report.begin(), row(port).report.end(),
            [&](const std::string& line) { return line.ends_with(firmwareFileLine(*fileA)); }))
            << port << ": the report names the file and its hash";
    }
    ASSERT_NE(fileA->hash, fileB->hash);

    ASSERT_TRUE(station->updateClicked(*station->find("A")));
    EXPECT_TRUE(view.questions.empty());
    runJobs();
    EXPECT_EQ(row("A").state, RowState::passed);
    // The version the logger answers after its restart, which the header of B only claims.
    EXPECT_EQ(row("A").versionAfter, "1.24");
    EXPECT_TRUE(
        std::any_of(row("A").report.begin(), row("A").report.end(), [](const std::string& line) {
            return line.ends_with(
                "The logger answers version 1.24 after its restart; the "
                "image's header says 1.30.");
        }));
    EXPECT_TRUE(memoryEqualsImage(*loggers["A"], 0, fileB));
    EXPECT_FALSE(memoryEqualsImage(*loggers["A"], 0, fileA));
    EXPECT_TRUE(std::any_of(
        row("A").report.begin(), row("A").report.end(),
        [&](const std::string& line) { return line.ends_with(firmwareFileLine(*fileB)); }));
}

// A file with a forged legacy signature, larger than the 64 KiB that libgcrypt's one-shot check
// could take, chosen in the station's File while a row writes: the file is refused (and logged)
// and the row's job goes on to its end.
TEST_F(StationTest, AForgedFileChosenWhileARowWritesIsRefusedAndTheJobCompletes) {
    programOptions.fileMode = 2;
    programOptions.signature = {{parsePublicKey(kMakerKeyFile, "maker.pub").value()}, false};
    plug("A");
    open({"A"}, false, dir.path("station.csv"));
    runLooks();
    TBl3FileHeader header;
    getHeader(nullptr, 2, header);
    const std::string forged = writeImage("forged.fw", header, image2Lines());
    ASSERT_GT(std::filesystem::file_size(forged), 65'535u);
    dir.write("forged.fw.minisig",
              forgedSignatureFile(programOptions.signature.keys[0].id, /*legacy=*/true));

    Gate gate;
    gate.hold(*loggers["A"], sim::Exchange::data, 100);
    ASSERT_TRUE(station->updateAllClicked());
    ASSERT_TRUE(gate.waitReached());
    const FileOutcome outcome = station->fileChosen(forged);
    EXPECT_FALSE(outcome.started);
    EXPECT_NE(outcome.refusal.find("the signature does not match the file"), std::string::npos)
        << outcome.refusal;
    gate.open();
    runJobs();
    EXPECT_EQ(row("A").state, RowState::passed);
    EXPECT_TRUE(memoryEqualsImage(*loggers["A"], 2));
    const auto log = logLines();
    ASSERT_EQ(log.size(), 3u);  // the header, the refused file, row A's job
    EXPECT_TRUE(
        log[1].ends_with(",4,0.0,\"Firmware file \"\"" + forged + "\"\": signature refused\""))
        << log[1];
    EXPECT_NE(log[1].find(",,,,,"), std::string::npos) << "no port, class or versions: " << log[1];
}

}  // namespace
}  // namespace vantrel
