/*
 * Writes maps to a QDataStream and reads them back, bare or inside a QVariant, to pin the layout
 * that files depend on: a count, then key and value pairs from the largest key down. The helpers
 * written and ints make the actual and the expected bytes. Further tests feed cut or miscounted
 * data and check that the map ends up empty and the stream reports an error.
 */
#include "document/streamtypes.h"
#include "surface3d/surface3d.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>

namespace {

QByteArray written(const std::function<void(QDataStream &)> &write,
    QDataStream::FloatingPointPrecision precision = QDataStream::DoublePrecision)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The layout of a QVariant depends on the stream version, so the reading side has to set the
    // same one.
    out.setVersion(12);
    out.setFloatingPointPrecision(precision);
    write(out);
    return bytes;
}

// The bytes of big-endian 32-bit ints.
QByteArray ints(std::initializer_list<qint32> values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Plain ints look the same in every stream version and QDataStream is big-endian by default,
    // so neither is set here. ints({0}) is four zero bytes.
    for (qint32 value : values)
        out << value;
    return bytes;
}

} // namespace

class TestStreamTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void indexFloatMapTravelsInAVariant()
    {
        IndexFloatMap levels;
        levels.insert(0, 0.25f);
        levels.insert(511, 1.0f);

        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_4_8);
            out << QVariant::fromValue(levels);
        }
        // The variant is written under its registered name, which files depend on.
        QVERIFY(bytes.contains("IndexFloatMap"));

        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_4_8);
        QVariant read;
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(read.userType(), qMetaTypeId<IndexFloatMap>());
        QCOMPARE(read.value<IndexFloatMap>(), levels);
    }

    void indexIndexMapTravelsInAVariant()
    {
        IndexIndexMap relations;
        relations.insert(2, 7);
        relations.insert(0, 3);

        const QByteArray bytes = written([&](QDataStream &out) { out << QVariant::fromValue(relations); });
        QVERIFY(bytes.contains("IndexIndexMap"));

        QDataStream in(bytes);
        in.setVersion(12);
        QVariant read;
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(read.userType(), qMetaTypeId<IndexIndexMap>());
        QCOMPARE(read.value<IndexIndexMap>(), relations);
    }

    void vertexEditsTravelUnderTheirFullName()
    {
        // The short names are aliases; the stream names the full one.
        QCOMPARE(QMetaType::type("MeshModifications"), qMetaTypeId<Surface3D::MeshModifications>());
        QCOMPARE(QMetaType::type("UvsModifications"), qMetaTypeId<Surface3D::UvsModifications>());

        Surface3D::MeshModifications edits;
        edits.insert(qMakePair(0, 12), QVector3D(1, 2, 3));
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_4_8);
            out << QVariant::fromValue(edits);
        }
        // The text MeshModifications alone also occurs within the full name, so the check has to
        // include the prefix to tell the two apart.
        QVERIFY(bytes.contains("Surface3D::MeshModifications"));
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_4_8);
        QVariant read;
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(read.value<Surface3D::MeshModifications>(), edits);
    }

    void mapsAreWrittenFromTheLargestKeyDown()
    {
        IndexIndexMap relations;
        relations.insert(1, 10);
        relations.insert(5, 50);
        relations.insert(3, 30);
        const QByteArray bytes = written([&](QDataStream &out) { out << relations; });
        // The count 3 comes first, then keys 5, 3, 1, although they went in as 1, 5, 3.
        QCOMPARE(bytes, ints({3, 5, 50, 3, 30, 1, 10}));
    }

    void emptyMapIsTheCountAlone()
    {
        const QByteArray bytes = written([](QDataStream &out) { out << IndexIndexMap(); });
        QCOMPARE(bytes, ints({0}));
        QDataStream in(bytes);
        IndexIndexMap read;
        // A leftover entry shows whether reading clears the target: with a count of 0 nothing else
        // would remove it.
        read.insert(9, 9);
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(read.isEmpty());
    }

    void floatValuesFollowTheStreamPrecision()
    {
        IndexFloatMap levels;
        levels.insert(4, 0.5f);
        // Count and key, then the value as a float or a double.
        QCOMPARE(written([&](QDataStream &out) { out << levels; }, QDataStream::SinglePrecision).size(), 4 + 4 + 4);
        QCOMPARE(written([&](QDataStream &out) { out << levels; }, QDataStream::DoublePrecision).size(), 4 + 4 + 8);
    }

    void damagedStreamsGiveAnEmptyMapAndAnError_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cut off after the count") << ints({2});
        // The entry 5 to 50 is whole and key 3 lacks its value. The good first entry must be
        // dropped too, so that no half map is handed on.
        QTest::newRow("cut off inside an entry") << ints({2, 5, 50, 3});
        // One entry stands behind a count of 1000000, so reading has to stop with an error where
        // the data ends.
        QTest::newRow("count larger than the entries") << ints({1000000, 1, 2});
    }

    void damagedStreamsGiveAnEmptyMapAndAnError()
    {
        QFETCH(QByteArray, bytes);
        QDataStream in(bytes);
        in.setVersion(12);
        IndexIndexMap read;
        read.insert(1, 1);
        in >> read;
        QVERIFY(read.isEmpty());
        QCOMPARE(in.status(), QDataStream::ReadPastEnd);
    }

    void damagedMapInsideAVariantLeavesTheStreamInError()
    {
        IndexIndexMap relations;
        relations.insert(1, 10);
        relations.insert(2, 20);
        QByteArray bytes = written([&](QDataStream &out) { out << QVariant::fromValue(relations); });
        // The entries stand at the end of the bytes as 2, 20, 1, 10, so this cuts the value 10 and
        // the last two bytes of key 1.
        bytes.chop(6);
        QDataStream in(bytes);
        in.setVersion(12);
        QVariant read;
        in >> read;
        QVERIFY(in.status() != QDataStream::Ok);
        QVERIFY(read.value<IndexIndexMap>().isEmpty());
    }

    void anEarlierErrorOfTheStreamIsKept()
    {
        const QByteArray bytes = ints({1, 4, 40});
        QDataStream in(bytes);
        // The bytes are whole, one entry 4 to 40, so the error can come only from here. A reader
        // that reset the status would hide it.
        in.setStatus(QDataStream::ReadCorruptData);
        IndexIndexMap read;
        in >> read;
        QCOMPARE(in.status(), QDataStream::ReadCorruptData);
    }
};

KORVALITE_TEST_MAIN(TestStreamTypes)
#include "tst_streamtypes.moc"
