#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <memory>

class QTemporaryDir;

namespace ledgerly::test {

// Points HOME and the XDG folders at a fresh temporary folder, so a test never reads or writes the user's
// settings, entries or keyring. Call before the application object exists; the folder lives until exit.
void isolateEnvironment();

// The temporary home of this test process.
QString isolatedHome();

} // namespace ledgerly::test

// Test mains: an isolated environment, then the application object, then the test class.
#define LEDGERLY_TEST_MAIN(TestClass)                                                                                  \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        ledgerly::test::isolateEnvironment();                                                                          \
        QCoreApplication app(argc, argv);                                                                              \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

#define LEDGERLY_GUI_TEST_MAIN(TestClass)                                                                              \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        ledgerly::test::isolateEnvironment();                                                                          \
        QApplication app(argc, argv);                                                                                  \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
