/*
 * Answers the Help and log commands and changes or erases stored preferences. State lives mostly
 * in QSettings, opened afresh in each method that needs it, so web addresses and switches follow
 * the stored values without a cache in the window. Splash screen and log mail go through the
 * installed ApplicationShell, which may be absent. Two paths reach beyond the settings: turning
 * the log on can close the window and start the program again, and a reset stops the window from
 * writing its settings back.
 */
#include "ui/mainwindow/mainwindow.h"

#include "core/applicationservices.h"
#include "core/applicationshell.h"
#include "core/dialogs.h"
#include "core/installable.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "document/document.h"
#include "ui/mainwindow/labeldialog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QKeySequence>
#include <QtWidgets/QAction>
#include <QtWidgets/QToolBar>

#include <algorithm>

// The Help menu, the log switches, the tool bar preference and the reset of
// every setting.

namespace {

// The shortcuts list, grouped like the menus; %1 to %29 take the keys below
// in their order. Written apart from the actions' own shortcuts.
const char kShortcutsTemplate[] =
    "File:\n"
    "   %1\tCreate New Project\n"
    "   %2\tOpen Project\n"
    "   %3\tSave Project\n"
    "   %4\tSave Project as\n"
    "\n"
    "   %5\tImport Media\n"
    "\n"
    "Edit:\n"
    "   %6\tUndo\n"
    "   %7\tRedo\n"
    "   %8\tCopy surface to internal clipboard\n"
    "   %9\tPaste surface from internal clipboard\n"
    "   %10\tDuplicate surface using an offset\n"
    "   %11\tGroup selected surfaces\n"
    "\n"
    "Controls:\n"
    "   %12\tEdit Keyboard Controls\n"
    "   %13\tEdit MIDI Controls\n"
    "   %14\tEdit DMX Controls\n"
    "   %15\tEdit OSC Controls\n"
    "   %16\tControls List\n"
    "\n"
    "View:\n"
    "   %17\tZoom Extents (selected surface)\n"
    "   %18\tZoom Extents (scene)\n"
    "   %19\tZoom In\n"
    "   %20\tZoom Out\n"
    "   %21\tZoom Actual Pixel Size\n"
    "\n"
    "   %22\tCollapse Viewports\n"
    "\n"
    "Output:\n"
    "   %23\tSwitch all outputs to Desktop\n"
    "   %24\tSwitch all outputs to Fullscreen\n"
    "\n"
    "   %25\tShow Info on outputs\n"
    "   %26\tShow TestCard\n"
    "   %27\tShow Cursor on outputs\n"
    "\n"
    "   %28\tHighlight Background\n"
    "   %29\tHighlight Selection\n"
    "\n"
    "Viewports:\n"
    "   Tab\tCycle through surfaces/surface handles";

// Translated in the context "MainWindow" with the comment "Shortcuts".
const char *const kShortcutKeys[] = {
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+N"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+O"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+S"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+S"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+I"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Z"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+Z"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+C"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+V"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+D"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+G"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+K"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+M"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+D"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+O"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+L"),
    QT_TRANSLATE_NOOP("MainWindow", "Alt+Z"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+="),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl++"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+-"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+0"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+V"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+T"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+U"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+I"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+T"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+C"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Shift+B"),
    QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Alt+S"),
};

// Null when no shell is installed; about() and sendLog() both test for it.
ApplicationShell *shell()
{
    return CFInstallable<ApplicationShell>::installed();
}

// The product's web pages: no address is built in, and each entry stays
// greyed while its address is empty.
constexpr SettingsKeys::Key<const char *> WebsiteUrl{"help/websiteUrl", ""};
constexpr SettingsKeys::Key<const char *> TutorialsUrl{"help/tutorialsUrl", ""};
constexpr SettingsKeys::Key<const char *> ForumUrl{"help/forumUrl", ""};

} // namespace

// --- Help --------------------------------------------------------------------------------

