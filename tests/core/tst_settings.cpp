/*
 * Checks how typed setting keys are read from the application's QSettings store, and how a store
 * whose file is damaged gets repaired before use. Tests either store values through QSettings or
 * write raw INI text with writeStoreFile, then read back through readSetting and compare both the
 * value and the captured log lines. The tests share one store file, which is emptied before each
 * test and data row, so they must run one after another. The repair tests also share the folder
 * beside that file, where repairStore leaves its ".damaged-" copies, and have to remove those
 * copies again.
 */
#include "core/settingskeys.h"
#include "core/settingsrepair.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QSize>
#include <QtGui/QColor>

using namespace SettingsKeys;

namespace {

// Replaces the store's file with raw text, as a damaged or hand-edited file.
void writeStoreFile(const QByteArray &text)
{
    // Only QSettings knows where the store lives, so the path is asked of a short-lived object. It
    // must be gone before the file is written: its destructor flushes pending changes, which could
    // otherwise land over the raw text.
    QString path;
    {
        QSettings settings;
        path = settings.fileName();
    }
    // QFile creates a file but not its folders, and the folder may not exist while nothing has
    // been stored yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Opened without the Text flag, so newlines are written unchanged and the repair tests can
    // compare contents and sizes byte for byte. If opening fails, QVERIFY records the failure and
    // returns from this helper only; the calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of a data-driven one, so no
    // value from an earlier row can pass for a default or a stored value.
    void init()
    {
        QSettings settings;
        settings.clear();
    }

    void absentKeysGiveTheirDefaults()
    {
        const QSettings settings;
        QCOMPARE(readSetting(settings, EnableProfiling), false);
        QCOMPARE(readSetting(settings, SendLogAtStartup), true);
        QCOMPARE(readSetting(settings, OscPort), 8000);
        QCOMPARE(readSetting(settings, AudioInputLevel), 1.0);
        QCOMPARE(readSetting(settings, Handle3dRadius), 100.0f);
        QCOMPARE(readSetting(settings, DmxInDevice), QStringLiteral("None"));
        QCOMPARE(readSetting(settings, DmxOutDevice), QStringLiteral("None"));
        QCOMPARE(readSetting(settings, ArtNetInputInterfaceIdentifier), QString());
        QCOMPARE(readSetting(settings, FileDialogLastDir), QStringLiteral("."));
        QCOMPARE(readSetting(settings, BackgroundColor), QColor(Qt::gray));
        // This key has no valid time of its own as default. A caller that needs one passes it as
        // the third argument of readSetting, as the tests below do.
        QVERIFY(!readSetting(settings, LastExecutionTime).isValid());
        QVERIFY(readSetting(settings, ArtNetRoutingTables).isEmpty());
        QVERIFY(!readSetting(settings, StageRect).isValid());
        // The dialog and the media read one height.
        QCOMPARE(readSetting(settings, QuartzWidth), 1024);
        QCOMPARE(readSetting(settings, QuartzHeight), 1024);
        QCOMPARE(readSetting(settings, DmxStartChannel), 1);
    }

    void storedValuesAreRead()
    {
        QSettings settings;
        // The 250 milliseconds take part in the comparison below, so a store that kept whole
        // seconds only would fail.
        const QDateTime when(QDate(2024, 3, 1), QTime(12, 30, 15, 250));
        QVariantMap tables;
        // The space and parentheses in the map key have to survive the round trip, as does the
        // list nested in the map.
        tables.insert(QStringLiteral("Ethernet (eth0)"), QVariantList{1, 2});
        settings.setValue(OscPort.name, 9001);
        settings.setValue(LineWidth.name, 12.5);
        settings.setValue(DmxInDevice.name, QStringLiteral("ArtNet In"));
        settings.setValue(LastExecutionTime.name, when);
        settings.setValue(ArtNetRoutingTables.name, tables);
        settings.setValue(StageRect.name, QSize(1920, 1080));
        settings.setValue(BackgroundColor.name, QColor(10, 20, 30));
        settings.setValue(RecentFiles.name, QStringList{QStringLiteral("a.kor"), QStringLiteral("b.kor")});
        settings.sync();

        const QSettings reader;
        QCOMPARE(readSetting(reader, OscPort), 9001);
        QCOMPARE(readSetting(reader, LineWidth), 12.5);
        QCOMPARE(readSetting(reader, DmxInDevice), QStringLiteral("ArtNet In"));
        // The fallback passed here is the current time, so equality with the stored time shows
        // that a stored value wins over the caller's default.
        QCOMPARE(readSetting(reader, LastExecutionTime, QDateTime::currentDateTime()), when);
        QCOMPARE(readSetting(reader, ArtNetRoutingTables), tables);
        QCOMPARE(readSetting(reader, StageRect), QSize(1920, 1080));
        QCOMPARE(readSetting(reader, BackgroundColor), QColor(10, 20, 30));
        // The extra parentheses keep the preprocessor from taking the comma inside the braces as a
        // separator of macro arguments.
        QCOMPARE(readSetting(reader, RecentFiles), (QStringList{QStringLiteral("a.kor"), QStringLiteral("b.kor")}));
    }

    // QVariant turns any nonzero number into true, and a text into true unless it is empty, "0" or
    // "false". So both the number 2 and the text "2" must read as true, not just the value 1.
    void flagsReadTheVariantsBoolConversion_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("check state 2") << QVariant(2) << true;
        QTest::newRow("check state 0") << QVariant(0) << false;
        QTest::newRow("text 2") << QVariant(QStringLiteral("2")) << true;
        QTest::newRow("text false") << QVariant(QStringLiteral("false")) << false;
        QTest::newRow("bool true") << QVariant(true) << true;
    }

