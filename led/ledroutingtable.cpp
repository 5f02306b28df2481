#include "led/ledroutingtable.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/savefile.h"
#include "core/variantstream.h"
#include "led/ledroutingitem.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QIODevice>

#include <algorithm>
#include <boost/bind/bind.hpp>

LedRoutingTable::LedRoutingTable() = default;

LedRoutingTable::~LedRoutingTable()
{
    // The container base tells the destroyed observers when it goes, after
    // this body; the rows go first, unobserved, as nobody may reach them then.
    std::vector<LedRoutingItem *> items;
    items.swap(m_items);
    for (LedRoutingItem *item : items) {
        item->removeObserver(this);
        delete item;
    }
}

void LedRoutingTable::addItem(LedRoutingItem *item)
{
    if (!item)
        return;
    m_items.push_back(item);
    item->addObserver(this, boost::bind(&LedRoutingTable::onItemChanged, this, boost::placeholders::_1));
    notifyItemAdded(*item);
}

void LedRoutingTable::removeItem(LedRoutingItem *item)
{
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end())
        return;
    item->removeObserver(this);
    notifyItemRemoved(*item);
    m_items.erase(std::find(m_items.begin(), m_items.end(), item));
    delete item;
}

void LedRoutingTable::onItemChanged(LedRoutingItem &item)
{
    notifyItemChanged(item);
}

bool LedRoutingTable::fromVariantList(const QVariantList &list)
{
    while (!m_items.empty())
        removeItem(m_items.front());
    for (const QVariant &element : list) {
        auto *item = new LedRoutingItem();
        item->fromVariantMap(element.toMap());
        addItem(item);
    }
    return true;
}

QVariantList LedRoutingTable::toVariantList() const
{
    QVariantList list;
    for (const LedRoutingItem *item : m_items)
        list.append(item->toVariantMap());
    return list;
}

bool LedRoutingTable::readFile(const QByteArray &data, QVariantList *rows)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QDataStream stream(&buffer);
    // Not even the row count: no file of ours.
    if (data.size() < 4)
        return false;
    quint32 count = 0;
    stream >> count;
    QVariantList read;
    // The count is only an upper bound: a file cut short gives the rows it
    // holds, and nothing is reserved ahead for it.
    while (quint32(read.size()) < count && !stream.atEnd()) {
        QVariant record;
        if (!VariantStream::readVariant(stream, &record) || record.type() != QVariant::Map)
            return false;
        read.append(record);
    }
    *rows = read;
    return true;
}

QByteArray LedRoutingTable::writeFile(const QVariantList &rows)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream << qint32(rows.size());
    for (const QVariant &row : rows)
        stream << row;
    return data;
}

bool LedRoutingTable::importFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QVariantList rows;
    if (!readFile(file.readAll(), &rows))
        return false;
    return fromVariantList(rows);
}

bool LedRoutingTable::exportFile(const QString &path) const
{
    const QByteArray data = writeFile(toVariantList());
    return SaveFile::write(path, [&data](QIODevice *device) { return device->write(data) == data.size(); });
}

void LedRoutingTable::route(LedRoutingTable &table, ArtNetInterface &interface)
{
    for (const LedRoutingItem *item : table.m_items)
        item->resetDeviceChannels();
    for (const LedRoutingItem *item : table.m_items)
        item->routeUniverse(&interface);
    ControlDeviceRegistry::instance()->triggerDevices({ControlDeviceLed});
}

void LedRoutingTable::routeOutput(ArtNetInterface &interface)
{
    route(*this, interface);
}
