// The set-up window of an Art-Net device, driven as the user drives it: what
// it shows for inputs and outputs, what OK writes to the device and its
// interface, that Cancel writes nothing, and the routing table windows it
// opens. The interfaces are two of the test's own on loopback.
#include "control/devices/controldevicekind.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/testmain.h"
#include "tests/ui/control/controltesthelpers.h"
#include "ui/dmx/artnetsetupdialog.h"
#include "dmx/artnetpopulation.h"
#include "ui/dmx/qartnetpopulationdialog.h"
#include "ui/dmx/qartnetpopulationtablewidget.h"
#include "ui/dmx/qartnetpopulationwidget.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <memory>

namespace {

// Lo comes first in the list below and so has index 0 in the dialog's combo box; Lo9 has index 1.
// The tests that press the Down key rely on this order.
const char *const Lo = "Ethernet (lo)";
const char *const Lo9 = "Ethernet (lo9)";

// The enumeration handed to the registry in place of the machine's real interfaces. It replaces
// whatever the list held, so the combo box has exactly two entries.
bool listLoopback(std::vector<NetworkInterfaceAddress> &addresses)
{
    addresses = {loopbackArtNetAddress(), loopbackArtNetAddress("lo9", "127.0.0.9")};
    return true;
}

// Looks the interface up anew on each call. The tests use the result for Lo and Lo9 without a null
// check, because initTestCase has already required both to exist.
ArtNetInterface *interfaceNamed(const char *name)
{
    return ArtNetInterfaceRegistry::instance()->interfaceByName(name);
}

// Takes ownership of the device the factory creates and hands it out by its base class, so that
// inputs and outputs go through the same test code. An interface name that matches nothing is
// allowed: the device then has no interface, as in aDeviceWithoutInterface.
std::unique_ptr<ArtNetDevice> makeDevice(bool output, const char *interfaceName, int subnet, int universe)
{
    if (output)
        return std::unique_ptr<ArtNetDevice>(createArtNetOutDevice("Korvalite", "Truss", interfaceName, subnet, universe));
    return std::unique_ptr<ArtNetDevice>(createArtNetInDevice("Korvalite", 0, "Truss", interfaceName, subnet, universe));
}

// The form's widgets by their object names.
struct Form
{
    // findChild returns null for a name or type that does not match, so a widget renamed in the
    // dialog's form shows up as a null pointer here; complete() tells whether all were found.
    explicit Form(ArtNetSetupDialog &dialog)
        : interfaces(dialog.findChild<QComboBox *>(QStringLiteral("interfaceComboBox"))),
          subnet(dialog.findChild<QSpinBox *>(QStringLiteral("subnetSpinBox"))),
          universe(dialog.findChild<QSpinBox *>(QStringLiteral("universeSpinBox"))),
          unicast(dialog.findChild<QCheckBox *>(QStringLiteral("artNetUnicastCheckBox"))),
          table(dialog.findChild<QPushButton *>(QStringLiteral("artNetRoutingTableButton"))),
          jumbo(dialog.findChild<QCheckBox *>(QStringLiteral("artNetJumboFramesCheckBox"))),
          buttons(dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
    {
    }
    bool complete() const { return interfaces && subnet && universe && unicast && table && jumbo && buttons; }

    // The widgets belong to the dialog, so a Form must not be used after its dialog is gone.
    QComboBox *interfaces;
    QSpinBox *subnet;
    QSpinBox *universe;
    QCheckBox *unicast;
    QPushButton *table;
    QCheckBox *jumbo;
    QDialogButtonBox *buttons;
};

// Toggles the box by a mouse click and not by setChecked, so a disabled box keeps its state.
void clickBox(QCheckBox *box)
{
    // On the indicator, at the box's left end.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Selecting all first makes the typed digits replace the old value instead of joining it: 9 typed
// beside an existing 2 would otherwise read 29 or 92. Tab then leaves the field, which ends the
// edit. The value has to lie in the spin box's range, or the box refuses the keys.
void typeInto(QSpinBox *spin, int value)
{
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(value));
    QTest::keyClick(spin, Qt::Key_Tab);
}

// The grid rows in which something shows.
int shownRows(ArtNetSetupDialog &dialog)
{
    // Works only on a dialog that is already shown, since isVisible() is false for the children of
    // a hidden window and the count would be 0.
    auto *grid = dialog.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    int rows = 0;
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
            QLayoutItem *item = grid->itemAtPosition(row, column);
            // An empty cell gives a null item, and a spacer or nested layout gives an item without
            // a widget; neither makes a row count.
            if (item && item->widget() && item->widget()->isVisible()) {
                ++rows;
                // One visible widget is enough, so a label and its field in the same row count as
                // one and not two.
                break;
            }
        }
    }
    return rows;
}

} // namespace

