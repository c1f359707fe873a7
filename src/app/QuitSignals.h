// The signals that ask the desktop program to end (SIGINT, SIGTERM and SIGHUP) turned into a Qt
// signal in the GUI thread, through a pipe that the handler writes to, so that the window decides
// what to do instead of the program ending on the spot, perhaps in the middle of a download.
// Made by the start-up for the life of the window; restores the previous handlers when it goes.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace Kalder::Tabrix::App {

class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

signals:
    /// One of the signals arrived; xSignal is its number.
    void Received(int xSignal);

private:
    void readPipe();

    QSocketNotifier* mNotifier = nullptr;
};

} // namespace Kalder::Tabrix::App
