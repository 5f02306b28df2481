/*
 * Checks how messages are labelled, filtered by settings, written to a log file and handed on to
 * Qt's message handling. A test usually stores its switches with useSettings, which also replaces
 * the log so that they take effect, then sends messages and compares what LogCapture heard with
 * what stands in the file. The forced level is state shared between calls on one thread: it is set
 * before a message and must be back at NoForcedLevel after it. The cleanup after each row puts
 * that level and the stored settings back, so that rows do not depend on each other.
 */
#include "core/log.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>

#include <thread>

namespace {

enum class Emit {
    Debug,
    Warning,
    Critical,
    ForcedFatal,   // a debug message forced to the fatal level: Qt's qFatal would end the process
    ForcedWarning, // a debug message forced to the warning level
    Log,
    EmptyLog,
    Info,
    Unknown4,
    Unknown42,
};

// Emits "text" the way the program's code would for that level.
void emitMessage(Emit how, const QString &text)
{
    // QString items are streamed with noquote or as UTF-8 char pointers, because a QString
    // streamed as it is would arrive in quotes. The temporary QByteArray behind constData lives
    // until the end of the statement, which is long enough for the stream to take the text.
    switch (how) {
    case Emit::Debug: qDebug().noquote() << text; break;
    case Emit::Warning: qWarning().noquote() << text; break;
    case Emit::Critical: qCritical().noquote() << text; break;
    case Emit::ForcedFatal:
        // Must be set before the message: the next message on this thread takes the forced level
        // in place of its own.
        QLog::forcedLevel = QtFatalMsg;
        qDebug().noquote() << text;
        break;
    case Emit::ForcedWarning:
        QLog::forcedLevel = QtWarningMsg;
        qDebug().noquote() << text;
        break;
    case Emit::Log: qLogMsg() << text.toUtf8().constData(); break;
    // No item is streamed; creating and ending the temporary stream is enough to send a line.
    case Emit::EmptyLog: qLogMsg(); break;
    case Emit::Info: qInfoMsg() << text.toUtf8().constData(); break;
    case Emit::Unknown4:
    case Emit::Unknown42: {
        // Outside Qt's default category, which would drop a type it does not know.
        QMessageLogContext context(nullptr, 0, nullptr, "test");
        qt_message_output(QtMsgType(how == Emit::Unknown4 ? 4 : 42), context, text);
        break;
    }
    }
}

// Ends in a slash, which the comparison with QFileInfo::absolutePath has to add to its own side.
QString logFolder()
{
    return QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + QStringLiteral("/Korvalite/")
        + QCoreApplication::applicationName() + QLatin1Char('/');
}

QString readAll(const QString &fileName)
{
    QFile file(fileName);
    // A file that cannot be opened yields a text that no log contains, so the comparison fails and
    // shows the name instead of passing for an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<cannot open %1>").arg(fileName);
    return QString::fromUtf8(file.readAll());
}

// Clearing first removes switches left by an earlier row. The log is replaced last, since it reads
// its switches when it is created and would otherwise keep working with the old ones.
void useSettings(const QVariantMap &values)
{
    QSettings settings;
    settings.clear();
    for (auto it = values.begin(); it != values.end(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    QLog::recreate();
}

} // namespace

// Lets Emit travel through the QVariant-based test table. The macro specialises a Qt template and
// so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Emit)

class Testlog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        // Back to the defaults: no file, every level on.
        QLog::forcedLevel = QLog::NoForcedLevel;
        // Replacing the log here also ends the file of the row that has just run.
        useSettings({});
    }

