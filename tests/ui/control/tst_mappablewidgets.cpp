/*
 * Checks how controls and list views are tied to control nodes: binding and unbinding, when they
 * repaint, what a learn click selects, and what happens when nodes, rows or trees vanish. Each
 * test starts with a fresh table, a registry built on it and a group of three nodes, a, b and c,
 * reached as m_nodes[0] to m_nodes[2]. Changes travel from the shared MappingManager or from the
 * table to the bound widget, where a counter, a model role or the manager's selection shows
 * whether they arrived. Repaint counts are exact, so one notification too many fails a test.
 */
#include "control/mapping/controlnode.h"
#include "control/mapping/mappablewidget.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingsettings.h"
#include "control/mapping/mappingtable.h"
#include "tests/support/testmain.h"
#include "ui/control/qmappablecheckbox.h"
#include "ui/control/qmappablecombobox.h"
#include "ui/control/qmappabledoublespinbox.h"
#include "ui/control/qmappablelistview.h"
#include "ui/control/qmappablepushbutton.h"
#include "ui/control/qmappablerowlistview.h"
#include "ui/control/qmappableslider.h"
#include "ui/control/qmappabletoolbutton.h"
#include "ui/control/qmappablewidget.h"
#include "ui/control/qwidgetmappingmenu.h"

#include <QtGui/QStandardItemModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <memory>

namespace {

// A bare control that counts its repaints.
class CountingWidget : public QWidget, public QMappableWidget
{
public:
    CountingWidget() : QMappableWidget(this) {}
    void refreshMappingDisplay() override { ++refreshes; }
    // Both bases declare an event filter; this override settles which one runs and hands events to
    // the mapping side.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return QMappableWidget::eventFilter(watched, event);
    }
    int refreshes = 0;
};

// Collects the nodes whose value observers ran, in the order they ran, a node twice if it fired
// twice.
class TriggerWatcher : public CFControlEventObserver<MappableControlNode>
{
public:
    void watch(MappableControlNode *node)
    {
        node->addValueObserver(this, [this](const MappableControlNode &source, const CFValue &) {
            fired.push_back(&source);
        });
    }
    std::vector<const MappableControlNode *> fired;
};

void setMode(int mode)
{
    MappingManager::instance()->setEditionMode(mode);
}

// No device needs to be open for these settings, since the channel is described by hand. The tests
// pass a new channel name for each change of the same node, so each call is a real change.
MappingSettings midiSettings(const std::string &channel)
{
    MappingSettings settings;
    settings.channelInfos.device.kind = 1;
    settings.channelInfos.device.url = "/midiin/Port";
    settings.channelInfos.name = channel;
    return settings;
}

} // namespace

class TestMappableWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The registry owns the nodes and m_nodes only points at them; the table comes first because
    // the registry is built on it.
    void init()
    {
        m_table = std::make_unique<MappingTable>();
        m_registry = std::make_unique<ControlNodeRegistry>(m_table.get());
        ControlNode *group = m_registry->root()->addChildNode("group", "Group");
        for (const char *name : {"a", "b", "c"})
            m_nodes.push_back(group->addMappableChildNode(name, name, CFValue(0.0, 0.0, 1.0), false));
    }

    void cleanup()
    {
        // Mode and selection are reset first; then the bare pointers go, the registry, and last
        // the table it was built on. Tests that have already dropped the registry pass through
        // here too, as resetting an empty pointer does nothing.
        setMode(0);
        MappingManager::instance()->selectNode(nullptr);
        m_nodes.clear();
        m_registry.reset();
        m_table.reset();
    }

    void registryFollowsLifetime()
    {
        const std::size_t before = mappableWidgetRegistry().size();
        auto first = std::make_unique<QMappableSlider>();
        auto second = std::make_unique<QMappableCheckBox>();
        QCOMPARE(mappableWidgetRegistry().size(), before + 2);
        QCOMPARE(mappableWidgetRegistry().back(), static_cast<MappableWidget *>(second.get()));
        first.reset();
        QCOMPARE(mappableWidgetRegistry().size(), before + 1);
        QVERIFY(std::find(mappableWidgetRegistry().begin(), mappableWidgetRegistry().end(),
                    static_cast<MappableWidget *>(second.get()))
            != mappableWidgetRegistry().end());
    }

    // Traces one repaint counter through a widget's whole binding: 1 after the first binding, 3
    // after the reordering, 4 and 5 after a mode change and a selection, 6 after unbinding, and 6
    // from then on.
    void binding()
    {
        CountingWidget widget;
        widget.setObjectName(QStringLiteral("opacity"));
        QCOMPARE(widget.name(), std::string("Widget: opacity"));
        setMode(1);
        widget.setControlNodes({m_nodes[0], m_nodes[1]});
        QCOMPARE(widget.controlNodes(), (MappableWidget::NodeList{m_nodes[0], m_nodes[1]}));
        QVERIFY(widget.hasControlNode(m_nodes[1]));
        QVERIFY(!widget.hasControlNode(m_nodes[2]));
        // Binding ends by following the learn mode once.
        QCOMPARE(widget.refreshes, 1);

        // The same list again: nothing at all.
        widget.setControlNodes({m_nodes[0], m_nodes[1]});
        QCOMPARE(widget.refreshes, 1);
        // Another order rebinds: one refresh for leaving, one for binding.
        widget.setControlNodes({m_nodes[1], m_nodes[0]});
        QCOMPARE(widget.refreshes, 3);
        QCOMPARE(widget.controlNodes().front(), m_nodes[1]);

        // Bound, the control follows the learn mode and the learn selection.
        setMode(2);
        QCOMPARE(widget.refreshes, 4);
        // Node c isn't bound to this widget, yet the count rises: a changed selection reaches a
        // bound control even when it names a foreign node.
        MappingManager::instance()->selectNode(m_nodes[2]);
        QCOMPARE(widget.refreshes, 5);

        // Unbinding with an empty list repaints once in a learn mode, and
        // afterwards nothing is watched.
        widget.setControlNodes({});
        QCOMPARE(widget.refreshes, 6);
        QVERIFY(widget.controlNodes().empty());
        setMode(1);
        MappingManager::instance()->selectNode(m_nodes[0]);
        QCOMPARE(widget.refreshes, 6);
    }

    void nullNodeUnbinds()
    {
        CountingWidget widget;
        widget.setControlNode(m_nodes[0]);
        QCOMPARE(widget.controlNodes().size(), std::size_t(1));
        widget.setControlNode(nullptr);
        QVERIFY(widget.controlNodes().empty());
    }

    void mappingChangesRefreshOnlyOwnNodes()
    {
        CountingWidget widget;
        widget.setControlNodes({m_nodes[0]});
        setMode(1);
        // Read after the mode change, whose own repaint would otherwise be counted with the
        // mapping changes.
        const int start = widget.refreshes;
        m_table->setMapping(m_nodes[1], midiSettings("1/cc1"));
        QCOMPARE(widget.refreshes, start);
        m_table->setMapping(m_nodes[0], midiSettings("1/cc2"));
        QCOMPARE(widget.refreshes, start + 1);
        // Outside the learn modes mapping changes cost nothing.
        setMode(0);
        const int off = widget.refreshes;
        m_table->setMapping(m_nodes[0], midiSettings("1/cc3"));
        QCOMPARE(widget.refreshes, off);
    }

    void removedNodesLeave()
    {
        CountingWidget widget;
        widget.setControlNodes({m_nodes[0], m_nodes[1]});
        ControlNode *group = m_nodes[0]->parent();
        group->removeChildNode(m_nodes[0]);
        QCOMPARE(widget.controlNodes(), (MappableWidget::NodeList{m_nodes[1]}));
        group->removeChildNode(m_nodes[1]);
        QVERIFY(widget.controlNodes().empty());
        m_nodes.clear();
    }

    void destroyedTreeUnbinds()
    {
        CountingWidget widget;
        widget.setControlNodes({m_nodes[0], m_nodes[2]});
        // The tree goes while the widget is alive and still bound to two of its nodes; the widget
        // must not be left with a list of dangling pointers. The table stays until cleanup.
        m_registry.reset();
        m_nodes.clear();
        QVERIFY(widget.controlNodes().empty());
    }

    void constructionRules()
    {
        QMappableDoubleSpinBox spin;
        QCOMPARE(spin.contextMenuPolicy(), Qt::NoContextMenu);
        // With this attribute Qt doesn't clear the background before a paint, so the spin box has
        // to fill its whole area itself.
        QVERIFY(spin.testAttribute(Qt::WA_OpaquePaintEvent));
        QMappableComboBox combo;
        QMappableToolButton tool;
        QMappableCheckBox check;
        QMappableSlider slider;
        QMappablePushButton push;
        for (QMappableWidget *control : std::vector<QMappableWidget *>{&spin, &combo, &tool, &check, &slider, &push})
            QVERIFY(control->controlNodes().empty());
        QCOMPARE(spin.hostWidget(), static_cast<QWidget *>(&spin));
        QCOMPARE(combo.hostWidget(), static_cast<QWidget *>(&combo));
    }

    void unboundControlsBehavePlainly()
    {
        QMappablePushButton button;
        button.resize(80, 30);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // The mode is on but the button has no node, so the click goes through as an ordinary one
        // and selects nothing.
        setMode(1);
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(MappingManager::instance()->selectedNodes().empty());
    }

    void learnClicks()
    {
        QMappablePushButton button;
        button.resize(80, 30);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        button.setControlNodes({m_nodes[0], m_nodes[1]});
        TriggerWatcher watcher;
        watcher.watch(m_nodes[0]);
        watcher.watch(m_nodes[1]);
        QSignalSpy clicked(&button, &QPushButton::clicked);

        // Outside the learn modes the button clicks as usual.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);

        setMode(1);
        // In mode 1 the press and release are taken by the mapping side: the click count stays at
        // 1, the button isn't left pressed, and both bound nodes become the selection in binding
        // order.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!button.isDown());
        QCOMPARE(MappingManager::instance()->selectedNodes(), (MappableWidget::NodeList{m_nodes[0], m_nodes[1]}));
        QVERIFY(watcher.fired.empty());

        // With Ctrl held the click fires both nodes instead, in binding order, and still doesn't
        // click the button.
        QTest::mouseClick(&button, Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(watcher.fired, (std::vector<const MappableControlNode *>{m_nodes[0], m_nodes[1]}));
    }

    void doubleSpinBoxFollowsLearnMode()
    {
        QMappableDoubleSpinBox spin;
        spin.setControlNode(m_nodes[0]);
        QVERIFY(spin.isEnabled());
        setMode(3);
        QVERIFY(!spin.isEnabled());
        setMode(0);
        QVERIFY(spin.isEnabled());
        // The learn mode's end enables it even when its owner had disabled it.
        spin.setEnabled(false);
        setMode(4);
        setMode(0);
        QVERIFY(spin.isEnabled());
    }

    void listViewWritesLearnMode()
    {
        QStandardItemModel model;
        for (const char *name : {"a", "b", "missing"})
            model.appendRow(new QStandardItem(QString::fromLatin1(name)));
        QMappableListView view;
        view.setModel(&model);
        // A list view is bound to a parent node, not to one control; its rows find their nodes by
        // name among the children. Row 0, "a", gives node a, and "missing" gives null.
        view.setControlNode(m_nodes[0]->parent());
        QCOMPARE(view.rowNode(model.index(0, 0)), m_nodes[0]);
        QCOMPARE(view.rowNode(model.index(2, 0)), static_cast<MappableControlNode *>(nullptr));
        setMode(4);
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.index(row, 0).data(MappingEditionModeRole).toInt(), 4);
        // A mapping change below the root writes the role again.
        for (int row = 0; row < model.rowCount(); ++row)
            model.setData(model.index(row, 0), 0, MappingEditionModeRole);
        MappingSettings osc;
        osc.channelInfos.device.kind = 3;
        // Node b is mapped, but row 2 is read: the role was set to 0 in all rows, so a 4 there
        // shows that the change rewrites rows other than the mapped one, even a row without a
        // node.
        m_table->setMapping(m_nodes[1], osc);
        QCOMPARE(model.index(2, 0).data(MappingEditionModeRole).toInt(), 4);
    }

    void listViewNewRootLeavesOldTable()
    {
        MappingTable otherTable;
        ControlNodeRegistry other(&otherTable);
        MappableControlNode *foreign = other.root()->addMappableChildNode("a", "A", CFValue(0.0, 0.0, 1.0), false);
        QStandardItemModel model;
        model.appendRow(new QStandardItem(QStringLiteral("a")));
        QMappableListView view;
        view.setModel(&model);
        view.setControlNode(m_nodes[0]->parent());
        // Both trees have a node called a, so the row resolves under either root, and the role
        // written by a mapping change tells which table the view listens to.
        view.setControlNode(other.root());
        setMode(1);
        // The 0 is a marker: mode 1 stays on, so a 1 in this role can only come from a fresh
        // write.
        model.setData(model.index(0, 0), 0, MappingEditionModeRole);
        // The old root's table no longer reaches the view...
        m_table->setMapping(m_nodes[0], midiSettings("1/cc1"));
        QCOMPARE(model.index(0, 0).data(MappingEditionModeRole).toInt(), 0);
        // ...the new one does.
        otherTable.setMapping(foreign, midiSettings("1/cc1"));
        QCOMPARE(model.index(0, 0).data(MappingEditionModeRole).toInt(), 1);
        QCOMPARE(view.rowNode(model.index(0, 0)), foreign);

        view.setControlNode(nullptr);
        QCOMPARE(view.rootNode(), static_cast<ControlNode *>(nullptr));
        model.setData(model.index(0, 0), 0, MappingEditionModeRole);
        otherTable.setMapping(foreign, midiSettings("1/cc2"));
        QCOMPARE(model.index(0, 0).data(MappingEditionModeRole).toInt(), 0);
    }

    void listViewSelectionIsLearnTarget()
    {
        QStandardItemModel model;
        for (const char *name : {"a", "b", "c"})
            model.appendRow(new QStandardItem(QString::fromLatin1(name)));
        QMappableListView view;
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setControlNode(m_nodes[0]->parent());
        // Selecting a single row is enough, even in mode 0 and without a click: row 1 makes node b
        // the learn target. The wider selection that follows runs from row 0 to row 2 and leaves b
        // in place.
        view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(MappingManager::instance()->selectedNodes(), (MappableWidget::NodeList{m_nodes[1]}));
        // Two rows at once change nothing.
        view.selectionModel()->select(QItemSelection(model.index(0, 0), model.index(2, 0)),
            QItemSelectionModel::ClearAndSelect);
        QCOMPARE(MappingManager::instance()->selectedNodes(), (MappableWidget::NodeList{m_nodes[1]}));
    }

    // A row list view's nodes stay with their rows while other rows come and
    // go above and below; a row that goes takes its nodes along, a reset of
    // the model drops them all. A learn click on a row after the change makes
    // that row's nodes the target.
    void rowListViewRowsKeepTheirNodes_data()
    {
        // Each row names a change to the list a, b, c, where b is bound to node b and c to nodes c
        // and a. "insert 2" lands between b and c; "remove 0" moves b up to row 0 with its node.
        // The flags tell whether b and c must still have their nodes afterwards.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("bKept");
        QTest::addColumn<bool>("cKept");
        QTest::newRow("row inserted above") << QStringLiteral("insert 0") << true << true;
        QTest::newRow("row inserted between") << QStringLiteral("insert 2") << true << true;
        QTest::newRow("row removed above") << QStringLiteral("remove 0") << true << true;
        QTest::newRow("the bound row removed") << QStringLiteral("remove 1") << false << true;
        QTest::newRow("row removed below") << QStringLiteral("remove 2") << true << false;
        QTest::newRow("model reset") << QStringLiteral("reset") << false << false;
    }

    void rowListViewRowsKeepTheirNodes()
    {
        QFETCH(QString, change);
        QFETCH(bool, bKept);
        QFETCH(bool, cKept);
        QStandardItemModel model;
        for (const char *name : {"a", "b", "c"})
            model.appendRow(new QStandardItem(QString::fromLatin1(name)));
        QMappableRowListView view;
        view.setModel(&model);
        view.rowMappable(model.index(1, 0))->setControlNode(m_nodes[1]);
        view.rowMappable(model.index(2, 0))->setControlNodes({m_nodes[2], m_nodes[0]});
        view.resize(150, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // "insert 0" splits into the verb and a row number; "reset" is one word, so words[1] is
        // read only in the first two branches.
        const QStringList words = change.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("insert")) {
            model.insertRow(words[1].toInt(), new QStandardItem(QStringLiteral("x")));
        } else if (words[0] == QLatin1String("remove")) {
            model.removeRow(words[1].toInt());
        } else {
            // The refilled rows carry the old names, so a binding kept by name instead of by row
            // would show up as a leftover.
            model.clear();
            for (const char *name : {"a", "b", "c"})
                model.appendRow(new QStandardItem(QString::fromLatin1(name)));
        }
        const auto rowNamed = [&model](const char *name) {
            const QList<QStandardItem *> found = model.findItems(QString::fromLatin1(name));
            return found.isEmpty() ? QModelIndex() : found.first()->index();
        };
        const MappableWidget::NodeList none;
        const MappableWidget::NodeList b{m_nodes[1]};
        const MappableWidget::NodeList c{m_nodes[2], m_nodes[0]};
        // After "remove 0" this passes an invalid index, which must give the empty list too.
        QCOMPARE(view.rowNodes(rowNamed("a")), none);
        if (rowNamed("b").isValid())
            QCOMPARE(view.rowNodes(rowNamed("b")), bKept ? b : none);
        if (rowNamed("c").isValid())
            QCOMPARE(view.rowNodes(rowNamed("c")), cKept ? c : none);
        if (rowNamed("x").isValid())
            QCOMPARE(view.rowNodes(rowNamed("x")), none);

        setMode(1);
        for (const char *name : {"b", "c"}) {
            const QModelIndex row = rowNamed(name);
            if (!row.isValid())
                continue;
            // Node a is selected first as a marker. A row that kept its nodes replaces it with
            // them, and a row without nodes has to clear the selection.
            MappingManager::instance()->selectNode(m_nodes[0]);
            // Item views take mouse events on their viewport, and visualRect is in viewport
            // coordinates.
            QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(row).center());
            const bool kept = name[0] == 'b' ? bKept : cKept;
            QCOMPARE(MappingManager::instance()->selectedNodes(), kept ? (name[0] == 'b' ? b : c) : none);
        }
        setMode(0);
    }

private:
    std::unique_ptr<MappingTable> m_table;
    std::unique_ptr<ControlNodeRegistry> m_registry;
    std::vector<MappableControlNode *> m_nodes;
};

KORVALITE_TEST_MAIN(TestMappableWidgets)
#include "tst_mappablewidgets.moc"
