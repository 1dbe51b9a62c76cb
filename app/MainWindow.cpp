#include "app/MainWindow.h"

MainWindow::MainWindow(const QString& fileName, bool writeLog, bool monitor, bool start)
{
    Q_UNUSED(fileName);
    Q_UNUSED(writeLog);
    Q_UNUSED(monitor);
    Q_UNUSED(start);
    setWindowTitle(QStringLiteral("Quillon"));
}

MainWindow::~MainWindow() = default;
