// The program's entry point.

#include "platform/Application.h"

#include <QMainWindow>

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("VistrelⅡ"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
