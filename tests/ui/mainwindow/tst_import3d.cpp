// File > "Import 3D Object...", OBJ files dropped on the window and its
// views, and the import by path that the command tree reaches: a model becomes a mesh file of the
// document, and (from the menu and drops) a 3D surface on it. A long load shows its progress and
// can be cancelled.
#include "core/settingskeys.h"
#include "document/document.h"
#include "editor/graphicsview.h"
#include "engine3d/mesh/mesh.h"
#include "media/bitmap/bitmaptotexture.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/meshoctree.h"
#include "surface3d/surface3d.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/viewframe.h"
#include "tests/support/windowhelpers.h"
#include "tests/surface3d/meshtestsupport.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/modelloadrunner.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

using TestArtifacts::saveScreen;

// Bound of the waits for a condition (a load, a drawn frame, a dialog): far
// beyond what they take on an idle machine, so that only a condition that
// never comes fails, however busy the machine is.
constexpr int kConditionBound = 120000;

// Enter and drop of the files on the widget; whether the drop was taken.
bool drop(QWidget *target, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropEvent(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
    return dropEvent.isAccepted();
}

// OBJ text of a flat grid of n x n quads: 2 n^2 triangles.
QByteArray gridObj(int n)
{
    QByteArray text;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            text += "v " + QByteArray::number(i) + " " + QByteArray::number(j) + " " + QByteArray::number((i * j) % 5) +
                    "\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i + 1;
            text += "f " + QByteArray::number(a) + " " + QByteArray::number(a + 1) + " " +
                    QByteArray::number(a + n + 2) + " " + QByteArray::number(a + n + 1) + "\n";
        }
    return text;
}

// Watches for the window's progress dialog while a load runs (the import
// waits in the dialog's loop, so the test acts from a timer): records it
// with its texts and the largest value it showed, saves a screenshot, and
// clicks its Cancel button when asked to.
class ProgressWatcher
{
public:
    ProgressWatcher(QWidget *window, bool cancel) : m_window(window), m_cancel(cancel)
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { look(); });
        m_timer.start(5);
    }

    QPointer<QProgressDialog> dialog;
    QString title;
    QString label;
    bool shown = false;
    bool clicked = false;

private:
    void look()
    {
        auto *found = m_window->findChild<QProgressDialog *>();
        if (!found || !found->isVisible() || shown)
            return;
        shown = true;
        dialog = found;
        title = found->windowTitle();
        label = found->labelText();
        TestArtifacts::saveScreen(QStringLiteral("ui-mainwindow-import3d-progress"));
        if (!m_cancel)
            return;
        const QList<QPushButton *> buttons = found->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->text() == QLatin1String("Cancel")) {
                QTest::mouseClick(button, Qt::LeftButton);
                clicked = true;
            }
        }
    }

    QWidget *m_window;
    bool m_cancel;
    QTimer m_timer;
};

QStringList surfaceNames(const Document *document)
{
    QStringList names;
    for (int row = 0; row < document->rowCount(); ++row)
        names << document->surfaceAt(row)->name();
    return names;
}

} // namespace

class TestImport3D : public QObject
{
    Q_OBJECT

    // The shader programs main registers, so that the views draw 3D surfaces
    // as the program does.
    ShaderProgramRegistry m_programs;
    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_dir;

    Document *document() const { return m_window->document(); }
    QUndoStack *stack() const { return document()->undoStack(); }

    QString writeBox(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        MeshTest::writeFile(path, MeshTest::boxObj({0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 1.0f}));
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QSettings().clear();
        ShaderProgramRegistry::setInstance(&m_programs);
        ShaderProgramRegistry::registerStandardPrograms();
        // The frame convertors the application object installs at start-up.
        installMediaServices();
        m_window = std::make_unique<MainWindow>();
        m_window->setGeometry(40, 40, 1280, 800);
        showAndActivate(m_window.get());
    }

    void init()
    {
        m_window->newFileNoConfirmation();
        QCOMPARE(document()->rowCount(), 0);
    }

    void cleanupTestCase()
    {
        m_window.reset();
        ShaderProgramRegistry::setInstance(nullptr);
    }

