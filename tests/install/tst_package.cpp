// The Debian package built from the build folder with `cpack -G DEB`: its name, what it installs
// and what it depends on, read back with dpkg-deb as apt would see them, and what lintian (when
// installed) finds wrong with it.

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "InstalledFiles.h"
#include "res/ProductInfo.h"
#include "TestProgram.h"

using namespace install_check;

// The package is built once in initTestCase, and every test reads it back through dpkg-deb.
class TestPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void fileIsNamedWithTheVersion();
    void installsTheConsoleUnderUsr();
    void dependsOn_data();
    void dependsOn();
    void lintianFindsNoFault();

private:
    QString field(const QString& name) const;

    QTemporaryDir m_out;
    QString m_deb;
    QString m_dpkgDeb;
};

void TestPackage::initTestCase()
{
    m_dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
    QVERIFY2(!m_dpkgDeb.isEmpty(), "dpkg-deb is missing (Debian dpkg)");
    QVERIFY(m_out.isValid());
    // cpack gets up to 240 s; the output folder must then hold exactly one .deb, whose path the
    // tests share.
    const Run cpack = RunProgram(QStringLiteral(CORVANE_CPACK),
                                 {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), m_out.path(),
                                  QStringLiteral("--config"),
                                  QStringLiteral(CORVANE_BUILD_DIR "/CPackConfig.cmake")},
                                 QProcessEnvironment::systemEnvironment(), 240000);
    QVERIFY2(cpack.finished && cpack.exitCode == 0, qPrintable(cpack.out + cpack.err));
    const QStringList debs = QDir(m_out.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    m_deb = QDir(m_out.path()).filePath(debs.first());
}

// Runs dpkg-deb --field for one control field; on failure the empty string makes the caller's
// comparison fail.
QString TestPackage::field(const QString& name) const
{
    const Run run = RunProgram(m_dpkgDeb, {QStringLiteral("--field"), m_deb, name});
    return run.exitCode == 0 ? run.out.trimmed() : QString();
}

void TestPackage::fileIsNamedWithTheVersion()
{
    QCOMPARE(field(QStringLiteral("Package")), QStringLiteral("qlr7305-console"));
    QCOMPARE(field(QStringLiteral("Version")), corvane::Version());
    // The name follows Debian's package_version_architecture.deb, with the architecture read from
    // the package rather than assumed.
    const QString expected = QStringLiteral("qlr7305-console_%1_%2.deb")
                                 .arg(corvane::Version(), field(QStringLiteral("Architecture")));
    QCOMPARE(QFileInfo(m_deb).fileName(), expected);
}

void TestPackage::installsTheConsoleUnderUsr()
{
    const Run list = RunProgram(m_dpkgDeb, {QStringLiteral("--contents"), m_deb});
    QCOMPARE(list.exitCode, 0);
    // Lines read "-rwxr-xr-x root/root 123456 2024-01-01 00:00 ./usr/bin/qlr7305-console".
    QStringList files;
    // Directory lines start with 'd' and are skipped; the path is the last space-separated piece.
    for (const QString& line : list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('d')))
            continue;
        const QString path = line.section(QLatin1Char(' '), -1);
        // Every file must sit under ./usr/ and belong to root.
        QVERIFY2(path.startsWith(QLatin1String("./usr/")), qPrintable(line));
        QVERIFY2(line.contains(QLatin1String(" root/root ")), qPrintable(line));
        // Dropping "./usr/", six characters, leaves paths relative to the prefix, the form
        // RequiredFiles and IsInstallable use: ./usr/bin/qlr7305-console becomes
        // bin/qlr7305-console.
        files << path.mid(int(qstrlen("./usr/")));
    }
    for (const QString& file : RequiredFiles())
        QVERIFY2(files.contains(file), qPrintable(file));
    for (const QString& file : files)
        QVERIFY2(IsInstallable(file), qPrintable(QStringLiteral("unexpected: ") + file));
}

void TestPackage::dependsOn_data()
{
    QTest::addColumn<QString>("package");
    // Worked out from the linked libraries.
    for (const char* library : {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                                "libqt6serialport6"})
        QTest::newRow(library) << QString::fromLatin1(library);
    // Loaded by name at run time, so listed by hand.
    for (const char* runtime : {"fonts-wqy-microhei", "fonts-liberation2", "qt6-translations-l10n"})
        QTest::newRow(runtime) << QString::fromLatin1(runtime);
}

void TestPackage::dependsOn()
{
    QFETCH(QString, package);
    // An entry matches when it is the package alone or the package followed by a space, as in
    // libc6 with a version constraint after it, while libc6-dev does not match libc6.
    const QStringList depends = field(QStringLiteral("Depends")).split(QStringLiteral(", "));
    const bool found = std::any_of(depends.begin(), depends.end(), [&](const QString& d) {
        return d == package || d.startsWith(package + QLatin1Char(' '));
    });
    QVERIFY2(found, qPrintable(depends.join(QStringLiteral(", "))));
}

void TestPackage::lintianFindsNoFault()
{
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    // Without lintian the test is skipped, not failed.
    if (lintian.isEmpty())
        QSKIP("lintian is not installed (scripts/deps.sh installs it)");
    // Tags that do not apply to a package distributed outside the Debian archive, each with why.
    static const QStringList accepted{};
    const Run run = RunProgram(lintian, {QStringLiteral("--tag-display-limit"), QStringLiteral("0"), m_deb},
                               QProcessEnvironment::systemEnvironment(), 240000);
    QVERIFY2(run.finished, qPrintable(run.err));
    // Each finding is one line: "E: qlr7305-console: tag [detail]"; E is an error, W a warning.
    QStringList faults;
    for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("E: ")) && !line.startsWith(QLatin1String("W: ")))
            continue;
        // Section 2 of "E: qlr7305-console: tag detail" is the tag.
        const QString tag = line.section(QLatin1Char(' '), 2, 2);
        if (!accepted.contains(tag))
            faults << line;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    // Checked after the findings, so a failure shows the faulty lines first.
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
}

CORVANE_TEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
