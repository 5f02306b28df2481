/*
 * Shows the transmitter's channel values as a table of 256 universes by 512 channels, and
 * rearranges that table in two proxies: one universe wrapped into rows of a fixed width, and the
 * selected fixture in its pixel layout. The proxies hold no current values: data() maps a proxy
 * cell to a source cell and asks the source model. What they do hold is one array of previous
 * values by channel, which every PreviousValueRole request for a channel both reads and
 * overwrites. New transmitter data is announced by dmxDataModelChanged() alone, without
 * dataChanged(), so a view has to listen for that signal to refresh. The fixture proxy also resets
 * itself when the selection changes or its fixture dies.
 */
#include "dmx/dmxdatamodel.h"

#include "dmx/dmxtransmitter.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "surfaces/surface.h"

#include <QtCore/QItemSelectionModel>

namespace {

// The document's surface rows answer this role with their `const Surface *`.
constexpr int SurfacePointerRole = Qt::UserRole + 8;

// The L component type: the flat model draws every channel grey.
constexpr int LuminanceComponent = 3;

// What a proxy answers for PreviousValueRole: the value the last request for
// the same channel saw (-1 the first time); the channel's current value is
// kept for the next request.
QVariant exchangePreviousValue(const QModelIndex &source, std::array<int, DMXDataModel::ChannelCount> &previousValues)
{
    // An invalid index has column -1, and a fixture running past channel 512 maps to columns
    // beyond the array, so both are turned away before the array is touched.
    const int column = source.column();
    if (!source.isValid() || column < 0 || column >= DMXDataModel::ChannelCount)
        return QVariant();
    // Requests that find the channel at 10, 40 and 40 return -1, 10 and 40. Reading the role
    // changes state, so two readers of one proxy disturb each other's history.
    const int previous = previousValues[std::size_t(column)];
    previousValues[std::size_t(column)] = source.data(DMXDataModel::ValueRole).toInt();
    return previous;
}

} // namespace

// ---- DMXDataModel ----------------------------------------------------------------

DMXDataModel::DMXDataModel(DMXTransmitter *transmitter, QObject *parent)
    : QAbstractItemModel(parent), m_transmitter(transmitter)
{
    if (transmitter)
        connect(transmitter, &DMXTransmitter::artnetUpdated, this, &DMXDataModel::dmxDataModelChanged);
}

DMXTransmitter *DMXDataModel::transmitter() const
{
    return m_transmitter.data();
}

QModelIndex DMXDataModel::index(int row, int column, const QModelIndex &) const
{
    // The proxies map onto cells past the last channel (a fixture running
    // over channel 512); those answer no channel and no value.
    return createIndex(row, column);
}

QModelIndex DMXDataModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int DMXDataModel::rowCount(const QModelIndex &) const
{
    return UniverseCount;
}

int DMXDataModel::columnCount(const QModelIndex &) const
{
    return ChannelCount;
}

// The row is passed on unchecked; only the column decides whether the cell has a channel. Column 0
// answers channel 1, column 511 channel 512, and column 512 answers 0 for both channel and value.
QVariant DMXDataModel::data(const QModelIndex &index, int role) const
{
    const int column = index.column();
    const bool onChannel = column >= 0 && column < ChannelCount;
    switch (role) {
    case ChannelRole:
        return onChannel ? column + 1 : 0;
    case ValueRole:
        // The pointer is a QPointer, so a transmitter destroyed before the model reads as 0 here
        // instead of being called.
        return onChannel && m_transmitter ? m_transmitter->channelValue(index.row(), column) : 0;
    case UniverseRole:
        return index.row();
    case ComponentTypeRole:
        return LuminanceComponent;
    default:
        return QVariant();
    }
}

// ---- DMXDataUniverseProxyModel -----------------------------------------------------

DMXDataUniverseProxyModel::DMXDataUniverseProxyModel(int columns, int universe, QObject *parent)
    : QAbstractProxyModel(parent), m_columns(qMax(1, columns)), m_universe(universe)
{
    // A std::array member starts with indeterminate values, and -1 can't be confused with a
    // channel value read as 0.
    m_previousValues.fill(-1);
}

// The previous values stay, so the first request after a switch returns what the same channel
// number held in the universe shown before. With more than 512 columns there are no rows, hence no
// cell range to announce.
void DMXDataUniverseProxyModel::setUniverse(int universe)
{
    m_universe = universe;
    const int rows = rowCount();
    if (rows > 0)
        Q_EMIT dataChanged(index(0, 0), index(rows - 1, m_columns - 1));
}

