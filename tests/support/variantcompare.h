#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

// The bytes a project file holds for a value (stream version 12): equal bytes
// mean equal type and content, whatever the type's own comparison does (our
// streamed types have none).
QByteArray streamedVariant(const QVariant &value);

// A value as QDebug prints it, for failure messages.
QString describeVariant(const QVariant &value);

// Compares two saved maps key by key, nested maps included, by their streamed
// bytes; a failure names the innermost key. Use as a test step: check
// QTest::currentTestFailed() after it, or call it last.
void compareVariantMaps(const QVariantMap &actual, const QVariantMap &expected, const QString &path = QString());

// The map a saved project file holds, read the way the program reads it (after
// its magic and version); empty when the file cannot be opened.
QVariantMap savedProjectMap(const QString &path);
// The same of a saved project's bytes.
QVariantMap savedProjectMap(const QByteArray &bytes);
