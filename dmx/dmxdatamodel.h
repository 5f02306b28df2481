#pragma once

#include <QtCore/QAbstractItemModel>
#include <QtCore/QAbstractProxyModel>
#include <QtCore/QPointer>

#include <array>

class DMXTransmitter;
class Fixture;
class QItemSelection;
class QItemSelectionModel;

// The channel values the DMX transmitter read back last, for the DMX monitor:
// 256 universe rows (subnet x 16 + universe) by 512 channels. Main thread
// only, like the transmitter's read-back buffer.
class DMXDataModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // The data roles of the monitor; every value is an int.
    enum Roles {
        // The channel 1 .. 512 of the cell, 0 for a cell without a channel.
        ChannelRole = Qt::UserRole + 1,
        ValueRole = Qt::UserRole + 2,
        // Proxies only: the value the role returned at its last request for
        // the same channel, -1 the first time. Each request stores the
        // current value for the next one.
        PreviousValueRole = Qt::UserRole + 3,
        UniverseRole = Qt::UserRole + 4,
        // The fixture component type of the channel (0 R, 1 G, 2 B, 3 L, 4 W,
        // 5 C, 6 M, 7 Y, then the slider, expression and unused types).
        ComponentTypeRole = Qt::UserRole + 5,
    };
    static constexpr int UniverseCount = 256;
    static constexpr int ChannelCount = 512;

    // The transmitter is not owned and may be null: every value is then 0.
    // Its artnetUpdated() (every transmit and every settings update) becomes
    // dmxDataModelChanged().
    DMXDataModel(DMXTransmitter *transmitter, QObject *parent = nullptr);

    DMXTransmitter *transmitter() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void dmxDataModelChanged();

private:
    QPointer<DMXTransmitter> m_transmitter;
};

// One universe of the flat model as a grid of a fixed number of columns:
// proxy cell (r, c) is channel r x columns + c of the universe, counted from 0.
class DMXDataUniverseProxyModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    DMXDataUniverseProxyModel(int columns, int universe, QObject *parent = nullptr);

    int universe() const { return m_universe; }
    // Every cell changes.
    void setUniverse(int universe);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const int m_columns;
    int m_universe = 0;
    // By source column; kept across universe changes.
    mutable std::array<int, DMXDataModel::ChannelCount> m_previousValues;
};

// The channels of the fixture selected in the document's fixture list, laid
// out like its pixel grid: each pixel takes as many neighbouring columns as
// its definition has components. A fixture that leaves the document while it
// is shown is dropped (the model resets), never read.
class DMXDataFixtureProxyModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    // The selection model is not owned; its first selected row names the
    // fixture.
    DMXDataFixtureProxyModel(QItemSelectionModel *selection, QObject *parent = nullptr);

    // The fixture shown, or null.
    Fixture *fixture() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

public Q_SLOTS:
    // Takes the fixture of the first selected row (none when the row holds
    // another kind of surface or nothing is selected) and resets the model.
    void selectedFixtureChanged();

private:
    // The transmitter's row for the fixture: its universe with an Art-Net
    // output, 0 with a DMX device.
    int fixtureRow() const;
    int componentCount() const;

    QPointer<QItemSelectionModel> m_selection;
    QPointer<Fixture> m_fixture;
    // By source column; kept across fixture changes.
    mutable std::array<int, DMXDataModel::ChannelCount> m_previousValues;
};
