#pragma once

// Shared by the DMX window tests: screenshots of the whole screen into the
// artifacts folder, clicking a row of a table as the user does, and finding
// the main window's actions and the open DMX monitor.
#include "ui/dmx/dmxtabledialog.h"
#include "tests/support/screenshots.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTableWidget>

namespace DmxTest {

using TestArtifacts::saveScreen;

inline void clickCell(QTableWidget *table, int row, int column)
{
    const QRect cell = table->visualRect(table->model()->index(row, column));
    QVERIFY2(cell.isValid(), "the cell is not shown");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

inline QAction *actionWithText(const QWidget &window, const QString &text)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The DMX monitor the main window shows, null when none is open.
inline DMXTableDialog *openMonitor()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<DMXTableDialog *>(widget))
            return dialog;
    return nullptr;
}

} // namespace DmxTest