    void levelsAreLabelled_data()
    {
        QTest::addColumn<Emit>("how");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("line");

        // Types 0 to 3 are Qt's own message types; 128 and 129 are the LOG and INFO types the log
        // adds beyond Qt's range.
        QTest::newRow("debug") << Emit::Debug << "d" << 0 << "DEBUG: d";
        QTest::newRow("warning") << Emit::Warning << "w" << 1 << "WARNING: w";
        QTest::newRow("critical") << Emit::Critical << "c" << 2 << "CRITICAL: c";
        QTest::newRow("fatal (forced)") << Emit::ForcedFatal << "f" << 3 << "FATAL: f";
        QTest::newRow("forced warning labels a debug message") << Emit::ForcedWarning << "x" << 1 << "WARNING: x";
        QTest::newRow("LOG") << Emit::Log << "Found 2 displays." << 128 << "LOG: Found 2 displays.";
        QTest::newRow("INFO") << Emit::Info << "i" << 129 << "INFO: i";
        QTest::newRow("empty LOG line is the prefix alone") << Emit::EmptyLog << "" << 128 << "LOG: ";
        QTest::newRow("type 4 has no prefix") << Emit::Unknown4 << "four" << 4 << "four";
        QTest::newRow("type 42 has no prefix") << Emit::Unknown42 << "forty-two" << 42 << "forty-two";
        QTest::newRow("non-ASCII text is UTF-8 in the file") << Emit::Log << QStringLiteral("Grüße ✓") << 128
                                                             << QStringLiteral("LOG: Grüße ✓");
    }

    void levelsAreLabelled()
    {
        QFETCH(Emit, how);
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, line);

        useSettings({{QStringLiteral("logenabled"), true}});
        // Each replaced log has a file of its own, so the name is asked for after useSettings.
        const QString fileName = QLog::instance()->fileName();
        QVERIFY(!fileName.isEmpty());

        LogCapture capture;
        // The test framework behind the capture ends the run on a fatal message
        // unless it expects it.
        if (type == QtFatalMsg)
            QTest::ignoreMessage(QtFatalMsg, qPrintable(line));
        emitMessage(how, text);

