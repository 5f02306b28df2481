/*
 * Owns the routing rows, passes their changes on to its own observers, stores them in a file and
 * runs them frame by frame. route first notes the started devices, then copies each row's bytes
 * and stamps the channels covered with the frame's number, then sets unstamped channels to 0 and
 * at last triggers the LED devices. Because zeroing follows the copy, a channel routed to the
 * value it already has does not drop to 0 in between and is not announced. Stamps stay in m_frames
 * between frames and are told apart by their number alone.
 */
#include "led/ledroutingtable.h"

#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/savefile.h"
#include "core/threadcheck.h"
#include "core/variantstream.h"
#include "led/ledcontroldevice.h"
#include "led/ledroutingitem.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QIODevice>

#include <boost/bind/bind.hpp>

#include <algorithm>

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
    KOR_MAIN_THREAD_ONLY();
    if (!item)
        return;
    // The table owns the row from here. It is listed and observed before the announcement, so
    // observers find it in place.
    m_items.push_back(item);
    item->addObserver(this, boost::bind(&LedRoutingTable::onItemChanged, this, boost::placeholders::_1));
    notifyItemAdded(*item);
}

void LedRoutingTable::removeItem(LedRoutingItem *item)
{
    KOR_MAIN_THREAD_ONLY();
    // A row that is not in the table is left alone, not deleted.
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end())
        return;
    item->removeObserver(this);
    // Told while the row is still alive and listed, so observers can read it; it is deleted last.
    notifyItemRemoved(*item);
    // Found again: an observer may have added rows meanwhile.
    m_items.erase(std::find(m_items.begin(), m_items.end(), item));
    delete item;
}

// Bound to each row by addItem, so observers of the table need not follow the rows themselves.
void LedRoutingTable::onItemChanged(LedRoutingItem &item)
{
    notifyItemChanged(item);
}

bool LedRoutingTable::fromVariantList(const QVariantList &list)
{
    KOR_MAIN_THREAD_ONLY();
    while (!m_items.empty())
        removeItem(m_items.front());
    for (const QVariant &element : list) {
        auto *item = new LedRoutingItem();
        // Filled before it is added: fromVariantMap notifies nobody, so observers must meet the
        // finished row at the addition.
        item->fromVariantMap(element.toMap());
        addItem(item);
    }
    return true;
}

QVariantList LedRoutingTable::toVariantList() const
{
    KOR_MAIN_THREAD_ONLY();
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
        // One bad record fails the whole file, and the caller's rows stay untouched because the
        // result is gathered in read. A count of 5 with the stream at its end after 2 records
        // gives 2 rows.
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
    // readFile expects this layout: a 32-bit count, then one variant per row. QDataStream writes
    // big-endian by default, so 3 rows begin with the bytes 0, 0, 0, 3.
    stream << qint32(rows.size());
    for (const QVariant &row : rows)
        stream << row;
    return data;
}

bool LedRoutingTable::importFile(const QString &path)
{
    KOR_MAIN_THREAD_ONLY();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QVariantList rows;
    // Parsed in full before any row is replaced, so an unreadable file leaves the table as it was.
    if (!readFile(file.readAll(), &rows))
        return false;
    return fromVariantList(rows);
}

bool LedRoutingTable::exportFile(const QString &path) const
{
    KOR_MAIN_THREAD_ONLY();
    const QByteArray data = writeFile(toVariantList());
    return SaveFile::write(path, [&data](QIODevice *device) { return device->write(data) == data.size(); });
}

namespace {

// The frame's mark on a place of a device's value table.
void stampPlace(std::vector<std::vector<std::uint32_t>> &stamps, std::size_t line, std::size_t index,
                std::size_t lineSize, std::uint32_t number)
{
    // Grows on demand. New entries are 0, which is never used as a frame number, so they count as
    // not covered.
    if (stamps.size() <= line)
        stamps.resize(line + 1);
    std::vector<std::uint32_t> &lineStamps = stamps[line];
    if (lineStamps.size() < lineSize)
        lineStamps.resize(lineSize, 0);
    lineStamps[index] = number;
}

} // namespace