    // The menu entry asks for an OBJ file and adds it with a 3D surface on
    // it, named after the file, in three steps; the folder is remembered.
    void menuImportAddsASurface()
    {
        const QString path = writeBox(QStringLiteral("statue.obj"));
        const int rows = document()->mesh3DFiles()->rowCount();
        DialogResponder responder;
        responder.queue(QStringList{path});
        clickMenuEntry(m_window->menuBar(), QStringLiteral("&File"), QStringLiteral("Import 3D Object..."));
        QTRY_COMPARE_WITH_TIMEOUT(document()->rowCount(), 1, kConditionBound);

        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(responder.fileRequests.first().caption, QStringLiteral("Open 3D Mesh"));
        QCOMPARE(responder.fileRequests.first().filter, QStringLiteral("3D Formats (*.obj)"));
        QCOMPARE(responder.fileRequests.first().directory, QStringLiteral("."));
        QCOMPARE(QSettings().value(QLatin1String(SettingsKeys::FileDialogLast3dMeshDir.name)).toString(),
            m_dir.path());
        QCOMPARE(document()->mesh3DFiles()->rowCount(), rows + 1);
        QCOMPARE(surfaceNames(document()), QStringList{QStringLiteral("statue")});
        const Surface3D *surface = document()->surface3DAt(0);
        QVERIFY(surface && surface->mesh3D());
        QCOMPARE(surface->meshPath().fileName(), document()->mesh3DFiles()->entry(rows).fileName());
        QCOMPARE(stack()->count(), 3);
        QCOMPARE(stack()->text(0), QStringLiteral("Add 3D Mesh"));
        QCOMPARE(stack()->text(1), QStringLiteral("Add 3D Surface"));
        QCOMPARE(responder.unexpected, 0);
        saveScreen(QStringLiteral("ui-mainwindow-import3d-menu"));

        // Undone to the start: no surface, no file.
        stack()->undo();
        stack()->undo();
        stack()->undo();
        QCOMPARE(document()->rowCount(), 0);
        QCOMPARE(document()->mesh3DFiles()->rowCount(), rows);

        // The next question starts in the folder of the last file; cancelled,
        // nothing changes.
        responder.queue(QStringList{});
        clickMenuEntry(m_window->menuBar(), QStringLiteral("&File"), QStringLiteral("Import 3D Object..."));
        QTRY_COMPARE_WITH_TIMEOUT(responder.fileRequests.size(), 2, kConditionBound);
        QCOMPARE(responder.fileRequests.at(1).directory, m_dir.path());
        QCOMPARE(stack()->index(), 0);
        QCOMPARE(responder.unexpected, 0);
    }

