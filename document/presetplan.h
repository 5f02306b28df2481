#pragma once

#include <QtCore/QPair>
#include <QtCore/QTypeInfo>
#include <QtCore/QString>
#include <QtCore/QVector>

class Surface;

// What recalling a preset does to the project's rows, worked out from the
// surfaces alone before any row changes: the rows that stay where they are,
// the rows taken out and the preset's rows put in (as clones). Rows are
// matched by position. Without groups on either side, and with names the
// preset holds once each, a plain quad holding its row's stored state (its
// name aside) stays, renamed when the names differ; any other row of the
// project is taken out and the preset's surface at that row put in, as are
// all rows when either side has groups. Plain data; the document applies it.
struct PresetPlan {
    // A project row that stays, holding its surface. newName is the name it
    // takes, empty when it keeps its own.
    struct Kept {
        int row = -1;
        QString newName;
        bool operator==(const Kept &other) const { return row == other.row && newName == other.newName; }
    };

    // Kept rows, top down.
    QVector<Kept> kept;
    // Rows of the project taken out, top down.
    QVector<int> removed;
    // Rows of the preset put in, top down; the final rows are the preset's.
    QVector<int> inserted;

    // The order things happen in: removals run by run from the last up (so
    // that members leave before their group), insertions run by run from the
    // top (so that a group is listed before its members join it). Each run
    // is (first, last) in rows of the moment it happens.
    QVector<QPair<int, int>> removalRuns() const;
    QVector<QPair<int, int>> insertionRuns() const;

    // The plan for the project's surfaces (top down; grouped tells whether
    // any of them belongs to a group) and a preset's surfaces with the row
    // of each one's group (-1 at the top level). Reads the surfaces only.
    static PresetPlan make(const QVector<Surface *> &current, bool grouped, const QVector<Surface *> &stored,
        const QVector<int> &storedParents);
};

Q_DECLARE_TYPEINFO(PresetPlan::Kept, Q_MOVABLE_TYPE);