    void flagsReadTheVariantsBoolConversion()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        QSettings settings;
        settings.setValue(DisableHID.name, stored);
        settings.sync();
        QCOMPARE(readSetting(QSettings(), DisableHID), expected);
    }

    void unreadableValuesFallBackToTheDefaultWithALogLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::newRow("text in a number") << QByteArray("oscPort=eight thousand") << QStringLiteral("oscPort");
        QTest::newRow("text in a date") << QByteArray("lastExecutionTime=yesterday") << QStringLiteral("lastExecutionTime");
        QTest::newRow("text in a map") << QByteArray("artNetRoutingTables=none") << QStringLiteral("artNetRoutingTables");
        QTest::newRow("text in a size") << QByteArray("stageRect=big") << QStringLiteral("stageRect");
        QTest::newRow("text in a colour") << QByteArray("backgroundColor=not a colour") << QStringLiteral("backgroundColor");
        // Here the slash stays inside a line of the [General] section; the reader still knows the
        // key as handle3d/radius, which is the name the log line must give.
        QTest::newRow("text in a float") << QByteArray("handle3d/radius=wide") << QStringLiteral("handle3d/radius");
    }

    void unreadableValuesFallBackToTheDefaultWithALogLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        writeStoreFile("[General]\n" + line + "\n");

        LogCapture capture;
        const QSettings settings;
        // Taken once, so that the fallback handed to readSetting and the expected value are the
        // same instant.
        const QDateTime now = QDateTime::currentDateTime();
        // All six keys are read in every row although only one is damaged. The other five are
        // absent from the file and must give their defaults silently, since the comparison at the
        // end allows a single log line.
        QCOMPARE(readSetting(settings, OscPort), 8000);
        QCOMPARE(readSetting(settings, LastExecutionTime, now), now);
        QVERIFY(readSetting(settings, ArtNetRoutingTables).isEmpty());
        QVERIFY(!readSetting(settings, StageRect).isValid());
        QCOMPARE(readSetting(settings, BackgroundColor), QColor(Qt::gray));
        QCOMPARE(readSetting(settings, Handle3dRadius), 100.0f);

        const QString expected = QStringLiteral("LOG: Setting \"%1\" holds an unreadable value, using its default").arg(key);
        QCOMPARE(capture.texts().filter(QStringLiteral("unreadable")), QStringList{expected});
    }

    void numbersOutsideTheirKeysRangeGiveTheDefault_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QVariant>("read");
        // The message expected without its "LOG: " prefix; an empty text means that nothing may be
        // logged.
        QTest::addColumn<QString>("logged");
        // The upper end belongs to the range: 1000 is kept, while 1001 in the next row gives the
        // default 20.
        QTest::newRow("a count at its most") << QByteArray("quartzParameterNodeCount=1000") << QVariant(1000) << QString();
        QTest::newRow("a count past its most")
            << QByteArray("quartzParameterNodeCount=1001") << QVariant(20)
            << "Setting \"quartzParameterNodeCount\" holds 1001, outside -2147483648..1000: using its default 20";
        // This value fits an int, so only the key's own limit of 1000 can reject it.
        QTest::newRow("a count at the int maximum")
            << QByteArray("quartzParameterNodeCount=2147483647") << QVariant(20)
            << "Setting \"quartzParameterNodeCount\" holds 2147483647, outside -2147483648..1000: using its default 20";
        // The message shows the number as stored, so the range has to be checked before any
        // conversion to int.
        QTest::newRow("a count beyond an int")
            << QByteArray("handle3d/subdivisions=1e12") << QVariant(50)
            << "Setting \"handle3d/subdivisions\" holds 1e+12, outside 3..1000: using its default 50";
        // 12.5 lies within 3..1000, so the range check alone would let it through. It is refused
        // for its fraction, not rounded to 12 or 13.
        QTest::newRow("a fraction for a count")
            << QByteArray("handle3d/subdivisions=12.5") << QVariant(50)
            << "Setting \"handle3d/subdivisions\" holds 12.5, not a whole number: using its default 50";
        QTest::newRow("a size below its least")
            << QByteArray("handle3d/radius=0.5") << QVariant(100.0f)
            << "Setting \"handle3d/radius\" holds 0.5, outside 1..10000: using its default 100";
        // Infinity compares as greater than 10000, so it is reported as out of range and not as a
        // value that is no number.
        QTest::newRow("an infinite size")
            << QByteArray("handle3d/radius=inf") << QVariant(100.0f)
            << "Setting \"handle3d/radius\" holds inf, outside 1..10000: using its default 100";
        QTest::newRow("a length within its range") << QByteArray("lineWidth=12.5") << QVariant(12.5) << QString();
        // Comparisons with NaN are false, so a test for below the least or above the most would
        // miss it. It needs a check of its own, hence the different message.
        QTest::newRow("a length that is no number")
            << QByteArray("lineWidth=nan") << QVariant(25.0)
            << "Setting \"lineWidth\" holds nan, not a finite number: using its default 25";
        QTest::newRow("a level, infinite")
            << QByteArray("audioInputLevel=-inf") << QVariant(1.0)
            << "Setting \"audioInputLevel\" holds -inf, outside 0..4: using its default 1";
        QTest::newRow("a level past its slider")
            << QByteArray("audioInputLevel=40") << QVariant(1.0)
            << "Setting \"audioInputLevel\" holds 40, outside 0..4: using its default 1";
        // This key accepts the whole int range. 3000000000 exceeds 2147483647, and keeping just
        // its low 32 bits would give -1294967296, a plausible but wrong number.
        QTest::newRow("a whole number of any range, beyond an int")
            << QByteArray("KorvaliteBuild=3000000000") << QVariant(0)
            << "Setting \"KorvaliteBuild\" holds 3000000000, outside -2147483648..2147483647: using its default 0";
        QTest::newRow("a size within its range") << QByteArray("stageRect=@Size(1920 1080)") << QVariant(QSize(1920, 1080))
                                                 << QString();
        // One side out of range is enough to reject the whole size: 100000 is past 99999 although
        // 10 is fine. The result is an invalid QSize, the same as for an absent key.
        QTest::newRow("a size with a side past its range")
            << QByteArray("stageRect=@Size(100000 10)") << QVariant(QSize())
            << "Setting \"stageRect\" holds 100000 x 10, outside 1 x 1..99999 x 99999: read as absent";
    }

    // A number read within its key's range only: the ends are kept; anything
    // beyond them, not finite, or a fraction where a whole number is wanted
    // gives the default, with one log line naming the key and the value.
    void numbersOutsideTheirKeysRangeGiveTheDefault()
    {
        QFETCH(QByteArray, line);
        QFETCH(QVariant, read);
        QFETCH(QString, logged);
        // A key with a slash lives in the section before it, as the store
        // writes it.
        const QString key = QString::fromLatin1(line.left(line.indexOf('=')));
        const int slash = line.indexOf('/');
        // For "handle3d/radius=0.5" the slash is at index 8, which gives the section [handle3d]
        // and the line "radius=0.5". The search covers the whole line, so a row in [General] must
        // not have a slash in its value.
        writeStoreFile(slash < 0 ? "[General]\n" + line + "\n"
                                 : "[" + line.left(slash) + "]\n" + line.mid(slash + 1) + "\n");

        LogCapture capture;
        const QSettings settings;
        QVariant value;
        // Each key constant carries its own value type, so the one to read is picked by a chain of
        // comparisons. A row for another key needs a branch here; without it the value stays an
        // invalid QVariant and the comparison fails.
        if (key == QLatin1String(QuartzParameterNodeCount.name))
            value = readSetting(settings, QuartzParameterNodeCount);
        else if (key == QLatin1String(Handle3dSubdivisions.name))
            value = readSetting(settings, Handle3dSubdivisions);
        else if (key == QLatin1String(Handle3dRadius.name))
            value = readSetting(settings, Handle3dRadius);
        else if (key == QLatin1String(LineWidth.name))
            value = readSetting(settings, LineWidth);
        else if (key == QLatin1String(AudioInputLevel.name))
            value = readSetting(settings, AudioInputLevel);
        else if (key == QLatin1String(KorvaliteBuild.name))
            value = readSetting(settings, KorvaliteBuild);
        else if (key == QLatin1String(StageRect.name))
            value = readSetting(settings, StageRect);
        QCOMPARE(value, read);
        const QStringList said = capture.texts().filter(QStringLiteral("Setting "));
        // The full list is compared, so a value that is kept must log nothing and a rejected one
        // exactly one line.
        QCOMPARE(said, logged.isEmpty() ? QStringList() : QStringList{QStringLiteral("LOG: ") + logged});
    }

    void aDamagedBinaryValueReadsAsAbsent()
    {
        // A binary variant cut short: Qt cannot decode it and hands back nothing.
        writeStoreFile("[General]\n"
                       "anisotropic=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x10Q)\n"
                       "ledRoutingTable=@Variant(\\0\\0\\0\\t\\0\\0\\0\n"
                       "KorvaliteBuild=@DateTime(\\0\\0\n");
        const QSettings settings;
        // The defaults are what shows the values count as absent: true for this flag, an empty
        // table, and 0 for the build number.
        QCOMPARE(readSetting(settings, Anisotropic), true);
        QVERIFY(readSetting(settings, LedRoutingTable).isEmpty());
        QCOMPARE(readSetting(settings, KorvaliteBuild), 0);
    }

    void linesTheStoreCannotReadAreLeftOut_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("leftOut");
        QTest::addColumn<QStringList>("kept");
        // The damaged line stands between readable ones, so the repair has to keep what comes
        // before it and the section that follows.
        QTest::newRow("a list of more entries than memory")
            << QByteArray("[General]\noscPort=9001\nrecentFiles=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                          "[handle3d]\nradius=80\n")
            << QStringList{"recentFiles"} << QStringList{"oscPort", "handle3d/radius"};
        // Two damaged lines in one file: both must go in a single repair, and both must be
        // reported with their section in front of the key.
        QTest::newRow("a list of texts and a list, in a section")
            << QByteArray("[General]\noscPort=9001\n[handle3d]\nradius=80\n"
                          "subdivisions=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n"
                          "thickness=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xfe)\n")
            << QStringList{"handle3d/subdivisions", "handle3d/thickness"} << QStringList{"oscPort", "handle3d/radius"};
    }

    // A damaged binary value can declare a container the store's reader
    // cannot allocate, and the reader then throws at the first read of any
    // key. The repair leaves out just those lines and keeps the file as it
    // was beside it.
    void linesTheStoreCannotReadAreLeftOut()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, leftOut);
        QFETCH(QStringList, kept);
        writeStoreFile(text);
        // Asking for the file name reads no key, so this works while the store is still damaged.
        const QString path = QSettings().fileName();
        QDir folder = QFileInfo(path).dir();
        // Copies left by an earlier, interrupted run would spoil the count of exactly one below.
        for (const QString &old : folder.entryList({QFileInfo(path).fileName() + QStringLiteral(".damaged-*")}))
            QVERIFY(folder.remove(old));

        LogCapture capture;
        // The result is false when the store could not be read whole, even though the repair
        // succeeded; true means there was nothing to do. It has to run before any key is read.
        QVERIFY(!SettingsRepair::repairStore());
        const QSettings settings;
        for (const QString &key : leftOut) {
            QVERIFY2(!settings.contains(key), qPrintable(key));
            QVERIFY(capture.contains(QStringLiteral("The setting %1 in %2 cannot be read: it is left out").arg(key, path)));
        }
        for (const QString &key : kept)
            QVERIFY2(settings.contains(key), qPrintable(key));
        // These two values are checked for every row, so each row's text must hold oscPort=9001
        // and a handle3d radius of 80.
        QCOMPARE(readSetting(settings, OscPort), 9001);
        QCOMPARE(readSetting(settings, Handle3dRadius), 80.0f);
        const QStringList aside = folder.entryList({QFileInfo(path).fileName() + QStringLiteral(".damaged-*")});
        QCOMPARE(aside.size(), 1);
        QFile original(folder.filePath(aside.first()));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), text);
        QVERIFY(capture.contains(QStringLiteral("The settings file as it was is kept as ") + original.fileName()));
        // Read whole now: nothing more to do.
        QVERIFY(SettingsRepair::repairStore());
        // The following tests look for such copies in the same folder: the next expects one, and
        // the one after it none.
        QVERIFY(folder.remove(aside.first()));
    }

    // Past 4096 binary values the file is not read again for each: it is set
    // aside whole, and the program starts with the defaults.
    void aStoreOfTooManyDamagedValuesIsSetAsideWhole()
    {
        QByteArray text = "[General]\noscPort=9001\n";
        // 4097 values, one more than the limit.
        for (int k = 0; k < 4097; ++k)
            text += "list" + QByteArray::number(k) + "=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n";
        writeStoreFile(text);
        const QString path = QSettings().fileName();
        QDir folder = QFileInfo(path).dir();
        LogCapture capture;
        QVERIFY(!SettingsRepair::repairStore());
        QVERIFY(!QFileInfo::exists(path));
        // The file held a readable oscPort=9001, yet the default 8000 is read: past the limit no
        // line is rescued.
        QCOMPARE(readSetting(QSettings(), OscPort), 8000);
        QVERIFY(capture.contains(
            QStringLiteral("The settings file %1 cannot be read: the program starts with the default settings").arg(path)));
        QVERIFY(!capture.contains(QStringLiteral("it is left out")));
        const QStringList aside = folder.entryList({QFileInfo(path).fileName() + QStringLiteral(".damaged-*")});
        QCOMPARE(aside.size(), 1);
        // The size of the copy equals that of the text written, so nothing was cut from it.
        QCOMPARE(QFileInfo(folder.filePath(aside.first())).size(), qint64(text.size()));
        QVERIFY(folder.remove(aside.first()));
    }

    void aStoreThatReadsIsLeftAsItIs()
    {
        // The binary value is cut short but declares no container too large to allocate, so the
        // store still counts as readable. The repair must neither rewrite the file nor leave a
        // copy.
        writeStoreFile("[General]\noscPort=9001\nanisotropic=@Variant(\\0\\0\\0\\x7f\\0)\n");
        const QString path = QSettings().fileName();
        const QDateTime modified = QFileInfo(path).lastModified();
        QVERIFY(SettingsRepair::repairStore());
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        QCOMPARE(QFileInfo(path).dir().entryList({QFileInfo(path).fileName() + QStringLiteral(".damaged-*")}), QStringList());
        QCOMPARE(readSetting(QSettings(), OscPort), 9001);
    }

    void anEmptyListIsNotReportedAsDamaged()
    {
        // The store writes an empty list as an invalid variant.
        QSettings settings;
        settings.setValue(RecentFiles.name, QStringList());
        settings.sync();
        LogCapture capture;
        // The key is present but its variant is invalid, which must be told apart from a value
        // that fails to convert: an empty list, and no log line.
        QVERIFY(readSetting(QSettings(), RecentFiles).isEmpty());
        QVERIFY(!capture.contains(QStringLiteral("unreadable")));
    }

    // Values already stored are found by these exact texts, so a change in how they are built
    // would orphan them. The device name goes in unchanged: with its space after "cameraSetup/",
    // and without separators between "lastMapped" and "Channel".
    void keysBuiltAtRunTime()
    {
        QCOMPARE(cameraSetupKey(QStringLiteral("FaceTime HD")), QStringLiteral("cameraSetup/FaceTime HD"));
        QCOMPARE(lastMappedChannelKey(QStringLiteral("midiin")), QStringLiteral("lastMappedmidiinChannel"));
    }
};

// The .moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
KORVALITE_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
