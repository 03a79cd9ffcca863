#pragma once
// What an installation of the console holds, and a way to run the tools that check it.

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

namespace install_check {

// Paths relative to the installation prefix that must be there.
inline QStringList RequiredFiles()
{
    QStringList files{QStringLiteral("bin/qlr7305-console"),
                      QStringLiteral("share/applications/qlr7305-console.desktop"),
                      QStringLiteral("share/icons/hicolor/48x48/apps/qlr7305-console.png"),
                      QStringLiteral("share/man/man1/qlr7305-console.1.gz"),
                      QStringLiteral("share/doc/qlr7305-console/copyright"),
                      QStringLiteral("share/doc/qlr7305-console/changelog.gz")};
    if (CORVANE_EXPECT_SIMULATOR)
        files << QStringLiteral("bin/qlr7305-sim") << QStringLiteral("share/man/man1/qlr7305-sim.1.gz");
    return files;
}

// Whether a path relative to the prefix is one that an installation may hold: the two commands
// and their manual pages, the desktop entry, the icon in any hicolor size, the copyright file and
// the changelog. Anything else (a library, a header, a test) has no place in it.
inline bool IsInstallable(const QString& relative)
{
    static const QRegularExpression allowed(QStringLiteral(
        R"(^(bin/qlr7305-console|bin/qlr7305-sim|share/applications/qlr7305-console\.desktop|)"
        R"(share/icons/hicolor/(\d+)x\2/apps/qlr7305-console\.png|)"
        R"(share/man/man1/qlr7305-(console|sim)\.1\.gz|)"
        R"(share/doc/qlr7305-console/(copyright|changelog\.gz))$)"));
    return allowed.match(relative).hasMatch();
}

struct Run {
    bool finished = false;  // ended on its own, without crashing, within the time allowed
    int exitCode = -1;
    QString out;
    QString err;
};

inline Run RunProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                      int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    } else {
        run.finished = process.exitStatus() == QProcess::NormalExit;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace install_check
