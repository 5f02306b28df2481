// The output list as the user drives it: Delete removes the selected outputs
// as one step, the row button switches an output off (greyed) and on again.
#include "document/document.h"
#include "document/outputmodel.h"
#include "outputs/output.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "ui/outputs/outputlistwidget.h"

#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// A document with at least four outputs and the list widget that shows them, built afresh by each
// test. The widget is declared after the document, so it is destroyed first and never outlives the
// document it shows.
struct List {
    List()
    {
        while (document.outputModel()->rowCount() < 4)
            document.addOutput();
        widget = std::make_unique<OutputListWidget>();
        widget->setDocument(&document);
        widget->resize(351, 300);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        widget->activateWindow();
        // Adding outputs may leave steps on the undo stack. Clearing it last lets the tests count
        // their own steps from 0.
        stack()->clear();
    }
    QUndoStack *stack() const { return document.undoStack(); }
    OutputModel *model() const { return document.outputModel(); }
    QListView *view() const { return widget->listView(); }
    // The row's fill as drawn on screen, read at its right end where neither
    // the text nor a button is drawn (their smoothed edges take every shade
    // between the ink and the fill).
    QColor fillOf(int row) const
    {
        const QRect rect = view()->visualRect(model()->index(row));
        const QImage image = view()->viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
        return QColor(image.pixel(image.width() - 4, image.height() / 2));
    }
    Document document;
    std::unique_ptr<OutputListWidget> widget;
};

} // namespace

class TestOutputList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deleteKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QVector<int>>("rows");
        // The rows index the four outputs that List makes sure of. {0, 2, 3} has a gap, so the
        // selection is not one run of rows; the empty set covers the key pressed with nothing
        // selected.
        QTest::newRow("Delete on three") << int(Qt::Key_Delete) << QVector<int>{0, 2, 3};
        QTest::newRow("Backspace on two") << int(Qt::Key_Backspace) << QVector<int>{1, 2};
        QTest::newRow("Delete on none") << int(Qt::Key_Delete) << QVector<int>{};
    }

    void deleteKeys()
    {
        QFETCH(int, key);
        QFETCH(QVector<int>, rows);
        List list;
        const int before = list.model()->rowCount();
        // Pointers to the outputs that stay, in row order, so that the check after the key press
        // compares identity and not just the number of rows. For {0, 2, 3} of four rows it holds
        // output 1 alone, which must then stand at row 0.
        QVector<const Output *> kept;
        for (int row = 0; row < before; ++row)
            if (!rows.contains(row))
                kept.push_back(list.model()->output(row));
        list.model()->selectionModel()->clearSelection();
        for (int row : rows)
            list.model()->selectionModel()->select(list.model()->index(row), QItemSelectionModel::Select);
        list.view()->setFocus();
        QTest::keyClick(list.view(), Qt::Key(key));
        QCOMPARE(list.model()->rowCount(), before - rows.size());
        for (int i = 0; i < kept.size(); ++i)
            QCOMPARE(list.model()->output(i), kept[i]);
        // A key press without a selection must not leave an empty step that the user would have to
        // undo.
        if (rows.isEmpty()) {
            QCOMPARE(list.stack()->count(), 0);
            return;
        }
        // However many rows were selected, they go in a single step, so one undo brings the row
        // count back.
        QCOMPARE(list.stack()->count(), 1);
        QCOMPARE(list.stack()->text(0), QStringLiteral("Remove Outputs"));
        list.stack()->undo();
        QCOMPARE(list.model()->rowCount(), before);
    }

    void onOffButtonGreysTheRow()
    {
        List list;
        const QColor grey(139, 139, 139);
        // The checks are written against the starting state, whichever it is: a row is grey
        // exactly when its output is off. If the output starts on, grey is expected to be false
        // here, true after the click and false again after the undo.
        const bool wasOn = list.model()->output(1)->isActive();
        QCOMPARE(list.fillOf(1) == grey, !wasOn);
        // The button sits at the row's left end, after the row-number column.
        const QRect rect = list.view()->visualRect(list.model()->index(1));
        const QPoint button(rect.left() + list.widget->delegate()->numberColumnWidth() + 8, rect.center().y());
        QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, Qt::NoModifier, button);
        QTRY_COMPARE(list.model()->output(1)->isActive(), !wasOn);
        QCOMPARE(list.stack()->count(), 1);
        list.view()->viewport()->update();
        QTRY_COMPARE(list.fillOf(1) == grey, wasOn);
        // The text colour is asked of the delegate itself, as fillOf reads only the fill.
        QCOMPARE(list.widget->delegate()->rowTextColor(list.model()->index(1), true, true) == grey, wasOn);
        TestArtifacts::saveScreen(QStringLiteral("ui_outputs_list_switched"));

        list.stack()->undo();
        QCOMPARE(list.model()->output(1)->isActive(), wasOn);
        list.view()->viewport()->update();
        QTRY_COMPARE(list.fillOf(1) == grey, !wasOn);
    }

    void addButtonAddsOneStepPerClick()
    {
        List list;
        const int before = list.model()->rowCount();
        // Without an object name findChild returns the first tool button it meets, so this relies
        // on that being the add button.
        auto *add = list.widget->findChild<QToolButton *>();
        QVERIFY(add);
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(list.model()->rowCount(), before + 2);
        // Two clicks in quick succession must not merge into one step.
        QCOMPARE(list.stack()->count(), 2);
    }
};

KORVALITE_TEST_MAIN(TestOutputList)
#include "tst_list.moc"
