#pragma once

#include <QtCore/QVariant>

class QDataStream;

// Reads variant trees (maps, lists, values) from files and clipboards that
// may be damaged or hostile. Qt's own variant reader sizes containers and
// strings from counts in the stream and reads any type a stream names, some
// of which crash on bad data; this reader accepts only the value types the
// program's files hold, checks every count against the bytes left, bounds
// the nesting, and leaves the result untouched when anything is wrong.
// The stream must sit on a seekable device (a QBuffer, a QFile).
namespace VariantStream {

bool readVariant(QDataStream &stream, QVariant *variant);
bool readList(QDataStream &stream, QVariantList *list);
bool readMap(QDataStream &stream, QVariantMap *map);

// Our own streamed value types (by their registered names) that files may hold.
void allowUserType(const QByteArray &name);

} // namespace VariantStream
