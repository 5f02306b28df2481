/*
 * Keeps the presets in row order and separates user edits from the changes themselves. Renaming,
 * dropping, adding and deleting check their input and push an undo command to the document; the
 * direct operations then alter m_presets and emit the signals the controller follows.
 * insertPreset() and removePreset() do not announce rows to the views, so their callers have to
 * bracket them with the begin and end calls. Name checks go through presetByName(), a prefix
 * search, so a name can count as taken although no preset has exactly that name.
 */
#include "control/controllers/presetmodel.h"

#include "control/controllers/presetcontroller.h"
#include "document/document.h"
#include "document/selectionmodel.h"
#include "surfaces/surface.h"
#include "undo/presetcommands.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>

#include <utility>

namespace {

const char *const PresetIndexesMimeType = "application/x-presetindexes";
// Set by the mappable list view on every row with the learn mode as value.
const int MappingEditionRole = Qt::UserRole + 321;

} // namespace

// The selection model is created in the initializer list because the controller connects to it as
// soon as it is constructed.
PresetModel::PresetModel(Document *document, QObject *parent)
    : QAbstractListModel(parent), m_document(document), m_selectionModel(new SynchedSelectionModel(this))
{
    m_selectionModel->setParent(this);
    // Without a document (a list on its own) there is no node tree to publish in.
    if (document)
        m_controller = new PresetController(document, this);
}

PresetModel::~PresetModel()
{
    // The controller unregisters from the preset nodes, which must still exist.
    delete m_controller;
    m_controller = nullptr;
}

int PresetModel::rowCount(const QModelIndex &) const
{
    return m_presets.size();
}

QVariant PresetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_presets.size())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
        return m_presets.at(index.row()).name;
    return QVariant();
}

bool PresetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The visible name changes only when the pushed command reaches renamePreset(), which also
    // emits dataChanged.
    if (index.isValid() && index.row() < m_presets.size() && role == Qt::EditRole) {
        setPresetName(index.row(), value.toString());
        return true;
    }
    if (role == Qt::DisplayRole)
        return true;
    // The value is not stored; the signal only makes the views refresh the row.
    if (role == MappingEditionRole) {
        if (index.isValid())
            Q_EMIT dataChanged(index, index);
        return true;
    }
    return false;
}

QStringList PresetModel::mimeTypes() const
{
    return QStringList{QLatin1String(PresetIndexesMimeType)};
}

QMimeData *PresetModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Written as qint32 because dropMimeData() reads the same type back; the two must change
    // together.
    stream << qint32(indexes.first().row());
    auto *data = new QMimeData;
    data->setData(QLatin1String(PresetIndexesMimeType), bytes);
    return data;
}

bool PresetModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
    const QModelIndex &parent)
{
    if (parent.isValid())
        return false;
    // Qt passes row -1 for a drop that is not between items, and such a drop is refused.
    if (column > 0 || !data || !data->hasFormat(QLatin1String(PresetIndexesMimeType)) || row < 0)
        return false;
    if (action != Qt::MoveAction)
        return false;
    QByteArray bytes = data->data(QLatin1String(PresetIndexesMimeType));
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    qint32 source = -1;
    stream >> source;
    // Data from elsewhere naming no row of this list moves nothing.
    if (stream.status() != QDataStream::Ok || source < 0 || source >= m_presets.size() || !m_document)
        return false;
    // The target is the drop position as Qt reports it, so it equals the number of presets for a
    // drop after the last one.
    m_document->pushCommand(new ChangePresetOrderCommand(this, source, row));
    return true;
}

Qt::DropActions PresetModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::ItemFlags PresetModel::flags(const QModelIndex &index) const
{
    // Only the invisible root accepts drops. Items lack the drop flag, so a preset can be dropped
    // between others but not onto one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return QAbstractListModel::flags(index) | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled
        | Qt::ItemIsEnabled;
}

void PresetModel::insertPreset(int row, const Preset &preset)
{
    // An out-of-range row is clamped instead of refused: row 9 in a list of 3 becomes 3, an
    // append. The signal carries the clamped row and follows the insertion, since the controller
    // reads the name from that row.
    row = qBound(0, row, m_presets.size());
    m_presets.insert(row, preset);
    Q_EMIT itemInserted(row);
}

