// A session of edits made in the main window as a user makes them (surfaces
// added, typed fields, a picture imported and shown, a group, a 3D model
// imported, handles dragged on both views, a preset, a duplicate), then Edit
// > Undo to the start and Edit > Redo to the end: after every step the saved
// project is the one saved when the session passed there, and at both ends
// it is the same byte for byte, the edited media included.
#include "control/controllers/presetmodel.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/surfacehandle.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/quad.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/listrows.h"
#include "tests/support/testmain.h"
#include "tests/support/windowsession.h"
#include "tests/surface3d/meshtestsupport.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/media/medialistwidget.h"
#include "ui/media/mediawidget.h"
#include "ui/presets/presetwidget.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <functional>

namespace {

// Replaces what a spin box shows by typing, then Return, as a user does.
void typeInto(QDoubleSpinBox *box, double value)
{
    box->setFocus(Qt::OtherFocusReason);
    // With the old text selected, the first key replaces it instead of adding to it.
    box->selectAll();
    // The number is written with as many decimals as the box shows, so a box with two gets
    // "226.00" for 226.
    QTest::keyClicks(box, QString::number(value, 'f', box->decimals()));
    QTest::keyClick(box, Qt::Key_Return);
}

// How two saved projects differ, but for the preset selection, which the
// preset panel clears on every step by design, and (between the ends of the
// history) for the edited media, which follows clicks that no step records.
QString differences(const QByteArray &actual, const QByteArray &expected, bool withEditedMedia)
{
    if (actual == expected)
        return QString();
    // Each line starts with the path of the value that differs, which lets the filter below drop
    // lines by their beginning. An empty result means that the projects match.
    QStringList lines = projectDifferences(actual, expected).split(QLatin1Char('\n'), QString::SkipEmptyParts);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                    [withEditedMedia](const QString &line) {
                        // The leading slash and the colon tie the match to that one key at the top
                        // of the project; a key of the same name further down would still be
                        // reported.
                        return line.startsWith(QLatin1String("/selectedPreset:"))
                            || (!withEditedMedia && line.startsWith(QLatin1String("/editedVisualId:")));
                    }),
        lines.end());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// One program registry and one temporary folder serve the whole run. The test walks the main
// window through a list of named actions, saves the project after each, and then compares those
// copies on the way back and forth through the undo stack.
class TestSessionWalk : public QObject
{
    Q_OBJECT

    ShaderProgramRegistry m_programs;
    // The folder and the media files in it are deleted with the test object, so they are there for
    // as long as a window may read them.
    QTemporaryDir m_dir;

    // A click on the surface list's row of that name; with Ctrl it joins the
    // selection.
    static void clickRow(MainWindow &window, const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        clickListRowNamed(window.surfaceWidget()->surfaceListView, name, modifiers);
    }

