// The --version line of both programs: the build's version and the built-in firmware's version as
// tables show versions.
#include "updater/core/VersionLine.h"
#include "updater/TabrixVersionInfo.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/ProgramVersion.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace Kalder::Tabrix;

TEST(VersionLine, NamesProgramBuildAndBuiltInFirmware)
{
    const std::string line = VersionLine("tabrix-fwupdate");
    EXPECT_EQ(line, std::string("tabrix-fwupdate ") + ProgramVersion::kText + " (built-in firmware "
                        + TabrixVersionInfo::versionText(BuiltInFirmware::kVersion).toStdString() + ")");
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(tabrix-fwupdate \d+\.\d+\.\d+\.\d+ \(built-in firmware 1\.07\))")))
        << line;
    EXPECT_EQ(VersionLine("tabrix-updater").rfind("tabrix-updater ", 0), 0u);
}
