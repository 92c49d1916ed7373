#pragma once
// The Vantrel update: identification, bootloader entry, device information, selection of
// the fitting image, programming with read-back and the vector table last, restart check,
// and on request the format of the measurement memory.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/catalogue.hpp"
#include "firmware/header.hpp"
#include "link/comm_thread.hpp"
#include "procedure/job_context.hpp"
#include "procedure/logger_steps.hpp"

namespace vantrel {

// What the logger said about itself during one job.
struct DeviceInfo {
    uint16_t deviceClass = 0;
    uint16_t version = 0;
    uint16_t blid = 0;
    uint16_t platform = 0;
    uint16_t print = 0;
    uint16_t info = 0;
    uint16_t updateClass = 0xFFFF;
    // The version of the application that answered before it was switched into the bootloader;
    // nothing when the logger was found in its bootloader.
    std::optional<uint16_t> runningVersion;
};

class TVantrelCommThread : public TCommThread {
  protected:
    JobEnding process() override;

  private:
    // The job's context: the job the front end handed the worker must be one.
    JobContext& jobContext() const;
    // Where the run's jobs record the steps they sent; null when nobody asked.
    LoggerSteps* loggerSteps() const { return jobContext().steps.get(); }
    std::optional<JobEnding> identify(DeviceInfo& device);
    void readIdentity(DeviceInfo& device);
    bool isUpToDate(const DeviceInfo& device) const;
    void readDeviceInformation(DeviceInfo& device);
    void readInfoBlock(DeviceInfo& device);
    // Sends a one-byte bootloader request and decodes its answer into `flash`; false when
    // no valid answer came in five attempts or it does not decode.
    bool requestRecord(uint16_t address, uint8_t request, uint8_t answerBytes);
    void sendRequest(uint16_t address, uint8_t request, uint8_t answerBytes);
    // The header of the first candidate that fits (its source is then the selection); nothing
    // when none does.
    std::optional<TBl3FileHeader> selectFirmware(const DeviceInfo& device);
    bool fitsLogger(const DeviceInfo& device, int32_t source);
    // Whether the chosen image is to be written at all; leaves the logger running otherwise.
    std::optional<JobEnding> decideToWrite(const DeviceInfo& device, const TBl3FileHeader& chosen);
    void leaveRunning();
    int32_t checkEndRecord();
    void checkEveryLineDecodes();
    void program(const DeviceInfo& device, int32_t last);
    void sendAndVerify(const std::string& line, int32_t index);
    void finishAndCheckRestart(const DeviceInfo& device, const TBl3FileHeader& chosen);
    void formatMemory();
    void eraseBlock(int n);
    // Records a step that changes where the logger stands, before it can take effect.
    void stepTaken(LoggerStep step);
    void noteRunningVersion(DeviceInfo& device);
    void recallRunningVersion(DeviceInfo& device);
    void bootloaderAnswered(int pass);

    // This job's settings, its file (null: the built-in images) and its firmware selection.
    JobSettings settings_;
    SharedFirmware file_;
    const std::vector<SharedFirmware>* jobFiles_ = nullptr;
    std::atomic<int32_t>* fileChoice_ = nullptr;
    std::atomic<int32_t>* firmware_ = nullptr;
};

}  // namespace vantrel
