#pragma once

#include <QTemporaryDir>
#include <QTest>

namespace TestSupport {

// A configuration of the test's own for the whole run: XDG_CONFIG_HOME points into a temporary
// directory (so Qt's own state, the file dialogs' included, stays out of the user's), and the
// settings store is an INI file in it. Made before the application object, used after it.
class TemporaryConfiguration final
{
public:
    TemporaryConfiguration();
    ~TemporaryConfiguration();
    TemporaryConfiguration(const TemporaryConfiguration&) = delete;
    TemporaryConfiguration& operator=(const TemporaryConfiguration&) = delete;

    // Makes the INI file the store; must come before anything reads a setting.
    void installSettings();
    QString settingsFile() const;
    QString filePath(const QString& name) const;

    // The configuration of the running test main, or null.
    static TemporaryConfiguration* current();

private:
    QTemporaryDir m_dir;
};

} // namespace TestSupport

#define QUILLON_TEST_MAIN_WITH(TestClass, AppClass) \
    int main(int argc, char** argv) \
    { \
        TestSupport::TemporaryConfiguration configuration; \
        AppClass app(argc, argv); \
        configuration.installSettings(); \
        TestClass test; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&test, argc, argv); \
    }

// As QTEST_MAIN: a QApplication where the test links widgets.
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#define QUILLON_TEST_MAIN(TestClass) QUILLON_TEST_MAIN_WITH(TestClass, QApplication)
#else
#include <QGuiApplication>
#define QUILLON_TEST_MAIN(TestClass) QUILLON_TEST_MAIN_WITH(TestClass, QGuiApplication)
#endif

#include <QCoreApplication>
#define QUILLON_GUILESS_TEST_MAIN(TestClass) QUILLON_TEST_MAIN_WITH(TestClass, QCoreApplication)