// Unlike the flat model, the grid refuses cells outside its bounds; mapFromSource() relies on this
// for channels that fall below the last full row.
QModelIndex DMXDataUniverseProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= m_columns)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex DMXDataUniverseProxyModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int DMXDataUniverseProxyModel::rowCount(const QModelIndex &parent) const
{
    // Whole rows only: 32 columns give 16 rows, while 30 columns give 17 rows and show 510
    // channels.
    return parent.isValid() ? 0 : DMXDataModel::ChannelCount / m_columns;
}

int DMXDataUniverseProxyModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QModelIndex DMXDataUniverseProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return QModelIndex();
    // With 32 columns, cell (2, 5) becomes source column 2 x 32 + 5 = 69, which is channel 70.
    return sourceModel()->index(m_universe, proxyIndex.row() * m_columns + proxyIndex.column());
}

QModelIndex DMXDataUniverseProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.row() != m_universe)
        return QModelIndex();
    // The reverse of mapToSource(): with 32 columns, source column 69 gives row 69 / 32 = 2 and
    // column 69 % 32 = 5.
    return index(sourceIndex.column() / m_columns, sourceIndex.column() % m_columns);
}

QVariant DMXDataUniverseProxyModel::data(const QModelIndex &index, int role) const
{
    const QModelIndex source = mapToSource(index);
    if (role == DMXDataModel::PreviousValueRole)
        return exchangePreviousValue(source, m_previousValues);
    return source.isValid() ? source.data(role) : QVariant();
}

// ---- DMXDataFixtureProxyModel ------------------------------------------------------

DMXDataFixtureProxyModel::DMXDataFixtureProxyModel(QItemSelectionModel *selection, QObject *parent)
    : QAbstractProxyModel(parent), m_selection(selection)
{
    m_previousValues.fill(-1);
    if (selection) {
        connect(selection, &QItemSelectionModel::selectionChanged, this,
            &DMXDataFixtureProxyModel::selectedFixtureChanged);
        // A reset of the list drops the selection without a signal; the
        // fixture it named may be gone with it.
        if (QAbstractItemModel *list = const_cast<QAbstractItemModel *>(selection->model()))
            connect(list, &QAbstractItemModel::modelReset, this, &DMXDataFixtureProxyModel::selectedFixtureChanged);
    }
    // Picks up a selection made before this object existed, for which no signal will come.
    selectedFixtureChanged();
}

void DMXDataFixtureProxyModel::selectedFixtureChanged()
{
    Fixture *fixture = nullptr;
    if (m_selection && m_selection->hasSelection()) {
        const QModelIndexList selected = m_selection->selectedIndexes();
        const QVariant value = selected.isEmpty() ? QVariant() : selected.first().data(SurfacePointerRole);
        // The role carries a pointer to the base type; the dynamic_cast turns a surface that is
        // not a fixture into null, which empties the model.
        if (value.canConvert<const Surface *>())
            fixture = dynamic_cast<Fixture *>(const_cast<Surface *>(value.value<const Surface *>()));
    }

    // The row and column counts are computed from m_fixture, so the reset has to begin before the
    // pointer changes and end after it.
    beginResetModel();
    // Without this, the later deletion of a fixture no longer shown would clear the current one,
    // and selecting the same fixture again would connect it twice.
    if (m_fixture)
        disconnect(m_fixture.data(), &QObject::destroyed, this, nullptr);
    m_fixture = fixture;
    // A fixture deleted while it is shown (the document cleared, an undo
    // step dropped) leaves the model empty at once: nothing reads it again.
    if (fixture) {
        connect(fixture, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_fixture = nullptr;
            endResetModel();
        });
    }
    endResetModel();
}

Fixture *DMXDataFixtureProxyModel::fixture() const
{
    return m_fixture.data();
}

int DMXDataFixtureProxyModel::componentCount() const
{
    // 0 stands for no fixture, no definition or no components. Callers test for it before dividing
    // by it, and a nonzero result also tells them that the fixture and its definition exist.
    const FixtureDefinition *definition = m_fixture ? m_fixture->fixtureDefinition() : nullptr;
    return definition ? definition->componentCount() : 0;
}

