#pragma once

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

// Runs one test object in a process of its own: private settings, log and data
// folders, the stream types registered, the log installed (with a capture behind
// it), no modal dialog left unanswered, and a failure for any string connect that
// Qt could not make.
namespace TestSupport {

// Set up before the QApplication exists.
void prepareEnvironment(int argc, char **argv);
// Moves the process, while it has a single thread, into a network of its own
// with only the loopback interface up, so that no other program of the
// machine holds or hears the ports the test binds (Art-Net's 6454). Where
// the machine allows no new network namespace, the process stays in the
// machine's network; returns whether it moved. The display stays reachable
// through its socket file.
bool enterPrivateNetwork();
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

// As KORVALITE_TEST_MAIN, for a test that binds fixed ports: it runs in a
// network of its own where the machine allows it.
#define KORVALITE_TEST_MAIN_PRIVATE_NETWORK(TestObject)                   \
    int main(int argc, char **argv)                                       \
    {                                                                     \
        TestSupport::enterPrivateNetwork();                               \
        TestSupport::prepareEnvironment(argc, argv);                      \
        QApplication app(argc, argv);                                     \
        TestObject tc;                                                    \
        QTEST_SET_MAIN_SOURCE_PATH                                        \
        return TestSupport::run(&tc, argc, argv);                         \
    }