void PresetModel::removePreset(int row)
{
    if (row < 0 || row >= m_presets.size())
        return;
    // Emitted while the preset is still in the list, because the controller finds its node through
    // the name at this row.
    Q_EMIT itemAboutToBeRemoved(row);
    m_presets.remove(row);
}

void PresetModel::renamePreset(int row, const QString &name)
{
    if (row < 0 || row >= m_presets.size())
        return;
    // The old name is saved before it is overwritten; the controller needs it to find the node to
    // rename.
    const QString oldName = m_presets[row].name;
    m_presets[row].name = name;
    Q_EMIT itemRenamed(name, oldName);
    Q_EMIT dataChanged(index(row), index(row));
}

bool PresetModel::applyOrder(const QVector<int> &order)
{
    if (order.size() != m_presets.size())
        return false;
    // With the size already equal, refusing out-of-range and repeated rows is enough to prove that
    // every row occurs exactly once. Nothing has been changed or announced up to this point.
    QVector<bool> seen(order.size(), false);
    for (int from : order) {
        if (from < 0 || from >= order.size() || seen.at(from))
            return false;
        seen[from] = true;
    }
    Q_EMIT layoutAboutToBeChanged();
    // The loop overwrites rows that later steps still have to read, so it reads from this copy.
    // For A, B, C the order 2, 0, 1 gives C, A, B, and a persistent index on row 2 moves to row 0.
    const QVector<Preset> before = m_presets;
    QModelIndexList from;
    QModelIndexList to;
    for (int i = 0; i < order.size(); ++i) {
        m_presets[i] = before.at(order.at(i));
        from.append(index(order.at(i), 0));
        to.append(index(i, 0));
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged();
    return true;
}

Preset *PresetModel::presetByName(const QString &name)
{
    if (m_presets.isEmpty())
        return nullptr;
    // "Preset 1" also finds "Preset 10". The returned pointer leads into m_presets and is valid
    // only until the list changes.
    const QModelIndexList hits =
        match(index(0), Qt::DisplayRole, name, 1, Qt::MatchStartsWith | Qt::MatchWrap);
    if (hits.size() != 1)
        return nullptr;
    return &m_presets[hits.first().row()];
}

void PresetModel::clear()
{
    if (!m_presets.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, m_presets.size() - 1);
        // Each preset is announced at row 0 while it is there, from the
        // first on. Taking the first out of the list would copy every preset
        // after it, each with clones of its surfaces: the presets leave the
        // list at once and come back one at a time, moved.
        QVector<Preset> leaving;
        leaving.swap(m_presets);
        for (Preset &preset : leaving) {
            m_presets.append(std::move(preset));
            Q_EMIT itemAboutToBeRemoved(0);
            m_presets.clear();
        }
        endRemoveRows();
    }
    m_presetCounter = 0;
}

QVariantList PresetModel::toVariantList() const
{
    QVariantList list;
    for (const Preset &preset : m_presets)
        list.append(preset.toVariantMap());
    return list;
}

QString PresetModel::uniqueName(QString name)
{
    // Preset names become control-node names, whose paths use "/".
    name.remove(QLatin1Char('/'));
    if (!presetByName(name))
        return name;
    // Strips a trailing number so that suffixes do not pile up: if "Intro-2" is taken, the search
    // tries "Intro-1", "Intro-2" and so on, not "Intro-2-1".
    static const QRegularExpression numbered(QStringLiteral("^(.*)-(\\d+)$"));
    const QRegularExpressionMatch match = numbered.match(name);
    if (match.hasMatch()) {
        bool ok = false;
        match.captured(2).toInt(&ok);
        // Digits too large for an int leave the name whole, and the new suffix is added after
        // them.
        if (ok)
            name = match.captured(1);
    }
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1-%2").arg(name).arg(n);
        if (!presetByName(candidate))
            return candidate;
    }
}

bool PresetModel::fromVariantList(const QVariantList &list, MediaModel *media)
{
    return fromVariantList(list, media, 5);
}

