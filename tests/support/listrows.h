#pragma once

// The surface list as the user works it: a row found by the name it shows,
// rows dragged to another place.
#include "document/document.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QDrag>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>

// A click on the row showing the name, scrolled into view first; with Ctrl it
// joins the selection. Fails the running test when no row shows the name.
inline void clickListRowNamed(QAbstractItemView *view, const QString &name,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(Document::NameRole).toString() != name)
            continue;
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, QPoint(rect.left() + 80, rect.center().y()));
        return;
    }
    QFAIL(qPrintable(QStringLiteral("no list row %1").arg(name)));
}

// The selected rows dragged with the mouse, as a user drags them: a press on
// the row at `from`, moves with the button held until the view starts its
// drag, and the drop at `to` delivered while the drag runs (the window
// system's side of a drag is not driven from here). True when the view took
// the drop.
inline bool dragListRows(QAbstractItemView *view, const QPoint &from, const QPoint &to)
{
    QWidget *viewport = view->viewport();
    // A drag of an earlier call may still wait for its deletion.
    const QList<QDrag *> earlier = view->findChildren<QDrag *>(QString(), Qt::FindDirectChildrenOnly);
    bool dropped = false;
    bool started = false;
    // Fires inside the drag's own event loop, once the drag has begun; it
    // dies with this call.
    QTimer during;
    during.setSingleShot(true);
    QObject::connect(&during, &QTimer::timeout, view, [&] {
        QDrag *drag = nullptr;
        for (QDrag *candidate : view->findChildren<QDrag *>(QString(), Qt::FindDirectChildrenOnly))
            if (!earlier.contains(candidate))
                drag = candidate;
        if (!drag || !drag->mimeData())
            return;
        started = true;
        const QMimeData *mime = drag->mimeData();
        QDragEnterEvent enter(to, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(to, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(to, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        dropped = drop.isAccepted();
        QDrag::cancel();
    });
    during.start(0);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    const QPoint away = from + QPoint(0, 2 * QApplication::startDragDistance() + 2);
    for (int i = 1; i <= 4 && !started; ++i) {
        const QPoint p = from + (away - from) * i / 4;
        QMouseEvent moved(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &moved);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, started ? to : away);
    return started && dropped;
}
