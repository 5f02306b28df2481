#include "tests/support/testmain.h"

#include "audio/audioanalysisdevice.h"
#include "audio/rtaudiodeviceproxy.h"
#include "audio/rtliveaudiosource.h"
#include "core/cfvalue.h"
#include "tests/audio/fakeaudio.h"
#include "tests/support/manualclock.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <cmath>
#include <memory>

// The tempo channels on click tracks made by the ffmpeg tool, played into a
// live input on the manual clock: 1/60 s of samples per stream buffer, a
// device step after each.
class TestTempo : public QObject
{
    Q_OBJECT

private slots:
    void clickTrack_data();
    void clickTrack();
};

void TestTempo::clickTrack_data()
{
    QTest::addColumn<double>("bpm");
    QTest::newRow("120 bpm") << 120.0;
    QTest::newRow("150 bpm") << 150.0;
}

void TestTempo::clickTrack()
{
    QFETCH(double, bpm);
    QTemporaryDir dir;
    const QString path = dir.filePath("clicks.raw");
    const double period = 60.0 / bpm;
    // A 20 ms burst of noise at every beat: energy in every range.
    const QString expression =
        QString("if(lt(mod(t\\,%1)\\,0.02)\\,2*random(0)-1\\,0)").arg(period, 0, 'f', 6);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "aevalsrc=" + expression + ":s=44100:d=12", "-f", "f32le", "-ac", "1", path});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    const auto *samples = reinterpret_cast<const float *>(data.constData());
    const int count = data.size() / 4;
    QVERIFY(count >= 44100 * 11);

    ManualClock clock;
    FakeAudioDevices table;
    table.devices = {FakeAudioDevices::device("Clicks", 0, 1, {44100})};
    RtAudioDeviceProxy proxy(0);
    RtLiveAudioSource input("Clicks", "audioin/Clicks", &proxy);
    AudioAnalysisDevice device(&input);
    QVERIFY(device.open());
    QVERIFY(device.start());
    Channel *tempo = device.addBpmChannel();
    device.addBeatCountChannel();
    CFControlEventObserver<Channel> watch;
    tempo->addValueObserver(&watch, [](const Channel &, const CFValue &) {});

    // The stream hands over 735 samples every 1/60 s; the device is stepped
    // on the application's 5 ms device trigger. (Stepping once per buffer
    // instead refreshes the spectrum only every fourth buffer, 66.66 ms,
    // a sixth of a beat at 150 bpm: the 23 ms analysed window then keeps
    // missing every 20 ms click, and the tracker hears silence.)
    const int block = 735;
    const qint64 triggerUs = 5000;
    std::vector<float> buffer(block);
    qint64 elapsedUs = 0;
    int delivered = 0;
    double last = 0;
    while (elapsedUs < 12000000) {
        elapsedUs += triggerUs;
        clock.advanceUs(triggerUs);
        while (qint64(delivered + 1) * 1000000 / 60 <= elapsedUs && (delivered + 1) * block <= count) {
            std::copy(samples + delivered * block, samples + (delivered + 1) * block, buffer.begin());
            table.streamOn(0)->pump(nullptr, buffer.data(), unsigned(block));
            ++delivered;
        }
        device.processPendingInput();
        if (elapsedUs == 10000000)
            last = tempo->value().doubleValue;
    }
    qInfo("%.0f bpm clicks: tempo %.2f bpm after 10 s, beat period %.4f s, %d beats counted", bpm, last,
          double(device.tracker().beatPeriod()), device.tracker().beatCount());
    QVERIFY2(std::fabs(last - bpm) <= 2.0, qPrintable(QString("tempo %1 for %2 bpm").arg(last).arg(bpm)));
    // Still on tempo at the end of the track.
    QVERIFY(std::fabs(tempo->value().doubleValue - bpm) <= 2.0);
    device.close();
}

KORVALITE_TEST_MAIN(TestTempo)
#include "tst_tempo.moc"
