// One QCoreApplication for the whole test program: queued signals, the thread pool and the
// worker threads need it. The updates' history goes to a file of this program's own
// (TABRIX_HISTORY), never to the user's.
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <filesystem>
#include <memory>
#include <string>

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_updater";
        static char* argv[] = {name, nullptr};
        mApplication = std::make_unique<QCoreApplication>(argc, argv);
        mHistory = std::filesystem::temp_directory_path()
                   / ("tabrix-test-updater-" + std::to_string(QCoreApplication::applicationPid()) + ".sqlite");
        mHistoryVariable = std::make_unique<TabrixTest::ScopedEnvironment>("TABRIX_HISTORY", mHistory.string());
    }

    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        mApplication.reset();
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(mHistory.string() + suffix, ignored);
    }

private:
    std::unique_ptr<QCoreApplication> mApplication;
    std::filesystem::path mHistory;
    std::unique_ptr<TabrixTest::ScopedEnvironment> mHistoryVariable;
};

[[maybe_unused]] testing::Environment* const sEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
