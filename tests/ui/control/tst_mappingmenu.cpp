// The mapping menu of a control when no mappings window is installed: its
// Add and Edit entries open the control edition dialog by themselves, and what
// the operator accepts there becomes one undoable change of the document.
#include "control/devices/controldeviceregistry.h"
#include "control/devices/qtkeyboarddevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingeditionui.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "tests/support/testmain.h"
#include "tests/ui/control/controltesthelpers.h"
#include "ui/control/qmappablespinbox.h"
#include "ui/control/qmappingeditiondialog.h"
#include "ui/control/qwidgetmappingmenu.h"

#include <QtCore/QSettings>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// Finds the entry whose text matches exactly, dots included, and returns null if there is none.
// The action stays with the menu.
QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// Every test goes the operator's way: a right click on a spin box bound to a node, an entry of the
// shared menu, then a button of the modal dialog. The result is read from the document's mapping
// table and undo stack. Each test starts with a new document, keyboard and control, while the menu
// is one instance shared by all of them.
class TestMappingMenuDialog : public QObject
{
    Q_OBJECT

private:
    // Right-clicks the control and clicks the named entry of the menu that
    // comes up; `answer` handles the modal dialog the entry opens. Returns
    // whether a dialog came up.
    bool chooseFromMenu(QWidget *control, const QString &text, const std::function<void(QWidget *)> &answer)
    {
        QWidgetMappingMenu *menu = QWidgetMappingMenu::sharedMenu();
        QTest::mouseClick(control, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }))
            return false;
        QAction *action = entry(menu, text);
        if (!action) {
            qWarning() << "no entry" << text << "in" << menu->actions();
            // The menu is shared, so it is closed before giving up; otherwise it would stay open
            // over whatever runs next.
            menu->hide();
            return false;
        }
        ControlTest::saveScreenshot(menu, QStringLiteral("mappingmenu"));
        int seen = 0;
        // Armed before the click, since a modal dialog can hold up the click until it closes, and
        // nothing after the click could then answer it.
        const std::shared_ptr<bool> done = ControlTest::whenModal(answer, &seen);
        // The entry's place is known only once the menu is laid out, which the wait for visibility
        // above has ensured.
        const QPoint at = menu->actionGeometry(action).center();
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
        // Gives a dialog that opens after the click returns time to be answered. A timeout is not
        // checked here, because the count below decides: no dialog, or more than one, gives false.
        QTest::qWaitFor([done] { return *done; });
        return seen == 1;
    }

    // Finds the button by its standard role and not by its label. A failed QVERIFY leaves just
    // this helper, not the test that called it.
    static void press(QWidget *dialog, QDialogButtonBox::StandardButton which)
    {
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QTest::mouseClick(buttons->button(which), Qt::LeftButton);
    }

    // On its box: the row is wider than what a click toggles.
    static void clickCheckBox(QWidget *dialog, const char *name)
    {
        auto *box = dialog->findChild<QCheckBox *>(QLatin1String(name));
        QVERIFY(box);
        // Eight pixels from the left edge at half height, so in a row 20 high the click lands at
        // (8, 10).
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    }

