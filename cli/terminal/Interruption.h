// Ctrl-C, SIGTERM and SIGHUP while a command of tabrix-fwupdate may write a table's flash.
// Before a table is put into its bootloader an interrupt ends the command with nothing changed
// (checkBeforeFlashing throws). Once a download has begun (beginFlashing), the first signal only
// warns on stderr that stopping would leave the table without working firmware, with the time left,
// and the download goes on; a second SIGINT or SIGTERM asks it to stop at its next command boundary
// (checkWhileFlashing throws, the caller closes the bridge and says how to recover). A hangup counts
// as a first signal, never as the second: a dropped remote terminal must not stop a flash.
// One object at a time, owned by the command that writes flash; the handlers run while it lives.
// Several downloads may run at once (each between its own beginFlashing and endFlashing).
#pragma once

#include <chrono>

namespace Kalder::Tabrix::Cli {

class Interruption {
public:
    /// A signal ended the command: before any flash was touched, or during a download on request.
    struct Interrupted {
        int signal;       ///< the first signal received (SIGINT, SIGTERM or SIGHUP)
        bool duringFlash; ///< false: nothing was changed
    };

    /// Installs the handlers of SIGINT, SIGTERM and SIGHUP (Ctrl-C and Ctrl-Break on Windows).
    Interruption();
    /// Puts back the handlers that were there before.
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    /// Throws Interrupted when any signal has come. Call it at every safe point before a download's
    /// bootloader entry.
    void checkBeforeFlashing() const;
    /// The caller is about to put a table into its bootloader: from now on signals only warn until a
    /// second one asks to stop. Throws Interrupted (nothing changed) when a signal came before, so that
    /// no signal falls between the last check and the first command that changes the table.
    void beginFlashing();
    /// The download has ended (finished or failed).
    void endFlashing();
    /// Throws Interrupted (duringFlash) once a stop has been asked for. Call it between two commands.
    void checkWhileFlashing() const;
    /// The time the running download still needs, shown in the warning of a first signal; negative
    /// for unknown.
    void setSecondsLeft(int seconds);

    /// Whether any signal has come.
    bool signalled() const;
    /// Waits until the file descriptor has input; false when a signal came first or the wait failed.
    bool waitForInput(int fd) const;
    /// Sleeps, returning false at once when a signal comes (or has come).
    bool sleepFor(std::chrono::milliseconds duration) const;

    /// The exit status of a command ended by a signal before any flash was touched: 128 + signal
    /// (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
    static int exitStatus(int signal);

    /// While no Interruption is installed, an interrupt ends the program with the status a shell
    /// gives a program its signal ended (130 for Ctrl-C). On POSIX the signals' default action does
    /// so; on Windows, where a console program would end with status 0xC000013A (or 0 under Wine),
    /// this puts a console handler at the bottom of the chain that gives the console its output
    /// code page back and ends the program with 130. Called once by main().
    static void endProgramOnInterrupt();
};

} // namespace Kalder::Tabrix::Cli
