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
// step's texts, id and merging, which rows it records, how the value is read from a
// surface (null: the row is outside the list, and the neutral value is
// read), how it is written through the document's direct setter, and how
// the log writes it.
// How a step of the field merges with the one pushed just before it, within
// the merge window: never; when both have the same rows in the same order
// (the newer values after are taken); or whatever their rows (a row of the
// newer step not in the older is added with both its values, one in both
// takes the newer value after).
enum class Merge { Never, SameRows, AnyRows };

struct PlainValue {
    SurfaceField field;
    const char *text;
    // The text when the value set is true, if it differs.
    const char *textWhenSet;
    int id;
    Merge merge;
    // Rows that hold no surface are left out (with a log line) and a row
    // given twice is recorded once, rather than recorded with a neutral value.
    bool heldRowsOnly;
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
    {SurfaceField::Opacity, QT_TRANSLATE_NOOP("QObject", "Change Opacity"), nullptr, 66630, Merge::SameRows, false,
        [](const Surface *s) { return QVariant(modulationOf(s).alphaF()); },
        [](Document &d, int row, const QVariant &v) { d._setOpacity(row, v.toDouble()); }, number},
    {SurfaceField::Red, QT_TRANSLATE_NOOP("QObject", "Change Red"), nullptr, 66631, Merge::SameRows, false,
        [](const Surface *s) { return QVariant(modulationOf(s).redF()); },
        [](Document &d, int row, const QVariant &v) { d._setRed(row, v.toDouble()); }, number},
    // Green's id is above blue's: the numbers were given out in this order.
    {SurfaceField::Green, QT_TRANSLATE_NOOP("QObject", "Change Green"), nullptr, 66633, Merge::SameRows, false,
        [](const Surface *s) { return QVariant(modulationOf(s).greenF()); },
        [](Document &d, int row, const QVariant &v) { d._setGreen(row, v.toDouble()); }, number},
    {SurfaceField::Blue, QT_TRANSLATE_NOOP("QObject", "Change Blue"), nullptr, 66632, Merge::SameRows, false,
        [](const Surface *s) { return QVariant(modulationOf(s).blueF()); },
        [](Document &d, int row, const QVariant &v) { d._setBlue(row, v.toDouble()); }, number},
    {SurfaceField::BlendMode, QT_TRANSLATE_NOOP("QObject", "Change Blending"), nullptr, -1, Merge::Never, false,
        [](const Surface *s) { return QVariant(s ? int(s->blendMode()) : int(Surface::Over)); },
        [](Document &d, int row, const QVariant &v) { d._setBlendMode(row, Surface::BlendModes(v.toInt())); },
        blendSpelled},
    {SurfaceField::UvFlip, QT_TRANSLATE_NOOP("QObject", "Change UV Flip"), nullptr, -1, Merge::Never, false,
        [](const Surface *s) { return QVariant(s ? int(s->uvFlip()) : 0); },
        [](Document &d, int row, const QVariant &v) { d._setUvFlip(row, Surface::Flips(v.toInt())); },
        flipSpelled},
    {SurfaceField::InvertMask, QT_TRANSLATE_NOOP("QObject", "Change Invert Mask"), nullptr, -1, Merge::Never, false,
        [](const Surface *s) {
            const auto *mask = dynamic_cast<const Mask *>(s);
            return QVariant(mask ? mask->isInverted() : false);
        },
        [](Document &d, int row, const QVariant &v) { d._setInvertMask(row, v.toBool()); }, flagSpelled},
    // The surface list shows the flag: the setter announces the row to it too.
    {SurfaceField::Visible, QT_TRANSLATE_NOOP("QObject", "Hide Surface"), QT_TRANSLATE_NOOP("QObject", "Show Surface"),
        66692, Merge::AnyRows, true, [](const Surface *s) { return QVariant(s ? s->isVisible() : false); },
        [](Document &d, int row, const QVariant &v) { d._setVisible(row, v.toBool()); }, flagSpelled},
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
    if (plain->heldRowsOnly) {
        m_rows.clear();
        for (int row : rows) {
            if (!document->surfaceAt(row))
                qLogMsg() << Q_FUNC_INFO << "row" << row << "holds no surface; left out";
            else if (!m_rows.contains(row))
                m_rows.append(row);
        }
    }
    m_before.reserve(m_rows.size());
    m_after.reserve(m_rows.size());
    for (int row : qAsConst(m_rows)) {
        m_before.append(plain->get(document->surfaceAt(row)));
        m_after.append(value);
    }
    setText(QObject::tr(plain->textWhenSet && value.toBool() ? plain->textWhenSet : plain->text));
    if (plain->merge != Merge::Never)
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
    qInfoMsg().noquote() << function << text() << m_rows << spelledValues(*plain, values);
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
    // A step that found none of its rows would do nothing: the stack drops it.
    if (m_rows.isEmpty())
        setObsolete(true);
}

bool ChangeSurfaceValuesCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = mergeCandidate<ChangeSurfaceValuesCommand>(other);
    const PlainValue *plain = plainValue(m_field);
    if (!newer || !plain || newer->m_field != m_field)
        return false;
    if (plain->merge == Merge::SameRows) {
        // Another row list (even the same rows in another order) is another edit.
        if (newer->m_rows != m_rows)
            return false;
        m_after = newer->m_after;
    } else {
        for (int i = 0; i < newer->m_rows.size(); ++i) {
            const int at = m_rows.indexOf(newer->m_rows.at(i));
            if (at >= 0) {
                m_after[at] = newer->m_after.at(i);
            } else {
                m_rows.append(newer->m_rows.at(i));
                m_before.append(newer->m_before.at(i));
                m_after.append(newer->m_after.at(i));
            }
        }
    }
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
