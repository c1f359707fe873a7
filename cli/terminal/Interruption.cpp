#include "terminal/Interruption.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include "utilities/ConsoleOutputCodePage.h"

#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace Kalder::Tabrix::Cli {

namespace {

// Everything the handler touches: one lock-free word, so that the handler and the command's thread
// always agree on the order of a signal and the start of a download. Its fields:
//   bits 0-7    the first signal received
//   bits 8-15   how many SIGINT and SIGTERM came (held at 255)
//   bit 16      a hangup came
//   bits 17-24  how many downloads are past their bootloader entry
std::atomic<std::uint32_t> sState{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
std::atomic<int> sSecondsLeft{-1};
std::atomic<bool> sInstalled{false};

constexpr std::uint32_t kStopCountShift = 8;
constexpr std::uint32_t kHangupBit = 1u << 16;
constexpr std::uint32_t kFlashingShift = 17;
constexpr std::uint32_t kByte = 0xFFu;

#ifdef _WIN32
constexpr int kHangup = -1; // no hangup signal: a closed console ends the process
#else
constexpr int kHangup = SIGHUP;
#endif

int firstSignal(std::uint32_t state)
{
    return static_cast<int>(state & kByte);
}
unsigned stopSignals(std::uint32_t state)
{
    return (state >> kStopCountShift) & kByte;
}
unsigned flashing(std::uint32_t state)
{
    return (state >> kFlashingShift) & kByte;
}
bool anySignal(std::uint32_t state)
{
    return firstSignal(state) != 0;
}
// A hangup counts as the first signal; the second SIGINT or SIGTERM stops.
bool stopAsked(std::uint32_t state)
{
    return stopSignals(state) + ((state & kHangupBit) != 0 ? 1u : 0u) >= 2 && stopSignals(state) >= 1;
}

std::uint32_t withSignal(std::uint32_t state, int signal)
{
    if (firstSignal(state) == 0)
        state |= static_cast<std::uint32_t>(signal) & kByte;
    if (signal == kHangup)
        return state | kHangupBit;
    if (stopSignals(state) < kByte)
        state += 1u << kStopCountShift;
    return state;
}

// Async-signal-safe text: appended into a fixed buffer, written with one system call.
class SignalText {
public:
    SignalText& add(const char* text)
    {
        for (; *text != '\0' && mLength < sizeof mText; ++text)
            mText[mLength++] = *text;
        return *this;
    }
    SignalText& addNumber(int value, int minDigits)
    {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while ((value > 0 || count < minDigits) && count < 11);
        while (count > 0 && mLength < sizeof mText)
            mText[mLength++] = digits[--count];
        return *this;
    }
    void writeToStderr() const
    {
        // A closed or full stderr is no reason to stop: the result is not checked.
#ifdef _WIN32
        [[maybe_unused]] const int written = _write(2, mText, static_cast<unsigned>(mLength));
#else
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, mText, mLength);
#endif
    }

private:
    char mText[512];
    std::size_t mLength = 0;
};

#ifdef _WIN32
HANDLE sWake = nullptr;
#else
std::atomic<int> sWakeFd{-1};
int sWakeRead = -1;
struct sigaction sPrevious[3];
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
#endif

void wake()
{
#ifdef _WIN32
    if (sWake != nullptr)
        SetEvent(sWake);
#else
    const int fd = sWakeFd.load();
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, "!", 1);
    }
#endif
}

void record(int signal)
{
    std::uint32_t before = sState.load();
    std::uint32_t after = 0;
    do {
        after = withSignal(before, signal);
    } while (!sState.compare_exchange_weak(before, after));
    wake();
    if (flashing(after) == 0)
        return; // the command notices at its next check, before anything is changed
    SignalText text;
    if (stopAsked(after)) {
        text.add("\nStopping once the sector being written is done. The table will be left in its bootloader, "
                 "without working firmware.\n");
    } else {
        text.add("\nThe update goes on: stopping now would leave the table without working firmware.");
        const int seconds = sSecondsLeft.load();
        if (seconds >= 0)
            text.add(" About ").addNumber(seconds / 60, 1).add(":").addNumber(seconds % 60, 2).add(" left.");
        text.add(" Interrupt again (Ctrl-C) to stop it anyway.\n");
    }
    text.writeToStderr();
}

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    record(SIGINT);
    return TRUE;
}

