#include "ui/control/qmappablespinbox.h"

#include "control/mapping/controlnode.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingtable.h"
#include "control/mapping/qwidgetmappingmenu.h"
#include "core/cfvalue.h"
#include "tests/support/testmain.h"

#include <QtWidgets/QLineEdit>

class TestMappableSpinBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QCOMPARE(spin.findChild<QLineEdit *>()->contextMenuPolicy(), Qt::NoContextMenu);
        QTest::mouseClick(spin.findChild<QLineEdit *>(), Qt::RightButton);
        QVERIFY(!QWidgetMappingMenu::sharedMenu()->isVisible());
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
        QTRY_VERIFY(QWidgetMappingMenu::sharedMenu()->isVisible());
    }
};

KORVALITE_TEST_MAIN(TestMappableSpinBox)
#include "tst_mappablespinbox.moc"
