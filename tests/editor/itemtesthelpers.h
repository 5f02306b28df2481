#pragma once

// Small helpers shared by the editing-item tests: polygon comparison and
// texts, and keys sent to an item's or handle's key handling as the scene
// sends them.

#include "tests/editor/stagefixture.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPolygonF>

inline bool samePolygon(const QPolygonF &a, const QPolygonF &b, double tolerance = 1e-9)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!nearPoint(a.at(i), b.at(i), tolerance))
            return false;
    }
    return true;
}

inline QString polygonText(const QPolygonF &p)
{
    QStringList parts;
    for (const QPointF &point : p)
        parts << pointText(point);
    return parts.join(QLatin1Char(' '));
}

// Sends a key press; true when it was accepted.
template <class T>
bool sendKey(T *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    event.ignore();
    target->handleKeyPressEvent(&event);
    return event.isAccepted();
}

// The UV scene shows only the surfaces of the edited visual: the row's
// visual becomes the edited one and the scene follows, as the main window
// has it do.
inline void editVisualOfRow(StageFixture &f, int row = 0)
{
    f.document.setEditedVisualId(f.document.visualId(row));
    f.scene->updateSurfacesVisibility();
}

inline bool hasNaN(const QPolygonF &p)
{
    for (const QPointF &point : p) {
        if (std::isnan(point.x()) || std::isnan(point.y()))
            return true;
    }
    return false;
}
