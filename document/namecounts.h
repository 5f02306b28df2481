#pragma once

#include <QtCore/QString>
#include <QtCore/QVector>

// How many surfaces of a list carry each name, in one open-addressed table
// of slots held side by side: a recall renaming hundreds of quads where they
// stand counts two names for each, and a hash of separately allocated nodes
// read one cold node for every count. A name no surface carries any more
// keeps its slot at 0 (the next recall may give it back); such slots are
// dropped together once they outnumber the list's surfaces by far.
class NameCounts
{
public:
    // The surfaces carrying the name; 0 for a name never counted.
    int value(const QString &name) const;
    // Adds change to the name's count, never below 0. listSize is the number
    // of surfaces the list holds, which bounds the names kept at 0.
    void add(const QString &name, int change, int listSize);
    // The names held, counted or kept at 0.
    int size() const { return m_used; }

private:
    struct Slot {
        QString name;
        uint hash = 0;
        // -1: the slot is free.
        int count = -1;
    };
    int find(const QString &name, uint hash) const;
    void rebuild(int capacity, bool dropZeros);

    QVector<Slot> m_slots;
    int m_used = 0;
};
