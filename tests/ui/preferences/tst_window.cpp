// File › Preferences in the main window: the dialog opens on its last tab
// (MIDI the first time), and after OK the window applies what it applies
// itself: the DMX fixture, publishing of every output view, the Makey Makey
// forwarding and the fixture grid. Cancel applies nothing.
#include "dmx/dmxrouter.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsview.h"
#include "outputs/output.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "tests/ui/preferences/preferencestesthelpers.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QSpinBox>

namespace {

// Searches all descendants of the window and compares the whole text, mnemonic ampersand and
// trailing dots included. Null means no action matched, so callers check the result before using
// it.
QAction *preferencesAction(const MainWindow &window)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == QStringLiteral("&Preferences..."))
            return action;
    return nullptr;
}

} // namespace

class TestPreferencesWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row. Without the clearing, the tab index stored by the OK row (5)
    // would still be there when the Cancel row expects the dialog to open on tab 0.
    void init()
    {
        QSettings().clear();
        listOnlyLoopbackArtNet();
    }

    void okAppliesWhatTheWindowApplies_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }

    void okAppliesWhatTheWindowApplies()
    {
        QFETCH(bool, accept);
        RecordingServices services;
        // Declared before the window so that it is destroyed after it, and outlives the view the
        // window creates on it.
        Output extra(QStringLiteral("Side"));
        MainWindow window;
        window.setGeometry(40, 40, 1024, 700);
        showAndActivate(&window);
        window.createOutputView(&extra);
        // With at least two views, the loop at the end shows that publishing reaches more than a
        // single view.
        QVERIFY(window.outputViews().size() >= 2);
        QAction *action = preferencesAction(window);
        QVERIFY(action);
        QVERIFY(action->isEnabled());

        int tabShown = -1;
        // Set up before the action is triggered, since the checks right after the trigger expect
        // the dialog to have been seen and closed already.
        ModalWatch watch([&](QWidget *modal) {
            auto *dialog = qobject_cast<PreferencesDialog *>(modal);
            // A modal of another type is closed untouched; tabShown then stays -1 and the
            // comparison with 0 fails.
            if (!dialog) {
                modal->close();
                return;
            }
            // Read before the page is switched below, which would change the index.
            tabShown = dialog->tabWidget->currentIndex();
            dialog->activateSyphonOutputCheckBox->setChecked(true);
            dialog->enableMakeyMakeyForwardingCheckBox->setChecked(true);
            dialog->alwaysShowFixtureGridCheckBox->setChecked(true);
            dialog->dmxFixtureCheckBox->setChecked(true);
            dialog->dmxAdvancedFixtureCheckBox->setChecked(true);
            dialog->dmxFixtureStartChannelSpinBox->setValue(17);
            dialog->tabWidget->setCurrentWidget(dialog->misc_tab);
            TestArtifacts::saveScreen(QStringLiteral("ui_preferences_from_window"));
            QTest::mouseClick(dialog->buttonBox->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                Qt::LeftButton);
        });
        action->trigger();
        QCOMPARE(watch.seen, 1);
        QCOMPARE(tabShown, 0);

        // The flag doubles as the expected value: true after OK, false after Cancel, when the 17
        // entered must leave the start channel at 1.
        for (GraphicsView *view : window.outputViews())
            QCOMPARE(view->syphonPublishing(), accept);
        QCOMPARE(window.document()->alwaysShowFixtureGrid(), accept);
        QCOMPARE(window.dmxRouter()->startChannel(), accept ? 17 : 1);
        QCOMPARE(window.dmxRouter()->isActive(), accept);
        QCOMPARE(window.dmxRouter()->advancedFixture(), accept);
        QCOMPARE(services.calls.contains(QStringLiteral("makey 1")), accept);
        // The next opening shows the tab the dialog closed on.
        QCOMPARE(QSettings().value(QStringLiteral("preferencesDialogTab")).toInt(), 5);
    }
};

KORVALITE_TEST_MAIN(TestPreferencesWindow)
#include "tst_window.moc"