void MainWindow::openKeyboardShortcuts()
{
    // The dialog is filled once, on the first opening; later calls only bring the same window to
    // the front, so its text keeps the translation in force at that first opening.
    if (!m_keyboardShortcutsDialog) {
        // A top-level window of its own, kept until the program ends.
        m_keyboardShortcutsDialog = new LabelDialog(nullptr);
        QString text = QString::fromLatin1(kShortcutsTemplate);
        // One key at a time: each arg() fills the lowest placeholder left,
        // so %10 gets the tenth key and never the first one and a "0".
        for (const char *key : kShortcutKeys) {
            // The translated text is parsed as native text, so a translation has to name the
            // modifiers the way the platform shows them in the user's language.
            const QKeySequence sequence(QCoreApplication::translate("MainWindow", key),
                QKeySequence::NativeText);
            // Keys and lines are matched by position alone: the twelfth key, Ctrl+Shift+K, fills
            // %12, "Edit Keyboard Controls". A key inserted in the table without renumbering the
            // template would shift all the lines after it, and one key too few would leave "%29"
            // in the shown text. The width of 0 means no padding.
            text = text.arg(sequence.toString(QKeySequence::NativeText), 0, QLatin1Char(' '));
        }
        m_keyboardShortcutsDialog->setText(text);
        m_keyboardShortcutsDialog->setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    }
    m_keyboardShortcutsDialog->show();
    m_keyboardShortcutsDialog->raise();
    m_keyboardShortcutsDialog->activateWindow();
}

void MainWindow::about()
{
    qLogMsg() << "void MainWindow::about()";
    // Without a shell the command does nothing.
    if (ApplicationShell *services = shell())
        services->showSplashScreen();
}

// Picks the address by comparing action pointers. Any action other than the forum and tutorials
// ones, null included, gets the website address, which is what openWebsite() relies on when it
// passes nullptr.
QString MainWindow::websiteAddress(QAction *action) const
{
    QSettings settings;
    if (action == m_forumAction)
        return readSetting(settings, ForumUrl);
    if (action == m_tutorialsAction)
        return readSetting(settings, TutorialsUrl);
    return readSetting(settings, WebsiteUrl);
}

void MainWindow::openWebsite()
{
    openWebsiteFor(nullptr);
}

