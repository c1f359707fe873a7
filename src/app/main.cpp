// tabrix-updater: the desktop firmware updater.
#include "app/AppIdentity.h"
#include "app/SimulatedStart.h"
#include "app/StartUp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    AppIdentity::SetUp(application);

    // It lives until main returns, so the simulated tables stay plugged during the whole event
    // loop.
    SimulatedStart simulation;
    // 0 or 2 ends the program here, before any window is shown.
    if (const int exitCode = simulation.setUp(QApplication::arguments()); exitCode >= 0)
        return exitCode;
    return StartUp::RunApplication(application);
}
