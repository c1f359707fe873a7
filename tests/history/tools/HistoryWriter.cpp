// tabrix-history-writer: a process of its own that writes update attempts into a history file,
// for the Windows history tests (they have no fork): several at once, or one ended by
// TerminateProcess in the middle of an attempt, as a killed updater would be.
//   tabrix-history-writer FILE write SERIAL COUNT   writes COUNT whole attempts of SERIAL
//   tabrix-history-writer FILE kill SERIAL          begins one attempt, notes its table, is ended
// Exit status: 0 when written, 1 when the history failed, 2 on a usage error (kill: ended with 9).
#include "history/HistoryFile.h"
#include "history/SampleRecord.h"
#include "utilities/WideText.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

using namespace Kalder::Tabrix::History;

namespace {

UpdateRecord attemptOf(const std::string& serial)
{
    UpdateRecord record = sampleRecord(serial);
    record.program = "tabrix-history-writer";
    return record;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    using Kalder::Utilities::narrowToUtf8;
    const std::string mode = argc >= 3 ? narrowToUtf8(argv[2]) : "";
    if (!((mode == "write" && argc == 5) || (mode == "kill" && argc == 4))) {
        std::fputs("usage: tabrix-history-writer FILE write SERIAL COUNT | FILE kill SERIAL\n", stderr);
        return 2;
    }
    const std::string path = narrowToUtf8(argv[1]);
    const std::string serial = narrowToUtf8(argv[3]);
    try {
        HistoryFile history(path);
        if (mode == "kill") {
            UpdateRecord record = attemptOf(serial);
            history.begin(record);
            history.noteTable(record.id, serial, "none");
            // No destructor, no close: the file as a crash or Task Manager's "End task" leaves it.
            TerminateProcess(GetCurrentProcess(), 9);
        }
        const int count = std::stoi(narrowToUtf8(argv[4]));
        for (int i = 0; i < count; ++i) {
            UpdateRecord record = attemptOf(serial);
            history.begin(record);
            history.noteTable(record.id, serial, "1.05");
            record.outcome = Outcome::Success;
            record.firmwareAfter = "1.07";
            history.complete(record);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tabrix-history-writer: %s\n", e.what());
        return 1;
    }
    return 0;
}
