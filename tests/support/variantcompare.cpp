#include "tests/support/variantcompare.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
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
    out.setVersion(QDataStream::Qt_4_8);
    out << value;
    return bytes;
}

void compareVariantMaps(const QVariantMap &actual, const QVariantMap &expected, const QString &path)
{
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const QVariant value = actual.value(it.key());
        const QString where = path.isEmpty() ? it.key() : path + QLatin1Char('/') + it.key();
        if (value.userType() == QMetaType::QVariantMap && it.value().userType() == QMetaType::QVariantMap) {
            compareVariantMaps(value.toMap(), it.value().toMap(), where);
            if (QTest::currentTestFailed())
                return;
            continue;
        }
        QVERIFY2(streamedVariant(value) == streamedVariant(it.value()),
            qPrintable(QStringLiteral("key \"%1\": %2 instead of %3").arg(where, describeVariant(value), describeVariant(it.value()))));
    }
}
