/*
 * Reads saved projects back into maps and compares the maps by the bytes their values stream to,
 * so that a difference in type counts as well as one in content.
 */
#include "tests/support/variantcompare.h"

#include "core/variantstream.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtTest/QTest>

QString describeVariant(const QVariant &value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

QByteArray streamedVariant(const QVariant &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Qt_4_8 and the Qt_4_6 used for reading below are both stream version 12.
    out.setVersion(QDataStream::Qt_4_8);
    out << value;
    return bytes;
}

void compareVariantMaps(const QVariantMap &actual, const QVariantMap &expected, const QString &path)
{
    // A failed check returns from this call only. Past it, both maps hold the same keys, so
    // value() below finds each one.
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const QVariant value = actual.value(it.key());
        const QString where = path.isEmpty() ? it.key() : path + QLatin1Char('/') + it.key();
        if (value.userType() == QMetaType::QVariantMap && it.value().userType() == QMetaType::QVariantMap) {
            compareVariantMaps(value.toMap(), it.value().toMap(), where);
            // The nested call's failure does not unwind this one; without the test the loop would
            // go on to further keys.
            if (QTest::currentTestFailed())
                return;
            continue;
        }
        QVERIFY2(streamedVariant(value) == streamedVariant(it.value()),
            qPrintable(QStringLiteral("key \"%1\": %2 instead of %3").arg(where, describeVariant(value), describeVariant(it.value()))));
    }
}

QVariantMap savedProjectMap(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    in.setByteOrder(QDataStream::BigEndian);
    // Read to move the stream on to the map; the values are not used.
    qint32 magic = 0, version = 0;
    in >> magic >> version;
    QVariantMap map;
    VariantStream::readMap(in, &map);
    return map;
}

QVariantMap savedProjectMap(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    return savedProjectMap(file.readAll());
}
