// The Help menu (keyboard shortcuts, about, web pages), the extended tool
// bar, the reset of every setting and the log switches.
#include "core/applicationshell.h"
#include "core/installable.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpopulation.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/labeldialog.h"
#include "ui/mainwindow/mainwindow.h"
#include "undo/undostack.h"

#include <QtCore/QDateTime>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtGui/QKeySequence>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolBar>

#include <algorithm>
#include <memory>
#include <vector>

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

// Answers every dialog as a user who cancels it would.
class CancellingResponder : public Dialogs::Responder
{
public:
    CancellingResponder() : m_previous(Dialogs::responder()) { Dialogs::setResponder(this); }
    ~CancellingResponder() override { Dialogs::setResponder(m_previous); }
    QMessageBox::StandardButton answer(const Dialogs::MessageRequest &request) override
    {
        titles << request.title;
        return request.buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::No;
    }
    QStringList answer(const Dialogs::FileRequest &request) override
    {
        titles << request.caption;
        return {};
    }
    QStringList titles;

private:
    Dialogs::Responder *m_previous = nullptr;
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

    // Every key the list shows, pressed in the window, runs one command of
    // the window: the list is walked as the user reads it.
    void everyListedKeyRunsACommand()
    {
        MainWindow window;
        // No output window takes the keyboard from the main window.
        window.document()->outputModel()->clear();
        window.resize(1280, 800);
        showAndActivate(&window);
        clickMenuEntry(window.menuBar(), QStringLiteral("&Help"), QStringLiteral("Keyboard Shortcuts"));
        const QList<LabelDialog *> dialogs = shortcutWindows();
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(dialogs.front()));
        TestArtifacts::saveScreen(QStringLiteral("help-keyboard-shortcuts-walked"));
        const QString text = dialogs.front()->text();
        dialogs.front()->close();

        // The commands run for real; whatever they ask is cancelled.
        CancellingResponder responder;
        Document *document = window.document();
        // Two sibling surfaces selected, a step to undo and one to redo: the
        // state in which the commands that need one can run.
        const auto giveEveryCommandSomethingToDo = [&] {
            for (int i = 0; i < 3; ++i)
                window.surfaceWidget()->addQuad(false);
            document->undoStack()->undo();
            QItemSelectionModel *selection = document->selectionModel();
            selection->select(document->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            selection->select(document->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };

        const QRegularExpression entry(QStringLiteral("^   ([^\t]+)\t(.+)$"));
        int walked = 0;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = entry.match(line);
            // Tab moves between the surfaces of a viewport: a key of the
            // views themselves, not of a command.
            if (!match.hasMatch() || match.captured(1) == QLatin1String("Tab"))
                continue;
            const QString shown = match.captured(1) + QLatin1String(" (") + match.captured(2) + QLatin1Char(')');
            const QKeySequence key(match.captured(1), QKeySequence::NativeText);
            QVERIFY2(!key.isEmpty(), qPrintable(shown));

            QList<QAction *> bound;
            for (QAction *action : window.findChildren<QAction *>())
                if (action->shortcuts().contains(key))
                    bound << action;
            QVERIFY2(!bound.isEmpty(), qPrintable(shown + QLatin1String(": the key of no command")));
            if (std::none_of(bound.begin(), bound.end(), [](QAction *action) { return action->isEnabled(); }))
                giveEveryCommandSomethingToDo();

            // The window has the keyboard, and no field in it claims the key.
            window.activateWindow();
            QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 15000);
            if (QWidget *focused = window.focusWidget())
                focused->clearFocus();
            std::vector<std::unique_ptr<QSignalSpy>> spies;
            for (QAction *action : bound)
                spies.push_back(std::make_unique<QSignalSpy>(action, &QAction::triggered));
            QTest::keySequence(&window, key);
            int triggered = 0;
            QAction *command = nullptr;
            for (std::size_t i = 0; i < spies.size(); ++i) {
                triggered += spies[i]->count();
                if (spies[i]->count() > 0)
                    command = bound.at(int(i));
            }
            QVERIFY2(triggered == 1, qPrintable(shown + QStringLiteral(": ran %1 commands").arg(triggered)));
            ++walked;

            // A learn mode the key switched on is switched off again, as the
            // same key would.
            if (command->isChecked() && command->text().startsWith(QLatin1String("Edit "))
                && command->text().endsWith(QLatin1String(" Controls")))
                command->trigger();
        }
        QCOMPARE(walked, 29);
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
