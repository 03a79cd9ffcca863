#pragma once
// The application: it runs the console's window modally, and the program ends with it.
//
// The command line holds nothing for the console but --help and --version, answered on the
// terminal without a window; any other argument is refused. main() answers arguments with a core
// application only, so that neither needs a display.

#include <QApplication>
#include <QString>
#include <QStringList>

class CCorvaneApp : public QApplication {
    Q_OBJECT
public:
    CCorvaneApp(int& argc, char** argv);

    // Runs the window; returns the program's exit code.
    int InitInstance();
};

// What the program prints and returns for a command line that has arguments.
struct CommandLineAnswer {
    int exitCode = 0;  // 0 for --help and --version, 2 for anything refused
    QString out;       // for standard output
    QString err;       // for standard error
};

// Answers `arguments` (the program's path first, then at least one argument). Needs a
// QCoreApplication, whose arguments name the program in the usage line.
CommandLineAnswer AnswerCommandLine(const QStringList& arguments);
