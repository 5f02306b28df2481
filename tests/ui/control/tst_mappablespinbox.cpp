/*
 * Drives mapped controls as an operator would, with clicks, keys and grabbed images, and checks
 * what the learn modes change in them. A table and a registry built on it supply a node, the
 * control is bound to that node, and the mode is then switched on the shared MappingManager. That
 * manager and the shared mapping menu outlive the single test, so state left in them has to be
 * reset between tests. Tables and registries are declared before the widgets that use their nodes,
 * so the widgets are destroyed first.
 */
#include "ui/control/loopwidget.h"
#include "ui/control/qmappablerangewidget.h"
#include "ui/control/qmappablespinbox.h"
#include "ui/control/seekslider.h"
#include "ui/control/slider.h"

#include "ui/control/qmappablecheckbox.h"
#include "ui/control/qmappablecombobox.h"
#include "ui/control/qmappabledoublespinbox.h"
#include "ui/control/qmappablepushbutton.h"
#include "ui/control/qmappabletoolbutton.h"

#include "control/mapping/controlnode.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingtable.h"
#include "core/cfvalue.h"
#include "tests/support/testmain.h"
#include "ui/control/qwidgetmappingmenu.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

class TestMappableSpinBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this after every test function, failed ones included, so a test that stops
    // halfway in mode 3 can't lock the controls of the next.
    void cleanup()
    {
        MappingManager::instance()->setEditionMode(0);
        MappingManager::instance()->selectNode(nullptr);
        QWidgetMappingMenu::sharedMenu()->hide();
    }

    void unboundIsPlain()
    {
        QMappableSpinBox spin;
        spin.setRange(0, 10);
        spin.show();
        QVERIFY(QTest::qWaitForWindowExposed(&spin));
        QTest::keyClick(&spin, Qt::Key_Up);
        QCOMPARE(spin.value(), 1);
        QCOMPARE(spin.contextMenuPolicy(), Qt::NoContextMenu);
        // The line edit is a child widget with its own policy and gets the right click first, so
        // it is checked apart from the spin box.
        QCOMPARE(spin.findChild<QLineEdit *>()->contextMenuPolicy(), Qt::NoContextMenu);
        QTest::mouseClick(spin.findChild<QLineEdit *>(), Qt::RightButton);
        QVERIFY(!QWidgetMappingMenu::sharedMenu()->isVisible());
    }

    void screenshotsInLearnModes()
    {
        MappingTable table;
        ControlNodeRegistry registry(&table);
        MappableControlNode *node = registry.root()->addMappableChildNode("value", "Value", CFValue(0.0, 0.0, 1.0), false);
        QWidget panel;
        auto *layout = new QVBoxLayout(&panel);
        auto *slider = new Slider;
        auto *seek = new SeekSlider;
        seek->setValueType(CFValue(0.0, 0.0, 10.0), 25.0);
        auto *range = new QMappableRangeWidget;
        range->setValueType(CFValue(0.0, 0.0, 1.0));
        auto *loop = new LoopWidget;
        loop->setValueType(CFValue(0.0, 0.0, 10.0));
        auto *push = new QMappablePushButton;
        push->setText(QStringLiteral("Push"));
        auto *tool = new QMappableToolButton;
        tool->setText(QStringLiteral("Tool"));
        auto *check = new QMappableCheckBox;
        check->setText(QStringLiteral("Check"));
        auto *combo = new QMappableComboBox;
        combo->addItem(QStringLiteral("Combo"));
        // Controls bound to a single node share this list; the range and the loop widget take two
        // nodes, so they are bound separately below and figure only in the saved images.
        std::vector<QMappableWidget *> singles{slider, seek, push, tool, check, combo, new QMappableSpinBox,
            new QMappableDoubleSpinBox};
        for (QMappableWidget *control : singles) {
            control->setControlNode(node);
            layout->addWidget(control->hostWidget());
        }
        range->setControlNodes(node, node);
        loop->setControlNodes(node, node);
        layout->addWidget(range);
        layout->addWidget(loop);
        panel.resize(300, 420);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
        if (folder.isEmpty())
            folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
        QDir().mkpath(folder);
        // Taken with the nodes bound but mode 0 active, so later differences come from the learn
        // mode and not from the binding.
        const QImage plain = panel.grab().toImage();
        plain.save(folder + QStringLiteral("/controls-learn-0.png"));
        for (int mode = 1; mode <= 4; ++mode) {
            MappingManager::instance()->setEditionMode(mode);
            const QImage learning = panel.grab().toImage();
            learning.save(folder + QStringLiteral("/controls-learn-%1.png").arg(mode));
            // Every control is covered: its centre differs from the plain look.
            for (QMappableWidget *control : singles) {
                // The layout has made each host widget a child of the panel, so its geometry is in
                // panel coordinates and its centre can be looked up in both images.
                const QPoint centre = control->hostWidget()->geometry().center();
                QVERIFY2(learning.pixel(centre) != plain.pixel(centre), control->hostWidget()->metaObject()->className());
            }
        }
    }

    void learnModeLocksIt()
    {
        MappingTable table;
        ControlNodeRegistry registry(&table);
        MappableControlNode *node = registry.root()->addMappableChildNode("count", "Count", CFValue(0, 0, 10), false);
        QMappableSpinBox spin;
        spin.resize(120, 24);
        spin.show();
        QVERIFY(QTest::qWaitForWindowExposed(&spin));
        spin.setControlNode(node);
        // The box is disabled by its owner before the mode starts; mode 0 later enables it all the
        // same, without a setEnabled(true) here.
        spin.setEnabled(false);
        MappingManager::instance()->setEditionMode(2);
        QVERIFY(!spin.isEnabled());
        // A click on the text selects the node for learning.
        QTest::mouseClick(spin.findChild<QLineEdit *>(), Qt::LeftButton);
        QCOMPARE(MappingManager::instance()->selectedNodes(), std::vector<MappableControlNode *>{node});
        QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
        if (folder.isEmpty())
            folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
        QDir().mkpath(folder);
        spin.grab().save(folder + QStringLiteral("/spinbox-learn-keyboard.png"));
        MappingManager::instance()->setEditionMode(0);
        QVERIFY(spin.isEnabled());

        QTest::mouseClick(spin.findChild<QLineEdit *>(), Qt::RightButton);
        // The menu may open only after the click returns, so the check is repeated while events
        // are processed.
        QTRY_VERIFY(QWidgetMappingMenu::sharedMenu()->isVisible());
    }
};

KORVALITE_TEST_MAIN(TestMappableSpinBox)
#include "tst_mappablespinbox.moc"
