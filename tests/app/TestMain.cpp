// The window tests need a QApplication; without a display they draw offscreen. On Windows they
// draw on the desktop through the native platform, the only one its Qt build has (and Wine passes
// no QT_ variable of the host on to its programs).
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
#ifdef _WIN32
    // The tests fill in and accept the file dialog through QFileDialog itself, which the system's
    // own dialog does not follow; the system's dialog is driven by the window walkthrough.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
#else
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