// Each test makes a device, gives it to a dialog, shows the dialog and only then works on the
// form. The device is declared before the dialog so that it outlives it. The interfaces belong to
// the registry and are shared by all the tests.
class TestArtNetSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first lookup, so that the names resolve against the test's own
        // list.
        ArtNetInterfaceRegistry::setEnumeration(&listLoopback);
        QVERIFY(interfaceNamed(Lo) && interfaceNamed(Lo9));
    }

    // Runs before every test and every data row. The interfaces outlive a test, so a switch left
    // on or a table row left behind would otherwise change what the next dialog loads.
    void init()
    {
        for (const char *name : {Lo, Lo9}) {
            interfaceNamed(name)->setUnicast(false);
            interfaceNamed(name)->setJumboFramesEnabled(false);
            interfaceNamed(name)->population().clear();
        }
    }

    void anInputShowsThreeRows()
    {
        // Subnet 2 and universe 3 differ from each other and from 0, so swapped or unloaded fields
        // are noticed. Lo9 is not the first entry, so its being current shows that it was selected
        // for the device.
        std::unique_ptr<ArtNetDevice> device = makeDevice(false, Lo9, 2, 3);
        QVERIFY(device);
        // The interface's switches are an output's: an input hides them.
        interfaceNamed(Lo9)->setUnicast(true);
        ArtNetSetupDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("ArtNet Setup"));
        dialog.setDevice(device.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ControlTest::saveScreen(QStringLiteral("artnetsetup-input"));
        Form form(dialog);
        QVERIFY(form.complete());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Setup of device Truss"));
        QCOMPARE(form.interfaces->count(), 2);
        QCOMPARE(form.interfaces->itemText(0), QString::fromLatin1(Lo));
        QCOMPARE(form.interfaces->currentText(), QString::fromLatin1(Lo9));
        QCOMPARE(form.subnet->value(), 2);
        QCOMPARE(form.universe->value(), 3);
        // One row each for the interface, the subnet and the universe.
        QCOMPARE(shownRows(dialog), 3);
        QVERIFY(!form.unicast->isVisible());
        QVERIFY(!form.table->isVisible());
        QVERIFY(!form.jumbo->isVisible());
    }

    // Unicast off: the box, a disabled table button, no jumbo frames box;
    // checking unicast enables the button and shows the box at once.
    void anOutputShowsJumboFramesWithUnicast()
    {
        std::unique_ptr<ArtNetDevice> device = makeDevice(true, Lo, 0, 1);
        QVERIFY(device);
        ArtNetSetupDialog dialog;
        dialog.setDevice(device.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Form form(dialog);
        QVERIFY(form.unicast->isVisible() && form.unicast->isEnabled());
        QVERIFY(!form.unicast->isChecked());
        QVERIFY(form.table->isVisible());
        QVERIFY(!form.table->isEnabled());
        QVERIFY(!form.jumbo->isVisible());
        // The three rows of an input plus one: the unicast box and the table button together add a
        // single row. The button counts although it is disabled, because it is visible.
        QCOMPARE(shownRows(dialog), 4);
        ControlTest::saveScreen(QStringLiteral("artnetsetup-output"));

        clickBox(form.unicast);
        QVERIFY(form.unicast->isChecked());
        QVERIFY(form.table->isEnabled());
        QVERIFY(form.jumbo->isVisible());
        QCOMPARE(shownRows(dialog), 5);
        ControlTest::saveScreen(QStringLiteral("artnetsetup-output-unicast"));
        // Nothing reached the interface yet.
        QVERIFY(!interfaceNamed(Lo)->unicast());

        clickBox(form.unicast);
        QVERIFY(!form.table->isEnabled());
        QVERIFY(!form.jumbo->isVisible());
    }

    void anOutputLoadsTheInterfacesSwitches()
    {
        // Set before the dialog gets its device, because the form is loaded from the interface and
        // does not follow later changes to it.
        interfaceNamed(Lo)->setUnicast(true);
        interfaceNamed(Lo)->setJumboFramesEnabled(true);
        std::unique_ptr<ArtNetDevice> device = makeDevice(true, Lo, 0, 0);
        ArtNetSetupDialog dialog;
        dialog.setDevice(device.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Form form(dialog);
        QVERIFY(form.unicast->isChecked());
        QVERIFY(form.jumbo->isVisible() && form.jumbo->isChecked());
        QVERIFY(form.table->isEnabled());
    }

    // No interface of the device's name: unicast cannot be chosen; OK binds
    // the one shown, which then takes the (unchecked) switches.
    void aDeviceWithoutInterface()
    {
        // Switched on so that the last check means something: it is off at the end only if OK
        // wrote the unchecked box to the interface.
        interfaceNamed(Lo)->setUnicast(true);
        std::unique_ptr<ArtNetDevice> device = makeDevice(true, "Ethernet (gone)", 0, 0);
        QVERIFY(!device->artNetInterface());
        ArtNetSetupDialog dialog;
        dialog.setDevice(device.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Form form(dialog);
        // With no interface to select, the first entry is shown, which is Lo; that is the one OK
        // binds below.
        QCOMPARE(form.interfaces->currentIndex(), 0);
        QVERIFY(!form.unicast->isEnabled());
        QVERIFY(!form.unicast->isChecked());
        QVERIFY(!form.table->isEnabled());
        clickBox(form.unicast);
        QVERIFY(!form.unicast->isChecked());
        QTest::mouseClick(form.buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(device->networkInterfaceName()), QString::fromLatin1(Lo));
        QCOMPARE(device->artNetInterface(), interfaceNamed(Lo));
        QVERIFY(!interfaceNamed(Lo)->unicast());
    }

    // Three ways out of the dialog that must all end as a rejection.
    void cancelChangesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("closing the window") << "close";
    }
    void cancelChangesNothing()
    {
        QFETCH(QString, how);
        // Unicast has to be on for the jumbo frames box to be visible and take its click.
        interfaceNamed(Lo)->setUnicast(true);
        std::unique_ptr<ArtNetDevice> device = makeDevice(true, Lo, 1, 2);
        ArtNetSetupDialog dialog;
        dialog.setDevice(device.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Form form(dialog);
        form.interfaces->setFocus();
        // On a closed combo box the Down key moves one entry on, here from index 0 to 1.
        QTest::keyClick(form.interfaces, Qt::Key_Down);
        QCOMPARE(form.interfaces->currentText(), QString::fromLatin1(Lo9));
        typeInto(form.subnet, 7);
        typeInto(form.universe, 9);
        // Clicked before the unicast box, since unchecking unicast hides this one.
        clickBox(form.jumbo);
        clickBox(form.unicast);
        // Proves that the edits took hold; otherwise the unchanged device below would say nothing
        // about cancelling.
        QCOMPARE(form.subnet->value(), 7);
        QCOMPARE(form.universe->value(), 9);
        QVERIFY(!form.unicast->isChecked());

        if (how == QLatin1String("cancel"))
            QTest::mouseClick(form.buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        // Rejected is also the result of a dialog that was never closed, so the next check is
        // needed to show that it went away.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(QString::fromStdString(device->networkInterfaceName()), QString::fromLatin1(Lo));
        QCOMPARE(device->subnet(), 1);
        QCOMPARE(device->universeNumber(), 2);
        // Lo still has what was set at the start, and Lo9, which was selected when the dialog
        // closed, got nothing.
        QVERIFY(interfaceNamed(Lo)->unicast());
        QVERIFY(!interfaceNamed(Lo)->jumboFramesEnabled());
        QVERIFY(!interfaceNamed(Lo9)->unicast());
        QVERIFY(!interfaceNamed(Lo9)->jumboFramesEnabled());
    }

    // Another interface: the device moves, and the switches shown (loaded
    // from the old interface, jumbo frames changed) go to the new one.
    void okWritesTheDeviceAndItsNewInterface()
    {
        interfaceNamed(Lo)->setUnicast(true);
        std::unique_ptr<ArtNetDevice> device = makeDevice(true, Lo, 1, 2);
        ArtNetSetupDialog dialog;
        dialog.setDevice(device.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Form form(dialog);
        form.interfaces->setFocus();
        QTest::keyClick(form.interfaces, Qt::Key_Down);
        // Both numbers differ from the device's old 1 and 2, so each field is seen to be written.
        typeInto(form.subnet, 4);
        typeInto(form.universe, 15);
        // Turns jumbo frames from the loaded off to on. Lo9 thus ends with unicast as loaded from
        // Lo and jumbo frames as clicked, neither of which it had before.
        clickBox(form.jumbo);
        ControlTest::saveScreen(QStringLiteral("artnetsetup-edited"));
        QTest::mouseClick(form.buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(QString::fromStdString(device->networkInterfaceName()), QString::fromLatin1(Lo9));
        QCOMPARE(device->artNetInterface(), interfaceNamed(Lo9));
        QCOMPARE(device->subnet(), 4);
        QCOMPARE(device->universeNumber(), 15);
        QVERIFY(interfaceNamed(Lo9)->unicast());
        QVERIFY(interfaceNamed(Lo9)->jumboFramesEnabled());
        // The old interface keeps its switches.
        QVERIFY(interfaceNamed(Lo)->unicast());
        // The click on the jumbo frames box must not end up on the interface the device has left.
        QVERIFY(!interfaceNamed(Lo)->jumboFramesEnabled());
    }

    // An input's hidden switches are written back as they were loaded.
    void okOnAnInputWritesTheLoadedSwitches()
    {
        interfaceNamed(Lo)->setUnicast(true);
        interfaceNamed(Lo)->setJumboFramesEnabled(true);
        std::unique_ptr<ArtNetDevice> device = makeDevice(false, Lo, 0, 0);
        ArtNetSetupDialog dialog;
        dialog.setDevice(device.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Changed behind the window's back while it is open.
        interfaceNamed(Lo)->setUnicast(false);
        interfaceNamed(Lo)->setJumboFramesEnabled(false);
        Form form(dialog);
        QTest::mouseClick(form.buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // Both switches were off just before the click, so they are on again only because OK wrote
        // the loaded values, hidden boxes included.
        QVERIFY(interfaceNamed(Lo)->unicast());
        QVERIFY(interfaceNamed(Lo)->jumboFramesEnabled());
    }

    // Each click opens another modeless window on the interface's table; an
    // edit in one shows in the other at once. Closing one deletes it; the
    // rest go with the set-up window.
    void theRoutingTableWindowsShareTheTable()
    {
        // The table button is enabled only with unicast checked.
        interfaceNamed(Lo)->setUnicast(true);
        std::unique_ptr<ArtNetDevice> device = makeDevice(true, Lo, 0, 0);
        // On the heap, so that the test can destroy the set-up window at the end and watch what
        // goes with it.
        auto setup = std::make_unique<ArtNetSetupDialog>();
        setup->setDevice(device.get());
        setup->show();
        QVERIFY(QTest::qWaitForWindowExposed(setup.get()));
        Form form(*setup);
        QVERIFY(form.table->isEnabled());
        QTest::mouseClick(form.table, Qt::LeftButton);
        // The second click gets through only because the first window is not modal.
        QTest::mouseClick(form.table, Qt::LeftButton);
        const QList<QArtNetPopulationDialog *> windows = setup->findChildren<QArtNetPopulationDialog *>();
        QCOMPARE(windows.size(), 2);
        // A QPointer turns null when its window is deleted, which is how the end of the test sees
        // the deletions.
        QPointer<QArtNetPopulationDialog> first = windows.at(0);
        QPointer<QArtNetPopulationDialog> second = windows.at(1);
        for (QArtNetPopulationDialog *window : windows) {
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QVERIFY(!window->isModal());
            QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
            QCOMPARE(window->windowTitle(), QStringLiteral("ArtNet Unicast routing table"));
            auto *editor = window->findChild<QArtNetPopulationWidget *>();
            QVERIFY(editor);
            // Compares addresses: both windows must edit the interface's own table and not a copy.
            QCOMPARE(editor->population(), &interfaceNamed(Lo)->population());
            QCOMPARE(editor->artNetInterface(), interfaceNamed(Lo));
        }
        QArtNetPopulationWidget *firstEditor = first->findChild<QArtNetPopulationWidget *>();
        QArtNetPopulationWidget *secondEditor = second->findChild<QArtNetPopulationWidget *>();

        QTest::mouseClick(firstEditor->addButton(), Qt::LeftButton);
        QCOMPARE(interfaceNamed(Lo)->population().itemCount(), 1);
        // The table itself has the row at once; the other window is given time to follow.
        QTRY_COMPARE(secondEditor->table()->rowCount(), 1);

        // The long name typed into the first window's cell.
        QArtNetPopulationTableWidget *table = firstEditor->table();
        // The row is asked for by item and not assumed.
        const int row = table->rowOf(interfaceNamed(Lo)->population().items().front());
        QVERIFY(row >= 0);
        // The rectangle is in the viewport's coordinates, so the click below goes to the viewport
        // and not to the table.
        const QRect cell = table->visualItemRect(table->item(row, QArtNetPopulationTableWidget::NameColumn));
        first->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(first));
        // F2 on the clicked cell opens its editor.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::keyClick(table, Qt::Key_F2);
        // The cell's editor, not the line of a spin box in another cell.
        QLineEdit *editorField = nullptr;
        // The search is recursive and also finds the line edits inside the spin boxes of other
        // cells; their parent tells them apart.
        for (QLineEdit *candidate : table->viewport()->findChildren<QLineEdit *>()) {
            if (candidate->isVisible() && !qobject_cast<QAbstractSpinBox *>(candidate->parentWidget()))
                editorField = candidate;
        }
        QVERIFY(editorField);
        editorField->selectAll();
        QTest::keyClicks(editorField, QStringLiteral("Stage left"));
        QTest::keyClick(editorField, Qt::Key_Return);
        // The delegate commits from a queued call.
        QApplication::processEvents();
        QCOMPARE(interfaceNamed(Lo)->population().items().front()->longName(), std::string("Stage left"));
        QArtNetPopulationTableWidget *other = secondEditor->table();
        QTRY_COMPARE(other->item(0, QArtNetPopulationTableWidget::NameColumn)->text(), QStringLiteral("Stage left"));
        // Side by side for the picture.
        second->move(first->frameGeometry().right() + 20, first->y());
        QApplication::processEvents();
        // repaint() paints at once, where update() would wait for the event loop, so both windows
        // are current in the picture.
        for (QWidget *window : {static_cast<QWidget *>(first.data()), static_cast<QWidget *>(second.data())})
            window->repaint();
        ControlTest::saveScreen(QStringLiteral("artnetsetup-routingtables"));

        first->close();
        // Closing only schedules the deletion, so it needs a pass of the event loop; the other
        // window must survive it.
        QTRY_VERIFY(first.isNull());
        QVERIFY(!second.isNull());
        // The second window is a child of the set-up window and is deleted within this call, so
        // the check after it needs no waiting.
        setup.reset();
        QVERIFY(second.isNull());
    }
};

KORVALITE_TEST_MAIN(TestArtNetSetup)
#include "tst_artnetsetup.moc"
