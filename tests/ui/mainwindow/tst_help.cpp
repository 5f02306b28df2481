// The Help menu (keyboard shortcuts, about, web pages), the extended tool
// bar, the reset of every setting and the log switches.
#include "core/applicationshell.h"
#include "core/installable.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpopulation.h"
#include "document/document.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/mainwindow/labeldialog.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtGui/QKeySequence>
#include <QtWidgets/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolBar>

namespace {

QAction *actionWithText(const MainWindow &window, const QString &text)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

QList<LabelDialog *> shortcutWindows()
{
    QList<LabelDialog *> found;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<LabelDialog *>(widget))
            found << dialog;
    return found;
}

// Stands in for the program object: records what the window hands it.
class RecordingServices : public ApplicationShell
{
public:
    void showSplashScreen() override { ++splashes; }
    QString latestLogFilePath(const QDateTime &from, const QDateTime &to) const override
    {
        asked = {from, to};
        return QStringLiteral("/logs/run.log");
    }
    void sendLogMail(const QString &subject, const QString &content, const QStringList &attachments) override
    {
        mails << QStringList{subject, content} + attachments;
    }
    int splashes = 0;
    mutable QPair<QDateTime, QDateTime> asked;
    QList<QStringList> mails;
};

std::vector<NetworkInterfaceAddress> g_interfaces;

