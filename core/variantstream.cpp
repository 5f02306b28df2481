#include "core/variantstream.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QMutex>
#include <QtCore/QtEndian>
#include <QtCore/QSet>
#include <QtGui/QColor>

namespace {

// Deeper nesting than any file of ours holds; bounds the recursion.
const int MaxDepth = 64;

QMutex g_userTypesMutex;

QSet<QByteArray> &userTypes()
{
    static QSet<QByteArray> names;
    return names;
}

bool userTypeAllowed(const QByteArray &name)
{
    QMutexLocker lock(&g_userTypesMutex);
    return userTypes().contains(name);
}

class Reader
{
public:
    explicit Reader(QDataStream &stream) : m_stream(stream), m_size(stream.device() ? stream.device()->size() : 0) {}

    bool variant(QVariant *out, int depth);
    bool list(QVariantList *out, int depth);
    bool map(QVariantMap *out, int depth);

private:
    // The device's size is taken once: asking a file for it is a system call,
    // and a count or a length is checked for every value.
    qint64 remaining() const { return m_size - m_stream.device()->pos(); }
    bool ok() const { return m_stream.status() == QDataStream::Ok; }

    // The next bytes without reading past them. The reader looks ahead
    // instead of reading and seeking back: a seek drops a file's read
    // buffer, so that every value would read a whole buffer from the file
    // again. Short of bytes, the stream is marked as read past its end.
    bool peek(int size, QByteArray *bytes)
    {
        *bytes = m_stream.device()->peek(size);
        if (bytes->size() == size)
            return true;
        m_stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }

    // A 32-bit number at offset of peeked bytes, in the stream's byte order.
    quint32 number(const QByteArray &bytes, int offset) const
    {
        const auto *data = reinterpret_cast<const uchar *>(bytes.constData()) + offset;
        return m_stream.byteOrder() == QDataStream::BigEndian ? qFromBigEndian<quint32>(data)
                                                                : qFromLittleEndian<quint32>(data);
    }

    // Moves past bytes looked at already.
    bool skip(int size) { return m_stream.skipRawData(size) == size; }

    // A count of items each at least minItemSize bytes long must fit.
    bool countFits(quint32 count, qint64 minItemSize) const { return qint64(count) * minItemSize <= remaining(); }

    // A byte length (0xffffffff for a null string or array) at offset of the
    // bytes ahead must fit in what follows it.
    bool lengthFits(int offset = 0)
    {
        QByteArray ahead;
        if (!peek(offset + 4, &ahead))
            return false;
        const quint32 length = number(ahead, offset);
        return length == 0xffffffffu || qint64(length) <= remaining() - offset - 4;
    }

    bool string(QString *out)
    {
        if (!lengthFits())
            return false;
        m_stream >> *out;
        return ok();
    }

    // A plain value Qt reads safely, header and all, from where it starts.
    bool leaf(QVariant *out)
    {
        m_stream >> *out;
        return ok();
    }