void LedRoutingTable::route(LedRoutingTable &table, ArtNetInterface &interface)
{
    KOR_MAIN_THREAD_ONLY();
    // The counter goes from 4294967295 to 0 and is then moved on to 1, as 0 marks a place never
    // stamped.
    if (++table.m_frameNumber == 0) {
        // Wrapped: stamps of old steps could match again.
        for (DeviceFrame &frame : table.m_frames) {
            std::fill(frame.stamps.begin(), frame.stamps.end(), 0);
            for (std::vector<std::uint32_t> &line : frame.placeStamps)
                std::fill(line.begin(), line.end(), 0);
        }
        table.m_frameNumber = 1;
    }
    const std::uint32_t number = table.m_frameNumber;

    // The devices to reset: those of the rows, started before any routing,
    // each once (a second reset before any routing would change nothing).
    std::size_t frameCount = 0;
    for (const LedRoutingItem *item : table.m_items) {
        // A device that prepareRoute starts further down is not in this list: it is routed now,
        // but can first be reset in the next frame.
        LEDControlDevice *device = item->outDevice();
        if (!device || !device->isStarted())
            continue;
        const auto end = table.m_frames.begin() + std::ptrdiff_t(frameCount);
        if (std::find_if(table.m_frames.begin(), end, [device](const DeviceFrame &f) { return f.device == device; })
            != end)
            continue;
        if (frameCount == table.m_frames.size())
            table.m_frames.emplace_back();
        // The entry's stamps may stem from another device's earlier frame. Their numbers differ
        // from this one, so they need no clearing.
        table.m_frames[frameCount++].device = device;
    }

    for (const LedRoutingItem *item : table.m_items) {
        LedRoutingItem::Span span;
        // A refused row stamps nothing, so the channels of a started device that only this row
        // would cover go to 0 below.
        if (!item->prepareRoute(&interface, &span) || span.count == 0)
            continue;
        LEDControlDevice *device = span.device;
        DeviceFrame *frame = nullptr;
        for (std::size_t i = 0; i < frameCount; ++i) {
            if (table.m_frames[i].device == device)
                frame = &table.m_frames[i];
        }
        const int valueLine = device->valueLine(span.line);
        int k = 0;
        while (k < span.count) {
            const std::size_t index = std::size_t(span.firstIndex + k);
            // The places of the value table that hold channels: compared
            // there, and only a changed value is stored (into the channel
            // too when somebody observes it).
            const std::vector<LEDControlDevice::Line> &lines = device->valueLines();
            if (valueLine >= 0 && std::size_t(valueLine) < lines.size()
                && index < lines[std::size_t(valueLine)].values.size()
                && lines[std::size_t(valueLine)].values[index] != LEDControlDevice::NoChannel) {
                const std::size_t done = device->setPlaceValues(std::size_t(valueLine), index, span.source + k,
                                                                std::size_t(span.count - k));
                if (frame && done > 0) {
                    // Stamping the last place first grows the line far enough for the fill. With
                    // index 10 and done 5, place 14 is stamped, then 10 to 14.
                    stampPlace(frame->placeStamps, std::size_t(valueLine), index + done - 1,
                               device->valueLines()[std::size_t(valueLine)].values.size(), number);
                    std::vector<std::uint32_t> &stamps = frame->placeStamps[std::size_t(valueLine)];
                    std::fill(stamps.begin() + std::ptrdiff_t(index), stamps.begin() + std::ptrdiff_t(index + done),
                              number);
                }
                k += int(std::max<std::size_t>(done, 1));
                continue;
            }
            // The table has no channel at this place, so the device finds or makes one; a table
            // channel made here takes the quicker path above next time.
            Channel *channel = device->channel(span.line, int(index), true);
            // Advanced before the checks, which may skip the rest; source[k - 1] is therefore this
            // step's byte.
            ++k;
            if (!channel)
                continue;
            channel->setInt(span.source[k - 1]);
            if (!frame)
                continue;
            const auto *place = dynamic_cast<const LEDValueChannel *>(channel);
            if (place && device->valueLines()[std::size_t(place->line())].channels[std::size_t(place->index())] == place) {
                stampPlace(frame->placeStamps, std::size_t(place->line()), std::size_t(place->index()),
                           device->valueLines()[std::size_t(place->line())].values.size(), number);
                continue;
            }
            // A channel without a table place of its own is stamped by its position in the
            // device's channel list instead.
            const long position = channel->position();
            if (position < 0)
                continue;
            if (frame->stamps.size() <= std::size_t(position))
                frame->stamps.resize(std::size_t(position) + 1, 0);
            frame->stamps[std::size_t(position)] = number;
        }
    }

    // The reset, for what no row covered.
    for (std::size_t i = 0; i < frameCount; ++i) {
        DeviceFrame &frame = table.m_frames[i];
        LEDControlDevice *device = frame.device;
        if (device->valueTableComplete()) {
            // Only channels not at 0 can change.
            for (std::size_t line = 0; line < device->valueLines().size(); ++line) {
                for (std::size_t index = 0; index < device->valueLines()[line].values.size(); ++index) {
                    // Fetched again at each step: setPlaceValue may call observers, which can grow
                    // the table.
                    const LEDControlDevice::Line &values = device->valueLines()[line];
                    const int value = values.values[index];
                    if (value == 0 || value == LEDControlDevice::NoChannel)
                        continue;
                    if (line < frame.placeStamps.size() && index < frame.placeStamps[line].size()
                        && frame.placeStamps[line][index] == number)
                        continue;
                    device->setPlaceValue(line, index, 0);
                }
            }
            continue;
        }
        // Some channel lacks a table place, so all are walked: the position stamp is tried first,
        // then the place stamp for those that hold one.
        const std::vector<Channel *> &channels = device->channels();
        for (std::size_t position = 0; position < channels.size(); ++position) {
            if (position < frame.stamps.size() && frame.stamps[position] == number)
                continue;
            if (const auto *place = dynamic_cast<const LEDValueChannel *>(channels[position])) {
                const std::size_t line = std::size_t(place->line());
                const std::size_t index = std::size_t(place->index());
                if (device->valueLines()[line].channels[index] == place && line < frame.placeStamps.size()
                    && index < frame.placeStamps[line].size() && frame.placeStamps[line][index] == number)
                    continue;
            }
            channels[position]->setInt(0);
        }
    }
    // Entries beyond this frame's devices keep their arrays for reuse but not the pointer, which
    // could outlive its device.
    for (std::size_t i = frameCount; i < table.m_frames.size(); ++i)
        table.m_frames[i].device = nullptr;

    // Comes last, so that the devices see the frame with both copy and reset done; it also runs
    // when the table has no rows.
    ControlDeviceRegistry::instance()->triggerDevices({ControlDeviceLed});
}

void LedRoutingTable::routeOutput(ArtNetInterface &interface)
{
    KOR_MAIN_THREAD_ONLY();
    route(*this, interface);
}
