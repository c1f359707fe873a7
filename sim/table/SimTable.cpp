/*
 * Models one serial-attached table as a discrete-event simulation guarded by a single mutex. Each
 * public call first runs advance, which replays queued host bytes and scheduled events in time
 * order up to the given time. Received bytes feed the frame decoder, and complete frames go
 * through onFrame and execute to the bootloader or firmware command handlers. Their answers are
 * scheduled as events and then laid onto the output queue at line speed. A restart increments an
 * epoch, so events scheduled by the previous run are discarded when they fall due, and the flash
 * is mirrored to an optional file after every change.
 */
#include "sim/table/SimTable.h"

#include "sim/image/FirmwareHeader.h"
#include "sim/image/FirmwareImage.h"
#include "utilities/HexText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Kalder::DeviceDriver::Tabrix::Sim {

using Kalder::Utilities::toHex;

namespace {

// The latest representable time stands for "nothing pending", and nextWake turns it into an empty
// optional.
constexpr TimePoint kNever = TimePoint::max();

// Data characters of a "$" answer, so that an injected status still gives a well-formed frame.
std::size_t answerDataLength(const std::string& letters)
{
    // The map is keyed by the two command letters, and any letters not listed give a length of 0,
    // so the answer carries no data characters.
    static const std::map<std::string, std::size_t> lengths = {
        {"u3", 6}, {"u7", 8}, {"a0", 6}, {"a1", 10}, {"a2", 56}, {"f0", 2},  {"f1", 2}, {"f2", 2}, {"f3", 2},
        {"f4", 2}, {"c2", 2}, {"c4", 2}, {"c5", 2},  {"c6", 2},  {"y1", 12}, {"y3", 4}, {"y4", 4}, {"y5", 4}};
    const auto it = lengths.find(letters);
    return it == lengths.end() ? 0 : it->second;
}

// This builds the flash of a newly made table when no flash file supplies one. The application
// image is written only for a nonzero firmware version; with 0 its area is left as FlashModel has
// it, so the header check fails and the table starts in its bootloader.
void initialFlash(FlashModel& flash, const TableSettings& settings)
{
    // Sector 0 holds the bootloader's code; sectors 2 and 3 the table's configuration.
    std::vector<std::uint8_t> bootloader(FlashModel::kSectorSize / 2);
    for (std::size_t i = 0; i < bootloader.size(); ++i)
        bootloader[i] = static_cast<std::uint8_t>(i * 7 + 3);
    flash.load(0, bootloader);
    const std::string configuration = "TABRIX CFG 1;serial=" + settings.serialNumber + ";axis=2;";
    flash.load(0x4000, std::vector<std::uint8_t>(configuration.begin(), configuration.end()));
    if (settings.firmwareVersion != 0) {
        ImageRecipe recipe;
        recipe.firmwareVersion = settings.firmwareVersion;
        recipe.printVersion = settings.printVersion;
        recipe.seed = 0x1000u + settings.firmwareVersion;
        flash.load(recipe.start, buildImage(recipe));
    }
}

} // namespace

