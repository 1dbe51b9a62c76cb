#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    MainWindow w(QString(), false, false, false);
    w.show();
    return app.exec();
}
