// The command line of tabrix-fwupdate: one command (list, info, check, update, watch) and its options.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct CommandLine {
    enum class Command { List, Info, Check, Update, Watch };

    Command command = Command::List;
    QString checkFile;     ///< check FILE
    QString firmwareFile;  ///< update --firmware FILE; empty for the built-in image
    QString device;        ///< --device PATH
    bool json = false;     ///< --json
    bool trace = false;    ///< --trace
    bool yes = false;      ///< --yes
    bool records = false;  ///< check --records
    bool simulate = false; ///< --simulate: an in-process simulated table
    QString simFirmware;   ///< --sim-firmware X.YY
    QString simSerial;     ///< --sim-serial TEXT
    QString simConnect;    ///< --sim-connect unix:PATH | tcp:HOST:PORT
    QString recordFile;    ///< --record FILE: every USB exchange into FILE
    QString replayFile;    ///< --replay FILE: the table recorded in FILE is the only one
    int watchEvents = 0;   ///< watch --events N: end after N arrivals and removals; 0 never
    int watchSeconds = 0;  ///< watch --timeout SECONDS: end after this long; 0 never

    /// Parses the arguments; on an error or --help returns no value after printing to stdout or
    /// stderr, and sets exitCode.
    static std::optional<CommandLine> parse(const QStringList& arguments, int& exitCode);
};
