/*
 * Routes trace lines from Loggable objects to one process-wide sink, which setTraceSink replaces
 * under a mutex. An atomic flag mirrors whether a sink is set, so tracing() and log() can return
 * early without locking.
 */
#include "utilities/Loggable.h"

#include <atomic>
#include <mutex>

namespace Kalder::Utilities::Logging {

namespace {
std::mutex& sinkMutex()
{
    // Built on first use, so the mutex and the sink exist whenever any caller first reaches them.
    static std::mutex mutex;
    return mutex;
}
TraceSink& sinkSlot()
{
    static TraceSink sink;
    return sink;
}
std::atomic<bool> sinkInstalled{false};
} // namespace

void setTraceSink(TraceSink sink)
{
    std::lock_guard lock(sinkMutex());
    sinkInstalled = static_cast<bool>(sink);
    sinkSlot() = std::move(sink);
}

bool tracing()
{
    return sinkInstalled.load(std::memory_order_relaxed);
}

std::string printableBytes(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // For example, "A\r\x01" becomes "A<CR><01>".
        if (byte == '\r')
            text += "<CR>";
        else if (byte >= 0x20 && byte < 0x7F)
            text += c;
        else
            text += {'<', kDigits[byte >> 4], kDigits[byte & 0xF], '>'};
    }
    return text;
}

Loggable::Loggable(const char* category) : mCategory(category) {}

Loggable::~Loggable() = default;

void Loggable::log(const std::string& message) const
{
    if (!tracing())
        return;
    std::lock_guard lock(sinkMutex());
    // Checked again under the lock because the sink can be removed between tracing() and here. The
    // sink runs while the lock is held, so it must not call setTraceSink or log itself.
    if (sinkSlot())
        sinkSlot()(mCategory, message);
}

} // namespace Kalder::Utilities::Logging