SimTable::SimTable(TableSettings settings)
    : mSettings(std::move(settings)), mTiming{mSettings.speed}, mBootloader(mFlash, mSettings)
{
    bool loaded = false;
    // A missing file is not an error: the table is built fresh, and saveFlash below creates the
    // file.
    if (!mSettings.flashFile.empty() && std::filesystem::exists(mSettings.flashFile)) {
        std::ifstream file(mSettings.flashFile, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Only a full-size image is accepted; a file of any other size throws rather than being
        // overwritten.
        if (bytes.size() != FlashModel::kSize)
            throw std::runtime_error("flash file " + mSettings.flashFile + " is not "
                                     + std::to_string(FlashModel::kSize) + " bytes long");
        mFlash.load(0, bytes);
        loaded = true;
    }
    if (!loaded) {
        initialFlash(mFlash, mSettings);
        saveFlash();
    }
    // The model's clock starts at the real time, and later calls advance it from here with their
    // Clock::now() values.
    mNow = Kalder::Utilities::Clock::now();
    mInputFreeAt = mOutputFreeAt = mNow;
    // A valid application starts at once, skipping the reset and boot window that a later restart
    // goes through.
    if (applicationValid())
        startApplication(mNow);
    else
        mMode = Mode::Bootloader;
}

// ---- public, locked -------------------------------------------------------------------------

TimePoint SimTable::hostWrite(const std::string& bytes, TimePoint now)
{
    std::unique_lock lock(mMutex);
    advance(now);
    // New bytes queue behind any that are still arriving, so the first new byte lands one scaled
    // byte time after max(mNow, mInputFreeAt). At speed 0, scaled returns zero, so every byte
    // arrives at that same instant and the next advance handles it.
    TimePoint t = std::max(mNow, mInputFreeAt);
    for (char c : bytes) {
        t += mTiming.scaled(SimTiming::kByteTime);
        mInput.emplace_back(t, static_cast<std::uint8_t>(c));
    }
    mInputFreeAt = t;
    // The lock is released first because notifyUnplug takes it again, and std::mutex is not
    // recursive; takeOutput and nextWake unlock in the same order.
    lock.unlock();
    notifyUnplug();
    return t;
}

std::string SimTable::takeOutput(TimePoint now)
{
    std::unique_lock lock(mMutex);
    advance(now);
    std::string bytes;
    // Only bytes whose arrival time has passed are handed over; later ones stay queued in order.
    while (!mOutput.empty() && mOutput.front().first <= mNow) {
        bytes += static_cast<char>(mOutput.front().second);
        mOutput.pop_front();
    }
    lock.unlock();
    notifyUnplug();
    return bytes;
}

std::optional<TimePoint> SimTable::nextWake(TimePoint now, std::size_t outputCount, std::optional<char> outputEvent)
{
    std::unique_lock lock(mMutex);
    advance(now);
    TimePoint wake = kNever;
    if (!mEvents.empty())
        wake = std::min(wake, mEvents.begin()->first);
    // A carriage return marks the moment a frame completes and the table acts on it, so the
    // earlier bytes of the frame wake nobody.
    const auto cr = std::find_if(mInput.begin(), mInput.end(), [](const auto& b) { return b.second == '\r'; });
    if (cr != mInput.end())
        wake = std::min(wake, cr->first);
    // Bytes that are already due but not yet taken still count, so the result can be at or before
    // now.
    if (outputCount > 0 && mOutput.size() >= outputCount)
        wake = std::min(wake, mOutput[outputCount - 1].first);
    if (outputEvent) {
        const auto event = std::find_if(mOutput.begin(), mOutput.end(), [&](const auto& b) {
            return b.second == static_cast<std::uint8_t>(*outputEvent);
        });
        if (event != mOutput.end())
            wake = std::min(wake, event->first);
    }
    lock.unlock();
    notifyUnplug();
    return wake == kNever ? std::nullopt : std::optional(wake);
}

void SimTable::dropPendingInput(TimePoint now)
{
    std::lock_guard lock(mMutex);
    advance(now);
    // Bytes already taken in by the decoder stay there. Only those still in flight are dropped,
    // and the next host write starts counting from now.
    mInput.clear();
    mInputFreeAt = mNow;
}

SimTable::Mode SimTable::mode(TimePoint now)
{
    std::lock_guard lock(mMutex);
    advance(now);
    return mMode;
}

std::uint16_t SimTable::runningFirmwareVersion(TimePoint now)
{
    std::lock_guard lock(mMutex);
    advance(now);
    // This is also 0 in the bootloader and while restarting, because mFirmware exists only from
    // startApplication until the next beginRestart.
    return mMode == Mode::Firmware && mFirmware ? mFirmware->firmwareVersion() : 0;
}

void SimTable::addFault(const Fault& fault)
{
    std::lock_guard lock(mMutex);
    mFaults.add(fault);
}

void SimTable::clearFaults()
{
    std::lock_guard lock(mMutex);
    mFaults.clear();
    // Clearing faults ends a stall, but an unplugged table stays unplugged.
    mStalled = false;
}

void SimTable::powerCycle(TimePoint now)
{
    std::lock_guard lock(mMutex);
    advance(now);
    powerLoss(mNow);
}

void SimTable::setUnplugHandler(std::function<void()> handler)
{
    std::lock_guard lock(mMutex);
    mUnplugHandler = std::move(handler);
}

std::vector<std::uint8_t> SimTable::flash() const
{
    std::lock_guard lock(mMutex);
    return {mFlash.bytes().begin(), mFlash.bytes().end()};
}

std::vector<std::string> SimTable::receivedFrames() const
{
    std::lock_guard lock(mMutex);
    return mReceived;
}

void SimTable::notifyUnplug()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(mMutex);
        // The handler runs at most once per table, because mUnplugNotified is set under the lock
        // before the call. The handler is copied so that it runs without the lock and may call
        // back into the table.
        if (!mUnplugged || mUnplugNotified)
            return;
        mUnplugNotified = true;
        handler = mUnplugHandler;
    }
    if (handler)
        handler();
}

