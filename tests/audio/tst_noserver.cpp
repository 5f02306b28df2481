/*
 * The PulseAudio client is pointed at a socket that does not exist, and an audio system on top of
 * it must list no inputs, hand out a player without an output and log why.
 */
#include "tests/support/testmain.h"

#include "audio/audiotrack.h"
#include "audio/rtaudiosystem.h"
#include "tests/audio/fakeaudio.h"
#include "tests/support/logcapture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <memory>

// The real RtAudio with no sound server and no sound card: every step logs,
// nothing crashes, and a movie's player stays silent.
class TestNoServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void silentAndLogged();
};

void TestNoServer::initTestCase()
{
    // Static, so that the folder outlives this function; nothing creates the socket in it.
    static QTemporaryDir dir;
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath("no-such-socket")).toUtf8());
}

void TestNoServer::silentAndLogged()
{
    QElapsedTimer timer;
    timer.start();
    // Starts before the system is built, so messages from its construction are captured too.
    LogCapture log;
    RtAudioSystem system(true);
    QVERIFY(system.inputs().empty());
    QueueTrack track(44100, 2);
    {
        std::unique_ptr<AudioTrackPlayer> player(system.createTrackPlayer(&track));
        QVERIFY(player);
        QVERIFY(!static_cast<RtAudioTrackPlayer *>(player.get())->output());
        // The track is activated even though nothing will read it, and deleting the player
        // deactivates it.
        QVERIFY(track.isActive());
    }
    QVERIFY(!track.isActive());
    QVERIFY(log.contains("LOG: Cannot get device proxy or device proxy has no audio output: 0"));
    QVERIFY(log.contains("LOG: Error: could not get audio output device 0"));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

KORVALITE_TEST_MAIN(TestNoServer)
#include "tst_noserver.moc"
