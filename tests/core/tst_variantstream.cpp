/*
 * Checks that VariantStream reads what Qt's own QDataStream writes, and that it refuses damaged or
 * unwanted input without touching the result. Test data is written by Qt and read by
 * VariantStream, then usually written again and compared as bytes. Writer and reader have to be
 * set to the same stream version, since the encoding depends on it. Further tests limit how much
 * is read from the disk and how deep values may be nested.
 */
#include "core/variantstream.h"
#include "document/streamtypes.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>
#include <QtGui/QPen>
#include <QtGui/QVector3D>

namespace {

// Takes anything that converts to a QVariant, so a bare QColor or QPen is written with its variant
// header as well.
QByteArray written(const QVariant &value, int version = QDataStream::Qt_4_8)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(version);
    out << value;
    return bytes;
}

// The stream is local, so a caller sees only success or failure. A test that needs the stream's
// status has to build its own stream.
bool readBack(const QByteArray &bytes, QVariant *value, int version = QDataStream::Qt_4_8)
{
    QDataStream in(bytes);
    in.setVersion(version);
    return VariantStream::readVariant(in, value);
}

// A written colour variant with its spec byte (after the type number and the
// null flag) replaced.
QByteArray withColourSpec(qint8 spec)
{
    QByteArray bytes = written(QColor(10, 20, 30, 40));
    // Bytes 0 to 3 hold the type number and byte 4 the null flag, so the colour itself begins at
    // index 5.
    bytes[5] = char(spec);
    return bytes;
}

// A file that counts the bytes it hands out from the disk.
class CountingFile : public QFile
{
public:
    using QFile::QFile;
    qint64 bytesRead = 0;

protected:
    // QFile comes through here when it needs bytes from the file, so refilling a buffer with the
    // same bytes is counted again.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 read = QFile::readData(data, maxSize);
        // An error is reported as a negative number and must not lower the total.
        if (read > 0)
            bytesRead += read;
        return read;
    }
};

QVariantMap everyKindOfValue()
{
    IndexFloatMap levels;
    levels.insert(3, 0.5f);
    QVariantMap inner;
    inner.insert(QStringLiteral("point"), QPointF(1.5, -2));
    // The last element is an invalid variant, so a list entry without any value has to survive
    // too.
    inner.insert(QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), 3.0, QVariant()});
    QVariantMap map;
    map.insert(QStringLiteral("bool"), true);
    map.insert(QStringLiteral("int"), -7);
    map.insert(QStringLiteral("uint"), 7u);
    // 2^40 does not fit into 32 bits, so a reader that cuts the number short is noticed.
    map.insert(QStringLiteral("long"), qint64(1) << 40);
    map.insert(QStringLiteral("double"), 0.25);
    map.insert(QStringLiteral("float"), 1.5f);
    map.insert(QStringLiteral("string"), QStringLiteral("Left wall"));
    // Qt writes a null string with a reserved length instead of 0. The reader must accept that
    // marker although it refuses other lengths beyond the data.
    map.insert(QStringLiteral("null string"), QString());
    // Starts with a zero byte, so content treated as a terminated string would come back empty.
    map.insert(QStringLiteral("bytes"), QByteArray::fromHex("00010203"));
    map.insert(QStringLiteral("strings"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    map.insert(QStringLiteral("colour"), QColor(10, 20, 30, 40));
    map.insert(QStringLiteral("size"), QSize(1920, 1080));
    map.insert(QStringLiteral("sizeF"), QSizeF(1.5, 2.5));
    map.insert(QStringLiteral("rectF"), QRectF(0, 1, 2, 3));
    map.insert(QStringLiteral("vector"), QVector3D(1, 2, 3));
    map.insert(QStringLiteral("levels"), QVariant::fromValue(levels));
    map.insert(QStringLiteral("inner"), inner);
    return map;
}

} // namespace

class TestVariantStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsWhatQtWrites_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("project files (version 12)") << int(QDataStream::Qt_4_8);
        QTest::newRow("output set-ups (version 16)") << int(QDataStream::Qt_5_4);
    }

    void readsWhatQtWrites()
    {
        QFETCH(int, version);
        const QVariantMap map = everyKindOfValue();
        const QByteArray bytes = written(map, version);

        QVariant read;
        QVERIFY(readBack(bytes, &read, version));
        const QVariantMap readMap = read.toMap();
        QCOMPARE(readMap.keys(), map.keys());
        // Goes through the entries one by one before the comparison of the whole, so that a
        // failure names the key.
        for (const QString &key : map.keys())
            QVERIFY2(written(readMap.value(key), version) == written(map.value(key), version), qPrintable(key));
        // Byte for byte what Qt would have read.
        QCOMPARE(written(read, version), bytes);
    }

    void listsAndMapsAtTheTop()
    {
        const QVariantList list{everyKindOfValue(), everyKindOfValue()};
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_4_8);
            // List and map follow each other without variant headers. If readList stopped a byte
            // early or late, readMap would start in the wrong place.
            out << list << everyKindOfValue();
        }
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_4_8);
        QVariantList readList;
        QVariantMap readMap;
        QVERIFY(VariantStream::readList(in, &readList));
        QVERIFY(VariantStream::readMap(in, &readMap));
        // Variants of our own types have no equality; compare what they write.
        QCOMPARE(written(readList), written(list));
        QCOMPARE(written(readMap), written(everyKindOfValue()));
        QVERIFY(in.atEnd());
    }

    void refusesDamage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = written(everyKindOfValue());
        // type 9 (list), not null, then a count of four billion.
        QTest::newRow("list count beyond the bytes") << QByteArray::fromHex("0000000900ffffff00");
        QTest::newRow("map count beyond the bytes") << QByteArray::fromHex("0000000800ffffffff");
        QTest::newRow("string length beyond the bytes") << QByteArray::fromHex("0000000a007ffffffe0041");
        QTest::newRow("byte array length beyond the bytes") << QByteArray::fromHex("0000000c00fffffff0");
        // Nearly everything can still be read, but a value cut off at its end must be refused as a
        // whole.
        QTest::newRow("truncated") << good.left(good.size() - 3);
        QTest::newRow("header only") << QByteArray::fromHex("00000009");
        QTest::newRow("empty") << QByteArray();
        // Qt itself can write and read a pen, so this row checks that the reader limits the types
        // and not just the format.
        QTest::newRow("a pen (types files never hold)") << written(QPen(Qt::red));
        QTest::newRow("an image") << written(QImage(2, 2, QImage::Format_ARGB32));
        // The length of 9 is given because the text contains zero bytes: 4 for the name's length,
        // then the 5 bytes of the name with its terminator.
        QTest::newRow("unknown user type") << QByteArray::fromHex("0000007f00") + QByteArray("\0\0\0\x05Nope\0", 9);
        // Type numbers far beyond any type: once mapped from Qt 4's numbering
        // by a subtraction that overflowed.
        const QByteArray padding(16, '\0');
        // The padding supplies bytes after the header, so the refusal has to come from the type
        // number and not from running out of data.
        QTest::newRow("type number 2^31") << QByteArray::fromHex("8000000000") + padding;
        QTest::newRow("type number 2^31 + 96") << QByteArray::fromHex("8000006000") + padding;
        QTest::newRow("type number 2^32 - 1") << QByteArray::fromHex("ffffffff00") + padding;
        // A colour's first byte is its spec; Qt copies any value into the enum.
        QTest::newRow("colour spec 6") << withColourSpec(6);
        QTest::newRow("colour spec 127") << withColourSpec(127);
        QTest::newRow("colour spec -1") << withColourSpec(-1);
    }

    void colourSpecs_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::newRow("invalid") << QColor();
        QTest::newRow("rgb") << QColor(10, 20, 30, 40);
        QTest::newRow("hsv") << QColor::fromHsv(120, 50, 60, 70);
        QTest::newRow("cmyk") << QColor::fromCmyk(1, 2, 3, 4, 5);
        QTest::newRow("hsl") << QColor::fromHsl(200, 100, 50, 25);
        // Components outside 0 to 1 can't be held as plain rgb, which makes Qt choose the extended
        // spec.
        QTest::newRow("extended rgb") << QColor::fromRgbF(1.5, 0.5, -0.25, 1.0);
    }

    void colourSpecs()
    {
        QFETCH(QColor, colour);
        QVariant read;
        QVERIFY(readBack(written(colour), &read));
        QCOMPARE(read.value<QColor>(), colour);
        QCOMPARE(read.value<QColor>().spec(), colour.spec());
    }

    void refusesDamage()
    {
        QFETCH(QByteArray, bytes);
        // A known value put in beforehand shows whether a refused read has written anything to its
        // output.
        QVariant read = QStringLiteral("untouched");
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_4_8);
        QVERIFY(!VariantStream::readVariant(in, &read));
        // The failure must also be left in the stream, so that code checking only the status
        // afterwards notices it.
        QVERIFY(in.status() != QDataStream::Ok);
        QCOMPARE(read, QVariant(QStringLiteral("untouched")));
    }

    void readsAFileOnce_data()
    {
        QTest::addColumn<QVariant>("value");
        QVariantMap names;
        // Thousands of small values make the data much larger than one of them, so a cost paid for
        // each value stands out.
        for (int i = 0; i < 3000; ++i)
            names.insert(QStringLiteral("surface %1").arg(i), QStringLiteral("Left wall %1").arg(i));
        QVariantList points;
        QVariantList colours;
        QVariantList levels;
        QVariantList everything;
        IndexFloatMap level;
        level.insert(1, 0.5f);
        for (int i = 0; i < 3000; ++i) {
            points.append(QPointF(i, -i));
            colours.append(QColor(i % 256, 20, 30));
            levels.append(QVariant::fromValue(level));
            // Each element is itself a map of 17 entries, so a tenth of the count is plenty.
            if (i < 300)
                everything.append(everyKindOfValue());
        }
        QTest::newRow("a map of names") << QVariant(names);
        QTest::newRow("a list of points") << QVariant(points);
        QTest::newRow("a list of colours") << QVariant(colours);
        QTest::newRow("a list of our own values") << QVariant(levels);
        QTest::newRow("every kind of value") << QVariant(everything);
    }

    // A project file of thousands of values is read from the disk once,
    // not a read buffer's worth again for every value.
    void readsAFileOnce()
    {
        QFETCH(QVariant, value);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("values"));
        const QByteArray bytes = written(value);
        {
            // The block closes the file, which brings all bytes to the disk before it is opened
            // again for reading.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }
        CountingFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_4_8);
        QVariant read;
        QVERIFY(VariantStream::readVariant(in, &read));
        QCOMPARE(written(read), bytes);
        QVERIFY(in.atEnd());
        // Twice the size leaves room for some overlap. A point takes 4 + 1 + 16 = 21 bytes, so
        // 3000 of them make about 63 KB and at most 126 KB may be read; fetching a buffer again
        // for each point would go far beyond that.
        QVERIFY2(file.bytesRead <= 2 * bytes.size(),
            qPrintable(QStringLiteral("%1 bytes read of a file of %2").arg(file.bytesRead).arg(bytes.size())));
    }

    void boundsTheNesting()
    {
        QVariant nested = QVariantList{1};
        // Wraps the list 100 times, which gives 101 levels. The bytes are well formed, so only a
        // limit on the depth can refuse them.
        for (int i = 0; i < 100; ++i)
            nested = QVariantList{nested};
        QVariant read;
        QVERIFY(!readBack(written(nested), &read));

        QVariant shallow = QVariantList{1};
        // 11 levels must still be read, so the limit has to lie somewhere between this depth and
        // 101.
        for (int i = 0; i < 10; ++i)
            shallow = QVariantList{shallow};
        QVERIFY(readBack(written(shallow), &read));
        QCOMPARE(read, shallow);
    }
};

KORVALITE_TEST_MAIN(TestVariantStream)
#include "tst_variantstream.moc"
