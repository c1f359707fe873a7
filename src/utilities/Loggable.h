// Base of the device, channel and notification classes: a logging category and a logging hook.
// The program is silent by default; a diagnostic tool may install a trace sink to see the hook's text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Kalder::Utilities::Logging {

/// Receives traced lines; installed by diagnostic front ends (e.g. a --trace option), never by default.
using TraceSink = std::function<void(std::string_view category, std::string_view message)>;

/// Installs the sink (an empty function silences tracing again). Thread-safe.
void setTraceSink(TraceSink sink);
/// True when a sink is installed; lets callers skip building messages nobody reads.
bool tracing();

/// Bytes as readable text for a trace: printable characters as they are, a carriage return as
/// <CR>, anything else as <xx> in hexadecimal.
std::string printableBytes(std::string_view bytes);

class Loggable {
public:
    /// The category must be a string with static storage (a literal).
    explicit Loggable(const char* category);
    virtual ~Loggable();

    /// The logging hook. Writes nothing unless a trace sink is installed.
    virtual void log(const std::string& message) const;

protected:
    const char* category() const { return mCategory; }

private:
    const char* mCategory;
};

} // namespace Kalder::Utilities::Logging
