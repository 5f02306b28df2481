// The controls list: rows following the mapping table and the control tree,
// the learn-mode filter, the range bars dragged in the table, the menus and
// the keys, every change one undo step.
#include "control/devices/channel.h"
#include "control/devices/qtkeyboarddevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingedits.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "tests/support/testmain.h"
#include "tests/ui/control/controltesthelpers.h"
#include "ui/control/qmappinglistdialog.h"
#include "ui/control/qsearchbox.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QUndoStack>

#include <memory>

// rangeTexts_data() keeps a CFValue in a test data column, and QTest::addColumn and QFETCH pass
// column values through Qt's meta-type system. The macro makes the type known there, and it has to
// stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(CFValue)

using ControlTest::AnyDevice;

namespace {

// The variable is one instance shared by the whole test program, so a mode set here lasts until
// the next call. The field is written before notify(), so whatever reacts to the notification
// already reads the new mode. The tests check the table right after the call, without running the
// event loop.
void setMode(int mode)
{
    MappingEditionModeVariable *variable = MappingEditionModeVariable::instance();
    variable->mode = mode;
    variable->notify();
}

// Reads the texts of one column from top to bottom, rows hidden by the search included. Each row
// must hold an item in that column, since item() gives null for a cell that was never filled.
QStringList column(const QTableWidget *table, int index)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, index)->text();
    return texts;
}

} // namespace

