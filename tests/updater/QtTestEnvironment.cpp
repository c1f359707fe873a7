// One QCoreApplication for the whole test program: queued signals, the thread pool and the
// worker threads need it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <memory>

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_updater";
        static char* argv[] = {name, nullptr};
        mApplication = std::make_unique<QCoreApplication>(argc, argv);
    }

    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        mApplication.reset();
    }

private:
    std::unique_ptr<QCoreApplication> mApplication;
};

[[maybe_unused]] testing::Environment* const sEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
