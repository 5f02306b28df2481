/*
 * Counts names in an open-addressing hash table with linear probing and a power-of-two size. A
 * negative count marks a free slot; a zero keeps its slot so that probes still pass over it, until
 * a rebuild drops it.
 */
#include "document/namecounts.h"

#include <QtCore/QHash>

#include <algorithm>

int NameCounts::find(const QString &name, uint hash) const
{
    if (m_slots.isEmpty())
        return -1;
    const int mask = m_slots.size() - 1;
    // Ends only because add leaves free slots in the table.
    for (int at = int(hash) & mask;; at = (at + 1) & mask) {
        const Slot &slot = m_slots.at(at);
        if (slot.count < 0)
            return -1;
        if (slot.hash == hash && slot.name == name)
            return at;
    }
}

int NameCounts::value(const QString &name) const
{
    const int at = find(name, qHash(name));
    return at < 0 ? 0 : m_slots.at(at).count;
}

void NameCounts::add(const QString &name, int change, int listSize)
{
    const uint hash = qHash(name);
    int at = find(name, hash);
    if (at >= 0) {
        Slot &slot = m_slots[at];
        slot.count = std::max(0, slot.count + change);
        // Zeros are cleared out only once they pile up: for a list of 10, when more than 84 slots
        // are used.
        if (slot.count == 0 && m_used > 2 * listSize + 64)
            rebuild(m_slots.size(), true);
        return;
    }
    // Lowering an unknown name changes nothing.
    if (change <= 0)
        return;
    // Half full at most, so that a probe ends soon on a free slot.
    if (2 * (m_used + 1) > m_slots.size())
        rebuild(std::max(64, 2 * m_slots.size()), false);
    const int mask = m_slots.size() - 1;
    for (at = int(hash) & mask; m_slots.at(at).count >= 0; at = (at + 1) & mask) {
    }
    Slot &slot = m_slots[at];
    slot.name = name;
    slot.hash = hash;
    slot.count = change;
    ++m_used;
}

void NameCounts::rebuild(int capacity, bool dropZeros)
{
    QVector<Slot> old;
    old.swap(m_slots);
    int kept = 0;
    for (const Slot &slot : qAsConst(old)) {
        if (slot.count > 0 || (slot.count == 0 && !dropZeros))
            ++kept;
    }
    // A power of two at least twice the names kept.
    int size = 64;
    // With 64 slots, the 33rd name asks for 128.
    while (size < capacity || size < 2 * kept)
        size *= 2;
    m_slots.resize(size);
    m_used = 0;
    const int mask = size - 1;
    for (Slot &slot : old) {
        if (slot.count < 0 || (slot.count == 0 && dropZeros))
            continue;
        int at = int(slot.hash) & mask;
        // Names are already distinct, so the stored hash suffices and no name is compared.
        while (m_slots.at(at).count >= 0)
            at = (at + 1) & mask;
        m_slots[at] = std::move(slot);
        ++m_used;
    }
}