private Q_SLOTS:
    void init()
    {
        // Stored settings outlive the process, so they are dropped to keep an earlier test or run
        // from influencing this one.
        QSettings().clear();
        // These tests cover the case where no mapping window is installed and the menu opens the
        // dialog itself, so the precondition is checked first.
        QVERIFY(!CFInstallable<MappingEditionUI>::installed());
        m_document = std::make_unique<Document>();
        ControlNode *layer = m_document->controlNodeRegistry()->root()->addChildNode("layer", "Layer");
        m_node = layer->addMappableChildNode("opacity", "Opacity", CFValue(0.5, 0.0, 1.0), false);
        m_keyboard = std::make_unique<QtKeyboardDevice>();
        QVERIFY(m_keyboard->open());
        m_control = std::make_unique<QMappableSpinBox>();
        m_control->setControlNode(m_node);
        // The control needs a real size and an exposed window for the right click at (5, 5) to
        // land on it.
        m_control->resize(120, 24);
        m_control->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_control.get()));
    }

    void cleanup()
    {
        // The menu outlives the test, so it is hidden first. The control goes before the document
        // because it is bound to one of the document's nodes.
        QWidgetMappingMenu::sharedMenu()->hide();
        m_control.reset();
        m_keyboard.reset();
        m_document.reset();
    }

    void addOpensTheEditionDialog()
    {
        MappingTable *table = m_document->mappingTable();
        QUndoStack *undo = m_document->undoStack();
        const int start = undo->count();
        QString title;
        QString key;
        // The title and key are copied out of the dialog and compared after it has closed: a
        // failed comparison in the lambda would leave the lambda, not the test.
        const bool opened = chooseFromMenu(m_control.get(), QStringLiteral("Add Keyboard control"), [&](QWidget *modal) {
            QVERIFY(qobject_cast<QMappingEditionDialog *>(modal));
            title = modal->windowTitle();
            key = modal->findChild<QLineEdit *>(QStringLiteral("keybChannel"))->text();
            ControlTest::saveScreenshot(modal, QStringLiteral("mappingmenu-add"));
            press(modal, QDialogButtonBox::Ok);
        });
        QVERIFY(opened);
        QCOMPARE(title, QStringLiteral("Control for /Layer/Opacity"));
        // No key was typed: the dialog for a new keyboard control already offers "q", and
        // accepting it gives the channel "/key/all/q" checked below.
        QCOMPARE(key, QStringLiteral("q"));
        const ControlNodeMapping *mapping = table->findMapping(m_node, 0);
        QVERIFY(mapping);
        QCOMPARE(mapping->settings().channelInfos.url, std::string("/key/all/q"));
        QCOMPARE(undo->count(), start + 1);
        undo->undo();
        QVERIFY(!table->findMapping(m_node, 0));
    }

    void cancelledAddChangesNothing()
    {
        const int start = m_document->undoStack()->count();
        QVERIFY(chooseFromMenu(m_control.get(), QStringLiteral("Add Keyboard control"),
            [](QWidget *modal) { press(modal, QDialogButtonBox::Cancel); }));
        // The document is new and nothing was mapped before, so the whole table must still be
        // empty, not just the entry of this node.
        QVERIFY(m_document->mappingTable()->mappings().empty());
        QCOMPARE(m_document->undoStack()->count(), start);
    }

    void editShowsAndChangesTheMapping()
    {
        MappingTable *table = m_document->mappingTable();
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*m_keyboard->keyChannel("w", false, true));
        // Differs from the 0.0 a new mapping starts with, so losing it during the edit would show.
        settings.targetMin = 0.2;
        table->setMapping(m_node, settings);
        QUndoStack *undo = m_document->undoStack();
        // Counted after the mapping is set up, so the checks below measure only what the menu and
        // the dialog add.
        const int start = undo->count();

        // Cancel leaves the mapping as it was, whatever was clicked.
        QVERIFY(chooseFromMenu(m_control.get(), QStringLiteral("Edit Keyboard control..."), [](QWidget *modal) {
            QCOMPARE(modal->findChild<QLineEdit *>(QStringLiteral("keybChannel"))->text(), QStringLiteral("w"));
            clickCheckBox(modal, "toggleCheckBox");
            // Proves that the click reached the box. Without this, a missed click would let the
            // cancel check pass although nothing had been changed.
            QVERIFY(modal->findChild<QCheckBox *>(QStringLiteral("toggleCheckBox"))->isChecked());
            press(modal, QDialogButtonBox::Cancel);
        }));
        QVERIFY(!table->findMapping(m_node, 0)->settings().toggle);
        QCOMPARE(undo->count(), start);

        // OK applies what the dialog shows: the old settings with the toggle on.
        QVERIFY(chooseFromMenu(m_control.get(), QStringLiteral("Edit Keyboard control..."), [](QWidget *modal) {
            clickCheckBox(modal, "toggleCheckBox");
            press(modal, QDialogButtonBox::Ok);
        }));
        // A copy, so the checks do not depend on the table. The mapping is looked up again after
        // each step instead of being kept as a pointer.
        const MappingSettings edited = table->findMapping(m_node, 0)->settings();
        QVERIFY(edited.toggle);
        QCOMPARE(edited.targetMin, 0.2);
        QCOMPARE(edited.channelInfos.url, std::string("/key/all/w"));
        // The dialog was opened twice but adds one step: cancelling left nothing on the stack.
        QCOMPARE(undo->count(), start + 1);
        undo->undo();
        QVERIFY(!table->findMapping(m_node, 0)->settings().toggle);
    }

private:
    std::unique_ptr<Document> m_document;
    std::unique_ptr<QtKeyboardDevice> m_keyboard;
    std::unique_ptr<QMappableSpinBox> m_control;
    // Belongs to the document's tree and is replaced by init() along with the document.
    MappableControlNode *m_node = nullptr;
};

KORVALITE_TEST_MAIN(TestMappingMenuDialog)
#include "tst_mappingmenu.moc"