// ---- the model, called under the lock -------------------------------------------------------

void SimTable::advance(TimePoint now)
{
    // Time never runs backwards: an earlier now leaves the model where it is.
    now = std::max(now, mNow);
    for (;;) {
        const TimePoint nextByte = mInput.empty() ? kNever : mInput.front().first;
        const TimePoint nextEvent = mEvents.empty() ? kNever : mEvents.begin()->first;
        if (std::min(nextByte, nextEvent) > now)
            break;
        // On a tie the event goes first, so a restart due at the same instant as a byte happens
        // before that byte is received.
        if (nextEvent <= nextByte) {
            Event event = std::move(mEvents.begin()->second);
            mEvents.erase(mEvents.begin());
            mNow = nextEvent;
            // Events scheduled before the last restart carry an older epoch and are dropped
            // without running.
            if (event.epoch == mEpoch)
                event.action(nextEvent);
        } else {
            const std::uint8_t byte = mInput.front().second;
            mInput.pop_front();
            mNow = nextByte;
            receiveByte(byte, nextByte);
        }
    }
    mNow = now;
}

void SimTable::schedule(TimePoint at, std::function<void(TimePoint)> action)
{
    mEvents.emplace(at, Event{mEpoch, std::move(action)});
}

void SimTable::transmit(const std::string& bytes, TimePoint at)
{
    // Answers never overlap on the line: a frame queued while an earlier one is still going out
    // starts after that frame's last byte.
    TimePoint t = std::max(at, mOutputFreeAt);
    for (char c : bytes) {
        t += mTiming.scaled(SimTiming::kByteTime);
        mOutput.emplace_back(t, static_cast<std::uint8_t>(c));
    }
    mOutputFreeAt = t;
}

void SimTable::sendAnswer(const std::string& frame, TimePoint at, bool restartAfter)
{
    // The transmission is itself an event, so a restart in between, which bumps the epoch, cancels
    // an answer that has not yet started. The follow-up restart is timed from mOutputFreeAt as
    // transmit leaves it, which is when the answer's last byte has arrived.
    schedule(at, [this, frame, restartAfter](TimePoint t) {
        transmit(frame, t);
        if (restartAfter)
            schedule(mOutputFreeAt, [this](TimePoint end) { beginRestart(end); });
    });
}

void SimTable::receiveByte(std::uint8_t byte, TimePoint at)
{
    // While the table is resetting or starting its application, received bytes are lost and any
    // partial frame is discarded, so a frame can never span a restart.
    if (mMode == Mode::Resetting || mMode == Mode::AppStarting) {
        mDecoder.reset(); // nobody is listening to the UART
        return;
    }
    if (auto frame = mDecoder.push(byte))
        onFrame(*frame, at);
}

void SimTable::onFrame(const HostFrame& frame, TimePoint at)
{
    // The body is recorded before any check, so receivedFrames also lists frames that were ignored
    // in the boot window or rejected for their checksum.
    mReceived.push_back(frame.body);
    const auto [letters, request] = splitCommand(frame.body);
    // In the boot window, anything other than a well-formed o command gets no answer at all, not
    // even a rejection.
    if (mMode == Mode::BootWindow && (letters.empty() || letters[0] != 'o' || !frame.checksumOk))
        return; // the starting bootloader listens for the boot break only
    if (!frame.checksumOk) {
        sendAnswer(encodeAnswer(Ack::Rejected, letters), at + mTiming.scaled(SimTiming::kCommand), false);
        return;
    }
    // The faults that strike returns for these letters decide how execute handles the command.
    execute(letters, request, mFaults.strike(letters), at);
}