// Reached only when no Interruption's handler (installed after it, so asked first) took the event.
BOOL WINAPI endOnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    Kalder::Utilities::ConsoleOutputCodePage::restoreNow();
    ExitProcess(static_cast<UINT>(Interruption::exitStatus(SIGINT)));
}
#else
extern "C" void onSignal(int signal)
{
    const int savedErrno = errno;
    record(signal);
    errno = savedErrno;
}
#endif

} // namespace

Interruption::Interruption()
{
    [[maybe_unused]] const bool wasInstalled = sInstalled.exchange(true);
    assert(!wasInstalled && "one Interruption at a time");
    sState.store(0);
    sSecondsLeft.store(-1);
#ifdef _WIN32
    sWake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    int fds[2];
    if (::pipe(fds) == 0) {
        for (const int fd : fds) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        sWakeRead = fds[0];
        sWakeFd.store(fds[1]);
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: a signal must not fail a USB transfer or a socket read of the flash.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        sigaction(kSignals[i], nullptr, &sPrevious[i]);
        // A signal ignored by whoever started the program (nohup, a background job) stays ignored.
        if (sPrevious[i].sa_handler != SIG_IGN)
            sigaction(kSignals[i], &action, nullptr);
    }
#endif
}

Interruption::~Interruption()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    if (sWake != nullptr)
        CloseHandle(sWake);
    sWake = nullptr;
#else
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &sPrevious[i], nullptr);
    const int writeEnd = sWakeFd.exchange(-1);
    if (writeEnd >= 0) {
        ::close(writeEnd);
        ::close(sWakeRead);
    }
    sWakeRead = -1;
#endif
    sInstalled.store(false);
}

void Interruption::checkBeforeFlashing() const
{
    const std::uint32_t state = sState.load();
    if (anySignal(state))
        throw Interrupted{firstSignal(state), false};
}

void Interruption::beginFlashing()
{
    std::uint32_t before = sState.load();
    do {
        if (anySignal(before))
            throw Interrupted{firstSignal(before), false};
    } while (!sState.compare_exchange_weak(before, before + (1u << kFlashingShift)));
}

void Interruption::endFlashing()
{
    std::uint32_t before = sState.load();
    while (flashing(before) > 0 && !sState.compare_exchange_weak(before, before - (1u << kFlashingShift))) {
    }
}

void Interruption::checkWhileFlashing() const
{
    const std::uint32_t state = sState.load();
    if (stopAsked(state))
        throw Interrupted{firstSignal(state), true};
}

void Interruption::setSecondsLeft(int seconds)
{
    sSecondsLeft.store(seconds);
}

bool Interruption::signalled() const
{
    return anySignal(sState.load());
}

bool Interruption::waitForInput(int fd) const
{
#ifdef _WIN32
    (void)fd;
    return !signalled(); // a console read ends on Ctrl-C by itself
#else
    while (!signalled()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {sWakeRead, POLLIN, 0}};
        const int ready = ::poll(fds, sWakeRead >= 0 ? 2 : 1, sWakeRead >= 0 ? -1 : 100);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0)
            return !signalled();
    }
    return false;
#endif
}

bool Interruption::sleepFor(std::chrono::milliseconds duration) const
{
#ifdef _WIN32
    if (!signalled() && sWake != nullptr)
        WaitForSingleObject(sWake, static_cast<DWORD>(duration.count()));
#else
    if (!signalled()) {
        pollfd fd{sWakeRead, POLLIN, 0};
        ::poll(&fd, sWakeRead >= 0 ? 1 : 0, static_cast<int>(duration.count()));
    }
#endif
    return !signalled();
}

int Interruption::exitStatus(int signal)
{
    return 128 + signal;
}

void Interruption::endProgramOnInterrupt()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(endOnConsoleEvent, TRUE);
#endif
}

} // namespace Kalder::Tabrix::Cli
