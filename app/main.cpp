#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include "app/CorvaneApp.h"

int main(int argc, char** argv)
{
    if (argc > 1) {
        // Arguments are only ever answered on the terminal: a core application serves them, so
        // --help and --version need no display and no window is opened. The list is taken
        // from argv as it came, before Qt could remove anything it reads itself.
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QCoreApplication core(argc, argv);
        const CommandLineAnswer answer = AnswerCommandLine(arguments);
        std::fputs(answer.out.toLocal8Bit().constData(), stdout);
        std::fputs(answer.err.toLocal8Bit().constData(), stderr);
        return answer.exitCode;
    }
    CCorvaneApp app(argc, argv);
    return app.InitInstance();
}
