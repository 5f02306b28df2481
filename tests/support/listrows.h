#pragma once

// The surface list as the user works it: a row found by the name it shows.
#include "document/document.h"

#include <QtCore/QAbstractItemModel>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractItemView>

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
