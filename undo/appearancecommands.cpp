#include "undo/appearancecommands.h"

#include "core/log.h"
#include "document/document.h"
#include "surfaces/mask.h"

#include <QtCore/QDebug>
#include <QtCore/QFlags>
#include <QtCore/QStringList>
#include <QtCore/QObject>
#include <QtGui/QColor>

namespace {

// Blend modes and flips are written to the log as Qt writes a flags value.
QFlags<Surface::BlendModes> blendFlags(int mode)
{
    return QFlags<Surface::BlendModes>(Surface::BlendModes(mode));
}

QFlags<Surface::Flips> flipFlags(Surface::Flips flip)
{
    return QFlags<Surface::Flips>(flip);
}

} // namespace

// --- ChangeSurfaceValuesCommand -------------------------------------------------------------

namespace {

// The plain values a recorded step changes, one row each: its field, the
// step's text and id, whether it merges, how the value is read from a
// surface (null: the row is outside the list, and the neutral value is
// read), how it is written through the document's direct setter, and how
// the log writes it.
struct PlainValue {
    SurfaceField field;
    const char *text;
    int id;
    bool merges;
    QVariant (*get)(const Surface *);
    void (*set)(Document &, int row, const QVariant &);
    QString (*spelled)(const QVariant &);
};

QColor modulationOf(const Surface *surface)
{
    return surface ? surface->modulationColor() : QColor(Qt::white);
}

QString number(const QVariant &value)
{
    return QString::number(value.toDouble(), 'g', 17);
}

QString blendSpelled(const QVariant &value)
{
    QString text;
    QDebug(&text).nospace() << blendFlags(value.toInt());
    return text;
}

QString flipSpelled(const QVariant &value)
{
    QString text;
    QDebug(&text).nospace() << flipFlags(Surface::Flips(value.toInt()));
    return text;
}

QString flagSpelled(const QVariant &value)
{
    return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
}

const PlainValue kPlainValues[] = {
    {SurfaceField::Opacity, QT_TRANSLATE_NOOP("QObject", "Change Opacity"), 66630, true,
        [](const Surface *s) { return QVariant(modulationOf(s).alphaF()); },
        [](Document &d, int row, const QVariant &v) { d._setOpacity(row, v.toDouble()); }, number},
    {SurfaceField::Red, QT_TRANSLATE_NOOP("QObject", "Change Red"), 66631, true,
        [](const Surface *s) { return QVariant(modulationOf(s).redF()); },
        [](Document &d, int row, const QVariant &v) { d._setRed(row, v.toDouble()); }, number},
    // Green's id is above blue's: the numbers were given out in this order.
    {SurfaceField::Green, QT_TRANSLATE_NOOP("QObject", "Change Green"), 66633, true,
        [](const Surface *s) { return QVariant(modulationOf(s).greenF()); },
        [](Document &d, int row, const QVariant &v) { d._setGreen(row, v.toDouble()); }, number},
    {SurfaceField::Blue, QT_TRANSLATE_NOOP("QObject", "Change Blue"), 66632, true,
        [](const Surface *s) { return QVariant(modulationOf(s).blueF()); },
        [](Document &d, int row, const QVariant &v) { d._setBlue(row, v.toDouble()); }, number},
    {SurfaceField::BlendMode, QT_TRANSLATE_NOOP("QObject", "Change Blending"), -1, false,
        [](const Surface *s) { return QVariant(s ? int(s->blendMode()) : int(Surface::Over)); },
        [](Document &d, int row, const QVariant &v) { d._setBlendMode(row, Surface::BlendModes(v.toInt())); },
        blendSpelled},
    {SurfaceField::UvFlip, QT_TRANSLATE_NOOP("QObject", "Change UV Flip"), -1, false,
        [](const Surface *s) { return QVariant(s ? int(s->uvFlip()) : 0); },
        [](Document &d, int row, const QVariant &v) { d._setUvFlip(row, Surface::Flips(v.toInt())); },
        flipSpelled},
    {SurfaceField::InvertMask, QT_TRANSLATE_NOOP("QObject", "Change Invert Mask"), -1, false,
        [](const Surface *s) {
            const auto *mask = dynamic_cast<const Mask *>(s);
            return QVariant(mask ? mask->isInverted() : false);
        },
        [](Document &d, int row, const QVariant &v) { d._setInvertMask(row, v.toBool()); }, flagSpelled},
};

const PlainValue *plainValue(SurfaceField field)
{
    for (const PlainValue &row : kPlainValues) {
        if (row.field == field)
            return &row;
    }
    return nullptr;
}

QString spelledValues(const PlainValue &row, const QVector<QVariant> &values)
{
    QStringList texts;
    for (const QVariant &value : values)
        texts << row.spelled(value);
    return QLatin1Char('(') + texts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

ChangeSurfaceValuesCommand::ChangeSurfaceValuesCommand(Document *document, SurfaceField field,
    const QVector<int> &rows, const QVariant &value, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_field(field)
    , m_rows(rows)
{
    const PlainValue *plain = plainValue(field);
    Q_ASSERT(plain);
    if (!plain)
        return;
    m_before.reserve(rows.size());
    m_after.reserve(rows.size());
    for (int row : m_rows) {
        m_before.append(plain->get(document->surfaceAt(row)));
        m_after.append(value);
    }
    setText(QObject::tr(plain->text));
    if (plain->merges)
        stampTime();
}

ChangeSurfaceValuesCommand::~ChangeSurfaceValuesCommand() = default;

int ChangeSurfaceValuesCommand::id() const
{
    const PlainValue *plain = plainValue(m_field);
    return plain ? plain->id : -1;
}

void ChangeSurfaceValuesCommand::apply(const QVector<QVariant> &values, const char *function)
{
    const PlainValue *plain = plainValue(m_field);
    if (!plain)
        return;
    qInfoMsg().noquote() << function << plain->text << m_rows << spelledValues(*plain, values);
    for (int i = 0; i < m_rows.size(); ++i)
        plain->set(*m_document, m_rows.at(i), values.at(i));
}

void ChangeSurfaceValuesCommand::undo()
{
    apply(m_before, Q_FUNC_INFO);
}

void ChangeSurfaceValuesCommand::redo()
{
    apply(m_after, Q_FUNC_INFO);
}

bool ChangeSurfaceValuesCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = mergeCandidate<ChangeSurfaceValuesCommand>(other);
    // Another field, or another row list (even the same rows in another
    // order), is another edit.
    if (!newer || newer->m_field != m_field || newer->m_rows != m_rows)
        return false;
    m_after = newer->m_after;
    takeTimeStamp(newer);
    return true;
}

// --- ChangeLockedCommand -------------------------------------------------------------------

ChangeLockedCommand::ChangeLockedCommand(Document *document, const QVector<int> &indexes, bool locked,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_indexes(indexes)
    , m_newValue(locked)
{
    for (int row : m_indexes) {
        const Surface *surface = document->surfaceAt(row);
        m_oldValues.append(surface ? surface->isLocked() : false);
    }
    setText(locked ? QObject::tr("Lock Surface") : QObject::tr("Unlock Surface"));
}

ChangeLockedCommand::~ChangeLockedCommand() = default;

void ChangeLockedCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    for (int i = 0; i < m_indexes.size(); ++i)
        m_document->_setLocked(m_indexes.at(i), m_oldValues.at(i));
}

void ChangeLockedCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes << m_newValue;
    for (int row : m_indexes)
        m_document->_setLocked(row, m_newValue);
}

// --- ChangeNameCommand ---------------------------------------------------------------------

ChangeNameCommand::ChangeNameCommand(Document *document, int row, const QString &name, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
    , m_oldName(document->name(row))
    , m_newName(name)
{
    setText(QObject::tr("Change Surface Name"));
}

ChangeNameCommand::~ChangeNameCommand() = default;

void ChangeNameCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row << m_oldName;
    m_document->_setSurfaceNames(m_row, m_oldName);
}

void ChangeNameCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row << m_newName;
    m_document->_setSurfaceNames(m_row, m_newName);
}
