/*
 * Checks the CSV export of the update history. csvField escapes one value, and csvLine writes a
 * record with the same number of separators as csvHeader.
 */
#include "HistoryTestSupport.h"

#include "history/HistoryCsv.h"

#include <gmock/gmock.h>

#include <algorithm>

using namespace Kalder::Tabrix::History;

TEST(HistoryCsv, QuotesSeparatorsAndQuotesAndKeepsFormulasAndControlsOut)
{
    // A value with a comma or a quote is wrapped in quotes, with inner quotes doubled. A leading
    // =, +, - or @ gets an apostrophe in front, inside the quotes when quoting also applies.
    // Control characters are written as backslash escapes such as \x1b and \n.
    const std::pair<const char*, const char*> cases[] = {
        {"12345", "12345"},
        {"", ""},
        {"fw new.txf", "fw new.txf"},
        {"a,b.txf", "\"a,b.txf\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"9\x1b[2J9", "9\\x1b[2J9"},
        {"line\nbreak", "line\\nbreak"},
    };
    for (const auto& [value, field] : cases)
        EXPECT_EQ(csvField(value), field) << value;
}

TEST(HistoryCsv, OneLineOfTheHeadersFieldsPerRecord)
{
    UpdateRecord record = sampleRecord("12345");
    record.uid = "00112233445566778899aabbccddeeff";
    record.startedAt = "2026-12-13T10:00:00.000Z";
    record.endedAt = "2026-12-13T10:00:52.000Z";
    record.outcome = Outcome::DownloadFailed;
    record.errorCode = 0x5003085;
    record.errorCaption = "Firmware update failed";
    record.errorDetail = "Checksum error in sector 7. (0x5003085)";
    record.sectorsWritten = 3;
    record.durationMs = 52000;
    const std::string header = csvHeader();
    const std::string line = csvLine(record);
    // Equal comma counts mean each value sits under its own header column. Record fields that were
    // left unset appear as empty fields between commas.
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), std::count(line.begin(), line.end(), ','));
    EXPECT_EQ(line, "2026-12-13T10:00:00.000Z,2026-12-13T10:00:52.000Z,12345,sim#vid_7ab1&pid_f1a5#12345,1.05,,"
                    "download-failed,0x5003085,Firmware update failed,,Checksum error in sector 7. (0x5003085),,1.07,,"
                    "40000,"
                        + std::string(64, 'a')
                        + ",3,52000,bench-3,tech,tabrix-fwupdate,1.0.70.4590,00112233445566778899aabbccddeeff");
}
