#include "procedure/vantrel_comm_thread.hpp"

#include <stdexcept>

#include "firmware/catalogue.hpp"
#include "firmware/identity.hpp"
#include "firmware/logger_fit.hpp"
#include "firmware/memory_map.hpp"
#include "firmware/update_offer.hpp"
#include "link/convert.hpp"
#include "link/eorv.hpp"

namespace vantrel {

namespace p = protocol;

namespace {

constexpr int kBootloaderStartPauseMs = 1;  // after start bootloader, before asking again
constexpr int kVectorTablePauseMs = 500;    // before the finish request
constexpr int kRestartWaitMs = 4000;        // for the new application to come up
constexpr int kFormatStepPauseMs = 10;      // after format begin and format end
constexpr int kErasePollPauseMs = 100;
constexpr int kErasePollLimit = 20;
constexpr int kStartApplicationWaitMs = 2000;
constexpr int kBlockBytes = 64;  // a bootloader generation 3 addresses 64-byte blocks

bool isFirstGeneration(uint16_t bootloaderClass) {
    return bootloaderClass == p::kClassBL;
}

uint16_t versionOf(const TBl3FileHeader& header) {
    return static_cast<uint16_t>((header.orv_verH & 0xFF) << 8 | (header.orv_verL & 0xFF));
}

}  // namespace

JobContext& TVantrelCommThread::jobContext() const {
    auto* job = dynamic_cast<JobContext*>(&jobControl());
    // Without its settings and firmware the job ends with the generic failure, having sent
    // nothing of the update.
    if (!job) throw std::invalid_argument("a Vantrel job needs its job's context");
    return *job;
}

JobEnding TVantrelCommThread::process() {
    JobContext& job = jobContext();
    settings_ = job.settings;
    file_ = job.chosenFile();
    jobFiles_ = &job.files;
    fileChoice_ = &job.fileChoice;
    firmware_ = &job.firmware;
    DeviceInfo device;
    if (const auto stopped = identify(device)) return *stopped;
    readDeviceInformation(device);
    const std::optional<TBl3FileHeader> chosen = selectFirmware(device);
    if (!chosen) {
        if (!settings_.onlyOutdated || !device.runningVersion) throw EOrv(err::kNoMatch);
        leaveRunning();
        return JobEnding::noImageFits;
    }
    if (settings_.readInfoOnly) throw EOrv(err::kInfoOnly);
    if (const auto stopped = decideToWrite(device, *chosen)) return *stopped;
    const int32_t last = checkEndRecord();
    checkEveryLineDecodes();
    program(device, last);
    finishAndCheckRestart(device, *chosen);
    if (settings_.formatMemory) formatMemory();
    return JobEnding::completed;
}

void TVantrelCommThread::readIdentity(DeviceInfo& device) {
    command(true, p::kCmdReadIdentity);
    device.deviceClass = makeWord(FRxBuffer[2], FRxBuffer[3]);
    device.version = makeWord(FRxBuffer[4], FRxBuffer[5]);
    device.blid = makeWord(FRxBuffer[1], FRxBuffer[6]);
    post(kind::kClass, device.deviceClass);
    if (!p::isBootloaderClass(device.deviceClass)) stepTaken(LoggerStep::applicationAnswered);
}

// Reads the identity; a running application is switched into its bootloader once. Returns the
// ending of a job that has nothing more to do once it knows the logger.
std::optional<JobEnding> TVantrelCommThread::identify(DeviceInfo& device) {
    for (int pass = 1;; ++pass) {
        readIdentity(device);
        post(kind::kVersion, device.version);
        const bool inBootloader = p::isBootloaderClass(device.deviceClass);
        if (inBootloader) bootloaderAnswered(pass);
        if (inBootloader && pass == 1) recallRunningVersion(device);
        if (settings_.identityOnly) {
            post(kind::kBlid, device.blid);
            return JobEnding::identityRead;
        }
        if (inBootloader) return std::nullopt;
        if (pass == 1) noteRunningVersion(device);
        if (pass == 1 && settings_.onlyOutdated && isUpToDate(device)) return JobEnding::upToDate;
        const bool isVantrel1 = device.deviceClass == p::kClassVantrel &&
                                device.version >= 0x0100 && device.version <= 0x01FF;
        if (settings_.checkModel && !isVantrel1) throw EOrv(err::kNotEligible);
        if (pass == 2) {
            // The switch request went out and the application still answers: same code, but
            // the user learns it is not the firmware that was refused.
            stepTaken(LoggerStep::stayedInApplication);
            throw EOrv(err::kNotEligible);
        }
        stepTaken(LoggerStep::switchRequested);
        command(false, p::kCmdStartBootloader, p::kStartBootloaderArg, 0, p::kStartGuard[0],
                p::kStartGuard[1], 0, 0);
        sleepMs(kBootloaderStartPauseMs);
    }
}

// A logger found in its bootloader is never up to date: an earlier update did not finish. With
// several files, it is when none of them is newer.
bool TVantrelCommThread::isUpToDate(const DeviceInfo& device) const {
    bool upToDate = false;
    const auto offerOf = [&](const SharedFirmware& file) {
        return updateOffer(file, *firmware_, device.deviceClass, device.version).offer;
    };
    if (*firmware_ != kLoadedFile || jobFiles_->empty()) return offerOf(file_) == Offer::upToDate;
    for (const SharedFirmware& file : *jobFiles_) {
        const Offer offer = offerOf(file);
        if (offer == Offer::available) return false;
        upToDate = upToDate || offer == Offer::upToDate;
    }
    return upToDate;
}

void TVantrelCommThread::readDeviceInformation(DeviceInfo& device) {
    post(kind::kBlid, device.blid);
    device.updateClass = p::kNoCode;
    device.info = 0;
    if (isFirstGeneration(device.deviceClass)) {
        device.platform = 0;
        device.print = 0;
        device.updateClass = p::kUpdateClassOfBL;
    } else {
        if (!requestRecord(0, p::kReqReadInfo, p::kReadInfoAnswerBytes))
            throw EOrv(err::kInvalidAnswer);
        const uint8_t* d = flash.data();
        device.platform = validPlatform(makeWord(d[0], d[1]));
        device.print = validPrint(makeWord(d[2], d[3]));
        device.info = makeWord(d[4], d[5]);
        if (device.platform != p::kNoCode) readInfoBlock(device);
    }
    post(kind::kPlatform, device.platform);
    post(kind::kPrint, device.print);
    post(kind::kInfo, device.info);
    post(kind::kUpdateClass, device.updateClass);
}

// The update class the logger holds, stored low byte first at the start of its information
// block (region 0 of the platform's memory map).
void TVantrelCommThread::readInfoBlock(DeviceInfo& device) {
    TMemoryMap map;
    getMemoryMap(device.platform, map);
    int32_t address = map.region[0].present ? map.region[0].first : 0;
    if (device.deviceClass == p::kClassBL3) address /= kBlockBytes;
    if (!requestRecord(static_cast<uint16_t>(address), p::kReqReadBlock,
                       p::kReadBlockAnswerBytes)) {
        throw EOrv(err::kInvalidAnswer);
    }
    device.updateClass = validClass(makeWord(flash.data()[1], flash.data()[0]));
}

void TVantrelCommThread::sendRequest(uint16_t address, uint8_t request, uint8_t answerBytes) {
    flash.setRecord(1, address, p::kRequestType, &request);
    recordToLine(flash);
    transferLine(flash.FlashLine, answerBytes, true);
}

bool TVantrelCommThread::requestRecord(uint16_t address, uint8_t request, uint8_t answerBytes) {
    flash.setRecord(1, address, p::kRequestType, &request);
    recordToLine(flash);
    if (!transferLine(flash.FlashLine, answerBytes, false)) return false;
    getAnswer(flash.FlashLine);
    return lineToRecord(flash);
}

std::optional<TBl3FileHeader> TVantrelCommThread::selectFirmware(const DeviceInfo& device) {
    std::atomic<int32_t>& selected = *firmware_;
    const bool fileOnly = selected == 0;
    // With files, each is source 0 in turn, in the job's order (newest first).
    struct Candidate {
        SharedFirmware file;
        int32_t source;
        int32_t fileIndex;
    };
    std::vector<Candidate> candidates;
    if (fileOnly) {
        for (size_t k = 0; k < jobFiles_->size(); ++k)
            candidates.push_back({(*jobFiles_)[k], kLoadedFile, static_cast<int32_t>(k)});
        if (candidates.empty()) candidates.push_back({nullptr, kLoadedFile, 0});
    } else {
        for (int32_t source = 1; source <= builtInCount(); ++source)
            candidates.push_back({file_, source, 0});
    }
    selected = -1;
    TBl3FileHeader header;
    for (const Candidate& c : candidates) {
        // Chosen before the notification that names it, which the front end reads it for.
        if (fileOnly) {
            *fileChoice_ = c.fileIndex;
            file_ = c.file;
        }
        post(kind::kCheckSource, c.source);
        getHeader(file_, c.source, header);
        const bool fits = (!settings_.checkClass || device.updateClass == header.orv_class) &&
                          (!settings_.checkPlatform || device.platform == header.orv_platform) &&
                          device.print == header.orv_print && device.version == header.orv_bl_ver &&
                          (header.orv_bl == 2 || header.orv_bl == 3) &&
                          fitsLogger(device, c.source);
        if (fits) {
            selected = c.source;
            return header;
        }
    }
    return std::nullopt;
}

// The header's claims decide nothing here: the bootloader's own class and platform do. The
// settings that switch off the class and platform tests leave this one on.
bool TVantrelCommThread::fitsLogger(const DeviceInfo& device, int32_t source) {
    const auto misfit = loggerMisfit(file_, source, device.deviceClass, device.platform);
    if (!misfit) return true;
    if (misfit->kind == LoggerMisfit::Kind::generation) {
        post(kind::kOtherGeneration, source);
    } else {
        post(kind::kOutsideMemory, misfit->line);
    }
    return false;
}

// Only a logger that ran its application has a version to compare with; one found in its
// bootloader has no working firmware to keep. Returns the ending of a job that leaves the logger
// running because it is up to date; an older image it refuses (EOrv 48) unless allowed.
std::optional<JobEnding> TVantrelCommThread::decideToWrite(const DeviceInfo& device,
                                                           const TBl3FileHeader& chosen) {
    if (!device.runningVersion) return std::nullopt;
    const uint16_t image = versionOf(chosen);
    if (settings_.onlyOutdated && image <= *device.runningVersion) {
        leaveRunning();
        return JobEnding::upToDate;
    }
    if (image < *device.runningVersion && !settings_.allowOlder) {
        leaveRunning();
        throw EOrv(err::kOlder);
    }
    return std::nullopt;
}

// Nothing was written: the logger goes back to the application it ran, as after a format, and
// the job ends as its caller says. A logger that does not answer as its application is left
// where it is; the front end says where that is.
void TVantrelCommThread::leaveRunning() {
    command(false, p::kCmdStartApplication, p::kStartApplicationArg, 0, p::kStartGuard[0],
            p::kStartGuard[1], 0, 0);
    sleepMs(kStartApplicationWaitMs);
    DeviceInfo after;
    try {
        readIdentity(after);
    } catch (const EOrv& e) {
        if (e.iException != err::kNoAnswer) throw;
        return;
    }
    if (!p::isBootloaderClass(after.deviceClass)) post(kind::kLeftRunning, after.version);
}

int32_t TVantrelCommThread::checkEndRecord() {
    const int32_t last = getLastLine(file_, *firmware_);
    if (last < 1) throw EOrv(err::kLastLine);
    getLine(file_, *firmware_, last, flash.FlashLine);
    if (flash.FlashLine != p::kEndRecordLine) throw EOrv(err::kLastLine);
    return last;
}

// Every line is decoded before the first byte is written, so that a damaged image is refused
// while the logger still holds its old firmware whole.
void TVantrelCommThread::checkEveryLineDecodes() {
    const int32_t failing = firstLineNotDecoding(file_, *firmware_);
    if (failing >= 0) {
        post(kind::kConversionError, failing);
        throw EOrv(err::kConversion);
    }
}

void TVantrelCommThread::program(const DeviceInfo& device, int32_t last) {
    post(kind::kUpdateStart, static_cast<int32_t>(FCmd));
    // A cancel that came during the selection ends the job before the begin request goes out:
    // the logger's firmware is still whole, and where it was left must be told so.
    if (cancelRequested()) throw EOrv(err::kCancelled);
    stepTaken(LoggerStep::begun);
    sendRequest(0, isFirstGeneration(device.deviceClass) ? p::kReqBeginBL : p::kReqBeginBL23,
                p::kBeginAnswerBytes);
    const int32_t total = settings_.formatMemory ? 2 * last : last;
    std::string vectorTableLine;
    int32_t vectorTableIndex = -1;
    std::string sentLine;
    bool writing = false;
    for (int32_t i = 0; i < last; ++i) {
        const bool decodes = getDecodedLine(file_, *firmware_, i, flash);
        sentLine = flash.FlashLine;
        if (!decodes) {
            post(kind::kConversionError, i);
            throw EOrv(err::kConversion);
        }
        if (flash.count() != p::kDataLineBytes || flash.type() != p::kDataType) {
            setProgress(i, total);
            continue;
        }
        if (flash.address() == p::kVectorTableBlock) {
            vectorTableLine = sentLine;
            vectorTableIndex = i;
            post(kind::kVectorTable, 0);
            continue;
        }
        if (!writing) stepTaken(LoggerStep::writing);
        writing = true;
        sendAndVerify(sentLine, i);
        setProgress(i, total);
    }
    if (vectorTableIndex >= 0) {
        post(kind::kVectorTable, 1);
        stepTaken(LoggerStep::writing);
        sendAndVerify(vectorTableLine, vectorTableIndex);
        stepTaken(LoggerStep::vectorTableDone);
    }
}

// Writes a data line, which program() has decoded, and compares the bootloader's echo with
// it, character for character.
void TVantrelCommThread::sendAndVerify(const std::string& line, int32_t index) {
    transferDecodedLine(line, p::kDataLineBytes, true);
    getAnswer(flash.FlashLine);
    if (flash.FlashLine != line) {
        post(kind::kProgrammingError, index);
        throw EOrv(err::kProgramming);
    }
}

void TVantrelCommThread::finishAndCheckRestart(const DeviceInfo& device,
                                               const TBl3FileHeader& chosen) {
    // Both waits give way to a cancel: the logger holds every line by now either way.
    sleepCancellable(kVectorTablePauseMs);
    stepTaken(LoggerStep::finishRequested);
    sendRequest(0, isFirstGeneration(device.deviceClass) ? p::kReqFinishBL : p::kReqFinishBL23, 0);
    post(kind::kFinishSent, 0);
    sleepCancellable(kRestartWaitMs);
    DeviceInfo restarted;
    readIdentity(restarted);
    // What the new firmware says it is, which the image's header only claims.
    post(kind::kVersion, restarted.version);
    if (restarted.deviceClass != chosen.orv_class) throw EOrv(err::kRestart);
}

void TVantrelCommThread::noteRunningVersion(DeviceInfo& device) {
    device.runningVersion = device.version;
    if (LoggerSteps* steps = loggerSteps()) steps->runningVersion = device.version;
}

// Nothing written yet in this run: the application an earlier job of it switched away from is
// what the logger still holds.
void TVantrelCommThread::recallRunningVersion(DeviceInfo& device) {
    const LoggerSteps* steps = loggerSteps();
    if (!steps || steps->wrote || steps->runningVersion < 0) return;
    device.runningVersion = static_cast<uint16_t>(steps->runningVersion.load());
}

void TVantrelCommThread::stepTaken(LoggerStep step) {
    LoggerSteps* steps = loggerSteps();
    if (!steps) return;
    steps->last = step;
    if (step == LoggerStep::writing) steps->wrote = true;
}

// After this run's start-bootloader command the bootloader's answer means the switch worked;
// met at the first ask of a run that has not moved the logger, an earlier run left it there.
void TVantrelCommThread::bootloaderAnswered(int pass) {
    LoggerSteps* steps = loggerSteps();
    if (!steps) return;
    const LoggerStep last = steps->last;
    if (pass == 2 || last == LoggerStep::switchRequested) {
        steps->last = LoggerStep::switched;
    } else if (last == LoggerStep::none || last == LoggerStep::applicationAnswered) {
        steps->last = LoggerStep::foundInBootloader;
    }
}

void TVantrelCommThread::formatMemory() {
    // A format stopped halfway leaves the memory neither kept nor cleared: once begun, it
    // finishes, and the front end says so to a cancel.
    if (cancelRequested()) throw EOrv(err::kCancelled);
    ignoreCancel();
    post(kind::kFormat, 0);
    command(true, p::kCmdFormat, p::kFormatBegin);
    sleepMs(kFormatStepPauseMs);
    for (int n = 0; n < p::kFormatBlocks; ++n) eraseBlock(n);
    command(true, p::kCmdFormat, p::kFormatEnd);
    sleepMs(kFormatStepPauseMs);
    command(false, p::kCmdStartApplication, p::kStartApplicationArg, 0, p::kStartGuard[0],
            p::kStartGuard[1], 0, 0);
    sleepMs(kStartApplicationWaitMs);
}

// Erases block 1023 - n and polls until the logger reports it done.
void TVantrelCommThread::eraseBlock(int n) {
    const int block = p::kFormatBlocks - 1 - n;
    command(true, p::kCmdFormat, p::kFormatErase, 0, static_cast<uint8_t>(block & 0xFF),
            static_cast<uint8_t>(block >> 8), p::kEraseGuard[0], p::kEraseGuard[1]);
    setProgress(n + p::kFormatBlocks - 1, 2 * (p::kFormatBlocks - 1));
    for (int poll = 1; poll <= kErasePollLimit; ++poll) {
        command(true, p::kCmdFormat, p::kFormatPoll);
        if (FRxBuffer[1] & p::kPollDone) return;
        sleepMs(kErasePollPauseMs);
    }
    throw EOrv(err::kFormat);
}

}  // namespace vantrel
