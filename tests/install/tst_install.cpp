// The console installed into a prefix of its own, as `cmake --install build --prefix DIR` does
// it: the files, the desktop entry as a desktop sees it, the icon sizes, and the command line of
// the installed command run without a display.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "InstalledFiles.h"
#include "res/ProductInfo.h"
#include "TestProgram.h"

using namespace install_check;

// One installation, made in initTestCase, serves every test function.
class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void installsTheConsoleAndNothingElse();
    void desktopEntryStartsTheCommandByName();
    void iconsAreDrawnAtTheirFolderSize();
    void commandLine_data();
    void commandLine();

private:
    QString path(const QString& relative) const { return m_prefix.filePath(relative); }
    QMap<QString, QString> desktopEntry() const;

    // Removed with the test object, so nothing installed outlives the run.
    QTemporaryDir m_prefix;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    // Every later test reads this prefix, so a failed install stops the whole case here, showing
    // cmake's output.
    const Run install = RunProgram(QStringLiteral(CORVANE_CMAKE),
                                   {QStringLiteral("--install"), QStringLiteral(CORVANE_BUILD_DIR),
                                    QStringLiteral("--prefix"), m_prefix.path()});
    QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.out + install.err));
}

void TestInstall::installsTheConsoleAndNothingElse()
{
    // Checked both ways: each required file exists here, and below, each file present must be one
    // IsInstallable allows.
    for (const QString& file : RequiredFiles())
        QVERIFY2(QFile::exists(path(file)), qPrintable(file));
    QVERIFY(QFileInfo(path(QStringLiteral("bin/qlr7305-console"))).isExecutable());

    // Hidden files are listed too, so a dot file cannot slip past the check.
    QDirIterator it(m_prefix.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(m_prefix.path()).relativeFilePath(it.next());
        QVERIFY2(IsInstallable(relative), qPrintable(QStringLiteral("unexpected: ") + relative));
    }
}

// Reads key=value lines; the group header and any line without '=' or beginning with it are
// skipped. A localised key such as Name[zh_CN] stays a key of its own, and a repeated key keeps
// its last value. A file that won't open gives an empty map, so the comparisons fail on empty
// values.
QMap<QString, QString> TestInstall::desktopEntry() const
{
    QFile file(path(QStringLiteral("share/applications/qlr7305-console.desktop")));
    QMap<QString, QString> keys;
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

void TestInstall::desktopEntryStartsTheCommandByName()
{
    const QString entry = path(QStringLiteral("share/applications/qlr7305-console.desktop"));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // A missing validator fails the test rather than skipping it.
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing (Debian desktop-file-utils)");
    const Run validate = RunProgram(validator, {entry});
    QVERIFY2(validate.finished && validate.exitCode == 0, qPrintable(validate.out + validate.err));
    // Any output at all, a warning included, fails even when the exit code is 0.
    QCOMPARE(validate.out + validate.err, QString());

    const QMap<QString, QString> keys = desktopEntry();
    QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("QLR7305系列命令调试助手"));
    QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("qlr7305-console"));
    QCOMPARE(keys.value(QStringLiteral("Icon")), QStringLiteral("qlr7305-console"));
    QCOMPARE(keys.value(QStringLiteral("X-Version")), corvane::Version());

    // A desktop looks the command up on PATH: with the prefix's bin/ on it, the entry finds the
    // installed console.
    const QString found = QStandardPaths::findExecutable(keys.value(QStringLiteral("Exec")),
                                                         {path(QStringLiteral("bin"))});
    QCOMPARE(found, path(QStringLiteral("bin/qlr7305-console")));
}

void TestInstall::iconsAreDrawnAtTheirFolderSize()
{
    // Each folder is named width x height, such as 48x48, and the icon inside must measure exactly
    // that.
    QDir hicolor(path(QStringLiteral("share/icons/hicolor")));
    const QStringList sizes = hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QVERIFY(sizes.contains(QStringLiteral("48x48")));  // the size every icon theme must have
    for (const QString& size : sizes) {
        const QImage icon(hicolor.filePath(size + QStringLiteral("/apps/qlr7305-console.png")));
        QVERIFY2(!icon.isNull(), qPrintable(size));
        // A 48x48 folder holding a 32 by 32 image gives "32x32" here and fails.
        QCOMPARE(QStringLiteral("%1x%2").arg(icon.width()).arg(icon.height()), size);
        // Drawn, not blank: the centre of the instrument's face is opaque.
        QCOMPARE(qAlpha(icon.pixel(icon.width() / 2, icon.height() / 2)), 255);
    }
}

// A non-empty column is a piece found anywhere in its stream; an empty one demands the stream stay
// empty.
void TestInstall::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // a piece of standard output; empty: nothing at all
    QTest::addColumn<QString>("err");  // a piece of standard error; empty: nothing at all

    const QString version = corvane::Version();
    // One message serves both refused rows: --help with anything after it, and a lone --.
    const QString refused = QStringLiteral("reads no arguments but --help and --version");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0
                            << QStringLiteral("QLR7305系列命令调试助手 %1").arg(version) << QString();
    QTest::newRow("--help lists --version") << QStringList{QStringLiteral("-h")} << 0
                                            << QStringLiteral("-v, --version") << QString();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                               << QStringLiteral("qlr7305-console (QLR7305系列命令调试助手) %1\n").arg(version)
                               << QString();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--port=/dev/ttyUSB0")} << 2 << QString()
                                    << QStringLiteral("qlr7305-console: Unknown option 'port'.");
    QTest::newRow("a port name") << QStringList{QStringLiteral("/dev/ttyUSB0")} << 2 << QString()
                                 << QStringLiteral("Unexpected argument '/dev/ttyUSB0'.");
    QTest::newRow("--help with more") << QStringList{QStringLiteral("--help"), QStringLiteral("x")} << 2
                                      << QString() << refused;
    QTest::newRow("a lone --") << QStringList{QStringLiteral("--")} << 2 << QString() << refused;
    // Qt's own options are not read either: this one would otherwise start a window off screen.
    QTest::newRow("Qt's -platform") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")}
                                    << 2 << QString() << QStringLiteral("Unknown option 'platform'.");
}

void TestInstall::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // No display of any kind: had the command tried to open a window, Qt would abort.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, so a platform set in the test's own environment cannot give the
    // command a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    const Run run = RunProgram(path(QStringLiteral("bin/qlr7305-console")), arguments, environment, 20000);

    // finished is false after a crash, an abort included, or after 20 s; the error output then
    // explains.
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.exitCode, exitCode);
    if (out.isEmpty())
        QCOMPARE(run.out, QString());
    else
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
    if (err.isEmpty())
        QCOMPARE(run.err, QString());
    else
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
}

CORVANE_TEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
