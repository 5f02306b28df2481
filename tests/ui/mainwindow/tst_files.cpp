// The window's project file commands, driven as a user drives them: the
// questions and file dialogs answered, the document, title, recent list and
// status bar checked; copy, paste and duplicate of surfaces.
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "surfaces/quad.h"
#include "surfaces/surface.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/testmain.h"
#include "tests/support/viewpicture.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtWidgets/QAction>
#include <QtWidgets/QDialog>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QUndoStack>

#include <GL/gl.h>

namespace {

// Empty when KORVALITE_TEST_ARTIFACTS is not set, which the callers take as "save no pictures".
// Otherwise the folder is created if needed, so the path can be written to at once.
QString artifactPath(const QString &name)
{
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        return QString();
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

// Answers as the queue says, and paints each question as the user would have
// seen it.
class PaintingResponder : public DialogResponder
{
public:
    // While this is empty no question is painted. The name is used for each question answered, so
    // a second one would overwrite the picture of the first.
    QString pictureName;

    // The box is built from the request, shown, grabbed and hidden without exec(), so nothing
    // waits for a click. The answer still comes from the base class and its queue. The using line
    // after it keeps the base's other overloads of answer() visible, which this override would
    // hide.
    QMessageBox::StandardButton answer(const Dialogs::MessageRequest &request) override
    {
        if (!pictureName.isEmpty() && !artifactPath(pictureName).isEmpty()) {
            QMessageBox box(QMessageBox::Warning, request.title, request.text, request.buttons);
            box.show();
            box.grab().save(artifactPath(pictureName));
            box.hide();
        }
        return DialogResponder::answer(request);
    }
    using DialogResponder::answer;
};

// An edit through the history, as the user makes one.
void addQuad(Document &document, const QString &name)
{
    // Adding through the document leaves a step on the undo stack and marks the window as
    // modified. Tests count those steps and use this call wherever they need unsaved changes.
    auto *quad = new Quad(name);
    quad->setPositions(rectangle(-0.5, -0.5, 0.5, 0.5));
    quad->setUvs(rectangle(0, 0, 1, 1));
    quad->setVisualId(document.getDefaultVisualId());
    document.addSurface(quad);
}

// Replaces any earlier selection, so copy() and duplicateSurface() act on this one row.
void selectRow(Document &document, int row)
{
    document.selectionModel()->select(document.index(row, 0), QItemSelectionModel::ClearAndSelect);
}

// The names come in row order, so comparing two such lists checks the order of the surfaces as
// well as their names.
QStringList names(const Document &document)
{
    QStringList list;
    for (int row = 0; row < document.rowCount(); ++row)
        list << document.surfaceAt(row)->name();
    return list;
}

// An unreadable or missing file gives an empty array, which cannot pass for the content of a saved
// project.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One folder serves the whole run, so files stay from one test or data row to the next. Tests that
// depend on a file being absent remove it first, as is done with "bad.kor" and "question.kor".
class TestFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    QString path(const QString &name) const { return m_folder.filePath(name); }

private Q_SLOTS:
    // The recent list, the last used folder and the stored output set-up live in QSettings, so
    // each test and data row starts without them. saveAsNamesTheWindow relies on this when it
    // expects the first dialog to start in ".".
    void init()
    {
        QSettings().clear();
    }

    void saveAsNamesTheWindow()
    {
        MainWindow window;
        Document *document = window.document();
        addQuad(*document, QStringLiteral("Quad"));
        QVERIFY(window.isWindowModified());

        DialogResponder responder;
        // Two dots in the name on purpose: the title has to show "demo", the part before the first
        // dot, and not "demo.final".
        const QString file = path(QStringLiteral("demo.final.kor"));
        responder.queue(QStringList{file});
        QVERIFY(window.saveAs());
        // The file is written off the main thread; the status bar says so
        // until it is safe.
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Saving file..."));
        // The file, the title and the modified mark are checked after this call, because saveAs()
        // returns while the write may still be running.
        QVERIFY(window.finishSaves());
        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(responder.fileRequests.first().caption, QStringLiteral("Save Korvalite document"));
        QCOMPARE(responder.fileRequests.first().filter, QStringLiteral("Korvalite files (*.kor)"));
        QCOMPARE(responder.fileRequests.first().directory, QStringLiteral("."));
        // The "map cut" row of refusedFileKeepsTheProject starts with the same eight bytes, so a
        // change to the start of the format has to be made in both places.
        QCOMPARE(fileBytes(file).left(8), QByteArray::fromHex("0BADBABE00000005"));
        QCOMPARE(window.windowTitle(), QStringLiteral("demo[*] - Korvalite"));
        QVERIFY(!window.isWindowModified());
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("File saved"));

        QSettings settings;
        // The settings get the folder of the chosen file and the full path as the one recent
        // entry.
        QCOMPARE(settings.value(QStringLiteral("filedialog/lastdir")).toString(), m_folder.path());
        QCOMPARE(settings.value(QStringLiteral("recentFiles")).toStringList(), QStringList{file});

        // The next save goes to the same file without a question.
        addQuad(*document, QStringLiteral("Second"));
        QVERIFY(window.isWindowModified());
        QVERIFY(window.save());
        // Still the one request from saveAs(), so save() asked for no file name.
        QCOMPARE(responder.fileRequests.size(), 1);
        // Modified until the file is safe.
        QVERIFY(window.isWindowModified());
        QVERIFY(window.finishSaves());
        QVERIFY(!window.isWindowModified());
        QCOMPARE(responder.unexpected, 0);
    }

