// The fault matrix: every fault kind a table or its cable can cause, at every command of a full
// update (or every n-th, as TABRIX_MATRIX_STRIDE says; 37 unless set). Each run must end in a
// reported failure or in a success with the image in flash, and after a failure a second update
// of the same table must succeed.
#include "FaultMatrixRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>

using Kalder::DeviceDriver::Tabrix::Sim::Fault;
using Kalder::DeviceDriver::Tabrix::Sim::FaultKind;

namespace {

constexpr std::size_t kDefaultStride = 37;
constexpr std::size_t kDefectsShown = 20;

std::size_t stride()
{
    const char* text = std::getenv("TABRIX_MATRIX_STRIDE");
    if (!text)
        return kDefaultStride;
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? static_cast<std::size_t>(value) : kDefaultStride;
}

struct KindCase {
    const char* name;
    FaultKind kind;
};

void PrintTo(const KindCase& c, std::ostream* out)
{
    *out << c.name;
}

const KindCase kKinds[] = {
    {"NoAnswer", FaultKind::NoAnswer},   {"CorruptByte", FaultKind::CorruptByte}, {"Nak", FaultKind::Nak},
    {"Busy", FaultKind::Busy},           {"BootStatus", FaultKind::BootStatus},   {"Unplug", FaultKind::Unplug},
    {"PowerLoss", FaultKind::PowerLoss},
};

class FaultMatrix : public testing::TestWithParam<KindCase> {};

TEST_P(FaultMatrix, EveryRunEndsReportedOrCorrectAndTheTableCanBeUpdatedAgain)
{
    const KindCase& c = GetParam();
    FaultMatrixRunner runner;
    const std::size_t commands = runner.commandCount();
    // A full update of the built-in image: a1 on opening, r, o0, uA0, 68 per sector, r, a0.
    EXPECT_EQ(commands, 3u + 1u + 10u * 68u + 2u);

    const std::size_t step = stride();
    // Each kind starts at its own offset, so that a sampled matrix still meets many commands.
    const std::size_t first = (static_cast<std::size_t>(c.kind) * 5) % step;
    std::size_t runs = 0, successes = 0, failures = 0, secondOk = 0, secondNotNeeded = 0, defects = 0;
    std::map<std::string, std::size_t> failureKinds;
    for (std::size_t index = first; index < commands; index += step) {
        Fault fault;
        fault.kind = c.kind;
        fault.after = static_cast<unsigned>(index);
        const std::string what = std::string(c.name) + " at command " + std::to_string(index);
        const MatrixRunResult result = runner.run(fault, what);
        ++runs;
        if (result.succeeded) {
            ++successes;
        } else {
            ++failures;
            ++failureKinds[result.failure];
            if (result.secondSucceeded)
                ++secondOk;
            if (result.secondNotNeeded)
                ++secondNotNeeded;
            if (!result.secondSucceeded && result.defects.empty())
                ADD_FAILURE() << what << ": the second update failed: " << result.secondFailure
                              << " (first: " << result.failure << ")";
        }
        for (const std::string& defect : result.defects)
            if (++defects <= kDefectsShown)
                ADD_FAILURE() << what << ": " << defect;
    }

    std::ostringstream summary;
    summary << "fault matrix " << c.name << ": " << runs << " runs (every " << step << ". of " << commands
            << " commands), " << successes << " succeeded, " << failures << " failed and were reported, " << secondOk
            << " second updates ok (" << secondNotNeeded << " of them found the table up to date), " << defects
            << " defects\n";
    for (const auto& [message, count] : failureKinds)
        summary << "    " << count << " x " << message << "\n";
    std::cout << summary.str() << std::flush;
    RecordProperty("summary", summary.str());
    EXPECT_EQ(successes + failures, runs);
    EXPECT_EQ(secondOk, failures);
    EXPECT_EQ(defects, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultMatrix, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<KindCase>& info) { return info.param.name; });

} // namespace
