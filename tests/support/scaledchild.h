#pragma once

// Tests of drawing at a device pixel ratio other than the screen's: Qt reads
// QT_SCALE_FACTOR once, before the application exists, so each ratio runs in
// a child process of the test executable, on the parent's display. The parent
// names one of its test functions; that function draws at the child's ratio
// and skips when it runs in the parent.
#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtTest/QTest>

namespace ScaledChild {

// The ratio this process was started with by run(), else 0.
inline double factor()
{
    return qEnvironmentVariable("KORVALITE_SCALED_CHILD").toDouble();
}

// Runs `function` of this executable with Qt scaling by `factor` (a decimal
// text such as "1.25"); true when it passed. `output` gets what it printed.
inline bool run(const char *function, const QString &factor, QString *output)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), factor);
    environment.insert(QStringLiteral("KORVALITE_SCALED_CHILD"), factor);
    // The parent's X server, which shows nothing else meanwhile.
    environment.remove(QStringLiteral("KORVALITE_TEST_OWN_DISPLAY"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(function)});
    const bool finished = process.waitForFinished(240000);
    if (!finished)
        process.kill();
    process.waitForFinished(30000);
    *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The rows of a test over the screen scalings a laptop offers (125 %, 150 %
// and 200 %): a column "factor" with run()'s text of each.
inline void addScaleRows()
{
    QTest::addColumn<QString>("factor");
    QTest::newRow("125 %") << QStringLiteral("1.25");
    QTest::newRow("150 %") << QStringLiteral("1.5");
    QTest::newRow("200 %") << QStringLiteral("2");
}

} // namespace ScaledChild
