// The control list inside the program: Ctrl+L brings it up from the main
// window, and the window's Copy and Paste go to it while it is active.
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/qtkeyboarddevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingeditionui.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "ui/control/mappingsdialog.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>

#include <memory>

// The single test runs as one session in a fixed order, since each step needs what the step before
// it left behind: two mappings and a surface go into the document, the main window copies, the
// dialog is opened, and only then are Copy and Paste tried inside the dialog.
class TestMappingsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsListAndClipboard()
    {
        // Declared outside the inner block, so the keyboard outlives the window and the document
        // whose mappings use its channels.
        QtKeyboardDevice keyboard;
        QVERIFY(keyboard.open());
        {
            MainWindow window;
            Document &document = *window.document();
            auto *dialog = qobject_cast<MappingsDialog *>(
                [] {
                    // The dialog has no parent, so a child search starting from the window would
                    // not reach it. It is looked up by object name among the application's
                    // top-level widgets instead, and a null result fails the check that follows.
                    for (QWidget *widget : QApplication::topLevelWidgets())
                        if (widget->objectName() == QLatin1String("MappingsDialog"))
                            return widget;
                    return static_cast<QWidget *>(nullptr);
                }());
            QVERIFY(dialog);
            QVERIFY(!dialog->parentWidget());
            QCOMPARE(CFInstallable<MappingEditionUI>::installed(), static_cast<MappingEditionUI *>(dialog));
            QVERIFY(!dialog->isVisible());

            ControlNode *root = document.controlNodeRegistry()->root();
            MappableControlNode *a = root->addMappableChildNode("a", "A", CFValue(0.0, 0.0, 1.0), false);
            MappableControlNode *b = root->addMappableChildNode("b", "B", CFValue(0.0, 0.0, 1.0), false);
            MappingTable *table = document.controlNodeRegistry()->mappingTable();
            MappingSettings settings;
            // The two mappings have to start out different: a gets a channel, toggle and a
            // sensitivity of 4.0 explicitly, while b gets its mapping from a URL alone. If they
            // began equal, the comparison after the paste would prove nothing.
            settings.channelInfos = ChannelInfos(*keyboard.keyChannel("w", false, true));
            settings.toggle = true;
            settings.sensitivity = 4.0;
            table->setMapping(a, settings);
            QVERIFY(table->setMappingForUrl(b, "/key/all/e"));
            // Gives the main window's Copy something to put on the clipboard.
            insertSurface(document, new Quad, QStringLiteral("Q"));

            window.setGeometry(40, 40, 1000, 700);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.activateWindow();
            // Activation is asynchronous and shortcuts go to the active window, so no key may be
            // sent before this holds. The same wait is repeated for the dialog below.
            QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 15000);

            // The main window's Copy copies surfaces.
            QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
            QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat("Korvalite/Surfaces"));

            QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Control List"));
            QTRY_VERIFY_WITH_TIMEOUT(dialog->isActiveWindow(), 15000);
            // Keyboard mappings are listed once their filter is chosen.
            QTest::mouseClick(dialog->findChild<QWidget *>("keyboardFilterButton"), Qt::LeftButton);
            auto *list = dialog->findChild<QListWidget *>("mappingsListWidget");
            // One row for a and one for b; both are mapped to keyboard channels.
            QCOMPARE(list->count(), 2);
            list->setCurrentRow(0);

            // Ctrl+C in the dialog reaches the window's Copy through the
            // application's shortcut, and copies the mapping's settings.
            QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
            const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
            QVERIFY(mime->hasFormat("Korvalite/ControlSettings"));
            QVERIFY(!mime->hasFormat("Korvalite/Surfaces"));
            list->setCurrentRow(1);
            // Counted before the paste: if Ctrl+V were taken as a paste of surfaces, the document
            // would gain rows.
            const int surfaces = document.rowCount();
            QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
            // Row 1 stands for b, so the paste must have replaced b's settings with those copied
            // from row 0.
            QVERIFY(table->findMapping(b, ControlDeviceKey)->settings() == settings);
            QCOMPARE(document.rowCount(), surfaces);
            const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                dialog->grab().save(QDir(folder).filePath("controls-list.png"));
            }
        }
        // The window took its dialog with it, and the slot is empty again.
        QVERIFY(!CFInstallable<MappingEditionUI>::installed());
    }
};

KORVALITE_TEST_MAIN(TestMappingsWindow)
#include "tst_mappingswindow.moc"
