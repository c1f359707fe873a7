/*
 * Runs USBNotification::parseVidPid over a table of device paths. Each row states whether the path
 * parses and which vendor and product IDs come out. The rows show the rules. Empty pieces between
 * '#' separators are skipped. The IDs are read only from the second remaining piece, as
 * vid_<hex>&pid_<hex>, in either letter case. A piece that breaks these rules fails the parse, and
 * both outputs are then 0.
 */
#include "notification/USBNotification.h"

#include <gtest/gtest.h>

namespace {

using Kalder::Utilities::USB::USBNotification;

// One row: the test name, the path, whether parsing succeeds, and the IDs expected afterwards (0
// and 0 for a failing path).
struct PathCase {
    const char* name;
    const char* path;
    bool parses;
    int vendorId;
    int productId;
};

// Lets gtest print the path in failure messages instead of the struct's raw bytes.
void PrintTo(const PathCase& c, std::ostream* out)
{
    *out << c.path;
}

class ParseVidPid : public testing::TestWithParam<PathCase> {};

TEST_P(ParseVidPid, ReadsTheIdsFromTheSecondPiece)
{
    const PathCase& c = GetParam();
    // Both outputs start at 99 so every row proves that parseVidPid writes them. A failing row
    // expects 0 for both.
    int vendorId = 99;
    int productId = 99;
    EXPECT_EQ(USBNotification::parseVidPid(c.path, vendorId, productId), c.parses);
    EXPECT_EQ(vendorId, c.vendorId);
    EXPECT_EQ(productId, c.productId);
}

// Rows to note: "##usb##vid_0001&pid_0002#x" loses its empty pieces and leaves the IDs second, so
// it parses. "usb#serial#vid_…" has them third and fails. 0x7fffffff is the largest accepted ID,
// while 0x80000000 no longer fits an int and fails.
const PathCase kPathCases[] = {
    // Paths that give their IDs.
    {"LibUsbPath", "usb#vid_1234&pid_5678#1-1.4", true, 0x1234, 0x5678},
    {"SimulatorPath", "sim#vid_1d6b&pid_7ab1#bench-table", true, 0x1d6b, 0x7ab1},
    {"WindowsInterfacePath", "\\\\?\\usb#vid_1D6B&pid_7AB1#5&1a2b3c&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", true,
     0x1d6b, 0x7ab1},
    {"UpperCaseThroughout", "USB#VID_ABCD&PID_EF01#1-2", true, 0xabcd, 0xef01},
    {"EmptyPiecesSkipped", "##usb##vid_0001&pid_0002#x", true, 1, 2},
    {"NoThirdPiece", "usb#vid_1&pid_2", true, 1, 2},
    {"TextAfterProductId", "usb#vid_1234&pid_5678&mi_00#x", true, 0x1234, 0x5678},
    {"ZeroIdIsReadNotJudged", "usb#vid_0000&pid_5678#x", true, 0, 0x5678},
    {"LargestId", "usb#vid_7fffffff&pid_1#x", true, 0x7fffffff, 1},
    // Paths that do not.
    {"Empty", "", false, 0, 0},
    {"OnlySeparators", "###", false, 0, 0},
    {"OnePiece", "vid_1234&pid_5678", false, 0, 0},
    {"SecondPieceEmpty", "usb#", false, 0, 0},
    {"IdsInThirdPiece", "usb#serial#vid_1234&pid_5678", false, 0, 0},
    {"SecondPieceNotVid", "usb#pid_5678&vid_1234#x", false, 0, 0},
    {"VendorDigitsMissing", "usb#vid_&pid_5678#x", false, 0, 0},
    {"ProductDigitsMissing", "usb#vid_1234&pid_#x", false, 0, 0},
    {"ProductMissing", "usb#vid_1234#x", false, 0, 0},
    {"AmpersandMissing", "usb#vid_1234pid_5678#x", false, 0, 0},
    {"NotHexadecimal", "usb#vid_12g4&pid_5678#x", false, 0, 0},
    {"Signed", "usb#vid_-1&pid_5678#x", false, 0, 0},
    {"Blank", "usb#vid_ 1234&pid_5678#x", false, 0, 0},
    {"CPrefix", "usb#vid_0x12&pid_5678#x", false, 0, 0},
    {"NineDigits", "usb#vid_123456789&pid_1#x", false, 0, 0},
    {"BeyondInt", "usb#vid_80000000&pid_1#x", false, 0, 0},
};

// Names each instance after its row, e.g.
// Paths/ParseVidPid.ReadsTheIdsFromTheSecondPiece/LargestId.
INSTANTIATE_TEST_SUITE_P(Paths, ParseVidPid, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

} // namespace
