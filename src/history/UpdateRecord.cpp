/*
 * Helpers for history records. They map outcomes to and from their stored names, sort outcomes
 * into failures, stamp UTC times and random uids, and check a since-date into a prefix of the form
 * utcNow writes.
 */
#include "history/UpdateRecord.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace Kalder::Tabrix::History {

namespace {

struct OutcomeName {
    Outcome outcome;
    std::string_view name;
};

// One table serves both directions, and both lookups return the first match.
constexpr std::array<OutcomeName, 9> kNames{{
    {Outcome::Unfinished, "unfinished"},
    {Outcome::Success, "success"},
    {Outcome::Declined, "declined"},
    {Outcome::UpToDate, "up-to-date"},
    {Outcome::NotSupported, "not-supported"},
    {Outcome::TableUnavailable, "unavailable"},
    {Outcome::BadImage, "bad-image"},
    {Outcome::DownloadFailed, "download-failed"},
    {Outcome::Interrupted, "interrupted"},
}};

bool digits(std::string_view text, std::size_t at, std::size_t count)
{
    // Bounds are checked before any character is read, so number may then read the same range
    // unchecked.
    if (at + count > text.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

int number(std::string_view text, std::size_t at, std::size_t count)
{
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

} // namespace

std::string_view outcomeName(Outcome outcome)
{
    for (const OutcomeName& entry : kNames)
        if (entry.outcome == outcome)
            return entry.name;
    // An outcome missing from the table is named unfinished.
    return "unfinished";
}

std::optional<Outcome> outcomeFromName(std::string_view name)
{
    for (const OutcomeName& entry : kNames)
        if (entry.name == name)
            return entry.outcome;
    // Names match exactly, so a case variant or an unknown name gives no outcome.
    return std::nullopt;
}

bool isFailure(Outcome outcome)
{
    // Only these four outcomes are not failures. Every other outcome, Unfinished and Interrupted
    // included, counts as a failure.
    switch (outcome) {
    case Outcome::Success:
    case Outcome::Declined:
    case Outcome::UpToDate:
    case Outcome::NotSupported:
        return false;
    default:
        return true;
    }
}

std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds come from the same time point as the seconds, so the whole seconds and the
    // fraction agree.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
#ifdef _WIN32
    // The reentrant forms fill a local tm, so records stamped on several tables' threads do not
    // share a static buffer.
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

std::string newUid()
{
    std::random_device device;
    // A fresh generator per call is seeded from two random_device draws and the steady clock. Its
    // two 64-bit draws give 32 hex digits, and text holds them plus the terminator.
    std::mt19937_64 generator(
        (std::uint64_t{device()} << 32) ^ device()
        ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    return text;
}

std::optional<std::string> sinceValue(std::string_view text)
{
    // A trailing Z is accepted and dropped; the result never carries one.
    if (!text.empty() && text.back() == 'Z')
        text.remove_suffix(1);
    // YYYY-MM-DD, then optionally [T ]HH:MM and :SS.
    if (!(text.size() == 10 || text.size() == 16 || text.size() == 19))
        return std::nullopt;
    if (!digits(text, 0, 4) || text[4] != '-' || !digits(text, 5, 2) || text[7] != '-' || !digits(text, 8, 2))
        return std::nullopt;
    const int month = number(text, 5, 2);
    const int day = number(text, 8, 2);
    // Ranges checked are month 1 to 12, day 1 to 31, hour up to 23, minute up to 59 and second up
    // to 60.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    std::string value(text.substr(0, 10));
    if (text.size() >= 16) {
        if ((text[10] != 'T' && text[10] != ' ') || !digits(text, 11, 2) || text[13] != ':' || !digits(text, 14, 2))
            return std::nullopt;
        if (number(text, 11, 2) > 23 || number(text, 14, 2) > 59)
            return std::nullopt;
        // A space separator becomes T, so "YYYY-MM-DD 14:30" gives "YYYY-MM-DDT14:30", laid out
        // like utcNow's stamps.
        value += 'T';
        value += text.substr(11, 5);
    }
    if (text.size() == 19) {
        if (text[16] != ':' || !digits(text, 17, 2) || number(text, 17, 2) > 60)
            return std::nullopt;
        // Appends ":SS" from text[16], so the longest result is 19 characters with no fraction.
        value += text.substr(16, 3);
    }
    return value;
}

} // namespace Kalder::Tabrix::History
