// tabrix-fwcheck: reads a firmware text file and lists its data records, or reports the
// reader's error with its code. For developers checking a firmware file without a table.
#include "firmware/FirmwareParser.h"
#include "utilities/TabrixException.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareParser;

int main(int argc, char* argv[])
{
    // Any argument count other than one, or --help, prints the usage and exits with 2, the same
    // status as an unreadable file.
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::cerr << "usage: tabrix-fwcheck FILE.txf\n"
                     "Lists the data records of an Intel HEX firmware file (address and length).\n"
                     "Exit status: 0 when the file reads cleanly, 1 on a format error, 2 when it cannot be read.\n";
        return 2;
    }
    // Opened in binary mode so that newline translation on Windows leaves the file's bytes
    // unchanged.
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "tabrix-fwcheck: cannot open '" << argv[1] << "'\n";
        return 2;
    }
    std::ostringstream text;
    // The whole file is read into memory, and the parser works on that string.
    text << file.rdbuf();

    FirmwareParser parser(text.str());
    // The buffer is sized to the parser's largest possible record.
    std::array<std::uint8_t, FirmwareParser::kMaxRecordBytes> buffer{};
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    std::size_t records = 0;
    std::size_t bytes = 0;
    try {
        // Each call fills address, buffer and count, and returns false at the end of the data. A
        // format error throws instead.
        while (parser.nextDataRecord(address, buffer, count)) {
            std::printf("0x%08X %3u\n", static_cast<unsigned>(address), static_cast<unsigned>(count));
            ++records;
            bytes += count;
        }
    } catch (const TabrixException& e) {
        // stdout is flushed first so that the records already listed appear before the error when
        // both streams share a terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "error 0x%X: %s\n", static_cast<unsigned>(e.code()), e.what());
        return 1;
    }
    std::printf("%zu data records, %zu bytes, start address 0x%08X\n", records, bytes,
                static_cast<unsigned>(parser.startLinearAddress()));
    return 0;
}
