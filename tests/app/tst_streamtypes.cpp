/*
 * Writes an IndexFloatMap, wrapped in a QVariant, to a byte array and reads it back, checking that
 * the type name, type and contents survive.
 */
#include "app/streamtypes.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>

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
        // The reader is set to the writer's version, because QDataStream's layout of a variant
        // depends on it and a mismatch could misread the bytes.
        in.setVersion(QDataStream::Qt_4_8);
        QVariant read;
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(read.userType(), qMetaTypeId<IndexFloatMap>());
        QCOMPARE(read.value<IndexFloatMap>(), levels);
    }
};

KORVALITE_TEST_MAIN(TestStreamTypes)
#include "tst_streamtypes.moc"