int DMXDataFixtureProxyModel::fixtureRow() const
{
    // A source model of another type, or none yet, counts as having no transmitter, and the
    // fixture's own universe is used. An Art-Net interface takes precedence over an output device
    // when both are set.
    const auto *flat = qobject_cast<const DMXDataModel *>(sourceModel());
    const DMXTransmitter *transmitter = flat ? flat->transmitter() : nullptr;
    // As the transmitter draws it: a DMX device carries one universe.
    if (transmitter && !transmitter->artnetInterface() && transmitter->outputDevice())
        return 0;
    return m_fixture ? m_fixture->artnetUniverse() : 0;
}

QModelIndex DMXDataFixtureProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex DMXDataFixtureProxyModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int DMXDataFixtureProxyModel::rowCount(const QModelIndex &parent) const
{
    const FixtureDefinition *definition = m_fixture ? m_fixture->fixtureDefinition() : nullptr;
    // A definition without components gives no rows, whatever its height, because its cells would
    // have no channel.
    return parent.isValid() || !definition || definition->componentCount() == 0 ? 0 : definition->height();
}

int DMXDataFixtureProxyModel::columnCount(const QModelIndex &parent) const
{
    const FixtureDefinition *definition = m_fixture ? m_fixture->fixtureDefinition() : nullptr;
    return parent.isValid() || !definition ? 0 : definition->width() * definition->componentCount();
}

// Start channel and channelOfPixel() both count from 1 and source columns from 0, hence the -2.
// With start channel 10 and three components, proxy column 4 is pixel x = 1, component j = 1; if
// that pixel begins at fixture channel 4, the source column is 10 - 2 + 4 + 1 = 13, channel 14.
QModelIndex DMXDataFixtureProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    const int k = componentCount();
    if (!proxyIndex.isValid() || !sourceModel() || k == 0)
        return QModelIndex();
    const FixtureDefinition *definition = m_fixture->fixtureDefinition();
    const int x = proxyIndex.column() / k;
    const int y = proxyIndex.row();
    if (x >= definition->width() || y >= definition->height())
        return QModelIndex();
    const int first = definition->channelOfPixel(x, y);
    // A negative answer marks a pixel without channels; its cells stay in the grid but map to
    // nothing.
    if (first < 0)
        return QModelIndex();
    const int j = proxyIndex.column() % k;
    return sourceModel()->index(fixtureRow(), m_fixture->startChannel() - 2 + first + j);
}

QModelIndex DMXDataFixtureProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    const int k = componentCount();
    if (!sourceIndex.isValid() || k == 0 || sourceIndex.row() != fixtureRow())
        return QModelIndex();
    const FixtureDefinition *definition = m_fixture->fixtureDefinition();
    const int start = m_fixture->startChannel();
    const int column = sourceIndex.column();
    // The fixture's channels as source columns: start channel 10 with 6 channels covers columns 9
    // to 14.
    if (column < start - 1 || column > start - 2 + definition->channelCount())
        return QModelIndex();
    // Steps back to the first channel of the pixel, which relies on pixels starting at whole
    // multiples of k from the fixture's start. For start 10, k = 3 and column 13, j is 4 % 3 = 1
    // and the pixel begins at column 12. The scan then looks for the pixel with that first
    // channel, since the definition is only asked from pixel to channel.
    const int j = (column + 1 - start) % k;
    const int firstOfPixel = column - j;
    for (int y = 0; y < definition->height(); ++y) {
        for (int x = 0; x < definition->width(); ++x) {
            const int first = definition->channelOfPixel(x, y);
            if (first >= 0 && start - 2 + first == firstOfPixel)
                return index(y, x * k + j);
        }
    }
    // The channel lies within the fixture's range, but no pixel of the definition begins where it
    // should.
    return QModelIndex();
}

QVariant DMXDataFixtureProxyModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Answered from the definition and not from the source, because the flat model knows no
    // fixtures and calls every channel luminance. It therefore works for pixels without a channel
    // too.
    if (role == DMXDataModel::ComponentTypeRole) {
        const int k = componentCount();
        return k > 0 ? QVariant(m_fixture->fixtureDefinition()->componentType(index.column() % k)) : QVariant();
    }
    const QModelIndex source = mapToSource(index);
    if (role == DMXDataModel::PreviousValueRole)
        return exchangePreviousValue(source, m_previousValues);
    return source.isValid() ? source.data(role) : QVariant();
}
