#include "KalmoraApplicationGlobal.h"

#include <QApplication>
#include <QMainWindow>

// Entry point the launcher looks up by name after loading this library.
extern "C" KALMORAAPPLICATION_EXPORT int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalmora"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kalmora 5"));
    window.resize(1280, 800);
    window.show();
    return application.exec();
}