void SimTable::execute(const std::string& letters, const std::string& request, const std::vector<Fault>& faults,
                       TimePoint at)
{
    // In this first pass, the first fault of a kind that replaces the command's handling decides
    // the outcome, and the command is not run. Kinds that only alter the answer fall through to
    // the default case and are applied after the command has been handled.
    const TimePoint soon = at + mTiming.scaled(SimTiming::kCommand);
    for (const Fault& fault : faults) {
        switch (fault.kind) {
        case FaultKind::NoAnswer:
            return;
        case FaultKind::Stall:
            mStalled = true;
            return;
        case FaultKind::Unplug:
            mUnplugged = true;
            return;
        case FaultKind::Nak:
            sendAnswer(encodeAnswer(Ack::Rejected, letters), soon, false);
            return;
        case FaultKind::Busy:
            sendAnswer(encodeAnswer(Ack::Busy, letters), soon, false);
            return;
        case FaultKind::BootStatus:
            // The data is padded with '0' characters to the answer's usual length, so the frame
            // parses like a real status; letters without a listed length get no data.
            sendAnswer(encodeAnswer(Ack::Result, letters, fault.value, std::string(answerDataLength(letters), '0')),
                       soon, false);
            return;
        case FaultKind::BareStatus:
            sendAnswer(encodeAnswer(Ack::Result, letters, fault.value), soon, false);
            return;
        case FaultKind::PowerLoss:
            // A power loss during u1 or u2 in the bootloader first runs the command only partway,
            // by fault.fraction, and saves the flash, so the partial write survives into the
            // restart.
            if (mMode == Mode::Bootloader && (letters == "u1" || letters == "u2")) {
                mBootloader.handle(letters, request, fault.fraction);
                saveFlash();
            }
            powerLoss(at);
            return;
        default:
            break;
        }
    }

    CommandOutcome outcome;
    if (mMode == Mode::Firmware) {
        // While an earlier command's delayed result is still pending, the firmware answers Busy
        // without running the command.
        if (at < mBusyUntil) {
            sendAnswer(encodeAnswer(Ack::Busy, letters), soon, false);
            return;
        }
        outcome = mFirmware->handle(letters, request);
    } else {
        outcome = mBootloader.handle(letters, request);
        // An o0 or o1 in the boot window keeps the bootloader running, because endBootWindow then
        // finds the mode changed and does nothing.
        if (mMode == Mode::BootWindow && (letters == "o0" || letters == "o1"))
            mMode = Mode::Bootloader; // caught: the application is not started
    }

    for (const Fault& fault : faults) {
        switch (fault.kind) {
        case FaultKind::WrongChecksum:
            // An answer is ':', the ack, two echo letters, the error digit and then the data.
            // Index 4 is therefore the error digit, and only an error-free u7 answer is altered.
            // substr(5, 8) is its eight-digit sum, which is re-encoded plus one so that the
            // frame's own checksum stays correct.
            if (letters == "u7" && outcome.answer.size() > 13 && outcome.answer[4] == '0') {
                const std::uint32_t sum = Kalder::Utilities::hexToUInt32(outcome.answer.substr(5, 8));
                outcome.answer = encodeAnswer(Ack::Result, letters, 0, toHex(sum + 1, 8));
            }
            break;
        case FaultKind::BlankCheckFail:
            if (letters == "u3" && request.size() == 2) {
                // The sector is the request's first hex digit. The replacement data is '1'
                // followed by a five-digit address inside that sector.
                const std::uint32_t sector = Kalder::Utilities::hexToUInt32(request.substr(0, 1));
                outcome.answer =
                    encodeAnswer(Ack::Result, letters, 0, "1" + toHex(sector * FlashModel::kSectorSize + 0x10, 5));
            }
            break;
        case FaultKind::CorruptByte: {
            const long index =
                fault.position >= 0 ? fault.position : static_cast<long>(outcome.answer.size()) - 3 + fault.position;
            if (index >= 0 && index < static_cast<long>(outcome.answer.size()))
                outcome.answer[static_cast<std::size_t>(index)] ^= 0x01;
            break;
        }
        case FaultKind::StrayBytes: {
            static const char noise[] = {'\0', '\xFF', '?', '~', 'x', '\n'};
            std::string stray;
            // The loop cycles through the six noise characters: a value of 8 gives noise[0] to
            // noise[5], then noise[0] and noise[1], all placed before the answer.
            for (unsigned i = 0; i < fault.value; ++i)
                stray += noise[i % sizeof noise];
            outcome.answer = stray + outcome.answer;
            break;
        }
        case FaultKind::NoStandby:
            // This takes effect at the next application start, which hands it to the new firmware
            // and clears it.
            mStartupFaultPending = true;
            break;
        default:
            break;
        }
    }

    // The answer and any later result are timed from the frame's arrival.
    const TimePoint answerAt = at + mTiming.scaled(outcome.delay);
    if (!outcome.answer.empty())
        sendAnswer(outcome.answer, answerAt, outcome.restart);
    if (!outcome.result.empty()) {
        // The firmware stays busy until the result is due.
        mBusyUntil = answerAt + mTiming.scaled(outcome.resultDelay);
        const std::string result = outcome.result;
        // The result is captured by value and scheduled under the current epoch, so a restart
        // before it is due drops it.
        schedule(mBusyUntil, [this, result](TimePoint t) { transmit(result, t); });
    }
    if (outcome.flashChanged)
        saveFlash();
}

