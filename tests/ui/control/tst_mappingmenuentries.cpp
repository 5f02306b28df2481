/*
 * Exercises the learn-mode overlay of mappable widgets, the shared mapping menu and the undoable
 * mapping edits on a fresh document with two nodes, "a" and "b", in one group. Tests map these
 * nodes in the document's table, hand them to a widget or to the menu, act by clicks or triggered
 * entries, and read back pixels, menu texts, mappings and the undo stack. The edition mode, the
 * selected nodes and the menu belong to process-wide singletons that outlive the document. So
 * cleanup resets mode and menu first, then drops the nodes and the document.
 */
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappablewidget.h"
#include "control/mapping/mappingedits.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingsettings.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"
#include "ui/control/qmappablecombobox.h"
#include "ui/control/qmappablepushbutton.h"
#include "ui/control/qmappablerowlistview.h"
#include "ui/control/qwidgetmappingmenu.h"

#include <QtCore/QStringListModel>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// Fills in just the device kind and the channel name, so a node can be mapped without a device
// that has this channel. Kind 1 with "1/cc7" is a MIDI In mapping whose overlay label is "1/cc7".
MappingSettings settingsOf(int kind, const std::string &channel)
{
    MappingSettings settings;
    settings.channelInfos.device.kind = kind;
    settings.channelInfos.name = channel;
    return settings;
}

