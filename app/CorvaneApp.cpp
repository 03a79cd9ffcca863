#include "app/CorvaneApp.h"

#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/CorvaneDlg.h"

CCorvaneApp::CCorvaneApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(AppName());
    setApplicationDisplayName(AppName());
    setApplicationVersion(QStringLiteral("3.0.0.1"));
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
