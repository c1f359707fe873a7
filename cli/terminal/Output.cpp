#include "terminal/Output.h"

#include "ExitCode.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace Kalder::Tabrix::Cli {

namespace {

std::string streamName(std::FILE* stream)
{
    return stream == stderr ? "standard error" : "standard output";
}

} // namespace

void Output::write(std::FILE* stream, const std::string& text) const
{
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    const bool flushed = std::fflush(stream) == 0;
    if (written && flushed)
        return;
    const int reason = errno;
    const std::lock_guard lock(mMutex);
    if (mFailure.empty())
        mFailure = streamName(stream) + ": " + (reason != 0 ? std::strerror(reason) : "write error");
}

void Output::line(const std::string& text) const
{
    if (!mJson)
        write(stdout, text + "\n");
}

void Output::text(const std::string& text) const
{
    if (!mJson)
        write(stdout, text);
}

void Output::prompt(const std::string& text) const
{
    write(mJson ? stderr : stdout, text);
}

void Output::object(const nlohmann::json& object) const
{
    // Text from a table need not be UTF-8: broken sequences become U+FFFD rather than an exception.
    if (mJson)
        write(stdout, object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

void Output::error(const std::string& caption, const std::string& text, const std::string& detail) const
{
    if (mJson) {
        object({{"event", "error"}, {"caption", caption}, {"text", text}, {"detail", detail}});
        return;
    }
    std::string message = caption;
    if (!text.empty())
        message += (message.empty() ? "" : ": ") + text;
    message += "\n";
    if (!detail.empty()) {
        std::string indented = "  ";
        for (const char c : detail)
            indented += c == '\n' ? std::string("\n  ") : std::string(1, c);
        message += indented + "\n";
    }
    write(stderr, message);
}

std::string Output::failure() const
{
    const std::lock_guard lock(mMutex);
    return mFailure;
}

bool Output::readerGone() const
{
    {
        const std::lock_guard lock(mMutex);
        if (mFailure.rfind(streamName(stdout), 0) == 0)
            return true; // a write has failed already
    }
#ifdef _WIN32
    return false;
#else
    // The write end of a pipe whose reader has closed reports an error condition when polled.
    pollfd out{STDOUT_FILENO, 0, 0};
    if (::poll(&out, 1, 0) != 1 || (out.revents & (POLLERR | POLLHUP)) == 0)
        return false;
    const std::lock_guard lock(mMutex);
    if (mFailure.empty())
        mFailure = streamName(stdout) + ": " + std::strerror(EPIPE);
    return true;
#endif
}

int Output::finish(int status) const
{
    // Text written past Output (the help, the version, the simulator's messages) is checked here too.
    for (std::FILE* stream : {stdout, stderr}) {
        errno = 0;
        if (std::fflush(stream) != 0 || std::ferror(stream) != 0) {
            const int reason = errno;
            const std::lock_guard lock(mMutex);
            if (mFailure.empty())
                mFailure = streamName(stream) + ": " + (reason != 0 ? std::strerror(reason) : "write error");
        }
    }
    const std::lock_guard lock(mMutex);
    if (mFailure.empty())
        return status;
    std::fprintf(stderr, "tabrix-fwupdate: the output could not be written in full (%s)\n", mFailure.c_str());
    std::fflush(stderr);
    return status == ExitCode::Success ? ExitCode::OutputFailed : status;
}

void Output::prepareStreams()
{
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // A standard stream closed by whoever started the program is held by /dev/null, read-only so
    // that writes to it still fail and are reported: no table connection, socket or file opened
    // later may take its number and receive the output or answer the question.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
#endif
}

} // namespace Kalder::Tabrix::Cli