// Separators become "-", so that comparing with an expected list checks their place too.
QStringList entries(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Takes the first action whose text matches exactly and returns null if there is none, so callers
// verify the result before they trigger it.
QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void saveScreenshot(const QImage &image, const QString &name)
{
    QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Compares channel by channel with a tolerance of 2, as the painter may round a blend differently
// from the formula below. Alpha is left out.
bool near(QRgb actual, int r, int g, int b)
{
    return std::abs(qRed(actual) - r) <= 2 && std::abs(qGreen(actual) - g) <= 2 && std::abs(qBlue(actual) - b) <= 2;
}

// The overlay colour at half opacity over a face pixel.
int blend(int face, int overlay)
{
    // An alpha of 128 leaves the face 127 parts of 255. Face 200 under overlay 0 gives 99.6, so
    // 100; under overlay 255 it gives 99.6 + 128, so 228.
    return qRound(face * 127 / 255.0 + overlay * 128 / 255.0);
}

} // namespace

class TestMappingMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_document = std::make_unique<Document>();
        ControlNode *group = m_document->controlNodeRegistry()->root()->addChildNode("group", "Group");
        for (const char *name : {"a", "b"})
            m_nodes.push_back(group->addMappableChildNode(name, name, CFValue(0.0, 0.0, 1.0), false));
    }

    void cleanup()
    {
        // Leaves learn mode while the nodes still exist; the mode would otherwise carry over into
        // the next test.
        MappingManager::instance()->setEditionMode(0);
        QWidgetMappingMenu::sharedMenu()->hide();
        QWidgetMappingMenu::sharedMenu()->clear();
        m_nodes.clear();
        m_document.reset();
    }

    void pushButtonOverlay_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("overlay");
        // Modes are numbered apart from device kinds: the keyboard is mode 2 here but kind 0 in
        // the menu test, while MIDI is 1 in both.
        QTest::newRow("midi") << 1 << false << QColor(0, 255, 0);
        QTest::newRow("keyboard") << 2 << false << QColor(100, 100, 255);
        QTest::newRow("dmx") << 3 << false << QColor(255, 0, 0);
        QTest::newRow("osc") << 4 << false << QColor(255, 255, 0);
        QTest::newRow("learn target") << 1 << true << QColor(255, 255, 255);
    }

    void pushButtonOverlay()
    {
        QFETCH(int, mode);
        QFETCH(bool, selected);
        QFETCH(QColor, overlay);
        QMappablePushButton button;
        button.resize(90, 30);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        button.setControlNodes({m_nodes[0], m_nodes[1]});
        // Taken before learn mode starts: it supplies the button's own face colour, so the
        // expected blend does not depend on the widget style.
        const QImage plain = button.grab().toImage();
        MappingManager::instance()->setEditionMode(mode);
        if (selected)
            MappingManager::instance()->selectNodes({m_nodes[0], m_nodes[1]});
        const QImage learning = button.grab().toImage();
        saveScreenshot(learning, QStringLiteral("pushbutton-learn-%1%2").arg(mode).arg(selected ? "-target" : ""));

        // The centre of the 90 x 30 button. It has no caption and its nodes have no mapping, so no
        // text should cover this pixel.
        const QRgb face = plain.pixel(45, 15);
        QVERIFY2(near(learning.pixel(45, 15), blend(qRed(face), overlay.red()), blend(qGreen(face), overlay.green()),
                     blend(qBlue(face), overlay.blue())),
            qPrintable(QColor(learning.pixel(45, 15)).name()));
        // The white frame stays inside the widget: the last column and row.
        QCOMPARE(QColor(learning.pixel(89, 15)), QColor(Qt::white));
        QCOMPARE(QColor(learning.pixel(45, 29)), QColor(Qt::white));
        QCOMPARE(QColor(learning.pixel(0, 15)), QColor(Qt::white));
    }

    void targetNeedsSameOrder()
    {
        QMappablePushButton button;
        button.setControlNodes({m_nodes[0], m_nodes[1]});
        MappingManager::instance()->setEditionMode(1);
        // The same two nodes in reverse order are not the button's target: it stays MIDI green,
        // and turns white once the order matches.
        MappingManager::instance()->selectNodes({m_nodes[1], m_nodes[0]});
        QCOMPARE(MappableWidget::mappingOverlayColour(button.controlNodes()), QColor(0, 255, 0, 128));
        MappingManager::instance()->selectNodes({m_nodes[0], m_nodes[1]});
        QCOMPARE(MappableWidget::mappingOverlayColour(button.controlNodes()), QColor(255, 255, 255, 128));
    }

    void labels()
    {
        MappingTable *table = m_document->mappingTable();
        table->setMapping(m_nodes[0], settingsOf(1, "1/cc7"));
        MappingManager::instance()->setEditionMode(1);
        QCOMPARE(MappableWidget::mappingOverlayText({m_nodes[0]}), std::string("1/cc7"));
        // One node has a channel and the other has none, so no single name fits and a star stands
        // in. A lone unmapped node gives an empty label.
        QCOMPARE(MappableWidget::mappingOverlayText({m_nodes[0], m_nodes[1]}), std::string("*"));
        QCOMPARE(MappableWidget::mappingOverlayText({m_nodes[1]}), std::string());
        // In the keyboard mode the MIDI channel is no label.
        MappingManager::instance()->setEditionMode(2);
        QCOMPARE(MappableWidget::mappingOverlayText({m_nodes[0], m_nodes[1]}), std::string());
    }

    void menuEntries()
    {
        TestDevice keyboard("keys", 0);
        TestDevice osc("osc", 3, 2);
        TestDevice midiOut("out", 10, 1);
        keyboard.open();
        osc.open();
        midiOut.open();
        m_document->mappingTable()->setMapping(m_nodes[0], settingsOf(1, "1/cc7"));
        QWidgetMappingMenu *menu = QWidgetMappingMenu::sharedMenu();
        menu->buildForNodes({m_nodes[0]});
        // A mapped kind gets Edit and Remove although no MIDI input is open here. Unmapped kinds
        // get Add because their device is open, and the output device adds no entry.
        QCOMPARE(entries(menu), (QStringList{QStringLiteral("Add Keyboard control"),
                                    QStringLiteral("Edit Midi In control..."), QStringLiteral("Remove Midi In control"),
                                    QStringLiteral("Add OSC control"), QStringLiteral("-"),
                                    QStringLiteral("Clear all controls")}));
        keyboard.close();
        osc.close();
        midiOut.close();
    }

    void emptyMenuWithoutDevicesOrMappings()
    {
        QWidgetMappingMenu *menu = QWidgetMappingMenu::sharedMenu();
        menu->clear();
        menu->buildForNodes({m_nodes[1]});
        // With nothing to add, edit or remove, the separator and "Clear all controls" are left out
        // as well.
        QVERIFY(menu->actions().isEmpty());
    }

    void undoableEdits()
    {
        QUndoStack *stack = m_document->undoStack();
        MappingTable *table = m_document->mappingTable();
        // Later counts are relative to this one, so steps already on the stack do not matter.
        const int start = stack->count();
        applyMappingSettingsToNodes({m_nodes[0], m_nodes[1]}, settingsOf(1, "1/cc1"));
        QCOMPARE(stack->count(), start + 1);
        QCOMPARE(stack->text(stack->count() - 1), QStringLiteral("Change midiin controls"));
        QVERIFY(table->findMapping(m_nodes[0], 1));
        QVERIFY(table->findMapping(m_nodes[1], 1));

        // The same settings again push nothing.
        setMappingUndoable(m_nodes[0], settingsOf(1, "1/cc1"));
        QCOMPARE(stack->count(), start + 1);

        // Removing both through the menu is one step.
        QWidgetMappingMenu *menu = QWidgetMappingMenu::sharedMenu();
        menu->buildForNodes({m_nodes[0], m_nodes[1]});
        QAction *remove = entry(menu, QStringLiteral("Remove Midi In control"));
        QVERIFY(remove);
        remove->trigger();
        QCOMPARE(stack->count(), start + 2);
        QVERIFY(table->mappingsOfNode(m_nodes[0]).empty());
        QVERIFY(table->mappingsOfNode(m_nodes[1]).empty());
        // One undo restores both mappings, which shows that the removal was a single step for the
        // two nodes.
        stack->undo();
        QVERIFY(table->findMapping(m_nodes[0], 1));
        QVERIFY(table->findMapping(m_nodes[1], 1));
    }

    void menuSkipsNodesRemovedWhileOpen()
    {
        MappingTable *table = m_document->mappingTable();
        table->setMapping(m_nodes[0], settingsOf(1, "1/cc1"));
        table->setMapping(m_nodes[1], settingsOf(3, "/b"));
        QWidgetMappingMenu *menu = QWidgetMappingMenu::sharedMenu();
        menu->buildForNodes({m_nodes[0], m_nodes[1]});
        QAction *clearAll = entry(menu, QStringLiteral("Clear all controls"));
        QVERIFY(clearAll);
        // A surface deleted over OSC while the menu is open.
        m_nodes[0]->parent()->removeChildNode(m_nodes[0]);
        // The menu has dropped the deleted node by itself, so the trigger below cannot reach it.
        // The pointer in m_nodes[0] dangles from here on and must not be used.
        QCOMPARE(menu->nodes(), MappableWidget::NodeList{m_nodes[1]});
        clearAll->trigger();
        // The deleted node took its MIDI mapping along; the menu entry cleared the OSC one of the
        // other node.
        QVERIFY(table->mappings().empty());

        // A whole tree that goes leaves the menu with nothing to act on.
        menu->buildForNodes({m_nodes[1]});
        // Deletes the nodes while the menu is still built for one of them. The reset in cleanup
        // then finds nothing left to do.
        m_document.reset();
        m_nodes.clear();
        QVERIFY(menu->nodes().empty());
    }

    void comboRightPress()
    {
        QMappableComboBox combo;
        combo.addItems({QStringLiteral("one"), QStringLiteral("two")});
        combo.resize(120, 24);
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        // Without a control node a right press opens neither the combo's own list nor the mapping
        // menu.
        QTest::mouseClick(&combo, Qt::RightButton);
        QVERIFY(!combo.view()->isVisible());
        QVERIFY(!QWidgetMappingMenu::sharedMenu()->isVisible());

        combo.setControlNode(m_nodes[0]);
        // No device is open, so an unmapped node would give an empty menu; the mapping provides
        // entries to show.
        m_document->mappingTable()->setMapping(m_nodes[0], settingsOf(1, "1/cc1"));
        QTest::mouseClick(&combo, Qt::RightButton);
        QVERIFY(!combo.view()->isVisible());
        QTRY_VERIFY(QWidgetMappingMenu::sharedMenu()->isVisible());
        QCOMPARE(QWidgetMappingMenu::sharedMenu()->nodes(), MappableWidget::NodeList{m_nodes[0]});
    }

    void rowListViewLearnClicks()
    {
        QStringListModel rows(QStringList{QStringLiteral("mapped"), QStringLiteral("plain")});
        QMappableRowListView list;
        list.setModel(&rows);
        const QModelIndex mapped = rows.index(0, 0);
        list.rowMappable(mapped)->setControlNodes({m_nodes[0], m_nodes[1]});
        list.resize(150, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        MappingManager::instance()->setEditionMode(3);
        const QPoint onMapped = list.visualRect(mapped).center();
        // In learn mode a click on a mapped row makes its nodes the learn target instead of
        // selecting the row in the list.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, onMapped);
        QCOMPARE(MappingManager::instance()->selectedNodes(), (MappableWidget::NodeList{m_nodes[0], m_nodes[1]}));
        QVERIFY(!list.selectionModel()->isSelected(mapped));
        saveScreenshot(list.grab().toImage(), QStringLiteral("listwidget-learn-dmx"));
        // The view is 200 high and has two rows, so y = 180 lies below them; a click on empty
        // space clears the target.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(75, 180));
        QVERIFY(MappingManager::instance()->selectedNodes().empty());
    }

private:
    // Owns the nodes that m_nodes points to.
    std::unique_ptr<Document> m_document;
    std::vector<MappableControlNode *> m_nodes;
};

KORVALITE_TEST_MAIN(TestMappingMenu)
#include "tst_mappingmenuentries.moc"