NetworkInterfaceAddress address(const char *name, const char *ip)
{
    NetworkInterfaceAddress entry;
    entry.systemName = name;
    entry.addressText = ip;
    entry.hasNetmask = true;
    entry.netmaskText = "255.0.0.0";
    return entry;
}

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ArtNetInterfaceRegistry::setEnumeration([](std::vector<NetworkInterfaceAddress> &addresses) {
            addresses = g_interfaces;
            return true;
        });
    }

    void init()
    {
        QSettings().clear();
        g_interfaces.clear();
    }

    // The list is built once, every key filled in its place, and the same
    // window comes back raised after it was closed.
    void keyboardShortcutsWindow()
    {
        MainWindow window;
        window.resize(1280, 800);
        showAndActivate(&window);
        QAction *entry = actionWithText(window, QStringLiteral("Keyboard Shortcuts"));
        QVERIFY(entry && entry->isEnabled());
        entry->trigger();
        QList<LabelDialog *> dialogs = shortcutWindows();
        QCOMPARE(dialogs.size(), 1);
        LabelDialog *dialog = dialogs.front();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(!dialog->isModal());
        QVERIFY(!dialog->parentWidget());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Keyboard Shortcuts"));

        const QString text = dialog->text();
        QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("%\\d"))), qPrintable(text));
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("File:"));
        QCOMPARE(lines.at(1), QStringLiteral("   Ctrl+N\tCreate New Project"));
        // The tenth and the nineteenth keys, not the first with a digit after.
        QVERIFY(lines.contains(QStringLiteral("   Ctrl+D\tDuplicate surface using an offset")));
        QVERIFY(lines.contains(QStringLiteral("   Ctrl++\tZoom In")));
        QVERIFY(lines.contains(QStringLiteral("   Ctrl+Alt+S\tHighlight Selection")));
        QCOMPARE(lines.last(), QStringLiteral("   Tab\tCycle through surfaces/surface handles"));
        QCOMPARE(lines.count(QString()), 9);
        // The 876 characters of the list less its 29 placeholders (78
        // characters), plus each key as this platform writes it.
        int keys = 0;
        for (const char *key : {"Ctrl+N", "Ctrl+O", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+I", "Ctrl+Z", "Ctrl+Shift+Z",
                 "Ctrl+C", "Ctrl+V", "Ctrl+D", "Ctrl+G", "Ctrl+Shift+K", "Ctrl+Shift+M", "Ctrl+Shift+D",
                 "Ctrl+Shift+O", "Ctrl+L", "Alt+Z", "Ctrl+=", "Ctrl++", "Ctrl+-", "Ctrl+0", "Ctrl+Shift+V",
                 "Ctrl+T", "Ctrl+U", "Ctrl+Shift+I", "Ctrl+Shift+T", "Ctrl+Shift+C", "Ctrl+Shift+B",
                 "Ctrl+Alt+S"})
            keys += QKeySequence(QLatin1String(key), QKeySequence::NativeText)
                        .toString(QKeySequence::NativeText)
                        .size();
        QCOMPARE(text.size(), 876 - 78 + keys);
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("label"));
        QVERIFY(label);
        QCOMPARE(label->textInteractionFlags(), Qt::TextInteractionFlags(Qt::TextSelectableByMouse));
        TestArtifacts::saveScreen(QStringLiteral("help-keyboard-shortcuts"));

        dialog->close();
        QVERIFY(!dialog->isVisible());
        entry->trigger();
        QCOMPARE(shortcutWindows(), QList<LabelDialog *>{dialog});
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->text(), text);
        delete dialog;
    }

    // The extended tool bar: shown twice it is there once; with undo removed
    // by hand it ends undo, redo, lock again; hidden it is gone.
    void extendedToolbar()
    {
        QSettings().setValue(QStringLiteral("mainwindow/showextendedtoolbar"), true);
        MainWindow window;
        QToolBar *bar = window.findChild<QToolBar *>(QStringLiteral("MainToolbar"));
        QVERIFY(bar);
        QAction *undo = actionWithText(window, QStringLiteral("&Undo"));
        QAction *redo = actionWithText(window, QStringLiteral("&Redo"));
        QAction *lock = actionWithText(window, QStringLiteral("Lock Surfaces Movement"));
        QVERIFY(undo && redo && lock);
        const QList<QAction *> shown = bar->actions();
        QCOMPARE(shown.mid(shown.size() - 3), (QList<QAction *>{undo, redo, lock}));

        window.setExtendedToolbarVisible(true);
        QCOMPARE(bar->actions(), shown);

        bar->removeAction(undo);
        window.setExtendedToolbarVisible(true);
        QCOMPARE(bar->actions().size(), shown.size());
        QCOMPARE(bar->actions().mid(shown.size() - 3), (QList<QAction *>{undo, redo, lock}));
        QVERIFY(bar->widgetForAction(undo));

        window.setExtendedToolbarVisible(false);
        QCOMPARE(bar->actions().size(), shown.size() - 3);
        window.setExtendedToolbarVisible(false);
        QCOMPARE(bar->actions().size(), shown.size() - 3);
    }

    void resetPreferences_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("erased");
        // Escape and the window's close button answer No as well.
        QTest::newRow("no") << int(QMessageBox::No) << false;
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    }

    void resetPreferences()
    {
        QFETCH(int, answer);
        QFETCH(bool, erased);
        g_interfaces = {address("lo", "127.0.0.1"), address("lo2", "127.0.0.2")};
        std::vector<ArtNetInterface *> interfaces = ArtNetInterfaceRegistry::instance()->updatedInterfaces();
        QVERIFY(interfaces.size() >= 2);
        for (ArtNetInterface *interface : interfaces)
            interface->population().addItem(new ArtNetPopulationItem("Node", "Node A", "127.0.0.9", 0, 1, true));

        MainWindow window;
        window.resize(1280, 800);
        showAndActivate(&window);
        QSettings().setValue(QStringLiteral("overlayEnabled"), true);
        QSettings().setValue(QStringLiteral("some/group/key"), 3);

        DialogResponder responder;
        responder.queue(QMessageBox::StandardButton(answer));
        QAction *reset = actionWithText(window, QStringLiteral("Reset to Factory defaults"));
        QVERIFY(reset && reset->isEnabled());
        reset->trigger();
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.front().title, QStringLiteral("Reset Preferences"));
        QCOMPARE(responder.messages.front().defaultButton, QMessageBox::No);
        TestArtifacts::saveScreen(QStringLiteral("help-reset-") + QString::fromLatin1(QTest::currentDataTag()));

        QCOMPARE(QSettings().allKeys().isEmpty(), erased);
        for (ArtNetInterface *interface : interfaces)
            QCOMPARE(interface->population().itemCount(), erased ? 0 : 1);
        // The window's close writes nothing back over a reset.
        window.close();
        QCOMPARE(QSettings().allKeys().isEmpty(), erased);
        for (ArtNetInterface *interface : interfaces)
            interface->population().clear();
        QCOMPARE(responder.unexpected, 0);
    }

    // "Enable Log" answered No keeps the program running with the setting
    // stored; a later "Disable Log" leaves neither entry until the next start.
    void enableLogWithoutRestart()
    {
        MainWindow window;
        int restarts = 0;
        window.setRestartLauncher([&restarts] { ++restarts; });
        QAction *enable = actionWithText(window, QStringLiteral("Enable Log"));
        QAction *disable = actionWithText(window, QStringLiteral("Disable Log"));
        // With logging off the entry shows while Ctrl is held; a hidden
        // action reads as disabled, so it is shown as the key does.
        enable->setVisible(true);
        QVERIFY(enable->isEnabled());
        DialogResponder responder;
        responder.queue(QMessageBox::No);
        enable->trigger();
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.front().title, QStringLiteral("Log enabled"));
        QCOMPARE(responder.messages.front().defaultButton, QMessageBox::Yes);
        QVERIFY(QSettings().value(QStringLiteral("logenabled")).toBool());
        QVERIFY(!enable->isVisible());
        QVERIFY(disable->isVisible());
        QCOMPARE(restarts, 0);

        QVERIFY(disable->isEnabled());
        disable->trigger();
        QVERIFY(!QSettings().value(QStringLiteral("logenabled")).toBool());
        QVERIFY(!enable->isVisible());
        QVERIFY(!disable->isVisible());
        QCOMPARE(responder.unexpected, 0);
    }

    // Yes closes the window and only then starts the program again.
    void enableLogRestartsAfterTheClose()
    {
        MainWindow window;
        window.resize(1280, 800);
        showAndActivate(&window);
        bool closedFirst = false;
        int restarts = 0;
        window.setRestartLauncher([&] {
            closedFirst = !window.isVisible();
            ++restarts;
        });
        DialogResponder responder;
        responder.queue(QMessageBox::Yes);
        actionWithText(window, QStringLiteral("Enable Log"))->trigger();
        QCOMPARE(restarts, 1);
        QVERIFY(closedFirst);
    }

    // A close the user refuses (Cancel on the unsaved project) keeps the
    // program running: no second instance is started.
    void enableLogWithARefusedClose()
    {
        MainWindow window;
        window.resize(1280, 800);
        showAndActivate(&window);
        int restarts = 0;
        window.setRestartLauncher([&restarts] { ++restarts; });
        window.document()->addOutput();
        QTRY_VERIFY(window.isWindowModified());
        DialogResponder responder;
        responder.queue(QMessageBox::Yes);
        responder.queue(QMessageBox::Cancel);
        actionWithText(window, QStringLiteral("Enable Log"))->trigger();
        QCOMPARE(responder.messages.size(), 2);
        QCOMPARE(responder.messages.at(0).title, QStringLiteral("Log enabled"));
        QCOMPARE(responder.messages.at(1).title, QStringLiteral("Korvalite"));
        QCOMPARE(restarts, 0);
        QVERIFY(window.isVisible());
        QVERIFY(QSettings().value(QStringLiteral("logenabled")).toBool());
        QCOMPARE(responder.unexpected, 0);
    }

    // "Send Current Log" hands the newest log of this run to the mail
    // program once, and hides itself.
    void sendLogOnce()
    {
        QSettings().setValue(QStringLiteral("logenabled"), true);
        const QDateTime started = QDateTime::currentDateTime().addSecs(-60);
        QSettings().setValue(QStringLiteral("lastExecutionTime"), started);
        RecordingServices services;
        CFInstallable<ApplicationShell>::install(&services);
        {
            MainWindow window;
            QAction *send = actionWithText(window, QStringLiteral("Send Current Log"));
            QVERIFY(send && send->isEnabled() && send->isVisible());
            send->trigger();
            QCOMPARE(services.mails.size(), 1);
            QCOMPARE(services.mails.front(),
                (QStringList{QStringLiteral("LOG: Korvalite v.%1").arg(QCoreApplication::applicationVersion()),
                    QStringLiteral("Find attached the log for that execution of Korvalite. I hope it helps"),
                    QStringLiteral("/logs/run.log")}));
            QCOMPARE(services.asked.first.toSecsSinceEpoch(), started.toSecsSinceEpoch());
            QVERIFY(!send->isVisible());

            actionWithText(window, QStringLiteral("&About"))->trigger();
            QCOMPARE(services.splashes, 1);
        }
        CFInstallable<ApplicationShell>::install(nullptr);
    }

    // No address is built in: each web entry is greyed until its address is set.
    void webEntriesFollowTheirAddresses()
    {
        {
            MainWindow window;
            for (const char *text : {"Korvalite Website", "Korvalite Online Tutorials", "Online Forum"})
                QVERIFY(!actionWithText(window, QLatin1String(text))->isEnabled());
        }
        QSettings().setValue(QStringLiteral("help/forumUrl"), QStringLiteral("file:///nonexistent/forum"));
        MainWindow window;
        QVERIFY(actionWithText(window, QStringLiteral("Online Forum"))->isEnabled());
        QVERIFY(!actionWithText(window, QStringLiteral("Korvalite Website"))->isEnabled());
    }
};

KORVALITE_TEST_MAIN(TestHelp)
#include "tst_help.moc"
