/*
 * Runs the platform's system checks for the table's USB vendor and product ids and prints each
 * finding twice: once as a JSON object and once as aligned text lines. After the findings it
 * prints a summary and returns the exit status. platformFindings builds the request and, only on a
 * platform whose checks read a root folder, points them at the test folder named in the
 * environment. runDoctor counts problems and warnings as it prints, and only problems change the
 * exit status.
 */
#include "commands/DoctorCommand.h"

#include "ExitCode.h"
#include "doctor/DoctorFinding.h"
#include "doctor/SystemDoctor.h"
#include "usb/TableUsbIds.h"
#include "utilities/VisibleText.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace Kalder::Tabrix::Cli {

using Kalder::DeviceDriver::Tabrix::USB::DoctorFinding;
using Kalder::DeviceDriver::Tabrix::USB::kTableProductId;
using Kalder::DeviceDriver::Tabrix::USB::kTableVendorId;
using Kalder::Utilities::visibleText;

namespace {

std::vector<DoctorFinding> platformFindings(const Output& output)
{
    // The third field, the system root, stays empty unless the test hook below fills it.
    Kalder::Utilities::USB::SystemDoctorRequest request{kTableVendorId, kTableProductId, {}};
    // The hook applies only when the variable is set and non-empty, so an empty value counts as
    // unset. Its notice goes to stderr and is left out in JSON mode.
    if (const char* testRoot = std::getenv(kDoctorTestRootVariable);
        Kalder::Utilities::USB::systemDoctorReadsRoot() && testRoot != nullptr && *testRoot != '\0') {
        request.systemRoot = testRoot;
        if (!output.json())
            std::fprintf(stderr, "tabrix-fwupdate: reading the system under %s (%s, a test hook)\n",
                         visibleText(testRoot).c_str(), kDoctorTestRootVariable);
    }
    return Kalder::Utilities::USB::examineSystem(request);
}

} // namespace

int runDoctor(const CommandLine& /*line*/, const Output& output)
{
    int problems = 0;
    int warnings = 0;
    for (const DoctorFinding& finding : platformFindings(output)) {
        const char* level = DoctorFinding::levelName(finding.level);
        // A bool adds as 0 or 1, so each finding raises at most one of the two counts.
        problems += finding.level == DoctorFinding::Level::Problem;
        warnings += finding.level == DoctorFinding::Level::Warning;
        output.object({{"event", "check"},
                       {"check", finding.check},
                       {"finding", level},
                       {"seen", finding.seen},
                       {"fix", finding.fix}});
        // Each line of what was seen on its own line; file and process names are the system's, shown safely.
        std::istringstream seen(finding.seen);
        std::string text;
        bool first = true;
        // Only the first line of what was seen carries the level and check name. Later lines get
        // blank columns of the same width: 8 + 1 + 17 + 1 = 27 characters. An empty seen text
        // leaves text empty.
        for (std::string part; std::getline(seen, part); first = false) {
            // A check name longer than the 40-byte buffer allows is cut short by snprintf rather
            // than overflowing.
            char head[40];
            std::snprintf(head, sizeof head, "%-8s %-17s ", first ? level : "", first ? finding.check.c_str() : "");
            text += (first ? "" : "\n") + std::string(head) + visibleText(part);
        }
        output.line(text);
        // The 27 spaces match the header width above, so "fix:" lines up under the seen text.
        if (!finding.fix.empty())
            output.line(std::string(27, ' ') + "fix: " + visibleText(finding.fix));
    }
    // For example, 1 problem and 2 warnings give "1 problem, 2 warnings."
    const std::string summary = problems == 0 && warnings == 0
                                    ? "All checks passed."
                                    : std::to_string(problems) + (problems == 1 ? " problem, " : " problems, ")
                                          + std::to_string(warnings) + (warnings == 1 ? " warning." : " warnings.");
    output.line(summary);
    output.object({{"event", "doctor"}, {"problems", problems}, {"warnings", warnings}});
    // Warnings alone still give Success; only a problem gives DoctorProblem.
    return problems == 0 ? ExitCode::Success : ExitCode::DoctorProblem;
}

} // namespace Kalder::Tabrix::Cli