        QCOMPARE(capture.lines().size(), 1);
        QCOMPARE(capture.lines().first().type, type);
        QCOMPARE(capture.lines().first().text, line);
        // One message uses the forced level up. If it stayed set, the next plain debug message
        // would get the wrong label.
        QCOMPARE(QLog::forcedLevel, int(QLog::NoForcedLevel));
        // Flushed at once: the line is in the file while the log still runs.
        QCOMPARE(readAll(fileName), QStringLiteral("======== Log started\n") + line + QLatin1Char('\n'));
    }

    void fileIsFramedAndNamedForTheRun()
    {
        // The name carries milliseconds, so the window is widened by one at either end to keep a
        // stamp on its border inside.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        useSettings({{QStringLiteral("logenabled"), true}});
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
        QVERIFY(QLog::instance()->logEnabled);
        const QString fileName = QLog::instance()->fileName();

        const QFileInfo info(fileName);
        QCOMPARE(info.absolutePath() + QLatin1Char('/'), logFolder());
        // The last group of nine digits is HHmmsszzz: 142530123 stands for 14:25:30.123. The
        // application name is escaped because it may hold characters with a meaning in a pattern.
        const QRegularExpression pattern(QStringLiteral("^%1_(\\d{4}-\\d{2}-\\d{2}-\\d{9})\\.log$")
                                             .arg(QRegularExpression::escape(QCoreApplication::applicationName())));
        const QRegularExpressionMatch match = pattern.match(info.fileName());
        QVERIFY2(match.hasMatch(), qPrintable(info.fileName()));
        const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd-HHmmsszzz"));
        QVERIFY2(stamp >= before && stamp <= after, qPrintable(match.captured(1)));

        qLogMsg() << "one";
        qWarning("two");
        // Destroying the log ends the file; the next log writes no file.
        useSettings({});
        QCOMPARE(readAll(fileName), QStringLiteral("======== Log started\nLOG: one\nWARNING: two\n======== Log ended\n"));
    }

    void switchedOffLevelGoesNowhere_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Emit>("how");

        QTest::newRow("debug") << "debugMsgEnabled" << Emit::Debug;
        QTest::newRow("warning") << "warningMsgEnabled" << Emit::Warning;
        // The message is sent with qDebug, yet the warning switch drops it: filtering goes by the
        // forced level, not by the call used.
        QTest::newRow("forced warning") << "warningMsgEnabled" << Emit::ForcedWarning;
        QTest::newRow("critical") << "criticalMsgEnabled" << Emit::Critical;
        QTest::newRow("fatal") << "fatalMsgEnabled" << Emit::ForcedFatal;
        QTest::newRow("LOG") << "logMsgEnabled" << Emit::Log;
        QTest::newRow("INFO") << "infoMsgEnabled" << Emit::Info;
    }

    // Turns one level off and expects its message neither in the capture nor in the file, while
    // two later messages reach both.
    void switchedOffLevelGoesNowhere()
    {
        QFETCH(QString, key);
        QFETCH(Emit, how);

        useSettings({{QStringLiteral("logenabled"), true}, {key, false}});
        const QString fileName = QLog::instance()->fileName();

        LogCapture capture;
        emitMessage(how, QStringLiteral("dropped"));
        QVERIFY2(capture.lines().isEmpty(), qPrintable(capture.texts().join(QLatin1Char('|'))));
        // A dropped message must use up the forced level too, or the next message on this thread
        // would inherit it.
        QCOMPARE(QLog::forcedLevel, int(QLog::NoForcedLevel));

        // The other levels, and levels outside the table, still pass.
        emitMessage(key == QLatin1String("logMsgEnabled") ? Emit::Info : Emit::Log, QStringLiteral("kept"));
        emitMessage(Emit::Unknown42, QStringLiteral("unknown"));
        QCOMPARE(capture.lines().size(), 2);
        QVERIFY(capture.lines().at(0).text.endsWith(QLatin1String(": kept")));
        QCOMPARE(capture.lines().at(1).text, QStringLiteral("unknown"));
        QCOMPARE(readAll(fileName), QStringLiteral("======== Log started\n") + capture.lines().at(0).text
                                         + QStringLiteral("\nunknown\n"));
    }

    void noFileWhenLoggingIsOff()
    {
        // Earlier tests leave files here. With the folder gone at the start, its absence at the
        // end shows that no log created it.
        QDir(logFolder()).removeRecursively();
        useSettings({});
        QVERIFY(!QLog::instance()->logEnabled);
        QVERIFY(QLog::instance()->fileName().isEmpty());

        LogCapture capture;
        qLogMsg() << "still handed on";
        QCOMPARE(capture.texts(), QStringList{QStringLiteral("LOG: still handed on")});

        // Covers the end of a log without a file as well as the start of the next one.
        QLog::recreate();
        QVERIFY(!QFileInfo::exists(logFolder()));
    }

    void forcedLevelStaysOnItsThread()
    {
        LogCapture capture;
        QLog::forcedLevel = QtWarningMsg;
        std::thread other([] { qDebug("other thread"); });
        // Joining before the next message fixes the order of the two captured lines. The other
        // thread's message neither sees nor uses up the level forced here.
        other.join();
        qDebug("this thread");

        QCOMPARE(capture.lines().size(), 2);
        QCOMPARE(capture.lines().at(0).type, 0);
        QCOMPARE(capture.lines().at(0).text, QStringLiteral("DEBUG: other thread"));
        QCOMPARE(capture.lines().at(1).type, 1);
        QCOMPARE(capture.lines().at(1).text, QStringLiteral("WARNING: this thread"));
    }

    void messageRaisedWhileStreamingKeepsItsLevel()
    {
        LogCapture capture;
        const auto warnAndCount = [] {
            qWarning("inner");
            return 3;
        };
        // The LOG line is sent when its temporary stream ends with the statement, after the inner
        // warning. A level forced as soon as the stream was opened would have been taken by that
        // warning.
        qLogMsg() << "count" << warnAndCount();

        QCOMPARE(capture.lines().size(), 2);
        QCOMPARE(capture.lines().at(0).type, 1);
        QCOMPARE(capture.lines().at(0).text, QStringLiteral("WARNING: inner"));
        QCOMPARE(capture.lines().at(1).type, 128);
        QCOMPARE(capture.lines().at(1).text, QStringLiteral("LOG: count 3"));
    }

    void streamItemsAreSeparatedLikeQDebug_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("line");

        QTest::newRow("items separated by one blank") << 0 << "LOG: Found 2 displays.";
        QTest::newRow("QString items quoted") << 1 << "INFO: name \"Stage\"";
        // In spacing mode the blank after the last item is dropped, as the first row shows; with
        // nospace a blank streamed by the caller is text and stays.
        QTest::newRow("nospace keeps a trailing blank") << 2 << "LOG: a=1 ";
    }

    void streamItemsAreSeparatedLikeQDebug()
    {
        QFETCH(int, which);
        QFETCH(QString, line);

        LogCapture capture;
        switch (which) {
        case 0: qLogMsg() << "Found" << 2 << "displays."; break;
        case 1: qInfoMsg() << "name" << QStringLiteral("Stage"); break;
        case 2: qLogMsg().nospace() << "a=" << 1 << " "; break;
        }
        QCOMPARE(capture.texts(), QStringList{line});
    }

    void printfLineArrivesWhole_data()
    {
        QTest::addColumn<int>("length");

        QTest::newRow("short") << 10;
        // 4095 characters and the closing zero fill 4096 bytes exactly; the next row needs 4097.
        QTest::newRow("largest that fits 4096 bytes") << 4095;
        QTest::newRow("one byte too many for 4096") << 4096;
        QTest::newRow("long") << 10000;
    }

    void printfLineArrivesWhole()
    {
        QFETCH(int, length);

        // Every hundredth character is a digit that counts up and starts again after nine, so a
        // piece lost or repeated in the middle changes the text: position 300 holds 3, position
        // 1000 holds 0.
        QByteArray text(length, 'x');
        for (int i = 0; i < length; i += 100)
            text[i] = char('0' + (i / 100) % 10);

        LogCapture capture;
        qLogPrintf("%s", text.constData());
        QCOMPARE(capture.lines().size(), 1);
        QCOMPARE(capture.lines().first().type, 128);
        QCOMPARE(capture.lines().first().text, QStringLiteral("LOG: ") + QString::fromLatin1(text));
    }

    void printfFormatsArguments()
    {
        LogCapture capture;
        qLogPrintf("Failed to allocate bitmap of res %dx%d", 640, 480);
        qLogPrintf("Error opening serial port %s", "/dev/ttyUSB0");
        QCOMPARE(capture.texts(), (QStringList{QStringLiteral("LOG: Failed to allocate bitmap of res 640x480"),
                                               QStringLiteral("LOG: Error opening serial port /dev/ttyUSB0")}));
    }

    void qLogCarriesItsOwnContext()
    {
        LogCapture capture;
        qLog("Camera %d: %s", 2, "connected");

        QCOMPARE(capture.lines().size(), 1);
        const LogCapture::Line line = capture.lines().first();
        QCOMPARE(line.type, 128);
        QCOMPARE(line.text, QStringLiteral("LOG: Camera 2: connected"));
        // Function and category are the names given by qLog itself, not those of the calling test.
        QCOMPARE(line.function, QStringLiteral("qLog"));
        QCOMPARE(line.category, QStringLiteral("log"));
        QCOMPARE(QLog::forcedLevel, int(QLog::NoForcedLevel));
    }

    void debugPrintfIsSilent()
    {
        LogCapture capture;
        // Formatted like the other printf calls, but no message may come out, not even one without
        // a label.
        qDebugPrintf("frame %d", 1);
        QVERIFY(capture.lines().isEmpty());
    }
};

KORVALITE_TEST_MAIN(Testlog)
#include "tst_log.moc"
