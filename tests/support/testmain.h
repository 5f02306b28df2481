#pragma once

#include <QtTest/QtTest>

// Runs one test object in a process of its own: private settings, log and data
// folders, the stream types registered, the log installed (with a capture behind
// it), no modal dialog left unanswered, and a failure for any string connect that
// Qt could not make.
namespace TestSupport {

// Set up before the QApplication exists.
void prepareEnvironment(int argc, char **argv);
// Run the test object; returns the process exit code.
int run(QObject *testObject, int argc, char **argv);

} // namespace TestSupport

#define KORVALITE_TEST_MAIN(TestObject)                                   \
    int main(int argc, char **argv)                                       \
    {                                                                     \
        TestSupport::prepareEnvironment(argc, argv);                      \
        QApplication app(argc, argv);                                     \
        TestObject tc;                                                    \
        QTEST_SET_MAIN_SOURCE_PATH                                        \
        return TestSupport::run(&tc, argc, argv);                         \
    }