bool PresetModel::fromVariantList(const QVariantList &list, MediaModel *media, int projectFileVersion)
{
    clear();
    if (!list.isEmpty()) {
        // The whole range is announced once, so each element has to add exactly one preset. An
        // element that is no map still does, as toMap() then yields an empty one.
        beginInsertRows(QModelIndex(), 0, list.size() - 1);
        for (const QVariant &element : list) {
            Preset preset;
            preset.fromVariantMap(element.toMap(), media);
            preset.name = uniqueName(preset.name.isEmpty() ? QStringLiteral("Unnamed Preset") : preset.name);
            if (projectFileVersion <= 3 && m_document) {
                // Older projects allowed equal surface names; the names given
                // here must avoid those of the presets read so far too, so the
                // preset takes part in the test for a moment.
                m_presets.append(preset);
                // The appended preset has its own clones of the surfaces, and the new names go to
                // those. It is therefore copied back before it leaves the list; no itemInserted is
                // emitted for this brief stay.
                Preset &held = m_presets.last();
                for (Surface *surface : held.surfaces)
                    surface->setName(m_document->generateUniqueSurfaceName(surface->name()));
                preset = held;
                m_presets.removeLast();
            }
            insertPreset(m_presets.size(), preset);
        }
        endInsertRows();
    }

    // Automatic numbering resumes after the highest number in use: "Preset 2", "Preset 7" and
    // "Intro" give 7, so the next attempt is 8. Numbers that do not fit an int are skipped.
    m_presetCounter = 0;
    static const QRegularExpression automatic(QStringLiteral("^Preset (\\d+)$"));
    for (const Preset &preset : qAsConst(m_presets)) {
        const QRegularExpressionMatch match = automatic.match(preset.name);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const int number = match.captured(1).toInt(&ok);
        if (ok && number > m_presetCounter)
            m_presetCounter = number;
    }
    return true;
}

void PresetModel::addPreset(QString &name)
{
    if (!m_document)
        return;
    Preset preset = m_document->createPreset();
    if (presetByName(name)) {
        for (int n = 3;; ++n) {
            // Each candidate is built from the name as passed in, since name is assigned only once
            // a free one is found: "Look" becomes "Look 3", then "Look 4", never "Look 3 4".
            const QString candidate = QStringLiteral("%1 %2").arg(name).arg(n);
            if (!presetByName(candidate)) {
                name = candidate;
                break;
            }
        }
    }
    preset.name = name;
    m_document->pushCommand(new AddPresetCommand(this, preset));
}

void PresetModel::addPreset()
{
    // Tested in the untranslated form, which the stored names keep.
    do {
        ++m_presetCounter;
    } while (presetByName(QStringLiteral("Preset %1").arg(m_presetCounter)));
    QString name = tr("Preset %1").arg(m_presetCounter);
    addPreset(name);
}

void PresetModel::setPresetName(int row, const QString &name)
{
    // The preset's own name counts as taken too, so finishing an edit without a change pushes no
    // undo step.
    if (!m_document || row < 0 || row >= m_presets.size() || presetByName(name))
        return;
    m_document->pushCommand(new ChangePresetNameCommand(this, row, name));
}

void PresetModel::deletePreset(int row)
{
    if (!m_document || row < 0 || row >= m_presets.size())
        return;
    m_document->pushCommand(new RemovePresetCommand(m_document, this, row));
}

void PresetModel::usePreset(int index, int previousIndex)
{
    if (!m_document || index < 0 || index >= m_presets.size() || index == previousIndex)
        return;
    m_document->usePreset(index, previousIndex);
}

void PresetModel::_usePreset(int idx)
{
    if (!m_document || idx < 0 || idx >= m_presets.size())
        return;
    // Applying reads the preset before anything can change the list.
    m_document->applyPreset(m_presets.at(idx));
    setSelectingPreset(true);
    // selectionChanged is emitted during this call, so listeners see selectingPreset() above 0 and
    // can tell this from a user's click. The controller updates its nodes from the same signal.
    m_selectionModel->select(index(idx, 0), QItemSelectionModel::ClearAndSelect);
    setSelectingPreset(false);
}

void PresetModel::updatePreset(const QModelIndex &idx)
{
    if (!m_document || !idx.isValid() || idx.row() < 0 || idx.row() >= m_presets.size())
        return;
    Preset preset = m_document->createPreset();
    preset.name = m_presets.at(idx.row()).name;
    // Written straight into the list without an undo command. The name stays the same, so neither
    // the views nor the preset's node need a signal.
    m_presets[idx.row()] = preset;
}

void PresetModel::setSelectingPreset(bool selecting)
{
    // A count instead of a flag lets brackets nest; each call with true needs a matching one with
    // false.
    m_selectingPreset += selecting ? 1 : -1;
}