// Each test gets a new document with four mappable nodes and two open devices, maps nodes to
// channels through map(), and drives a dialog built on the document's node registry. Checks read
// both the table and the mapping's settings, so the view and the document must agree. The tests
// address columns by number: 0 the channel, 1 the parent's path, 2 the node's name, 3 and 4 the
// draggable range ends, 5 the filter.
class TestMappingListDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before each test function and each data row, so node names and undo steps
    // never carry over from one to the next.
    void init()
    {
        m_document = std::make_unique<Document>();
        m_keyboard = std::make_unique<QtKeyboardDevice>();
        QVERIFY(m_keyboard->open());
        m_osc = std::make_unique<AnyDevice>("remote", ControlDeviceOsc);
        QVERIFY(m_osc->open());
        ControlNode *root = m_document->controlNodeRegistry()->root();
        m_layer = root->addChildNode("layer", "Layer");
        // Opacity and Count carry a minimum and maximum, 0 to 1 and 0 to 10. Title, a string, and
        // Tint, four numbers, have none, which is what contextMenuOnlyForRanges() relies on.
        m_opacity = m_layer->addMappableChildNode("opacity", "Opacity", CFValue(0.5, 0.0, 1.0), false);
        m_count = m_layer->addMappableChildNode("count", "Count", CFValue(5, 0, 10), false);
        // Created after "Layer" but sorting before it: a table that followed the order of creation
        // would fail the checks that expect "/Aaa" first.
        ControlNode *other = root->addChildNode("aaa", "Aaa");
        m_title = other->addMappableChildNode("title", "Title", CFValue(std::string("t")), false);
        m_tint = other->addMappableChildNode("tint", "Tint", CFValue(1.0, 0.0, 0.0, 1.0), false);
    }

    void cleanup()
    {
        // QTest calls cleanup() after a failed test too, so a test that stops while mode 4 is set
        // does not leave the following tests with a filtered list.
        setMode(0);
        // The document goes first, so the devices outlive the mappings made from their channels.
        // The node pointers are stale from here until init() sets them again.
        m_document.reset();
        m_osc.reset();
        m_keyboard.reset();
    }

    void rangeTexts_data()
    {
        QTest::addColumn<CFValue>("value");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("text");
        // A quarter of 0..10 is 2.5, and the expected "3" shows an integer range rounding to the
        // nearest value where cutting off would give 2.
        QTest::newRow("int 0..10 at 0.25") << CFValue(5, 0, 10) << 0.25 << "3";
        // The text comes from the fraction within the range, not from the node's current value of
        // 0.2.
        QTest::newRow("double 0..1 at 0.5") << CFValue(0.2, 0.0, 1.0) << 0.5 << "0.500000";
        // In fixed notation this number has 301 digits before the point and six after it, so the
        // text is far longer than that of an ordinary range end.
        QTest::newRow("huge double") << CFValue(0.0, 0.0, 1e300) << 1.0 << QString::number(1e300, 'f', 6);
        // A bool has no range to take a fraction of: even at 0.1 the text is the value itself. The
        // string in the last row behaves alike.
        QTest::newRow("bool") << CFValue(true) << 0.1 << "true";
        QTest::newRow("choice") << CFValue(0, std::vector<std::string>{"a", "b", "c"}) << 1.0 << "c";
        // With three choices, 1.0 stands for the last index, 2, as the row above shows. Scaled the
        // same way, 3.0 gives 6, which no choice has, and the text becomes a dash.
        QTest::newRow("choice outside its list") << CFValue(0, std::vector<std::string>{"a", "b", "c"}) << 3.0 << "-";
        QTest::newRow("text") << CFValue(std::string("word")) << 0.5 << "word";
    }
    void rangeTexts()
    {
        QFETCH(CFValue, value);
        QFETCH(double, fraction);
        QFETCH(QString, text);
        MappableControlNode *node = m_layer->addMappableChildNode("probe", "Probe", value, false);
        // This mapping is built directly and never entered in the document's table; the text
        // depends on the node's value and the fraction, with default settings.
        ControlNodeMapping mapping(node, MappingSettings());
        QCOMPARE(mappingRangeText(mapping, fraction), text);
    }

    void learnModeListsOneKind()
    {
        map(m_opacity, m_keyboard->keyChannel("q", false, true));
        map(m_count, m_osc->getChannel("count", true));
        QMappingListDialog dialog(nullptr, m_document->controlNodeRegistry());
        QCOMPARE(dialog.table()->rowCount(), 2);
        // Mode 4 leaves the mapping made from the OSC device and drops the keyboard one. Mode 0
        // brings both back.
        setMode(4);
        QCOMPARE(column(dialog.table(), 2), (QStringList{"Count"}));
        setMode(0);
        QCOMPARE(dialog.table()->rowCount(), 2);
    }

    void reloadKeepsTheOrderAndTheSearch()
    {
        QMappingListDialog dialog(nullptr, m_document->controlNodeRegistry());
        QTableWidget *table = dialog.table();
        // Rows added one by one while a search is typed; two of them share
        // a path, so their order is the sort's tie rule.
        auto *search = dialog.findChild<QSearchBox *>(QStringLiteral("searchEdit"));
        QVERIFY(search);
        // The search is typed while the table is still empty, so each row added below has to be
        // matched against it on arrival, not just when the text changes.
        QTest::keyClicks(search, QStringLiteral("KEY"));
        map(m_opacity, m_keyboard->keyChannel("q", false, true));
        map(m_tint, m_keyboard->keyChannel("t", false, true));
        map(m_count, m_osc->getChannel("count", true));
        map(m_title, m_keyboard->keyChannel("w", false, true));
        // Joins the first three columns and the hidden state of each row into one string, so a
        // single comparison covers order, texts and search result. The lambda reads the table anew
        // on each call.
        const auto snapshot = [table] {
            QStringList rows;
            for (int row = 0; row < table->rowCount(); ++row)
                rows << table->item(row, 0)->text() + "|" + table->item(row, 1)->text() + "|"
                        + table->item(row, 2)->text() + (table->isRowHidden(row) ? " hidden" : "");
            return rows;
        };
        const QStringList added = snapshot();
        QCOMPARE(added.size(), 4);
        QCOMPARE(column(table, 1), (QStringList{"/Aaa", "/Aaa", "/Layer", "/Layer"}));
        // The OSC row lacks "key" in every column, in either case.
        QCOMPARE(added.filter(" hidden").size(), 1);
        // The size check above ends the test on a mismatch, so front() never meets an empty list
        // here.
        QVERIFY(added.filter(" hidden").front().endsWith("|Count hidden"));

        // Reloading must give what adding row by row gave, including the order of the two rows
        // that share a path and the row hidden by the search.
        dialog.reloadMappings();
        QCOMPARE(snapshot(), added);
        // Leaving the learn mode reloads the same way.
        setMode(4);
        // column() reads hidden rows as well, so the search still in force has no say in this
        // check.
        QCOMPARE(column(table, 2), (QStringList{"Count"}));
        setMode(0);
        QCOMPARE(snapshot(), added);
    }

    void renameUpdatesRowsInPlace()
    {
        map(m_opacity, m_keyboard->keyChannel("q", false, true));
        map(m_title, m_keyboard->keyChannel("w", false, true));
        QMappingListDialog dialog(nullptr, m_document->controlNodeRegistry());
        QCOMPARE(column(dialog.table(), 1), (QStringList{"/Aaa", "/Layer"}));
        QCOMPARE(column(dialog.table(), 0), (QStringList{"Key w", "Key q"}));
        // The second argument is the display name, and the path column is made from it: "/Layer"
        // becomes "/Zeta". The row's own name is in column 2, which the next rename changes.
        m_layer->rename("layer", "Zeta");
        m_opacity->rename("opacity", "Alpha");
        QCOMPARE(column(dialog.table(), 1), (QStringList{"/Aaa", "/Zeta"}));
        QCOMPARE(column(dialog.table(), 2), (QStringList{"Title", "Alpha"}));
        // A new row sorts by path again.
        map(m_count, m_keyboard->keyChannel("e", false, true));
        QCOMPARE(column(dialog.table(), 1), (QStringList{"/Aaa", "/Zeta", "/Zeta"}));
    }

    void pressAndDragTheMinimum()
    {
        ControlNodeMapping *mapping = map(m_opacity, m_keyboard->keyChannel("q", false, true));
        QMappingListDialog dialog(nullptr, m_document->controlNodeRegistry());
        dialog.resize(740, 300);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTableWidget *table = dialog.table();
        QUndoStack *stack = m_document->undoStack();
        // map() has already put its own step on the stack, so the count is taken after it.
        const int steps = stack->count();
        // Cell rectangles and column positions depend on the laid out viewport, which is why the
        // dialog is sized, shown and exposed first.
        const QRect cell = table->visualItemRect(table->item(0, 3));
        const int y = cell.center().y();
        const int left = table->columnViewportPosition(3);
        const int x = left + table->columnWidth(3) / 4;
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, QPoint(x, y));
        // The value is the distance from the cell's left edge divided by its width. The quarter is
        // cut to whole pixels: in a column 90 wide the press lands at 22, which gives 22 / 90,
        // about 0.244, and not 0.25. The expected value is therefore computed from the pixel.
        QCOMPARE(mapping->settings().targetMin, double(x - left) / table->columnWidth(3));
        QCOMPARE(stack->count(), steps + 1);
        // Kept to compare by address later: an equal count alone would not show that the step on
        // top is still the one made by the press.
        const QUndoCommand *pressStep = stack->command(stack->count() - 1);
        QVERIFY(dialog.dragItem());
        // Over the Name column, left of the cell: the same Min cell takes 0.
        mouseMove(table, QPoint(table->visualItemRect(table->item(0, 2)).center().x(), y), Qt::LeftButton);
        QCOMPARE(mapping->settings().targetMin, 0.0);
        // Beyond the right edge the fraction would exceed 1, so it is held at 1.0. The maximum
        // keeps its value when the minimum reaches it.
        mouseMove(table, QPoint(cell.right() + 60, y), Qt::LeftButton);
        QCOMPARE(mapping->settings().targetMin, 1.0);
        QCOMPARE(mapping->settings().targetMax, 1.0);
        // Each press and move hands one change to the stack, which folds the
        // changes of one drag into the press's step.
        QCOMPARE(stack->count(), steps + 1);
        QCOMPARE(stack->command(stack->count() - 1), pressStep);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, QPoint(cell.right() + 60, y));
        QVERIFY(!dialog.dragItem());
        ControlTest::saveScreenshot(&dialog, QStringLiteral("mappinglist"));
        // One undo takes back the press and both moves together and returns to the minimum from
        // before the press; one redo goes straight to the end of the drag.
        stack->undo();
        QCOMPARE(mapping->settings().targetMin, 0.0);
        QCOMPARE(mapping->settings().targetMax, 1.0);
        stack->redo();
        QCOMPARE(mapping->settings().targetMin, 1.0);
    }

    void rowRemovedMidDragEndsTheDrag()
    {
        ControlNodeMapping *mapping = map(m_opacity, m_keyboard->keyChannel("q", false, true));
        QMappingListDialog dialog(nullptr, m_document->controlNodeRegistry());
        dialog.resize(740, 300);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTableWidget *table = dialog.table();
        // The rectangle is a copy, so it still gives a position after the row and its items are
        // gone.
        const QRect cell = table->visualItemRect(table->item(0, 4));
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(dialog.dragItem());
        // The mapping is removed through the document while the button is still down, as an undo
        // or another view could do it.
        removeMappingUndoable(*mapping);
        QCOMPARE(table->rowCount(), 0);
        // A table widget deletes the items of a row it removes, so a drag item kept past this
        // point would be a dangling pointer.
        QVERIFY(!dialog.dragItem());
        // The rest of the gesture now arrives over an empty table. Nothing is compared afterwards;
        // the events just have to pass without touching the removed row.
        mouseMove(table, cell.center() + QPoint(5, 0), Qt::LeftButton);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, cell.center());
    }

    void filterCellSwitchesTheFilter()
    {
        ControlNodeMapping *mapping = map(m_count, m_keyboard->keyChannel("q", false, true));
        QMappingListDialog dialog(nullptr, m_document->controlNodeRegistry());
        dialog.resize(740, 300);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTableWidget *table = dialog.table();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 5)).center());
        QVERIFY(mapping->settings().filterSettings.active);
        // Table items are not QObjects, so qobject_cast is not available; the cast holds as long
        // as column 5 is filled with QTableWidgetItemCheck items.
        QCOMPARE(static_cast<QTableWidgetItemCheck *>(table->item(0, 5))->checked, true);
    }

    void contextMenuOnlyForRanges()
    {
        map(m_opacity, m_keyboard->keyChannel("q", false, true));
        map(m_title, m_keyboard->keyChannel("w", false, true));
        map(m_tint, m_keyboard->keyChannel("e", false, true));
        QMappingListDialog dialog(nullptr, m_document->controlNodeRegistry());
        dialog.resize(740, 300);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTableWidget *table = dialog.table();
        for (int row = 0; row < table->rowCount(); ++row) {
            // Rows are told apart by name because their order follows the path sort, not the order
            // of the map() calls.
            const QString name = table->item(row, 2)->text();
            // Emptied before each press, so entries made for an earlier row cannot be counted for
            // this one.
            dialog.contextMenu()->clear();
            QTest::mousePress(table->viewport(), Qt::RightButton, {}, table->visualItemRect(table->item(row, 0)).center());
            const bool expected = name == QLatin1String("Opacity");
            QCOMPARE(dialog.contextMenu()->actions().size(), expected ? 2 : 0);
            if (expected) {
                QCOMPARE(dialog.contextMenu()->actions().at(1)->text(), QStringLiteral("Invert Range"));
                // Inverting swaps the ends of the 0..1 range, so the minimum becomes 1.0. The
                // value is read from the mapping table, which shows that the entry changed the
                // document and not just the row.
                dialog.contextMenu()->actions().at(1)->trigger();
                QCOMPARE(m_document->controlNodeRegistry()->mappingTable()->mappingsOfNode(m_opacity).front()->settings().targetMin, 1.0);
            }
            dialog.contextMenu()->hide();
        }
    }

    void keysAndRemoval()
    {
        map(m_opacity, m_keyboard->keyChannel("q", false, true));
        map(m_count, m_keyboard->keyChannel("w", false, true));
        map(m_title, m_keyboard->keyChannel("e", false, true));
        QMappingListDialog dialog(nullptr, m_document->controlNodeRegistry());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTableWidget *table = dialog.table();
        table->setFocus();
        // Backspace without a current row does nothing.
        QTest::keyClick(table, Qt::Key_Backspace);
        QCOMPARE(table->rowCount(), 3);
        // With no current row, the first Down goes to row 0. The three that follow lead to 1, then
        // 2, and the last one stays at 2 because there is no row below.
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentRow(), 0);
        QTest::keyClick(table, Qt::Key_Down);
        QTest::keyClick(table, Qt::Key_Down);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentRow(), 2);
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("removeMappingButton"))->isEnabled());
        // Removing the current, last row selects the new last one.
        QTest::keyClick(table, Qt::Key_Backspace);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->currentRow(), 1);
        QTest::keyClick(table, Qt::Key_Up);
        QCOMPARE(table->currentRow(), 0);
        dialog.findChild<QPushButton *>(QStringLiteral("removeMappingButton"))->click();
        QCOMPARE(table->rowCount(), 1);
        // Removing row 0 of two moves the other row up, and the selection stays at index 0.
        QCOMPARE(table->currentRow(), 0);
        // Delete removes as Backspace does.
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(table->rowCount(), 0);
        QVERIFY(!table->currentItem());
        // Each removal is a step of its own, so one undo brings back just the row removed last.
        m_document->undoStack()->undo();
        QCOMPARE(table->rowCount(), 1);
    }

    void returnEditsThroughTheEditionDialog()
    {
        ControlNodeMapping *mapping = map(m_opacity, m_keyboard->keyChannel("q", false, true));
        QMappingListDialog dialog(nullptr, m_document->controlNodeRegistry());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(dialog.table(), Qt::Key_Down);
        QCOMPARE(dialog.table()->currentRow(), 0);
        int seen = 0;
        // Set up before the key press, because Return opens a modal dialog and keyClick() comes
        // back only once that dialog has closed.
        ControlTest::whenModal([](QWidget *modal) {
            QCOMPARE(modal->windowTitle(), QStringLiteral("Control for /Layer/Opacity"));
            static_cast<QDialog *>(modal)->accept();
        }, &seen);
        QTest::keyClick(dialog.table(), Qt::Key_Return);
        QCOMPARE(seen, 1);
        // Accepting the dialog without touching it keeps the channel.
        QCOMPARE(mapping->settings().channelInfos.url, std::string("/key/all/q"));
    }

