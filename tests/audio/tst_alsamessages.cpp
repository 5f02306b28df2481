// The sound library's complaints, which it writes to the terminal at every
// look for devices, go into the log: each text once, and a missing sound card
// or MIDI sequencer said once in plain words.
#include "audio/alsamessages.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <alsa/asoundlib.h>

// Reaches the log by two ways: failing calls into the real library, whose messages arrive through
// the installed handler, and direct calls to take() with a source file name, an error number and a
// text. The second way makes the result independent of the sound hardware of the machine.
class TestAlsaMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The record of what was already said outlives a test, so it is emptied before each data row;
    // otherwise a text logged by one row would be swallowed in the next.
    void init() { AlsaMessages::forget(); }

    // The library itself, asked three times for things that never exist.
    void theLibrarysOwnMessagesAreLoggedOnce()
    {
        AlsaMessages::install();
        LogCapture log;
        for (int look = 0; look < 3; ++look) {
            snd_ctl_t *control = nullptr;
            // Both opens have to fail, so there is no handle to close afterwards.
            QVERIFY(snd_ctl_open(&control, "hw:99", 0) < 0);
            snd_seq_t *sequencer = nullptr;
            QVERIFY(snd_seq_open(&sequencer, "korvalite-no-such-sequencer", SND_SEQ_OPEN_DUPLEX, 0) < 0);
        }
        QCOMPARE(log.texts().filter(QStringLiteral("INFO: ALSA: Cannot get card index for 99")).size(), 1);
        QCOMPARE(log.texts().filter(QStringLiteral("INFO: ALSA: Unknown SEQ korvalite-no-such-sequencer")).size(), 1);
        // Six failed opens leave two texts in all: a repeat that got through, or any further
        // message, would raise the count.
        QCOMPARE(log.texts().size(), 2);
    }

    void aMissingDeviceIsSaidOnce_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("logged");
        // One missing card sets off this whole chain. Only its first text brings the plain
        // sentence, but each of the four is still logged.
        const QStringList cascade{"cannot find card '0'",
            "function snd_func_card_inum returned error: No such file or directory", "error evaluating strings",
            "Invalid CTL default"};
        QTest::newRow("no sound card") << "confmisc.c" << 0 << cascade
                                       << QStringList{"LOG: No sound card found: no sound input, and movies play silently",
                                              "INFO: ALSA: cannot find card '0'",
                                              "INFO: ALSA: function snd_func_card_inum returned error: No such file or directory",
                                              "INFO: ALSA: error evaluating strings", "INFO: ALSA: Invalid CTL default"};
        // The error number decides here: ENOENT means the device file is absent and adds the plain
        // sentence, while EACCES in the next row gives just the library's text with its reason. An
        // error of 0 adds no reason.
        QTest::newRow("no sequencer") << "seq_hw.c" << ENOENT << QStringList{"open /dev/snd/seq failed"}
                                      << QStringList{"LOG: No MIDI sequencer found (no /dev/snd/seq): no MIDI ports",
                                             "INFO: ALSA: open /dev/snd/seq failed: No such file or directory"};
        QTest::newRow("sequencer refused") << "seq_hw.c" << EACCES << QStringList{"open /dev/snd/seq failed"}
                                           << QStringList{"INFO: ALSA: open /dev/snd/seq failed: Permission denied"};
        // The missing card is number 3, not 0, so nothing is said about there being no sound card.
        QTest::newRow("another card") << "confmisc.c" << 0 << QStringList{"cannot find card '3'"}
                                      << QStringList{"INFO: ALSA: cannot find card '3'"};
    }

    // What comes again at every look (once a second) is said the first time only.
    void aMissingDeviceIsSaidOnce()
    {
        QFETCH(QString, file);
        QFETCH(int, error);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, logged);
        LogCapture log;
        for (int look = 0; look < 4; ++look)
            for (const QString &text : qAsConst(texts))
                AlsaMessages::take(file.toUtf8().constData(), error, text.toStdString());
        // The order counts too: the plain sentence stands before the text that led to it. In the
        // first row, four looks at four texts are 16 calls for 5 lines.
        QCOMPARE(log.texts(), logged);
    }
};

KORVALITE_TEST_MAIN(TestAlsaMessages)
#include "tst_alsamessages.moc"
