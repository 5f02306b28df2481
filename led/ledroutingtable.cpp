#include "led/ledroutingtable.h"

#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/savefile.h"
#include "core/variantstream.h"
#include "led/ledcontroldevice.h"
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
    if (++table.m_frameNumber == 0) {
        // Wrapped: stamps of old steps could match again.
        for (DeviceFrame &frame : table.m_frames)
            std::fill(frame.stamps.begin(), frame.stamps.end(), 0);
        table.m_frameNumber = 1;
    }
    const std::uint32_t number = table.m_frameNumber;

    // The devices to reset: those of the rows, started before any routing,
    // each once (a second reset before any routing would change nothing).
    std::size_t frameCount = 0;
    for (const LedRoutingItem *item : table.m_items) {
        LEDControlDevice *device = item->outDevice();
        if (!device || !device->isStarted())
            continue;
        const auto end = table.m_frames.begin() + std::ptrdiff_t(frameCount);
        if (std::find_if(table.m_frames.begin(), end, [device](const DeviceFrame &f) { return f.device == device; })
            != end)
            continue;
        if (frameCount == table.m_frames.size())
            table.m_frames.emplace_back();
        table.m_frames[frameCount++].device = device;
    }

    for (const LedRoutingItem *item : table.m_items) {
        LedRoutingItem::Span span;
        if (!item->prepareRoute(&interface, &span) || span.count == 0)
            continue;
        DeviceFrame *frame = nullptr;
        for (std::size_t i = 0; i < frameCount; ++i) {
            if (table.m_frames[i].device == span.device)
                frame = &table.m_frames[i];
        }
        for (int k = 0; k < span.count; ++k) {
            Channel *channel = span.device->channel(span.line, span.firstIndex + k, true);
            if (!channel)
                continue;
            const long position = channel->position();
            // A device started by this very step was not reset: its channels
            // are set as they come. So is a channel the device keeps off its
            // list.
            if (!frame || position < 0) {
                channel->setInt(span.source[k]);
                continue;
            }
            if (frame->stamps.size() <= std::size_t(position)) {
                frame->stamps.resize(std::size_t(position) + 1, 0);
                frame->values.resize(std::size_t(position) + 1, 0);
            }
            frame->stamps[std::size_t(position)] = number;
            frame->values[std::size_t(position)] = span.source[k];
        }
    }

    // The reset and the routed bytes in one pass: every channel of a reset
    // device gets its last routed byte, or 0.
    for (std::size_t i = 0; i < frameCount; ++i) {
        const DeviceFrame &frame = table.m_frames[i];
        const std::vector<Channel *> &channels = frame.device->channels();
        const std::size_t stamped = std::min(channels.size(), frame.stamps.size());
        for (std::size_t position = 0; position < channels.size(); ++position) {
            const bool routed = position < stamped && frame.stamps[position] == number;
            channels[position]->setInt(routed ? frame.values[position] : 0);
        }
    }
    for (std::size_t i = frameCount; i < table.m_frames.size(); ++i)
        table.m_frames[i].device = nullptr;

    ControlDeviceRegistry::instance()->triggerDevices({ControlDeviceLed});
}

void LedRoutingTable::routeOutput(ArtNetInterface &interface)
{
    route(*this, interface);
}