    QDataStream &m_stream;
    const qint64 m_size;
};

// Above every type number this reader accepts in either numbering (Qt 5's
// User is the largest): refused before any arithmetic on the number.
const quint32 MaxTypeNumber = QMetaType::User;

// A variant's type number and null flag.
const int HeaderSize = 5;
// Far longer than the name of any of our streamed types.
const quint32 MaxTypeNameLength = 1024;

// Type numbers as Qt 5 has them; streams older than Qt 5 use Qt 4's numbers,
// mapped the way Qt maps them. -1 for a number no type has here.
int currentTypeId(quint32 id, int version)
{
    if (id > MaxTypeNumber)
        return -1;
    if (version >= QDataStream::Qt_5_0)
        return int(id);
    if (id == 127)
        return QMetaType::User;
    if (id >= 128)
        return int(id) - 97;
    if (id == 75)
        return QMetaType::QSizePolicy;
    if (id > 75 && id <= 86)
        return int(id) - 1;
    return int(id);
}

bool Reader::variant(QVariant *out, int depth)
{
    if (depth > MaxDepth || !m_stream.device() || m_stream.device()->isSequential())
        return false;
    // The type number and the null flag; a plain value is read from here by
    // Qt, header and all, a container from after them.
    QByteArray header;
    if (!peek(HeaderSize, &header))
        return false;
    const quint32 rawType = number(header, 0);

    const int type = currentTypeId(rawType, m_stream.version());
    switch (type) {
    case QMetaType::UnknownType: {
        if (!skip(HeaderSize))
            return false;
        // An invalid variant; streams older than Qt 5 write an empty string after it.
        if (m_stream.version() < QDataStream::Qt_5_0) {
            QString nothing;
            if (!string(&nothing))
                return false;
        }
        *out = QVariant();
        return true;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        if (!skip(HeaderSize) || !this->map(&map, depth + 1))
            return false;
        *out = map;
        return true;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        if (!skip(HeaderSize) || !this->list(&list, depth + 1))
            return false;
        *out = list;
        return true;
    }
    case QMetaType::QVariantHash: {
        if (!skip(HeaderSize))
            return false;
        quint32 count = 0;
        m_stream >> count;
        if (!ok() || !countFits(count, 4 + 5))
            return false;
        QVariantHash hash;
        for (quint32 i = 0; i < count; ++i) {
            QString key;
            QVariant value;
            if (!string(&key) || !variant(&value, depth + 1))
                return false;
            // Repeated keys are kept, as Qt's own reader keeps them.
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_DEPRECATED
            hash.insertMulti(key, value);
            QT_WARNING_POP
        }
        *out = hash;
        return true;
    }
    case QMetaType::QStringList: {
        if (!skip(HeaderSize))
            return false;
        quint32 count = 0;
        m_stream >> count;
        if (!ok() || !countFits(count, 4))
            return false;
        QStringList strings;
        for (quint32 i = 0; i < count; ++i) {
            QString s;
            if (!string(&s))
                return false;
            strings.append(s);
        }
        *out = strings;
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        if (!lengthFits(HeaderSize))
            return false;
        return leaf(out);
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QChar:
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QLine:
    case QMetaType::QLineF:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::QVector2D:
    case QMetaType::QVector3D:
    case QMetaType::QVector4D:
    case QMetaType::QQuaternion:
        return leaf(out);
    case QMetaType::QColor: {
        // Qt stores any spec byte in the colour's enum: only known specs pass.
        // Streams before version 7 hold a plain RGB value instead.
        if (m_stream.version() >= 7) {
            QByteArray withSpec;
            if (!peek(HeaderSize + 1, &withSpec))
                return false;
            const qint8 spec = qint8(withSpec.at(HeaderSize));
            if (spec < QColor::Invalid || spec > QColor::ExtendedRgb)
                return false;
        }
        return leaf(out);
    }
    case QMetaType::User: {
        // The type's name, written with its terminating zero.
        if (!lengthFits(HeaderSize))
            return false;
        QByteArray lengthAhead;
        if (!peek(HeaderSize + 4, &lengthAhead))
            return false;
        const quint32 length = number(lengthAhead, HeaderSize);
        // Longer than any name allowed: refused before it is read.
        if (length != 0xffffffffu && length > MaxTypeNameLength)
            return false;
        QByteArray name;
        if (length != 0xffffffffu) {
            QByteArray ahead;
            if (!peek(HeaderSize + 4 + int(length), &ahead))
                return false;
            name = ahead.mid(HeaderSize + 4);
        }
        if (!userTypeAllowed(QByteArray(name.constData())))
            return false;
        return leaf(out);
    }
    default:
        return false;
    }
}

bool Reader::list(QVariantList *out, int depth)
{
    quint32 count = 0;
    m_stream >> count;
    // Every element holds at least its type and null flag.
    if (!ok() || !countFits(count, 5))
        return false;
    QVariantList list;
    list.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        QVariant value;
        if (!variant(&value, depth))
            return false;
        list.append(value);
    }
    *out = list;
    return true;
}

bool Reader::map(QVariantMap *out, int depth)
{
    quint32 count = 0;
    m_stream >> count;
    if (!ok() || !countFits(count, 4 + 5))
        return false;
    QVariantMap map;
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        QVariant value;
        if (!string(&key) || !variant(&value, depth))
            return false;
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        map.insertMulti(key, value);
        QT_WARNING_POP
    }
    *out = map;
    return true;
}

} // namespace

bool VariantStream::readVariant(QDataStream &stream, QVariant *variant)
{
    QVariant read;
    if (!Reader(stream).variant(&read, 0)) {
        if (stream.status() == QDataStream::Ok)
            stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    *variant = read;
    return true;
}

bool VariantStream::readList(QDataStream &stream, QVariantList *list)
{
    if (!stream.device() || stream.device()->isSequential())
        return false;
    QVariantList read;
    if (!Reader(stream).list(&read, 0)) {
        if (stream.status() == QDataStream::Ok)
            stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    *list = read;
    return true;
}

bool VariantStream::readMap(QDataStream &stream, QVariantMap *map)
{
    if (!stream.device() || stream.device()->isSequential())
        return false;
    QVariantMap read;
    if (!Reader(stream).map(&read, 0)) {
        if (stream.status() == QDataStream::Ok)
            stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    *map = read;
    return true;
}

void VariantStream::allowUserType(const QByteArray &name)
{
    QMutexLocker lock(&g_userTypesMutex);
    userTypes().insert(name);
}
