/*
 * Turns update records into comma-separated lines. csvLine lays out a record's fields in kHeader's
 * column order and passes each through csvField, which cleans the text, defuses a formula start
 * and quotes only when it must.
 */
#include "history/HistoryCsv.h"

#include "utilities/VisibleText.h"

#include <cstdio>

namespace Kalder::Tabrix::History {

using Kalder::Utilities::visibleText;

namespace {

constexpr const char* kHeader =
    "started_at,ended_at,serial,device_path,firmware_before,firmware_after,outcome,error_code,error_caption,"
    "error_text,error_detail,output_failure,image_version,image_file,image_size,image_sha256,sectors_written,"
    "duration_ms,computer,user,program,program_version,uid";

// Prints the code's unsigned bits in lowercase hex, so 0x5003083 gives "0x5003083" and a negative
// code shows eight digits; 16 bytes hold "0x", eight digits and the terminator.
std::string codeText(std::int32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(code));
    return text;
}

} // namespace

std::string csvHeader()
{
    return kHeader;
}

std::string csvField(const std::string& value)
{
    std::string text = visibleText(value);
    // The apostrophe goes in before the quoting check, so "=SUM(A1)" becomes '=SUM(A1) unquoted,
    // while "-a,b" becomes "'-a,b" inside quotes.
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
        text = "'" + text;
    // Only a comma, a double quote or a line break forces quoting; inside the quotes each quote is
    // doubled, so say "x" becomes "say ""x""".
    if (text.find_first_of(",\"\n\r") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string csvLine(const UpdateRecord& r)
{
    // This order must match kHeader's 23 columns. A zero error code leaves its field empty rather
    // than writing "0x0".
    const std::string fields[] = {r.startedAt,
                                  r.endedAt,
                                  r.serial,
                                  r.devicePath,
                                  r.firmwareBefore,
                                  r.firmwareAfter,
                                  std::string(outcomeName(r.outcome)),
                                  r.errorCode == 0 ? std::string() : codeText(r.errorCode),
                                  r.errorCaption,
                                  r.errorText,
                                  r.errorDetail,
                                  r.outputFailure,
                                  r.imageVersion,
                                  r.imageFile,
                                  std::to_string(r.imageSize),
                                  r.imageSha256,
                                  std::to_string(r.sectorsWritten),
                                  std::to_string(r.durationMs),
                                  r.computer,
                                  r.user,
                                  r.program,
                                  r.programVersion,
                                  r.uid};
    std::string line;
    for (const std::string& field : fields)
        line += (line.empty() ? "" : ",") + csvField(field);
    return line;
}

} // namespace Kalder::Tabrix::History
