#pragma once

#include <QString>
#include <QStringList>

namespace ledgerly {

// What the command line asks for. Decided before anything else happens, so that --help, --version, a report
// or a mistyped option never reach a running Ledgerly nor start one.
struct CommandLine
{
    enum class Action
    {
        Run,     // start Ledgerly, or hand url to the one that runs
        Help,    // print helpText() and exit 0
        Version, // print the version and exit 0
        Report,  // the "report" command with reportArguments
        Invalid  // print error (which ends with the usage) and exit 2
    };

    Action action = Action::Run;
    QString url; // a ledgerly: link the desktop opened, or empty
    bool verbose = false;
    bool login = false; // started by the desktop at login: never opens the panel by itself
    QStringList reportArguments;
    QString error;

    // arguments without the program's name.
    static CommandLine parse(const QStringList& arguments);
    static QString helpText();
    // The forms of the command line, one a line.
    static QString usage();
};

} // namespace ledgerly
