#pragma once

#include <QMainWindow>

class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(const QString& fileName, bool writeLog, bool monitor, bool start);
    ~MainWindow() override;
};