void SimTable::beginRestart(TimePoint at)
{
    // Bumping the epoch cancels every scheduled event, including pending results and the
    // boot-window timer, before the bootloader start is scheduled under the new epoch.
    mMode = Mode::Resetting;
    ++mEpoch; // whatever the old run still meant to do is gone
    mDecoder.reset();
    // Clearing mBusyUntil lets the next firmware run accept commands at once.
    mBusyUntil = {};
    mFirmware.reset();
    schedule(at + mTiming.scaled(SimTiming::kReset), [this](TimePoint t) { startBootloader(t); });
}

void SimTable::startBootloader(TimePoint at)
{
    // Every restart relocks the flash and resets the bootloader's state before the boot window
    // opens.
    mFlash.lockAll();
    mBootloader.restart();
    mMode = Mode::BootWindow;
    // The boot window alone is not scaled, unlike every other delay.
    schedule(at + SimTiming::kBootWindow, [this](TimePoint t) { endBootWindow(t); });
}

void SimTable::endBootWindow(TimePoint at)
{
    // An o command caught in the window has already switched the mode to Bootloader, in which case
    // the application is not started.
    if (mMode != Mode::BootWindow)
        return;
    if (applicationValid()) {
        mMode = Mode::AppStarting;
        schedule(at + mTiming.scaled(SimTiming::kAppStart), [this](TimePoint t) { startApplication(t); });
    } else {
        mMode = Mode::Bootloader;
    }
}

void SimTable::startApplication(TimePoint)
{
    std::uint16_t version = 0;
    std::uint8_t print = 0;
    // version and print stay 0 when the header is not valid.
    applicationValid(&version, &print);
    mFirmware = std::make_unique<FirmwareCommands>(mSettings, version, print);
    mFirmware->setStartupFault(mStartupFaultPending);
    mStartupFaultPending = false;
    mMode = Mode::Firmware;
}

void SimTable::powerLoss(TimePoint at)
{
    // Characters still on their way in either direction are lost with the power.
    while (!mOutput.empty() && mOutput.back().first > at)
        mOutput.pop_back();
    // Without this, the next transmission would queue behind the arrival times of the dropped
    // bytes.
    mOutputFreeAt = std::min(mOutputFreeAt, at);
    beginRestart(at);
}

bool SimTable::applicationValid(std::uint16_t* version, std::uint8_t* print) const
{
    FirmwareHeader header;
    const bool valid =
        FirmwareHeader::read(mFlash.bytes().subspan(FirmwareHeader::kAddress), header) == FirmwareHeader::Check::Valid;
    // The outputs are written only for a valid header; otherwise they are left untouched.
    if (valid && version)
        *version = header.firmwareVersion;
    if (valid && print)
        *print = header.printVersion;
    return valid;
}

void SimTable::saveFlash() const
{
    // Without a flash file, the flash lives only in memory.
    if (mSettings.flashFile.empty())
        return;
    // Writing to a temporary file and then renaming it means the flash file is replaced only after
    // the full image has been written.
    const std::string temporary = mSettings.flashFile + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(mFlash.bytes().data()),
                   static_cast<std::streamsize>(mFlash.bytes().size()));
        // A failed write throws before the rename, so the existing flash file is left as it was.
        if (!file)
            throw std::runtime_error("cannot write flash file " + temporary);
    }
    // This overload of std::filesystem::rename throws filesystem_error on failure.
    std::filesystem::rename(temporary, mSettings.flashFile);
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
