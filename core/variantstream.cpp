#include "core/variantstream.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QMutex>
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
    explicit Reader(QDataStream &stream) : m_stream(stream) {}

    bool variant(QVariant *out, int depth);
    bool list(QVariantList *out, int depth);
    bool map(QVariantMap *out, int depth);

private:
    qint64 remaining() const { return m_stream.device()->bytesAvailable(); }
    bool ok() const { return m_stream.status() == QDataStream::Ok; }

    // A count of items each at least minItemSize bytes long must fit.
    bool countFits(quint32 count, qint64 minItemSize) const { return qint64(count) * minItemSize <= remaining(); }

    // A byte length (0xffffffff for a null string or array) must fit.
    bool lengthFits()
    {
        const qint64 start = m_stream.device()->pos();
        quint32 length = 0;
        m_stream >> length;
        const bool fits = ok() && (length == 0xffffffffu || qint64(length) <= remaining());
        m_stream.device()->seek(start);
        return fits;
    }

    bool string(QString *out)
    {
        if (!lengthFits())
            return false;
        m_stream >> *out;
        return ok();
    }

    // A plain value Qt reads safely: seek back over the header and let it read.
    bool leaf(qint64 start, QVariant *out)
    {
        m_stream.device()->seek(start);
        m_stream >> *out;
        return ok();
    }

    QDataStream &m_stream;
};

// Above every type number this reader accepts in either numbering (Qt 5's
// User is the largest): refused before any arithmetic on the number.
const quint32 MaxTypeNumber = QMetaType::User;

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
    const qint64 start = m_stream.device()->pos();
    quint32 rawType = 0;
    qint8 isNull = 0;
    m_stream >> rawType >> isNull;
    if (!ok())
        return false;

    const int type = currentTypeId(rawType, m_stream.version());
    switch (type) {
    case QMetaType::UnknownType: {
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
        if (!this->map(&map, depth + 1))
            return false;
        *out = map;
        return true;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        if (!this->list(&list, depth + 1))
            return false;
        *out = list;
        return true;
    }
    case QMetaType::QVariantHash: {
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
        if (!lengthFits())
            return false;
        return leaf(start, out);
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
        return leaf(start, out);
    case QMetaType::QColor: {
        // Qt stores any spec byte in the colour's enum: only known specs pass.
        // Streams before version 7 hold a plain RGB value instead.
        if (m_stream.version() >= 7) {
            qint8 spec = 0;
            m_stream >> spec;
            if (!ok() || spec < QColor::Invalid || spec > QColor::ExtendedRgb)
                return false;
        }
        return leaf(start, out);
    }
    case QMetaType::User: {
        if (!lengthFits())
            return false;
        QByteArray name;
        m_stream >> name;
        // Written with its terminating zero.
        if (!ok() || !userTypeAllowed(QByteArray(name.constData())))
            return false;
        return leaf(start, out);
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
