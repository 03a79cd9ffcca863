#include "app/CorvaneApp.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/CorvaneDlg.h"
#include "res/ProductInfo.h"

CCorvaneApp::CCorvaneApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(corvane::ProductName());
    setApplicationDisplayName(corvane::ProductName());
    setApplicationVersion(corvane::Version());
}

int CCorvaneApp::InitInstance()
{
    // Qt's own texts (edit context menus, standard buttons) in Chinese, as the console's users
    // see them on their own systems.
    auto* translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);

    CCorvaneDlg dlg;
    dlg.exec();
    return 0;
}

CommandLineAnswer AnswerCommandLine(const QStringList& arguments)
{
    // The options are added by hand rather than with addHelpOption(), which would also offer
    // --help-all and so advertise Qt's own options, none of which the console reads.
    QCommandLineParser parser;
    // "-platform xcb" is refused as one unknown option "platform", not as eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("%1 %2\n%3")
                                         .arg(corvane::ProductName(), corvane::Version(),
                                              QString::fromUtf8(corvane::kSummary)));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
    parser.addOption(help);
    parser.addOption(version);

    const bool parsed = parser.parse(arguments);
    if (parsed && parser.positionalArguments().isEmpty()) {
        if (parser.isSet(help))
            return {0, parser.helpText(), {}};
        if (parser.isSet(version))
            return {0, QStringLiteral("%1 (%2) %3\n")
                           .arg(corvane::CommandName(), corvane::ProductName(), corvane::Version()),
                    {}};
    }
    // A lone "--" parses as nothing at all; it is refused like any other argument.
    const QString refusal =
        parsed ? QStringLiteral("Unexpected argument '%1'.")
                     .arg(parser.positionalArguments().value(0, arguments.value(1)))
               : parser.errorText();
    const QString program = QFileInfo(arguments.value(0)).fileName();
    return {2, {},
            QStringLiteral("%1: %2\nThe console reads no arguments but --help and --version.\n")
                .arg(program, refusal)};
}

#include "moc_CorvaneApp.cpp"
