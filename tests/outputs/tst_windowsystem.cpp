// The output windows of the running program against other clients of the X
// server: a window manager's close request and a window destroyed by another
// program (xdotool windowclose), while the output plays a movie. The program
// runs as a child, so that a crash fails the test rather than ending it; its
// output frames are counted with its own frame hook (KORVALITE_FRAME_TIMES).
#include "tests/outputs/otherxclient.h"
#include "tests/support/movieshow.h"
#include "tests/support/programrun.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace {

const QString OutputName = QStringLiteral("Main Projector");
// Frames that must follow the other client's act: the movie plays at 25
// frames a second, so this many frames mean the output kept drawing it.
const int FramesAfter = 30;
// Bounds for a loaded machine; nothing waits this long when all is well.
const int StartTimeoutMs = 180000;
const int FramesTimeoutMs = 120000;

} // namespace

class TestWindowSystem : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QString m_project;

private Q_SLOTS:
    void initTestCase()
    {
        const QString clip = writeMovingBars(m_folder.filePath(QStringLiteral("bars.mp4")));
        QVERIFY(!clip.isEmpty());
        m_project = m_folder.filePath(QStringLiteral("show.kor"));
        QVERIFY(writeMovieShow(m_project, clip));
    }

    void outputWindowOutlivesOtherClients_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("destroy");
        QTest::addColumn<int>("times");
        QTest::newRow("desktop window, window manager's close request") << false << false << 1;
        QTest::newRow("full-screen window, window manager's close request") << true << false << 1;
        QTest::newRow("desktop window destroyed") << false << true << 1;
        QTest::newRow("full-screen window destroyed") << true << true << 1;
        QTest::newRow("desktop window destroyed again and again") << false << true << 3;
        QTest::newRow("full-screen window destroyed again and again") << true << true << 5;
    }

    void outputWindowOutlivesOtherClients()
    {
        QFETCH(bool, fullScreen);
        QFETCH(bool, destroy);
        QFETCH(int, times);
        OtherXClient other;
        QVERIFY(other.connected());
        ProgramRun program(QStringLiteral(KORVALITE_PROGRAM), m_project, OutputName,
            QByteArray("fullscreen_fileopen_at_startup=") + (fullScreen ? "true" : "false"), StartTimeoutMs);
        QVERIFY2(program.waitForFrames(10, StartTimeoutMs), qPrintable(program.describe()));

        for (int i = 0; i < times; ++i) {
            const unsigned long window = other.topLevelHolding(OutputName);
            QVERIFY(window != 0);
            QVERIFY(other.isViewable(window));
            const int before = program.frames();
            if (destroy)
                other.destroyWindow(window);
            else
                other.sendDeleteWindow(window);

            // The program lives on, and its output goes on playing the movie
            // in a window on the screen.
            QVERIFY2(program.waitForFrames(before + FramesAfter, FramesTimeoutMs), qPrintable(program.describe()));
            const unsigned long shown = other.topLevelHolding(OutputName);
            QVERIFY(shown != 0);
            QTRY_VERIFY_WITH_TIMEOUT(other.isViewable(other.topLevelHolding(OutputName)), 30000);
            if (!destroy)
                QCOMPARE(shown, window);
        }

        // A window lost to another program is logged, each time.
        const QString line =
            QStringLiteral("Output \"%1\" lost its window: another program destroyed it").arg(OutputName);
        QCOMPARE(program.output().count(line), destroy ? times : 0);
        QString row = QString::fromUtf8(QTest::currentDataTag()).toLower();
        row.replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("_"));
        TestArtifacts::saveScreen(QStringLiteral("outputs_windowsystem_") + row);
        QVERIFY2(program.running(), qPrintable(program.describe()));
    }
};

KORVALITE_TEST_MAIN(TestWindowSystem)
#include "tst_windowsystem.moc"
