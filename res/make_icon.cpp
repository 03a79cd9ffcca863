// Writes the application icon as a PNG for the desktop entry: make_icon OUTPUT.png SIZE
#include <QGuiApplication>
#include <QImage>

#include <cstdlib>

#include "res/Icons.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage image = res::RenderIcon(res::kIconApplication, std::atoi(argv[2]));
    return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
