/*
 * Moves fixture definitions between the installed FixtureDefinitionsLibrary and files the user
 * picks, and keeps the fixtures editor window in step with its menu action. Exports and imports
 * run the same way: ask for a path, hand it to the library, warn on failure, then remember the
 * directory; a cancelled dialog ends the run before the library is touched. The editor exists only
 * while it is open: it is built on demand and deleted when hidden, so m_fixturesEditor doubles as
 * the open or closed state.
 */
#include "ui/mainwindow/mainwindow.h"

#include "core/dialogs.h"
#include "core/fileformat.h"
#include "core/installable.h"
#include "core/settingskeys.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "ui/fixtures/fixturedefinitionseditor.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>

// Export and import of the fixture definitions library and the fixtures
// editor window. For export and import the window picks the
// file and tells the user of a failure; the library reads and writes.

namespace {

// Null when no library is installed, so callers test the result before using it.
FixtureDefinitionsLibrary *library()
{
    return CFInstallable<FixtureDefinitionsLibrary>::installed();
}

QString lastDirectory()
{
    QSettings settings;
    // The same key serves the project dialogs, so an import here also moves where the next project
    // open or save starts.
    return readSetting(settings, SettingsKeys::FileDialogLastDir);
}

// Whether or not the operation succeeded, the next dialog starts there.
void storeLastDirectory(const QString &path)
{
    QSettings settings;
    // Only the directory is kept: "/shows/a/lib.kflb" stores "/shows/a".
    settings.setValue(QLatin1String(SettingsKeys::FileDialogLastDir.name), QFileInfo(path).absolutePath());
}

void warn(const QString &text, const QString &informativeText)
{
    Dialogs::MessageRequest request;
    request.kind = Dialogs::MessageKind::Warning;
    request.text = text;
    request.informativeText = informativeText;
    request.buttons = QMessageBox::Ok;
    // OK is the only button and also the unattended answer, so the result of choose() carries
    // nothing and is dropped.
    request.unattendedButton = QMessageBox::Ok;
    Dialogs::choose(QApplication::activeWindow(), request, QStringList());
}

void warnNotExported()
{
    warn(MainWindow::tr("The fixtures library was not exported."),
        MainWindow::tr("Check that you have the correct permisions in the directory were you want to export the "
                       "fixtures library."));
}

} // namespace

void MainWindow::exportFixtureAs(FixtureDefinition *definition)
{
    const QString typed = Dialogs::getSaveFileName(this, tr("Export Fixture"), lastDirectory(),
        tr("Korvalite Fixture Library (*.kflb)"));
    if (typed.isEmpty())
        return;
    // Works on the typed name and the kflb suffix; an empty result ends the export with nothing
    // written and the remembered directory unchanged.
    const QString path = exportPathWithSuffix(this, tr("Export Fixture"), typed, QStringLiteral("kflb"));
    if (path.isEmpty())
        return;
    // A missing library is reported to the user the same way as a failed write.
    if (!library() || !library()->exportDefinitions(path, definition))
        warnNotExported();
    storeLastDirectory(path);
}

void MainWindow::exportFixturesAs()
{
    const QString typed = Dialogs::getSaveFileName(this, tr("Export Fixture Library"), lastDirectory(),
        tr("Korvalite Fixture Library (*.kflb)"));
    if (typed.isEmpty())
        return;
    const QString path = exportPathWithSuffix(this, tr("Export Fixture Library"), typed, QStringLiteral("kflb"));
    if (path.isEmpty())
        return;
    if (!library() || !library()->exportAll(path))
        warnNotExported();
    storeLastDirectory(path);
}

void MainWindow::importFixtures()
{
    const QString path = Dialogs::getOpenFileName(this, tr("Open Fixture Library"), lastDirectory(),
        tr("Korvalite Fixture Library (*.kvfl *.kflb)"));
    if (path.isEmpty())
        return;
    FixtureDefinitionsLibrary::ImportReport report;
    // A false return alone does not mean a bad file: when the report says the file was read, the
    // branches below tell what went wrong after that. The order matters, since a failed store is
    // reported ahead of refused fixtures.
    if (!library() || (!library()->importFile(path, &report) && !report.read)) {
        warn(tr("The fixtures library was not imported."),
            tr("The file is probably in the wrong format or has been corrupted."));
    } else if (!report.stored) {
        warn(tr("The fixtures library could not be saved."),
            tr("The library file could not be written (the disk may be full). The import was undone: the library "
               "is as it was before."));
    } else if (!report.refused.isEmpty()) {
        Dialogs::MessageRequest request;
        request.kind = Dialogs::MessageKind::Warning;
        request.text = tr("Some fixtures of the file were not imported.");
        request.informativeText = tr("%n fixture(s) have a size or a number of components out of range (at most "
                                     "512 each) and were left out.", nullptr, report.refused.size());
        // One refused entry to a line, so three refusals give three lines in the details.
        request.detailedText = report.refused.join(QLatin1Char('\n'));
        request.buttons = QMessageBox::Ok;
        request.unattendedButton = QMessageBox::Ok;
        Dialogs::choose(QApplication::activeWindow(), request, QStringList());
    }
    storeLastDirectory(path);
}

// ---- The fixtures editor window

void MainWindow::ensureFixturesEditor()
{
    if (m_fixturesEditor)
        return;
    m_fixturesEditor = new FixtureDefinitionsEditor(m_document, this);
    connect(m_fixturesEditor.data(), &FixtureDefinitionsEditor::exportSingleFixtureRequest, this,
        &MainWindow::exportFixtureAs);
    // Queued: the editor is deleted by the slot, never inside its own finish.
    connect(m_fixturesEditor.data(), &QDialog::finished, this, QOverload<>::of(&MainWindow::showFixturesEditor),
        Qt::QueuedConnection);
}

void MainWindow::showFixturesEditor(bool show)
{
    if (show) {
        ensureFixturesEditor();
        // The default definition is set again at every showing; without a library the editor gets
        // null.
        m_fixturesEditor->setFixtureDefinition(library() ? library()->defaultDefinition() : nullptr);
        m_fixturesEditor->show();
        m_fixturesEditor->raise();
        m_fixturesEditor->activateWindow();
    } else {
        // Deleting a null pointer does nothing, so hiding an editor that is not open is harmless.
        delete m_fixturesEditor.data();
        m_fixturesEditor = nullptr;
    }
    // Set on both paths, so the check mark also follows a window closed by its own button.
    m_fixturesEditorAction->setChecked(show);
}

void MainWindow::showFixturesEditor()
{
    // Toggles: when the editor's finished signal arrives here the pointer is still set, so the
    // call hides and deletes it.
    showFixturesEditor(!m_fixturesEditor);
}

void MainWindow::showFixtureInEditor(const QString &fixtureId)
{
    // A closed editor stays closed; the request is then dropped.
    if (m_fixturesEditor && m_fixturesEditor->isVisible())
        m_fixturesEditor->showFixture(fixtureId);
}