    void openThroughTheDialog()
    {
        const QString file = path(QStringLiteral("show.kor"));
        QStringList saved;
        {
            MainWindow writer;
            addQuad(*writer.document(), QStringLiteral("Left"));
            addQuad(*writer.document(), QStringLiteral("Right"));
            // The writer goes out of scope before the file is opened, so the reading window has
            // the file alone to take the surfaces from.
            QVERIFY(writer.saveFile(file));
            saved = names(*writer.document());
        }
        QCOMPARE(saved.size(), 2);
        // Saving stored a recent entry and perhaps a folder; clearing them lets the second window
        // start as on a first run.
        QSettings().clear();

        MainWindow window;
        DialogResponder responder;
        responder.queue(QStringList{file});
        window.open();
        QCOMPARE(responder.messages.size(), 0);
        QCOMPARE(responder.fileRequests.first().caption, QStringLiteral("Open Korvalite document"));
        QCOMPARE(names(*window.document()), saved);
        QCOMPARE(window.windowTitle(), QStringLiteral("show[*] - Korvalite"));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("File loaded"));
        // Opening a project leaves an empty history, so the user cannot undo back past the state
        // in the file.
        QCOMPARE(window.document()->undoStack()->count(), 0);

        // A cancelled dialog changes nothing.
        responder.queue(QStringList());
        window.open();
        QCOMPARE(window.document()->rowCount(), 2);
        QCOMPARE(window.windowTitle(), QStringLiteral("show[*] - Korvalite"));
        QCOMPARE(responder.unexpected, 0);
    }

    // A file the document refuses leaves the open project, its name and its
    // modified mark as they were, and the user is told which file and why.
    void refusedFileKeepsTheProject_data()
    {
        // The reason is a piece of text looked for in the message box. An empty content means that
        // no file is written at all, which makes the last row the one for a missing file.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("other magic") << QByteArray("PK\x03\x04 not a project at all") << "not a Korvalite project";
        QTest::newRow("version 2") << QByteArray::fromHex("0BADBABE00000002") << "no longer supported";
        // Begins with the eight bytes that a saved project begins with and ends eight bytes later,
        // so the refusal has to come from reading what follows the start, not from the start
        // itself.
        QTest::newRow("map cut") << QByteArray::fromHex("0BADBABE000000050000000a00000009") << "damaged";
        QTest::newRow("missing file") << QByteArray() << "does not exist";
    }

    void refusedFileKeepsTheProject()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString bad = path(QStringLiteral("bad.kor"));
        // The rows share the folder, so without this the row for a missing file would find the one
        // left by the row before it.
        QFile::remove(bad);
        // The file is closed when this block ends, so its bytes are on disk before loadFile()
        // reads them.
        if (!content.isEmpty()) {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        MainWindow window;
        const QString good = path(QStringLiteral("good.kor"));
        // One surface is saved and one is not, which gives the window a file name, a history and a
        // modified mark to lose. A load that cleared the document before it had accepted the new
        // file would fail the checks below.
        addQuad(*window.document(), QStringLiteral("Kept"));
        QVERIFY(window.saveFile(good));
        addQuad(*window.document(), QStringLiteral("Unsaved"));
        QVERIFY(window.isWindowModified());
        const QStringList before = names(*window.document());
        QCOMPARE(before.size(), 2);

        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        QVERIFY(!window.loadFile(bad));
        QCOMPARE(names(*window.document()), before);
        QVERIFY(window.isWindowModified());
        QCOMPARE(window.windowTitle(), QStringLiteral("good[*] - Korvalite"));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Error loading file"));
        QCOMPARE(responder.messages.size(), 1);
        // The box shows the path with the separators of the platform, so the expected path is
        // converted in the same way.
        QVERIFY(responder.messages.first().text.contains(QDir::toNativeSeparators(bad)));
        QVERIFY2(responder.messages.first().text.contains(reason), qPrintable(responder.messages.first().text));
        // The history is the one of the open project, and save still goes to its file.
        QVERIFY(window.document()->undoStack()->canUndo());
        QVERIFY(window.save());
        QCOMPARE(responder.fileRequests.size(), 0);
    }

    void unsavedChangesQuestion_data()
    {
        // An answer of 0 means that no question is expected. The result column is what
        // okToContinue() returns: false for Cancel and for a cancelled save dialog, true in the
        // other rows.
        QTest::addColumn<bool>("modified");
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveDialogAnswered");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("questions");
        QTest::newRow("unmodified: no question") << false << false << 0 << false << true << 0;
        QTest::newRow("No") << true << false << int(QMessageBox::No) << false << true << 1;
        QTest::newRow("Cancel") << true << false << int(QMessageBox::Cancel) << false << false << 1;
        // A cancelled save dialog after Yes has to count as Cancel, or the caller would go on and
        // the unsaved project would be lost.
        QTest::newRow("Yes, save dialog cancelled") << true << false << int(QMessageBox::Yes) << false << false << 1;
        QTest::newRow("Yes, a file chosen") << true << false << int(QMessageBox::Yes) << true << true << 1;
        QTest::newRow("Yes, saved to its file") << true << true << int(QMessageBox::Yes) << false << true << 1;
    }

    void unsavedChangesQuestion()
    {
        QFETCH(bool, modified);
        QFETCH(bool, hasFile);
        QFETCH(int, answer);
        QFETCH(bool, saveDialogAnswered);
        QFETCH(bool, result);
        QFETCH(int, questions);
        MainWindow window;
        const QString file = path(QStringLiteral("question.kor"));
        // Left over from an earlier row, the file would spoil the check on its existence at the
        // end.
        QFile::remove(file);
        // Saved before the surface is added, so the document has a file and is modified again by
        // the time of the question.
        if (hasFile)
            QVERIFY(window.saveFile(file));
        if (modified)
            addQuad(*window.document(), QStringLiteral("Quad"));

        PaintingResponder responder;
        // One row paints the question, which is enough because its text and buttons are the same
        // in each row that asks.
        if (answer == int(QMessageBox::No))
            responder.pictureName = QStringLiteral("files-unsaved-changes.png");
        if (answer != 0)
            responder.queue(QMessageBox::StandardButton(answer));
        // A file dialog opens only after Yes in a project without a file. Queued in this case
        // alone, so a dialog in any other row has no answer waiting for it.
        if (answer == int(QMessageBox::Yes) && !hasFile)
            responder.queue(saveDialogAnswered ? QStringList{file} : QStringList());
        QCOMPARE(window.okToContinue(), result);
        QCOMPARE(responder.messages.size(), questions);
        if (questions) {
            const Dialogs::MessageRequest &question = responder.messages.first();
            QCOMPARE(question.title, QStringLiteral("Korvalite"));
            QCOMPARE(question.text, QStringLiteral("This document has been modified.\nDo you want to save your changes?"));
            QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        }
        // The file is there if it was saved beforehand or chosen in the dialog. finishSaves() is
        // not called here, so after Yes okToContinue() may return only when the new file is on
        // disk.
        QCOMPARE(QFile::exists(file), hasFile || saveDialogAnswered);
        QCOMPARE(responder.unexpected, 0);
    }

    void failedSaveKeepsTheOldFile()
    {
        MainWindow window;
        const QString file = path(QStringLiteral("full.kor"));
        addQuad(*window.document(), QStringLiteral("Small"));
        QVERIFY(window.saveFile(file));
        // Read right after saveFile(), so the test counts on the file being whole when that call
        // returns. save() differs: it needs finishSaves() below.
        const QByteArray before = fileBytes(file);
        // The forty extra surfaces make the project outgrow the limit, which allows 100 bytes more
        // than the first file took.
        for (int i = 0; i < 40; ++i)
            addQuad(*window.document(), QStringLiteral("Quad %1").arg(i));
        QVERIFY(window.isWindowModified());

        DialogResponder responder;
        responder.queue(QMessageBox::No);
        // Declared outside the block, so the outcome can be checked after the limit has been
        // lifted.
        bool saved = true;
        {
            FileSizeLimit limit(before.size() + 100);
            QVERIFY(limit.isActive());
            // Written off the main thread: the limit stays until it ended.
            saved = window.save() && window.finishSaves();
        }
        QVERIFY(!saved);
        QCOMPARE(fileBytes(file), before);
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().title, QStringLiteral("Saving file"));
        QCOMPARE(responder.messages.first().buttons, QMessageBox::Yes | QMessageBox::No);
        // No is the default button, so pressing Enter does not pick Yes.
        QCOMPARE(responder.messages.first().defaultButton, QMessageBox::No);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Error saving file"));
        // A failed save may not clear the modified mark, since the user would then be able to
        // close the window without being asked.
        QVERIFY(window.isWindowModified());
        QCOMPARE(window.windowTitle(), QStringLiteral("full[*] - Korvalite"));
    }

    void recentFiles()
    {
        QStringList files;
        for (int i = 0; i < 7; ++i) {
            // Put in front each time, so files runs from recent6 at index 0 down to recent0 at
            // index 6. Opening each file for writing creates it empty.
            files.prepend(path(QStringLiteral("recent%1.v2.kor").arg(i)));
            QFile file(files.first());
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        MainWindow window;
        // Saved from index 6 to index 0, so recent0 is the oldest entry and recent6 the newest.
        // With the newest first, the stored list then has the same order as files.
        for (int i = 6; i >= 0; --i) {
            addQuad(*window.document(), QStringLiteral("Quad"));
            QVERIFY(window.saveFile(files.at(i)));
        }
        // Saving an entry again moves it to the front, never twice in the list.
        QVERIFY(window.saveFile(files.at(3)));
        QStringList expected = files;
        // Index 3 is recent3, so the expected order is 3, 6, 5, 4, 2, 1, 0. The settings keep the
        // whole seven.
        expected.move(3, 0);
        QCOMPARE(QSettings().value(QStringLiteral("recentFiles")).toStringList(), expected);

        QStringList shown;
        // The entries of the recent list are recognised by the path in their data. Visible ones
        // alone count, since the window may keep actions that it does not show.
        for (QAction *action : window.findChildren<QAction *>())
            if (action->isVisible() && action->data().toString().endsWith(QLatin1String(".kor")))
                shown << action->text() + QLatin1Char('=') + action->data().toString();
        // The menu shows the first five of the seven: recent3, recent6, recent5, recent4 and
        // recent2.
        QCOMPARE(shown.size(), 5);
        // Each entry's text is the file name up to its first dot, so "recent3.v2.kor" is shown as
        // "recent3". The order of findChildren() need not be that of the menu, so each entry is
        // looked up.
        for (int i = 0; i < 5; ++i)
            QVERIFY2(shown.contains(QFileInfo(expected.at(i)).fileName().section(QLatin1Char('.'), 0, 0)
                         + QLatin1Char('=') + expected.at(i)),
                qPrintable(shown.join(QLatin1Char(' '))));
    }

    void newProject_data()
    {
        QTest::addColumn<bool>("storeSetup");
        QTest::addColumn<int>("outputs");
        QTest::newRow("no stored set-up: one output") << false << 1;
        QTest::newRow("stored set-up of two outputs") << true << 2;
    }

    void newProject()
    {
        QFETCH(bool, storeSetup);
        QFETCH(int, outputs);
        MainWindow window;
        if (storeSetup) {
            window.document()->addOutput();
            // Written straight to the settings under the key that newFile() reads, so this test
            // does not depend on the menu command that stores a default.
            QSettings().setValue(QStringLiteral("outputSetup"), window.document()->outputModel()->toVariantMap());
        }
        addQuad(*window.document(), QStringLiteral("Quad"));
        // Gives the window a file name, which newFile() has to drop again for the title to read
        // "Untitled".
        QVERIFY(window.saveFile(path(QStringLiteral("before.kor"))));
        addQuad(*window.document(), QStringLiteral("Unsaved"));

        DialogResponder responder;
        // The second surface is unsaved, so newFile() asks; No lets it go on without saving.
        responder.queue(QMessageBox::No);
        window.newFile();
        QCOMPARE(window.document()->rowCount(), 0);
        QCOMPARE(window.document()->outputModel()->rowCount(), outputs);
        QCOMPARE(window.document()->undoStack()->count(), 0);
        QCOMPARE(window.windowTitle(), QStringLiteral("Untitled[*] - Korvalite"));
        QVERIFY(!window.isWindowModified());
        QCOMPARE(responder.unexpected, 0);
    }

    void fileFromTheSystem()
    {
        const QString file = path(QStringLiteral("handed.kor"));
        QStringList saved;
        {
            MainWindow writer;
            addQuad(*writer.document(), QStringLiteral("Handed"));
            QVERIFY(writer.saveFile(file));
            saved = names(*writer.document());
        }
        // Set before the window is built. The check of m_desktopMode below shows that the setting
        // alone does not switch to full screen, and neither does an empty path.
        QSettings().setValue(QStringLiteral("fullscreen_fileopen_at_startup"), true);
        MainWindow window;
        QVERIFY(!window.openFileFromSystem(QString()));
        QVERIFY(window.m_desktopMode);

        // Not while the user answers a dialog.
        QDialog modal;
        modal.setModal(true);
        modal.show();
        // The dialog has to be really on screen before the call, since showing a window takes
        // effect through the event loop.
        QVERIFY(QTest::qWaitForWindowExposed(&modal));
        QVERIFY(!window.openFileFromSystem(file));
        QCOMPARE(window.document()->rowCount(), 0);
        // Hidden again, so the same call with the same file can succeed; the dialog was what stood
        // in the way.
        modal.hide();

        QVERIFY(window.openFileFromSystem(file));
        QCOMPARE(names(*window.document()), saved);
        // The outputs of a project opened so go full screen, without the hint.
        QVERIFY(!window.m_desktopMode);
        QVERIFY(!window.m_showFullScreenHint);
    }

    // The program started with a project path opens that project.
    void commandLine_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::newRow("a project") << true;
        QTest::newRow("not a project") << false;
    }

    void commandLine()
    {
        QFETCH(bool, valid);
        // A separate home for the started program, so it neither reads nor changes the settings of
        // the user who runs the tests.
        QTemporaryDir home;
        QDir().mkpath(home.filePath(QStringLiteral("config")));
        const QString file = path(valid ? QStringLiteral("started.kor") : QStringLiteral("started.txt"));
        if (valid) {
            // A Document without a window is enough to write an empty project.
            Document document;
            QVERIFY(document.saveProject(file));
        } else {
            QFile text(file);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a project");
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Each folder maps to its lower-case name, so XDG_CONFIG_HOME becomes "config" under the
        // temporary home. The settings file read at the end of the test is looked for there.
        for (const char *folder : {"CONFIG", "STATE", "DATA", "CACHE"})
            environment.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(folder)),
                home.filePath(QString::fromLatin1(folder).toLower()));
        // The project opens in the first turn of the event loop, before the
        // quit timer.
        environment.insert(QStringLiteral("KORVALITE_QUIT_AFTER_MS"), QStringLiteral("200"));
        environment.insert(QStringLiteral("KORVALITE_TESTING"), QStringLiteral("1"));
        QProcess process;
        process.setProcessEnvironment(environment);
        // Both channels are read as one, so the messages are found whichever of them the program
        // prints to.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KORVALITE_PROGRAM), {file});
        QVERIFY(process.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(process.readAll());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // A project has to report that it was loaded; for the text file the two pieces of text may
        // not both appear.
        QCOMPARE(output.contains(QStringLiteral("File ")) && output.contains(QStringLiteral("loaded")), valid);
        QSettings settings(home.filePath(QStringLiteral("config/Tessarwind/Korvalite.conf")), QSettings::IniFormat);
        // A refused file may not enter the recent list, where it would be offered again.
        QCOMPARE(settings.value(QStringLiteral("recentFiles")).toStringList(), valid ? QStringList{file} : QStringList());
        if (!valid)
            QVERIFY2(output.contains(QStringLiteral("Error loading file")), qPrintable(output));
    }

    void copyAndPaste()
    {
        MainWindow window;
        Document *document = window.document();
        addQuad(*document, QStringLiteral("Quad"));
        selectRow(*document, 0);
        window.copy();
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("Korvalite/Surfaces")));
        // Counted after the surface was added, so the two pastes have to add exactly one step each
        // and can be undone one at a time.
        const int steps = document->undoStack()->count();
        window.paste();
        window.paste();
        QCOMPARE(document->rowCount(), 3);
        QCOMPARE(document->undoStack()->count(), steps + 2);
        const QStringList list = names(*document);
        // A set drops duplicates, so a size of 3 means that each pasted surface got a name of its
        // own.
        QCOMPARE(QSet<QString>(list.begin(), list.end()).size(), 3);

        // Text from another program pastes nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("hello"));
        window.paste();
        QCOMPARE(document->rowCount(), 3);
        QCOMPARE(document->undoStack()->count(), steps + 2);
    }

    void duplicateOnlyInTheActiveWindow()
    {
        MainWindow window;
        // Outputs are drawn in windows of their own, and those could take the keyboard from the
        // two windows this test switches between.
        window.document()->outputModel()->clear();
        Document *document = window.document();
        addQuad(*document, QStringLiteral("Quad"));
        selectRow(*document, 0);

        // Another window has the keyboard: nothing happens.
        QWidget other;
        other.show();
        other.activateWindow();
        // The window system activates a window some time after it is asked to, so the test waits
        // before it relies on which one is active.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window.duplicateSurface();
        QCOMPARE(document->rowCount(), 1);

        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.duplicateSurface();
        QCOMPARE(document->rowCount(), 2);
        // The whole duplication is named as the step that undo would take back next.
        QCOMPARE(document->undoStack()->undoText(), QStringLiteral("Duplicate Surface"));
    }

    // The window after a project was opened, its surfaces drawn.
    void windowAfterOpening()
    {
        const QString file = path(QStringLiteral("drawn.kor"));
        {
            MainWindow writer;
            writer.document()->outputModel()->clear();
            addQuad(*writer.document(), QStringLiteral("Card"));
            QVERIFY(writer.saveFile(file));
        }
        MainWindow window;
        // A fixed size keeps the pictures saved below comparable between runs.
        window.setGeometry(0, 0, 1400, 800);
        DialogResponder responder;
        responder.queue(QStringList{file});
        window.open();
        QCOMPARE(window.document()->rowCount(), 1);
        // Its outputs: drawn in windows of their own, out of this picture.
        window.document()->outputModel()->clear();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        GraphicsView *preview = window.previewView();
        // The opened surface's outline: lit pixels well inside the stage's
        // frame, which is itself the outermost lit rectangle.
        const auto surfaceDrawn = [&] {
            const QImage picture = shownPicture(preview);
            const auto lit = [&](int x, int y) { return qGray(picture.pixel(x, y)) > 60; };
            // Starts as a null rectangle and grows by each lit pixel, so it ends as the smallest
            // rectangle around them.
            QRect frame;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (lit(x, y))
                        frame |= QRect(x, y, 1, 1);
            // Before anything is drawn the frame has width 0, so the answer is "not yet". The
            // bound of 20 also leaves at least 4 pixels each way after the cut of 8 on each side.
            if (frame.width() < 20 || frame.height() < 20)
                return false;
            // Cuts away the stage's own border, so it cannot be counted as the surface. A frame of
            // 400 by 300 leaves 384 by 284.
            const QRect inside = frame.adjusted(8, 8, -8, -8);
            int outline = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    if (lit(x, y))
                        ++outline;
            // More than 100 lit pixels asks for a real outline and not a few stray dots.
            return outline > 100;
        };
        // The result is kept and checked at the very end, so the pictures are saved when the
        // surface failed to appear as well, which is when they are needed.
        const bool drawn = QTest::qWaitFor(surfaceDrawn, 10000);
        if (!artifactPath(QStringLiteral("files-opened-preview.png")).isEmpty()) {
            shownPicture(preview).save(artifactPath(QStringLiteral("files-opened-preview.png")));
            shownPicture(window.uvView()).save(artifactPath(QStringLiteral("files-opened-input.png")));
        }
        QVERIFY(drawn);
    }
};

KORVALITE_TEST_MAIN(TestFiles)
#include "tst_files.moc"