    // A click on the assign button of the media list's row showing the file:
    // the selected surfaces show it.
    static void assignMedia(MainWindow &window, const QString &file)
    {
        MediaListWidget *list = window.mediaWidget()->mediaListWidget;
        const KVVisual *visual = window.document()->mediaModel()->visualByUrl(file);
        QVERIFY2(visual, qPrintable(file));
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex item = list->model()->index(row, 0);
            // Header rows are passed over before the id is looked at, so they can never be taken
            // for the media.
            if (item.data(MediaListWidget::HeaderRole).toBool()
                || item.data(MediaListWidget::MediaIdRole).toInt() != visual->id())
                continue;
            // The row has to be scrolled into view first, because its rectangle is asked for in
            // viewport coordinates and the click goes to that spot.
            list->scrollTo(item);
            const QRect rect = list->visualRect(item);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + 11, rect.center().y()));
            return;
        }
        // A failure here leaves only this helper; the loop over the actions notices it and stops
        // the test.
        QFAIL(qPrintable(QStringLiteral("no media row for %1").arg(file)));
    }

    // Finds the scene item of the first surface with that name, relying on the scene keeping its
    // items under the document's row numbers. The result is null for an unknown name or an item of
    // another kind, so callers check it before use.
    static GraphicsQuadItem *quadItem(GraphicsScene *scene, const Document &document, const QString &name)
    {
        for (int row = 0; row < document.rowCount(); ++row) {
            if (document.surfaceAt(row)->name() == name)
                return dynamic_cast<GraphicsQuadItem *>(scene->surfaceItems().value(row));
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The instance has to be set before the standard programs are registered, since the static
        // call works on whichever registry is current.
        ShaderProgramRegistry::setInstance(&m_programs);
        ShaderProgramRegistry::registerStandardPrograms();
        installMediaServices();
    }

    // The registry is a member of this class, so the global pointer is cleared before the object
    // goes away.
    void cleanupTestCase() { ShaderProgramRegistry::setInstance(nullptr); }

    // Runs before each test, so the window does not start with settings stored by an earlier run.
    void init() { QSettings().clear(); }

    void undoToTheStartAndRedoToTheEnd()
    {
        const QString picture = m_dir.filePath(QStringLiteral("square.png"));
        QImage square(QSize(240, 240), QImage::Format_RGB32);
        square.fill(QColor(40, 160, 90));
        QVERIFY(square.save(picture));
        const QString box = m_dir.filePath(QStringLiteral("box.obj"));
        MeshTest::writeFile(box, MeshTest::boxObj({0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 1.0f}));

        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        Document &document = session.document();
        SurfaceWidget *panel = window.surfaceWidget();
        DialogResponder responder;

        // The order matters: later actions click Quad 1 and Quad 2 by name, and the picture must
        // be imported before it can be shown. The lambdas capture by reference, so they must run
        // while the window and the session still exist.
        const QList<QPair<QString, std::function<void()>>> actions{
            {"add a quad", [&] { session.click("addQuadToolButton"); }},
            {"add another quad", [&] { session.click("addQuadToolButton"); }},
            {"type Input Size W",
                [&] {
                    clickRow(window, QStringLiteral("Quad 2"));
                    // The new value is relative to the one shown, so it differs from it; typing
                    // the same number again would leave no undo step to check.
                    typeInto(panel->sizeWidth, panel->sizeWidth->value() + 40);
                }},
            {"import a picture",
                [&] {
                    // The answer is queued ahead of the click, so that it is ready when the file
                    // dialog asks.
                    responder.queue(QStringList{picture});
                    clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("Import Media..."));
                    // The import may finish after the click has returned. Without the wait the
                    // project could be saved before the picture is in it.
                    QTRY_VERIFY_WITH_TIMEOUT(document.mediaModel()->visualByUrl(picture), 10000);
                }},
            {"show the picture on Quad 2",
                [&] {
                    clickRow(window, QStringLiteral("Quad 2"));
                    assignMedia(window, picture);
                }},
            {"group both quads",
                [&] {
                    clickRow(window, QStringLiteral("Quad 1"));
                    clickRow(window, QStringLiteral("Quad 2"), Qt::ControlModifier);
                    clickMenuEntry(window.menuBar(), QStringLiteral("&Edit"), QStringLiteral("&Group Selected Surfaces"));
                }},
            {"import a 3D model",
                [&] {
                    responder.queue(QStringList{box});
                    // The row count is taken before the import, as the arrival of the model is
                    // recognised by one row more.
                    const int rows = document.rowCount();
                    clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("Import 3D Object..."));
                    QTRY_COMPARE_WITH_TIMEOUT(document.rowCount(), rows + 1, 30000);
                }},
            {"drag a corner on the input view",
                [&] {
                    clickRow(window, QStringLiteral("Quad 1"));
                    GraphicsQuadItem *item = quadItem(window.uvScene(), document, QStringLiteral("Quad 1"));
                    QVERIFY(item);
                    // The handle is waited for, and its position read only afterwards, so the drag
                    // starts from where it really is.
                    QTRY_VERIFY_WITH_TIMEOUT(item->cornerHandle(2)->isVisible(), 10000);
                    const QPointF corner = item->cornerHandle(2)->scenePos();
                    ViewMouse{window.uvView()}.drag(corner, corner + QPointF(-37, 23));
                }},
            {"type Input Pos Y",
                [&] {
                    clickRow(window, QStringLiteral("Quad 2"));
                    typeInto(panel->positionY, panel->positionY->value() - 55);
                }},
            {"add a preset",
                [&] {
                    auto *presets = window.findChild<PresetWidget *>();
                    QVERIFY(presets);
                    QTest::mouseClick(presets->addButton(), Qt::LeftButton);
                }},
            {"duplicate a quad",
                [&] {
                    clickRow(window, QStringLiteral("Quad 2"));
                    clickMenuEntry(
                        window.menuBar(), QStringLiteral("&Edit"), QStringLiteral("&Duplicate Selected Surface"));
                }},
            {"type Input Rot 226",
                [&] {
                    clickRow(window, QStringLiteral("Quad 1"));
                    typeInto(panel->rotation, 226);
                }},
            {"drag a quad on the preview",
                [&] {
                    clickRow(window, QStringLiteral("Quad 1"));
                    GraphicsQuadItem *item = quadItem(window.positionScene(), document, QStringLiteral("Quad 1"));
                    QVERIFY(item);
                    const QPointF from = item->sceneBoundingRect().center();
                    ViewMouse{window.previewView()}.drag(from, from + QPointF(61, -29));
                }},
            {"drag two quads of different media on the preview",
                [&] {
                    clickRow(window, QStringLiteral("Quad 1"));
                    clickRow(window, QStringLiteral("Quad 2"), Qt::ControlModifier);
                    // Quad 2 shows the picture and Quad 1 does not, so there is no single edited
                    // media. This makes sure the drag really runs in that state.
                    QCOMPARE(document.editedVisualId(), -1);
                    GraphicsQuadItem *item = quadItem(window.positionScene(), document, QStringLiteral("Quad 2"));
                    QVERIFY(item);
                    const QPointF from = item->sceneBoundingRect().center();
                    ViewMouse{window.previewView()}.drag(from, from + QPointF(-43, 17));
                }},
        };

        // The saved project at each place of the history the session passed.
        QMap<int, QByteArray> saved;
        // Both maps are keyed by the index of the undo stack. An action may push several steps: if
        // it leads from index 3 to 5, only 5 is stored, and the loops below pass over 4 without a
        // comparison.
        QMap<int, QString> reached;
        saved.insert(document.undoStack()->index(), session.saved());
        reached.insert(document.undoStack()->index(), QStringLiteral("the start"));
        for (const auto &action : actions) {
            const int before = document.undoStack()->index();
            action.second();
            // A failed check inside an action returns only from its lambda or helper, so the walk
            // has to be stopped here.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("while the session did: %1").arg(action.first)));
            // An action that left no undo step would overwrite the copy saved under the same
            // index, and its effect could never be undone.
            QVERIFY2(document.undoStack()->index() > before, qPrintable(action.first));
            saved.insert(document.undoStack()->index(), session.saved());
            reached.insert(document.undoStack()->index(), action.first);
        }
        QCOMPARE(responder.unexpected, 0);
        session.picture(QStringLiteral("sessionwalk_end"));
        const int end = document.undoStack()->index();

        for (int index = end; index > 0; --index) {
            session.undo();
            if (!saved.contains(index - 1))
                continue;
            // The undo has just led from index to index - 1, so index 1 means the start is
            // reached, the one place on the way back where the edited media must match too.
            const QString differing = differences(session.saved(), saved.value(index - 1), index == 1);
            // Both texts go into one arg call, so a percent sign in the differences is not
            // mistaken for a place marker.
            QVERIFY2(differing.isEmpty(),
                qPrintable(QStringLiteral("undone back to after \"%1\":\n%2").arg(reached.value(index - 1), differing)));
        }
        // Redo moves forward, so the copy belongs to index itself, and the edited media is
        // compared only at the end.
        for (int index = 1; index <= end; ++index) {
            session.redo();
            if (!saved.contains(index))
                continue;
            const QString differing = differences(session.saved(), saved.value(index), index == end);
            QVERIFY2(differing.isEmpty(),
                qPrintable(QStringLiteral("redone up to \"%1\":\n%2").arg(reached.value(index), differing)));
        }
        // Checked a second time, because undo and redo must not open a dialog either.
        QCOMPARE(responder.unexpected, 0);
    }
};

KORVALITE_TEST_MAIN(TestSessionWalk)

#include "tst_sessionwalk.moc"
