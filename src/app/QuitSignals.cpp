/*
 * Installs one handler for SIGINT, SIGTERM and SIGHUP that writes the signal's number as a single
 * byte into a non-blocking socket pair. A socket notifier on the pair's other end wakes the GUI
 * thread, which reads every waiting byte and emits Received for each. Only the first instance
 * installs anything, and its destruction restores the earlier handlers.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <csignal>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace Kalder::Tabrix::App {

namespace {

#ifndef _WIN32
constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
// The pipe's two ends: the handler writes, the GUI thread reads. One set of handlers per program.
int sPipe[2] = {-1, -1};
struct sigaction sPrevious[kSignals.size()];

void onSignal(int signal)
{
    // The write may change errno, and the interrupted code must find its own value afterwards.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Only async-signal-safe calls here; a full pipe drops the signal, as one already waits.
    [[maybe_unused]] const ssize_t written = ::write(sPipe[0], &number, 1);
    errno = savedErrno;
}
#endif

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
#ifndef _WIN32
    // An open pair means another instance holds the handlers: this one stays inert without a
    // notifier, and its destructor leaves them alone.
    if (sPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sPipe) != 0)
        return;
    ::fcntl(sPipe[0], F_SETFL, ::fcntl(sPipe[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(sPipe[1], F_SETFL, ::fcntl(sPipe[1], F_GETFL) | O_NONBLOCK);
    mNotifier = new QSocketNotifier(sPipe[1], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &sPrevious[i]);
#endif
}

QuitSignals::~QuitSignals()
{
#ifndef _WIN32
    if (mNotifier == nullptr)
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &sPrevious[i], nullptr);
    delete mNotifier;
    ::close(sPipe[0]);
    ::close(sPipe[1]);
    sPipe[0] = sPipe[1] = -1;
#endif
}

void QuitSignals::readPipe()
{
#ifndef _WIN32
    unsigned char number = 0;
    // The read end is non-blocking, so the loop stops when the socket is empty instead of stalling
    // the GUI thread.
    while (::read(sPipe[1], &number, 1) == 1)
        emit Received(number);
#endif
}

} // namespace Kalder::Tabrix::App
