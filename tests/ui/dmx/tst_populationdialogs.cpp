// The routing table window and the "ArtNet Device" form, driven as the user
// drives them.
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpopulation.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/testmain.h"
#include "tests/ui/dmx/dmxtesthelpers.h"
#include "ui/dmx/qartnetpopulationdialog.h"
#include "ui/dmx/qartnetpopulationitemeditiondialog.h"
#include "ui/dmx/qartnetpopulationtablewidget.h"
#include "ui/dmx/qartnetpopulationwidget.h"

#include "ui_qartnetpopulationdialog.h"
#include "ui_qartnetpopulationitemeditiondialog.h"

#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

using Form = Ui::QArtNetPopulationItemEditionDialog;

// Looks the interface up by name on each call instead of caching the pointer. The tests
// dereference the result unchecked, which holds because initTestCase() has already verified that
// it is not null.
ArtNetInterface *loopbackInterface()
{
    return ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName);
}

// Works through key events, so the form reacts as it does to a user. The old text is deleted
// before typing because keyClicks() with an empty string sends nothing: without the Delete key, an
// empty text would leave the old one standing.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// The first digit replaces the selected value, so 4 typed over 0 gives 4. Callers pass one-digit
// values, so the box meets no intermediate number on the way.
void setSpin(QSpinBox *spin, int value)
{
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(value));
}

// The click is handled before mouseClick() returns, including any message boxes it raises, so
// callers can check the result and the visibility of the dialog right after this call.
void clickOk(QDialog *dialog, Form *form)
{
    QTest::mouseClick(form->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    Q_UNUSED(dialog)
}

} // namespace

class TestPopulationDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The listing is narrowed to loopback before the refresh, so that the registry is filled from
    // the narrowed list. A failure here stops the run before any test uses the interface.
    void initTestCase()
    {
        listOnlyLoopbackArtNet();
        ArtNetInterfaceRegistry::instance()->refreshInterfaces();
        QVERIFY(loopbackInterface());
    }

    // The interface lives in the registry and outlasts the tests, so rows left in its routing
    // table would upset the next one, such as the count of exactly 1 in twoWindowsOnOneTable().
    void cleanup() { loopbackInterface()->population().clear(); }

    // ---- The routing table window

    void theWindowAroundTheEditor()
    {
        QArtNetPopulationDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("QArtNetPopulationDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("ArtNet Unicast routing table"));
        QCOMPARE(dialog.size(), QSize(579, 280));
        QCOMPARE(dialog.form()->verticalLayout->count(), 1);
        // The editor inside the window has no routing table until setArtNetInterface() is called.
        QVERIFY(dialog.form()->artNetPopulationWidget->population() == nullptr);
        // findChildren() searches all levels, so buttons of the nested editor count too. Adding a
        // push button anywhere in the window changes this number.
        QVERIFY(dialog.findChildren<QPushButton *>().size() == 3);
    }

    // Two windows on one routing table: a row added in one and a name typed
    // in it show in the other at once; closing a window releases the interface.
    void twoWindowsOnOneTable()
    {
        ArtNetInterface *interface = loopbackInterface();
        // User counts are compared with this starting value, so the test does not depend on the
        // interface being unused beforehand.
        const int users = interface->userCount();
        // The pointers turn null when the dialogs are deleted, which is how the end of the test
        // sees that closing a window has destroyed it.
        QPointer<QArtNetPopulationDialog> first = new QArtNetPopulationDialog;
        QPointer<QArtNetPopulationDialog> second = new QArtNetPopulationDialog;
        for (QArtNetPopulationDialog *dialog : {first.data(), second.data()}) {
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // Both windows get the same population object, which is their sole link. Taking the
            // interface also adds one user per window, hence users + 2 below.
            dialog->setArtNetInterface(QString::fromUtf8(interface->name().c_str()), &interface->population());
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
        }
        // Placed below the first window so that the two do not cover each other in the saved
        // picture.
        second->move(first->x(), first->y() + first->frameGeometry().height() + 10);
        QCOMPARE(interface->userCount(), users + 2);

        QArtNetPopulationWidget *one = first->form()->artNetPopulationWidget;
        QArtNetPopulationWidget *two = second->form()->artNetPopulationWidget;
        // The row is added in the first window, then looked for in the shared table and in the
        // second window, with no event processing in between: the second view has to follow
        // synchronously.
        QTest::mouseClick(one->addButton(), Qt::LeftButton);
        QCOMPARE(interface->population().itemCount(), 1);
        QCOMPARE(two->table()->rowCount(), 1);
        QCOMPARE(two->table()->item(0, QArtNetPopulationTableWidget::NameColumn)->text(), QStringLiteral("Device"));

        QTableWidget *table = one->table();
        first->activateWindow();
        // The inline editor needs keyboard focus, which a widget gets only in the active window,
        // and the second window was shown last.
        QVERIFY(QTest::qWaitForWindowActive(first));
        DmxTest::clickCell(table, 0, QArtNetPopulationTableWidget::NameColumn);
        QTest::keyClick(table, Qt::Key_F2);
        // Item views create their editors as children of the viewport, not of the table itself.
        QLineEdit *editor = table->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Stage left"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Waits because the item delegate commits on Return from a queued call. Once the entry
        // holds the name, the second window must already show it.
        QTRY_COMPARE(interface->population().items()[0]->longName(), std::string("Stage left"));
        QCOMPARE(two->table()->item(0, QArtNetPopulationTableWidget::NameColumn)->text(), QStringLiteral("Stage left"));
        DmxTest::saveScreen(QStringLiteral("ui.dmx.populationdialogs-two-windows"));

        first->close();
        // WA_DeleteOnClose deletes through the event loop, so the pointer is polled. The user
        // count then drops by one per closed window, back to the starting value after the second.
        QTRY_VERIFY(first.isNull());
        QCOMPARE(interface->userCount(), users + 1);
        second->close();
        QTRY_VERIFY(second.isNull());
        QCOMPARE(interface->userCount(), users);
    }

    // ---- The "ArtNet Device" form

    void theFormStartsWithTheTargetRowsHidden()
    {
        QArtNetPopulationItemEditionDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Form *form = dialog.form();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("ArtNet Device"));
        // isHidden() tells that the widget itself was hidden, whereas !isVisible() would also be
        // true if just a parent were not shown.
        QVERIFY(form->remappedSubnetLabel->isHidden());
        QVERIFY(form->remappedUniverseLabel->isHidden());
        QVERIFY(form->remappedSubnetSpinBox->isHidden());
        QVERIFY(form->remappedUniverseSpinBox->isHidden());
        // Art-Net gives subnet and universe four bits each, so both run from 0 to 15.
        QCOMPARE(form->subnetSpinBox->maximum(), 15);
        QCOMPARE(form->remappedUniverseSpinBox->maximum(), 15);
        // The untouched form holds an item flagged as autodetected, yet
        // namesFollowTheTypedAddress() types an address into such a form. The lock on the address
        // field therefore comes with setItem(), not with this default.
        QVERIFY(dialog.item().autodetected());
        DmxTest::saveScreen(QStringLiteral("ui.dmx.populationdialogs-device-form"));
    }

    void namesFollowTheTypedAddress()
    {
        QArtNetPopulationItemEditionDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Form *form = dialog.form();
        typeInto(form->ipEdit, QStringLiteral("10.0.0.5"));
        QCOMPARE(form->longNameEdit->text(), QStringLiteral("Device on 10.0.0.5"));
        QCOMPARE(form->shortNameEdit->text(), QStringLiteral("Device on 10.0.0.5"));

        typeInto(form->longNameEdit, QStringLiteral("Truss"));
        typeInto(form->ipEdit, QStringLiteral("10.0.0.6"));
        QCOMPARE(form->longNameEdit->text(), QStringLiteral("Truss"));
        QCOMPARE(form->shortNameEdit->text(), QStringLiteral("Device on 10.0.0.6"));
        // Case matters: "device on" is the user's own name.
        typeInto(form->shortNameEdit, QStringLiteral("device on x"));
        typeInto(form->ipEdit, QStringLiteral("10.0.0.7"));
        QCOMPARE(form->shortNameEdit->text(), QStringLiteral("device on x"));
    }

    void theRemapBoxShowsTheTargetRows()
    {
        QArtNetPopulationItemEditionDialog dialog;
        ArtNetPopulationItem user("U", "User", "10.0.0.1", 0, 0, false);
        dialog.setItem(user);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Form *form = dialog.form();
        // Aims at the indicator at the left edge. The centre of the box may lie beyond its label
        // when the layout stretches it, and a click there would not toggle it.
        QTest::mouseClick(form->remapCheckBox, Qt::LeftButton, Qt::NoModifier, QPoint(5, form->remapCheckBox->height() / 2));
        QVERIFY(form->remapCheckBox->isChecked());
        // isVisible() needs the shown window as well as shown rows, which is why the test waits
        // for exposure first.
        QVERIFY(form->remappedSubnetSpinBox->isVisible());
        QVERIFY(form->remappedUniverseSpinBox->isVisible());
        QVERIFY(form->remappedSubnetLabel->isVisible());
        QCOMPARE(form->subnetLabel->text(), QStringLiteral("Source Subnet"));
        QCOMPARE(form->universeLabel->text(), QStringLiteral("Source Universe"));
        // The fixed-size form grows to the longer labels.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Fails if "Source Universe" is cut off. The events handled just before carry the posted
        // layout request; until then the label keeps the width it had for "Universe".
        QVERIFY(form->universeLabel->width() >= form->universeLabel->sizeHint().width());
        DmxTest::saveScreen(QStringLiteral("ui.dmx.populationdialogs-remap"));

        QTest::mouseClick(form->remapCheckBox, Qt::LeftButton, Qt::NoModifier, QPoint(5, form->remapCheckBox->height() / 2));
        QVERIFY(form->remappedSubnetSpinBox->isHidden());
        QVERIFY(form->remappedUniverseLabel->isHidden());
        QCOMPARE(form->subnetLabel->text(), QStringLiteral("Subnet"));
        QCOMPARE(form->universeLabel->text(), QStringLiteral("Universe"));
        // A user row's remap box is the user's: changing universes leaves it.
        setSpin(form->universeSpinBox, 4);
        // The universe now differs from the loaded 0. On a discovered row the same step ticks the
        // box, as the next test shows.
        QVERIFY(!form->remapCheckBox->isChecked());
    }

    // The node was found on subnet 0, universe 1, and that pair stays the target. Universe 2
    // differs from it, so the box ticks itself and the target row shows 1; going back to 1 makes
    // source and target equal, which unticks the box and hides the row again.
    void aDiscoveredRowRemapsWhenItsAddressMoves()
    {
        QArtNetPopulationItemEditionDialog dialog;
        ArtNetPopulationItem found("N", "Node", "10.0.0.7", 0, 1, true);
        dialog.setItem(found);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Form *form = dialog.form();
        // The address and the target pair belong to the discovered node, so the form locks them;
        // the source spin boxes stay open to the user.
        QVERIFY(!form->ipEdit->isEnabled());
        QVERIFY(!form->remappedSubnetSpinBox->isEnabled());
        QVERIFY(!form->remappedUniverseSpinBox->isEnabled());
        QVERIFY(!form->remapCheckBox->isChecked());
        QVERIFY(form->remappedUniverseSpinBox->isHidden());

        setSpin(form->universeSpinBox, 2);
        QVERIFY(form->remapCheckBox->isChecked());
        QVERIFY(form->remappedUniverseSpinBox->isVisible());
        QCOMPARE(form->remappedUniverseSpinBox->value(), 1);
        setSpin(form->universeSpinBox, 1);
        QVERIFY(!form->remapCheckBox->isChecked());
        QVERIFY(form->remappedUniverseSpinBox->isHidden());
    }

    // Each row lists the warnings expected in order, and an empty list means that the form is
    // accepted. "10.1" with no name has two mistakes but one warning, since checking stops at the
    // first.
    void okChecksAddressThenLongName_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("longName");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("octet above 255") << "192.168.1.300" << "Node" << QStringList{"Malformed IP address"};
        QTest::newRow("0.0.0.0") << "0.0.0.0" << "Node" << QStringList{"Malformed IP address"};
        QTest::newRow("leading zero") << "192.168.1.010" << "Node" << QStringList{"Malformed IP address"};
        QTest::newRow("both wrong: the address first") << "10.1" << "" << QStringList{"Malformed IP address"};
        QTest::newRow("no long name") << "10.0.0.2" << ""
                                      << QStringList{"You have to specify at least the long name"};
        QTest::newRow("both right") << "10.0.0.2" << "Node" << QStringList();
    }
    void okChecksAddressThenLongName()
    {
        QFETCH(QString, ip);
        QFETCH(QString, longName);
        QFETCH(QStringList, warnings);
        QArtNetPopulationItemEditionDialog dialog;
        dialog.setItem(ArtNetPopulationItem("S", "", "", 0, 0, false));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Form *form = dialog.form();
        // The address goes in first because typing it can fill in the long name. Clearing the name
        // afterwards makes sure it is empty when OK is clicked.
        typeInto(form->ipEdit, ip);
        typeInto(form->longNameEdit, longName);

        DialogResponder responder;
        // The answers have to be queued before the click, because the warnings appear while the
        // click is still being handled.
        for (int i = 0; i < warnings.size(); ++i)
            responder.queue(QMessageBox::Ok);
        clickOk(&dialog, form);
        QStringList shown;
        for (const Dialogs::MessageRequest &message : responder.messages) {
            QCOMPARE(message.kind, Dialogs::MessageKind::Warning);
            QCOMPARE(message.title, QStringLiteral("Error"));
            shown << message.text;
        }
        // Comparing whole lists checks the number, the order and the wording of the warnings
        // together.
        QCOMPARE(shown, warnings);
        // A warning leaves the form open for correction; without one it closes.
        QCOMPARE(dialog.isVisible(), !warnings.isEmpty());
        if (warnings.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.item().ip(), ip.toStdString());
            QCOMPARE(dialog.item().longName(), longName.toStdString());
        }
    }

    // Source and target subnet are both 2 and the source universe is 3, so the target universe
    // alone decides: (2, 6) is a remap, (2, 3) is not.
    void okStoresTheForm_data()
    {
        QTest::addColumn<int>("targetUniverse");
        QTest::addColumn<bool>("remapped");
        QTest::newRow("target differs: remapped") << 6 << true;
        QTest::newRow("target equals source: not remapped") << 3 << false;
    }
    void okStoresTheForm()
    {
        QFETCH(int, targetUniverse);
        QFETCH(bool, remapped);
        QArtNetPopulationItemEditionDialog dialog;
        dialog.setItem(ArtNetPopulationItem("U", "User", "10.0.0.1", 0, 0, false));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Form *form = dialog.form();
        setSpin(form->subnetSpinBox, 2);
        setSpin(form->universeSpinBox, 3);
        // Ticked before the target values are typed, because their spin boxes are hidden until
        // then.
        form->remapCheckBox->click();
        setSpin(form->remappedSubnetSpinBox, 2);
        setSpin(form->remappedUniverseSpinBox, targetUniverse);
        // These clicks toggle: jumbo frames start off and the active flag starts on, so the stored
        // item is expected to have them the other way round.
        form->jumboFramesCheckBox->click();
        form->activeCheckBox->click();
        DialogResponder responder;
        clickOk(&dialog, form);
        QCOMPARE(responder.unexpected, 0);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const ArtNetPopulationItem &item = dialog.item();
        QCOMPARE(item.subnet(), 2);
        QCOMPARE(item.universe(), 3);
        // The box is ticked in both data rows, but a target equal to the source is stored as not
        // remapped. The target pair itself is stored either way.
        QCOMPARE(item.remapped(), remapped);
        QCOMPARE(item.remappedSubnet(), 2);
        QCOMPARE(item.remappedUniverse(), targetUniverse);
        QVERIFY(item.supportsJumboFrames());
        QVERIFY(!item.active());
        QVERIFY(!item.autodetected());
    }

    // Edits stay in the widgets until OK is clicked, so after Cancel item() must still equal the
    // item that was loaded, although address, name, universe and active flag were all changed on
    // screen.
    void cancelWritesNothing()
    {
        QArtNetPopulationItemEditionDialog dialog;
        ArtNetPopulationItem loaded("U", "User", "10.0.0.1", 1, 2, false);
        dialog.setItem(loaded);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Form *form = dialog.form();
        typeInto(form->ipEdit, QStringLiteral("10.9.9.9"));
        typeInto(form->longNameEdit, QStringLiteral("Changed"));
        setSpin(form->universeSpinBox, 9);
        form->activeCheckBox->click();
        QTest::mouseClick(form->buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.item() == loaded);
    }
};

// The Q_OBJECT class is declared in a .cpp file, so the moc output has to be included here, after
// the class, for its meta-object code to be built.
KORVALITE_TEST_MAIN(TestPopulationDialogs)
#include "tst_populationdialogs.moc"
