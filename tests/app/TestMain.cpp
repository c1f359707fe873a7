// The window tests need a QApplication; without a display they draw offscreen.
#include <gtest/gtest.h>

#include <QApplication>

// Read by the leak check of a sanitized build. A test that ends its process with exit() while the
// window exists (as the toolkit does when the display goes away) leaves the font library's and
// the D-Bus library's own allocations behind; this project's leaks are still reported.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