private:
    // Maps the node by way of an undo step and returns the table's own mapping, looked up by node
    // and device kind. The caller does not own the pointer.
    ControlNodeMapping *map(MappableControlNode *node, Channel *channel)
    {
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*channel);
        setMappingUndoable(node, settings);
        return node->mappingTable()->findMapping(node, settings.channelInfos.device.kind);
    }

    // The position is in viewport coordinates. sendEvent() delivers the move before it returns, so
    // callers can compare the settings on the next line.
    static void mouseMove(QTableWidget *table, const QPoint &position, Qt::MouseButtons buttons)
    {
        // QTest::mouseMove carries no buttons: send the move a drag makes.
        QMouseEvent move(QEvent::MouseMove, position, table->viewport()->mapToGlobal(position), Qt::NoButton, buttons,
            Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &move);
    }

    std::unique_ptr<Document> m_document;
    std::unique_ptr<QtKeyboardDevice> m_keyboard;
    std::unique_ptr<AnyDevice> m_osc;
    // Nodes of the document's tree, not deleted by this class. They are valid from init() until
    // cleanup() drops the document.
    ControlNode *m_layer = nullptr;
    MappableControlNode *m_opacity = nullptr;
    MappableControlNode *m_count = nullptr;
    MappableControlNode *m_title = nullptr;
    MappableControlNode *m_tint = nullptr;
};

// The class with Q_OBJECT is defined in a source file, so its moc output is included at the end,
// after the definition.
KORVALITE_TEST_MAIN(TestMappingListDialog)
#include "tst_mappinglistdialog.moc"