    // The imported model is drawn in the preview: white solid faces by
    // default; with its texture mode on, the red picture it was given.
    void theImportedModelIsDrawnInThePreview()
    {
        GraphicsView *preview = m_window->previewView();
        const auto count = [](const QImage &frame, bool (*match)(const QColor &)) {
            int n = 0;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    n += match(frame.pixelColor(x, y)) ? 1 : 0;
            return n;
        };
        const auto white = [](const QColor &c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
        const auto red = [](const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
        const int whiteBefore = count(frameOf(preview), white);

        const QString path = writeBox(QStringLiteral("pillar.obj"));
        DialogResponder responder;
        responder.queue(QStringList{path});
        clickMenuEntry(m_window->menuBar(), QStringLiteral("&File"), QStringLiteral("Import 3D Object..."));
        QTRY_COMPARE_WITH_TIMEOUT(document()->rowCount(), 1, kConditionBound);
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString picturePath = m_dir.filePath(QStringLiteral("red.png"));
        QVERIFY(picture.save(picturePath));
        QVERIFY(drop(m_window->uvView()->viewport(), {picturePath}));
        // Unselected, the surface shows its own colours, not the highlight.
        document()->selectionModel()->clearSelection();

        // The box covers a few thousand pixels of the preview once a
        // picture has a frame; none of them red.
        QTRY_VERIFY_WITH_TIMEOUT(count(frameOf(preview), white) > whiteBefore + 3000, kConditionBound);
        QCOMPARE(count(frameOf(preview), red), 0);

        // Textured, the faces take the red of the picture once it is ready.
        document()->_setSurface3DRenderMode(0, Surface3D::Texture, true);
        QTRY_VERIFY_WITH_TIMEOUT(count(frameOf(preview), red) > 3000, kConditionBound);
        QVERIFY(count(frameOf(preview), white) < whiteBefore + 300);
        saveScreen(QStringLiteral("ui-mainwindow-import3d-drawn"));
    }

    // A file that does not load: the "File load error" box and no surface.
    void aFileThatDoesNotLoadIsReported()
    {
        const QString path = m_dir.filePath(QStringLiteral("empty.obj"));
        QVERIFY(MeshTest::writeFile(path, "# no vertex\n"));
        DialogResponder responder;
        responder.queue(QStringList{path});
        responder.queue(QMessageBox::Ok);
        clickMenuEntry(m_window->menuBar(), QStringLiteral("&File"), QStringLiteral("Import 3D Object..."));
        QTRY_COMPARE_WITH_TIMEOUT(responder.messages.size(), 1, kConditionBound);
        QCOMPARE(responder.messages.first().title, QStringLiteral("File load error"));
        QCOMPARE(responder.messages.first().text, QStringLiteral("The 3D Object file could not be loaded"));
        QCOMPARE(responder.messages.first().kind, Dialogs::MessageKind::Warning);
        QCOMPARE(document()->rowCount(), 0);
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(responder.unexpected, 0);
    }

    // The same OBJ dropped twice on the window: one mesh file, two surfaces;
    // dropped on the preview view, a third.
    void theSameFileDroppedTwice()
    {
        const QString path = writeBox(QStringLiteral("vase.obj"));
        const int rows = document()->mesh3DFiles()->rowCount();
        QVERIFY(drop(m_window.get(), {path}));
        QVERIFY(drop(m_window.get(), {path}));
        QCOMPARE(document()->mesh3DFiles()->rowCount(), rows + 1);
        QCOMPARE(surfaceNames(document()), (QStringList{"vase 1", "vase"}));
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(stack()->text(1), QStringLiteral("Drop mesh models"));

        QVERIFY(drop(m_window->previewView()->viewport(), {path}));
        QCOMPARE(document()->mesh3DFiles()->rowCount(), rows + 1);
        QCOMPARE(document()->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QVERIFY(document()->surface3DAt(row)->mesh3D());
            QCOMPARE(document()->surface3DAt(row)->meshPath(), document()->mesh3DFiles()->entry(rows));
        }
        saveScreen(QStringLiteral("ui-mainwindow-import3d-drops"));
    }

    // The import the command tree reaches (after its path check): the mesh
    // file only, no surface.
    void importByPath()
    {
        const QString path = writeBox(QStringLiteral("remote.obj"));
        const int rows = document()->mesh3DFiles()->rowCount();
        QCOMPARE(m_window->import3DObject(path), rows);
        QCOMPARE(document()->mesh3DFiles()->rowCount(), rows + 1);
        QCOMPARE(document()->mesh3DFileIndex(FilePath(path)), rows);
        QCOMPARE(document()->rowCount(), 0);
        QCOMPARE(stack()->count(), 1);
    }

    // A large model loads on a worker thread behind a progress dialog named
    // after the file. Its Cancel stops the load: the document stays as it
    // was, and no error box follows. Let run, the model becomes a surface
    // whose octree was built during the load.
    void aLargeModelLoadsBehindAProgressDialog_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("let run") << false;
    }
    void aLargeModelLoadsBehindAProgressDialog()
    {
        QFETCH(bool, cancel);
        const QString path = m_dir.filePath(QStringLiteral("terrain.obj"));
        QVERIFY(MeshTest::writeFile(path, gridObj(400)));
        const int rows = document()->mesh3DFiles()->rowCount();
        auto *runner = m_window->findChild<ModelLoadRunner *>();
        QVERIFY(runner);
        const int delay = runner->dialogDelay();
        // Shown at once, however fast this machine loads.
        runner->setDialogDelay(0);

        LogCapture log;
        DialogResponder responder;
        responder.queue(QStringList{path});
        ProgressWatcher watcher(m_window.get(), cancel);
        clickMenuEntry(m_window->menuBar(), QStringLiteral("&File"), QStringLiteral("Import 3D Object..."));
        QTRY_VERIFY_WITH_TIMEOUT(watcher.shown, kConditionBound);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.dialog.isNull(), kConditionBound);
        runner->setDialogDelay(delay);

        QCOMPARE(watcher.title, QStringLiteral("Import 3D Object"));
        QCOMPARE(watcher.label, QStringLiteral("Loading terrain.obj..."));
        QCOMPARE(responder.fileRequests.size(), 1);
        QVERIFY(responder.messages.isEmpty());
        QCOMPARE(responder.unexpected, 0);
        if (cancel) {
            QVERIFY(watcher.clicked);
            QCOMPARE(document()->mesh3DFiles()->rowCount(), rows);
            QCOMPARE(document()->rowCount(), 0);
            QCOMPARE(stack()->count(), 0);
            QVERIFY(log.contains(QStringLiteral("Model load cancelled:")));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(document()->rowCount(), 1, kConditionBound);
        QCOMPARE(document()->mesh3DFiles()->rowCount(), rows + 1);
        QCOMPARE(stack()->count(), 3);
        const Surface3D *surface = document()->surface3DAt(0);
        QVERIFY(surface && surface->mesh3D());
        const MeshOctree *tree = surface->mesh3D().constData()->octree();
        QVERIFY(!tree->isDirty());
        QCOMPARE(tree->rebuildCount(), 0);
        auto *mesh = static_cast<gxl3d::Mesh *>(tree->meshes().first());
        QCOMPARE(mesh->get_num_faces(), 2u * 400u * 400u);
        QVERIFY(!log.contains(QStringLiteral("Model load cancelled:")));
    }
};

KORVALITE_TEST_MAIN(TestImport3D)
#include "tst_import3d.moc"