void MainWindow::openWebsiteFor(QAction *action)
{
    const QString address = websiteAddress(action);
    // Guards the call itself, whatever state the menu entry is in.
    if (address.isEmpty())
        return;
    // Strict parsing makes a malformed address an invalid QUrl instead of a repaired one, and
    // openUrl() then opens nothing.
    QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

void MainWindow::clearAllMappings()
{
    // Takes effect at once; no question is asked here.
    m_document->clearAllMappings();
}

void MainWindow::focusChanged(QWidget *old, QWidget *now)
{
    Q_UNUSED(old)
    Q_UNUSED(now)
}

// --- Log ---------------------------------------------------------------------------------

void MainWindow::enableLog()
{
    QSettings settings;
    // Stored before the question, so answering No still leaves the log switched on for the next
    // start.
    settings.setValue(QLatin1String(SettingsKeys::LogEnabled.name), true);
    m_enableLogAction->setVisible(false);
    m_disableLogAction->setVisible(true);
    const QMessageBox::StandardButton answer = Dialogs::warning(this, QStringLiteral("Log enabled"),
        QStringLiteral("To activate the log the application should restart. Do you want to restart the application?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Anything but Yes, a dismissed box included, keeps the program running.
    if (answer != QMessageBox::Yes)
        return;
    // The close may be refused (a project the user keeps editing): then the
    // log starts with the next start.
    if (!close())
        return;
    // When set, the launcher replaces the process start below. Both run only after the window has
    // closed, so a refused close never leads to a second running copy.
    if (m_restartLauncher) {
        m_restartLauncher();
        return;
    }
    // The first argument is the program itself, which startDetached() gets separately: "korvalite
    // show.kor" passes on just "show.kor". Keeping it would hand the new process its own path as
    // an argument.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Detached, so the new process outlives this one as it ends. A failed start is only logged,
    // since the window is already closed by then.
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
        qLogMsg() << "void MainWindow::enableLog() could not start" << QCoreApplication::applicationFilePath();
}

void MainWindow::disableLog()
{
    QSettings settings;
    // Only the stored switch and the menu entry change here; no restart is offered, unlike in
    // enableLog().
    settings.setValue(QLatin1String(SettingsKeys::LogEnabled.name), false);
    m_disableLogAction->setVisible(false);
}

void MainWindow::sendLog()
{
    QSettings settings;
    // Taken once, so the fallback start time and the end of the searched span are the same
    // instant.
    const QDateTime now = QDateTime::currentDateTime();
    // With no stored start time the span shrinks to the present moment.
    const QDateTime started = readSetting(settings, SettingsKeys::LastExecutionTime, now);
    if (ApplicationShell *services = shell()) {
        const QString log = services->latestLogFilePath(started, now);
        services->sendLogMail(tr("LOG: Korvalite v.%1").arg(QCoreApplication::applicationVersion()),
            QStringLiteral("Find attached the log for that execution of Korvalite. I hope it helps"),
            QStringList{log});
    }
    // The entry is hidden after one use, whether or not a shell was there to send the mail.
    m_sendLogAction->setVisible(false);
}

// --- Preferences -------------------------------------------------------------------------

void MainWindow::setExtendedToolbarVisible(bool visible)
{
    // The list order is the order of the buttons on the bar.
    const QList<QAction *> extended{m_undoAction, m_redoAction, m_lockSurfacesAction};
    if (!visible) {
        // Removing takes the actions off the bar without deleting them, so they can be added again
        // later.
        for (QAction *action : extended)
            m_mainToolBar->removeAction(action);
        return;
    }
    // Nothing is done when all three are already there. If only undo and redo are present, the
    // test fails and all three are added again, which leaves undo, redo, lock at the end of the
    // bar instead of a lone addition.
    const QList<QAction *> present = m_mainToolBar->actions();
    if (std::all_of(extended.begin(), extended.end(), [&present](QAction *a) { return present.contains(a); }))
        return;
    // Adding an action already there moves it to the end: the three always
    // end in this order.
    for (QAction *action : extended)
        m_mainToolBar->addAction(action);
    for (QAction *action : m_mainToolBar->actions()) {
        if (!extended.contains(action))
            continue;
        // The bar may have no widget for an action, hence the test.
        if (QWidget *button = m_mainToolBar->widgetForAction(action)) {
            button->setAttribute(Qt::WA_NativeWindow, true);
            button->setAttribute(Qt::WA_NativeWindow, false);
        }
    }
}

void MainWindow::resetPreferencesWithWarning()
{
    resetPreferences(true);
}

// With showWarning false the erase happens without a question, so the caller must already have
// consent. Otherwise only an explicit Yes goes on; No is the default button.
void MainWindow::resetPreferences(bool showWarning)
{
    if (showWarning) {
        const QMessageBox::StandardButton answer = Dialogs::warning(this, QStringLiteral("Reset Preferences"),
            QStringLiteral("This option will erase all settings stored for Korvalite. If you continue you will loose "
                           "all the customisations you did. A restart of the application will be needed to apply the "
                           "changes. Do you want to continue?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    QSettings settings;
    // No group is open on this object, so the removal covers every key of the application, not one
    // section.
    settings.remove(QString());
    // The window would write its geometry, colours and recent files back
    // when it closes, undoing the reset: it writes nothing from now on.
    m_settingsReset = true;
    // Told after the erase, so a service that reads its settings in response finds them already
    // gone.
    if (ApplicationServices *application = CFInstallable<ApplicationServices>::installed())
        application->onSettingsErased();
    // Runs with or without an installed ApplicationServices, and goes over the interfaces the
    // registry returns at this moment.
    for (ArtNetInterface *interface : ArtNetInterfaceRegistry::instance()->updatedInterfaces())
        interface->population().clear();
}
