#include "utilities/SystemErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using Kalder::Utilities::systemErrorText;

// The numbers a connection to a simulated table or a device's open fails with most: the system's
// words, on one line, never a bare number.
TEST(SystemErrorText, SaysWhatTheSystemSaysOnOneLine)
{
#ifdef _WIN32
    const unsigned long known[] = {2 /* file not found */, 5 /* access denied */, 10061 /* connection refused */};
#else
    const unsigned long known[] = {ENOENT, EACCES, ECONNREFUSED};
    EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(systemErrorText(ECONNREFUSED), "Connection refused");
#endif
    for (const unsigned long code : known) {
        const std::string text = systemErrorText(code);
        SCOPED_TRACE(code);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text, "error " + std::to_string(code)) << "no words for a common error";
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.back(), ' ');
    }
}

TEST(SystemErrorText, ANumberWithoutWordsIsGivenAsANumber)
{
    EXPECT_EQ(systemErrorText(0x1234567ul), "error 19088743");
}

} // namespace
