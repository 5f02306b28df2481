// The history and the project file through what a user does in the main
// window: a handle of the selection dragged in the preview is one closed
// step that Undo takes back, a media assigned with or without a selected
// surface comes back on Redo as Undo took it away, a quad mask's point
// moved with Edit Mask comes back as it was on undo and on redo, and a show
// saved and opened again in the window saves the same bytes.
#include "app/application.h"
#include "control/mapping/controlnode.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicsmeshitem.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicsquadmaskitem.h"
#include "editor/items/graphicssurfacegroupitem.h"
#include "editor/items/surfacehandle.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/quad.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/listrows.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowsession.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/media/medialistwidget.h"
#include "ui/media/mediawidget.h"

#include <QtCore/QFile>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QUndoStack>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The history as the Edit menu sees it, for a failure's message.
QString historyText(const QUndoStack *stack)
{
    QStringList steps;
    for (int i = 0; i < stack->count(); ++i)
        steps << stack->text(i);
    return QStringLiteral("%1 of %2 done, undo %3: %4")
        .arg(stack->index())
        .arg(stack->count())
        .arg(stack->canUndo() ? QStringLiteral("offered") : QStringLiteral("greyed out"))
        .arg(steps.join(QStringLiteral(", ")));
}

} // namespace

class TestWindowHistory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_picture;

    static void clickRow(MainWindow &window, const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        clickListRowNamed(window.surfaceWidget()->surfaceListView, name, modifiers);
    }

    // File > Import Media... of the picture, as the file dialog answers.
    void importPicture(MainWindow &window, DialogResponder &responder)
    {
        responder.queue(QStringList{m_picture});
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("Import Media..."));
        QTRY_VERIFY_WITH_TIMEOUT(window.document()->mediaModel()->visualByUrl(m_picture), 60000);
    }

    // The assign button at the left of the media row showing the visual.
    static void clickAssignButton(MainWindow &window, int visualId)
    {
        MediaListWidget *list = window.mediaWidget()->mediaListWidget;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex item = list->model()->index(row, 0);
            if (item.data(MediaListWidget::HeaderRole).toBool()
                || item.data(MediaListWidget::MediaIdRole).toInt() != visualId)
                continue;
            list->scrollTo(item);
            const QRect rect = list->visualRect(item);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + 11, rect.center().y()));
            return;
        }
        QFAIL(qPrintable(QStringLiteral("no media row for visual %1").arg(visualId)));
    }

    static Quad *quadNamed(const Document &document, const QString &name)
    {
        for (int row = 0; row < document.rowCount(); ++row) {
            if (document.surfaceAt(row)->name() == name)
                return dynamic_cast<Quad *>(document.surfaceAt(row));
        }
        return nullptr;
    }

    static GraphicsQuadItem *quadItem(GraphicsScene *scene, const Document &document, const QString &name)
    {
        for (int row = 0; row < document.rowCount(); ++row) {
            if (document.surfaceAt(row)->name() == name)
                return dynamic_cast<GraphicsQuadItem *>(scene->surfaceItems().value(row));
        }
        return nullptr;
    }

    // A press, moves and a release on the view from one scene point to
    // another, with the window's own event path.
    static void dragOnView(GraphicsView *view, const QPointF &from, const QPointF &to)
    {
        ViewMouse{view}.drag(from, to);
    }

    // The mask of the selected quad switched on and drawn with four clicks in
    // the preview, closed with Return.
    static void drawQuadMask(MainWindow &window, const QRectF &inside)
    {
        SurfaceWidget *panel = window.surfaceWidget();
        QTRY_VERIFY_WITH_TIMEOUT(panel->quadMaskCheckBox->isVisible() && panel->quadMaskCheckBox->isEnabled(), 60000);
        QTest::mouseClick(panel->quadMaskCheckBox, Qt::LeftButton, Qt::NoModifier,
            QPoint(8, panel->quadMaskCheckBox->height() / 2));
        QVERIFY(panel->quadMaskCheckBox->isChecked());
        const ViewMouse mouse{window.previewView()};
        const QPointF points[] = {inside.topLeft(), inside.topRight(), inside.bottomRight(), inside.bottomLeft()};
        for (const QPointF &p : points)
            mouse.click(p);
        window.previewView()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(window.previewView(), Qt::Key_Return);
    }

    static void tickWarping(MainWindow &window)
    {
        SurfaceWidget *panel = window.surfaceWidget();
        QTRY_VERIFY_WITH_TIMEOUT(
            panel->enableWarpingCheckBox->isVisible() && panel->enableWarpingCheckBox->isEnabled(), 60000);
        QTest::mouseClick(panel->enableWarpingCheckBox, Qt::LeftButton, Qt::NoModifier,
            QPoint(8, panel->enableWarpingCheckBox->height() / 2));
        QVERIFY(panel->enableWarpingCheckBox->isChecked());
    }

    // The inner point of the warping grid shown in the preview, dragged.
    static void dragGridPoint(MainWindow &window, const QString &name, const QPointF &offset)
    {
        GraphicsQuadItem *item = quadItem(window.positionScene(), *window.document(), name);
        QVERIFY(item);
        QTRY_VERIFY_WITH_TIMEOUT(item->meshItem() && item->meshItem()->isVisible(), 60000);
        MeshHandle *inner = nullptr;
        for (QGraphicsItem *child : item->meshItem()->childItems()) {
            auto *handle = dynamic_cast<MeshHandle *>(child);
            if (handle && handle->isVisible() && !dynamic_cast<BezierHandle *>(handle) && handle->gridColumn() == 1
                && handle->gridRow() == 1)
                inner = handle;
        }
        QVERIFY2(inner, "no inner point of the warping grid in the preview");
        const QPointF from = inner->scenePos();
        const int before = window.document()->undoStack()->index();
        dragOnView(window.previewView(), from, from + offset);
        QCOMPARE(window.document()->undoStack()->index(), before + 1);
    }

    // Two quads selected, grouped or not, and the handle of what is selected
    // named "corner N", "rotation" or "scale": of the scene's selection frame
    // around the two quads, or of the group that holds them. Null (with a
    // failure) when none is shown.
    static QGraphicsItem *selectionHandle(MainWindow &window, WindowSession &session, bool grouped, const QString &handle)
    {
        session.click("addQuadToolButton");
        session.click("addQuadToolButton");
        clickRow(window, QStringLiteral("Quad 1"));
        clickRow(window, QStringLiteral("Quad 2"), Qt::ControlModifier);
        if (grouped)
            clickMenuEntry(window.menuBar(), QStringLiteral("&Edit"), QStringLiteral("&Group Selected Surfaces"));
        QCoreApplication::processEvents();

        QGraphicsItem *held = nullptr;
        QStringList seen;
        for (QGraphicsItem *item : window.positionScene()->items()) {
            if (!item->isVisible())
                continue;
            const bool corner = dynamic_cast<GroupHandle *>(item)
                && QStringLiteral("corner %1").arg(static_cast<GroupHandle *>(item)->handleIndex()) == handle;
            const bool rotation = dynamic_cast<SurfaceGroupRotateHandle *>(item);
            const bool scale = dynamic_cast<SurfaceGroupScaleHandle *>(item);
            if (corner || rotation || scale)
                seen << QString::fromLatin1(corner ? "corner" : rotation ? "rotation" : "scale");
            if ((handle.startsWith(QLatin1String("corner")) && corner) || (handle == QLatin1String("rotation") && rotation)
                || (handle == QLatin1String("scale") && scale))
                held = item;
        }
        if (!held)
            QTest::qFail(qPrintable(QStringLiteral("no %1 handle shown, only: %2").arg(handle, seen.join(", "))),
                __FILE__, __LINE__);
        return held;
    }

    // One closed step past the history's index before, at its top, that
    // Undo takes back to the project before and Redo gives again.
    static void checkOneClosedStep(WindowSession &session, int index, const QByteArray &before, const QByteArray &after)
    {
        Document &document = session.document();
        QUndoStack *stack = document.undoStack();
        QVERIFY2(stack->index() == index + 1 && stack->count() == index + 1 && stack->canUndo(),
            qPrintable(historyText(stack)));
        QCOMPARE(document.openMacroCount(), 0);
        QVERIFY(document.pendingMacroNames().isEmpty());
        session.undo();
        KORVALITE_COMPARE_PROJECTS(session.saved(), before);
        session.redo();
        KORVALITE_COMPARE_PROJECTS(session.saved(), after);
    }

    // File > Save Project; an untitled show asks for its file.
    static void saveFromMenu(MainWindow &window, DialogResponder &responder, const QString &path, bool untitled)
    {
        if (untitled)
            responder.queue(QStringList{path});
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Save Project"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path) && !window.isWindowModified(), 60000);
    }



private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        useProgramStyle();
        m_picture = m_dir.filePath(QStringLiteral("stage.png"));
        QImage picture(QSize(160, 90), QImage::Format_RGB32);
        picture.fill(QColor(200, 120, 40));
        QVERIFY(picture.save(m_picture));
    }

    void init() { QSettings().clear(); }

    // --- A handle of the selection dragged in the preview --------------------------------

    void selectionHandleDrag_data()
    {
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<QString>("handle");
        // The frame around a selection of surfaces that are not grouped turns
        // and scales them; its corners only show the frame.
        for (bool grouped : {true, false}) {
            for (const char *handle : {"corner 0", "corner 1", "corner 2", "corner 3", "rotation", "scale"}) {
                if (!grouped && QByteArray(handle).startsWith("corner"))
                    continue;
                QTest::addRow("%s handle, %s", handle, grouped ? "grouped" : "not grouped")
                    << grouped << QString::fromLatin1(handle);
            }
        }
    }
    void selectionHandleDrag()
    {
        QFETCH(bool, grouped);
        QFETCH(QString, handle);
        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        Document &document = session.document();
        QUndoStack *stack = document.undoStack();

        QGraphicsItem *held = selectionHandle(window, session, grouped, handle);
        if (!held)
            return;
        QVERIFY2(held && held->isVisible(), qPrintable(handle));

        const int index = stack->index();
        const QByteArray before = session.saved();
        const QPointF from = held->scenePos();
        const QPointF centre = window.positionScene()->sceneRect().center();
        const QPointF towards = (centre - from) / std::max(1.0, QLineF(from, centre).length());
        dragOnView(window.previewView(), from, from + towards * 60 + QPointF(towards.y(), -towards.x()) * 25);
        const QByteArray after = session.saved();
        QVERIFY2(after != before, "the drag moved nothing");
        TestArtifacts::saveScreen(QStringLiteral("windowhistory_selectionhandle_%1_%2")
                                      .arg(handle, grouped ? QStringLiteral("grouped") : QStringLiteral("single")));
        checkOneClosedStep(session, index, before, after);
    }

    // A control (OSC, MIDI) that selects another surface while a handle of the
    // group is held hides the handle and takes its grab away: the release
    // never reaches it, and the drag's step must still close there.
    void controlSelectsMidDrag_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::newRow("corner") << QStringLiteral("corner 0");
        QTest::newRow("rotation") << QStringLiteral("rotation");
        QTest::newRow("scale") << QStringLiteral("scale");
    }
    void controlSelectsMidDrag()
    {
        QFETCH(QString, handle);
        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        Document &document = session.document();
        QUndoStack *stack = document.undoStack();
        QGraphicsItem *held = selectionHandle(window, session, true, handle);
        if (!held)
            return;
        auto *select = dynamic_cast<MappableControlNode *>(
            document.controlNodeRegistry()->findNode("/surfaces/Quad 1/select"));
        QVERIFY(select);

        const int index = stack->index();
        const QByteArray before = session.saved();
        GraphicsView *view = window.previewView();
        const QPointF from = held->scenePos();
        const QPointF to = from + (window.positionScene()->sceneRect().center() - from) * 0.3 + QPointF(20, -10);
        const ViewMouse mouse{view};
        mouse.press(from);
        mouse.move(from + (to - from) * 0.3);
        mouse.move(from + (to - from) * 0.6);
        select->trigger();
        QCoreApplication::processEvents();
        QVERIFY2(!held->isVisible() || !window.positionScene()->mouseGrabberItem(), "the control left the group selected");
        mouse.move(to);
        mouse.release(to);
        QCoreApplication::processEvents();

        const QByteArray after = session.saved();
        QVERIFY2(after != before, "the drag moved nothing");
        checkOneClosedStep(session, index, before, after);
    }

    // --- A media assigned from the media panel --------------------------------------------

    void assignMedia_data()
    {
        QTest::addColumn<int>("quads");
        QTest::addColumn<bool>("selected");
        QTest::newRow("no surface") << 0 << false;
        QTest::newRow("a quad, not selected") << 1 << false;
        QTest::newRow("a quad, selected") << 1 << true;
    }
    void assignMedia()
    {
        QFETCH(int, quads);
        QFETCH(bool, selected);
        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        Document &document = session.document();
        QUndoStack *stack = document.undoStack();
        DialogResponder responder;

        for (int i = 0; i < quads; ++i)
            session.click("addQuadToolButton");
        const int beforeImport = stack->index();
        const QByteArray notImported = session.saved();
        importPicture(window, responder);
        QTRY_COMPARE_WITH_TIMEOUT(stack->index(), beforeImport + 1, 60000);
        if (quads > 0) {
            // A click on the row selects the quad; Ctrl and a click again
            // takes it out of the selection.
            clickRow(window, QStringLiteral("Quad 1"));
            if (!selected)
                clickRow(window, QStringLiteral("Quad 1"), Qt::ControlModifier);
        }
        QCOMPARE(document.selectionModel()->hasSelection(), selected);
        const int shownBefore = document.editedVisualId();
        const int picture = document.mediaModel()->visualByUrl(m_picture)->id();
        QVERIFY(shownBefore != picture);

        const int index = stack->index();
        const QByteArray before = session.saved();
        clickAssignButton(window, picture);
        QTRY_COMPARE_WITH_TIMEOUT(document.editedVisualId(), picture, 60000);
        // With a surface selected the assignment is a step; with none it only
        // chooses the media to edit, which makes no step of its own: the
        // next undo is the import's.
        QCOMPARE(stack->index(), selected ? index + 1 : index);
        QCOMPARE(stack->count(), stack->index());
        const QByteArray after = session.saved();
        TestArtifacts::saveScreen(QStringLiteral("windowhistory_assign_%1").arg(QTest::currentDataTag()).replace(
            QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char(',')));

        const QByteArray undone = selected ? before : notImported;
        session.undo();
        QCOMPARE(document.editedVisualId(), shownBefore);
        KORVALITE_COMPARE_PROJECTS(session.saved(), undone);
        session.redo();
        QCOMPARE(document.editedVisualId(), picture);
        KORVALITE_COMPARE_PROJECTS(session.saved(), after);
        session.undo();
        QCOMPARE(document.editedVisualId(), shownBefore);
        KORVALITE_COMPARE_PROJECTS(session.saved(), undone);
        QCOMPARE(responder.unexpected, 0);
    }

    // --- A quad mask's point moved with Edit Mask -------------------------------------------

    // The move undone, then everything undone and redone up to there, then
    // the move redone: each place of the history saves what it saved when
    // the session first passed it.
    void maskPointMoved()
    {
        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        Document &document = session.document();
        SurfaceWidget *panel = window.surfaceWidget();

        session.click("addQuadToolButton");
        clickRow(window, QStringLiteral("Quad 1"));
        GraphicsQuadItem *item = quadItem(window.positionScene(), document, QStringLiteral("Quad 1"));
        QVERIFY(item);
        const QRectF bounds = item->sceneBoundingRect();
        drawQuadMask(window, bounds.adjusted(bounds.width() * 0.3, bounds.height() * 0.2, -bounds.width() * 0.15,
                                 -bounds.height() * 0.35));
        if (QTest::currentTestFailed())
            return;
        const int drawn = document.undoStack()->index();
        const QByteArray masked = session.saved();

        QTRY_VERIFY_WITH_TIMEOUT(panel->editQuadMaskButton->isVisible() && panel->editQuadMaskButton->isEnabled(), 60000);
        QTest::mouseClick(panel->editQuadMaskButton, Qt::LeftButton);
        QuadMaskHandle *point = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QGraphicsItem *child : window.positionScene()->items()) {
                    if (auto *handle = dynamic_cast<QuadMaskHandle *>(child); handle && handle->isVisible())
                        point = handle;
                }
                return point != nullptr;
            }(),
            60000);
        const QPointF from = point->scenePos();
        dragOnView(window.previewView(), from, from + QPointF(-41, 27));
        QTest::mouseClick(panel->editQuadMaskButton, Qt::LeftButton);
        QCOMPARE(document.undoStack()->index(), drawn + 1);
        const QByteArray moved = session.saved();
        QVERIFY(moved != masked);

        session.undo();
        KORVALITE_COMPARE_PROJECTS(session.saved(), masked);
        session.undo(drawn);
        session.redo(drawn);
        KORVALITE_COMPARE_PROJECTS(session.saved(), masked);
        session.redo();
        KORVALITE_COMPARE_PROJECTS(session.saved(), moved);
        session.undo();
        KORVALITE_COMPARE_PROJECTS(session.saved(), masked);
    }

    // --- A show saved and opened again in the window ----------------------------------------

    void reopenInWindow_data()
    {
        QTest::addColumn<bool>("gridDragged");
        QTest::addColumn<bool>("moved");
        QTest::newRow("mask, warping, a grid point dragged") << true << false;
        QTest::newRow("mask, warping, a grid point dragged, the quad moved") << true << true;
        QTest::newRow("mask, warping") << false << false;
    }
    void reopenInWindow()
    {
        QFETCH(bool, gridDragged);
        QFETCH(bool, moved);
        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        Document &document = session.document();
        DialogResponder responder;

        session.click("addQuadToolButton");
        clickRow(window, QStringLiteral("Quad 1"));
        GraphicsQuadItem *item = quadItem(window.positionScene(), document, QStringLiteral("Quad 1"));
        QVERIFY(item);
        const QRectF bounds = item->sceneBoundingRect();
        drawQuadMask(window, bounds.adjusted(bounds.width() * 0.2, bounds.height() * 0.25, -bounds.width() * 0.3,
                                 -bounds.height() * 0.2));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(quadNamed(document, QStringLiteral("Quad 1"))->isMaskEnabled());
        tickWarping(window);
        if (QTest::currentTestFailed())
            return;
        if (gridDragged) {
            dragGridPoint(window, QStringLiteral("Quad 1"), QPointF(35, -25));
            if (QTest::currentTestFailed())
                return;
        }
        if (moved) {
            // Dragged by its body: the grid point widened its outline, and its
            // stage position moves with the outline's centre.
            const int before = document.undoStack()->index();
            const QPointF grip = item->sceneBoundingRect().center() + QPointF(-15, 10);
            dragOnView(window.previewView(), grip, grip + QPointF(40, 30));
            QCOMPARE(document.undoStack()->index(), before + 1);
        }
        const QPointF position = quadNamed(document, QStringLiteral("Quad 1"))->position();

        // Edit > Undo of every step and Edit > Redo of every step give back
        // the show as it was, the mask included.
        const QByteArray edited = session.saved();
        const int steps = document.undoStack()->index();
        session.undo(steps);
        QCOMPARE(document.undoStack()->index(), 0);
        session.redo(steps);
        KORVALITE_COMPARE_PROJECTS(session.saved(), edited);

        const QString path = session.filePath(QStringLiteral("show.kor"));
        saveFromMenu(window, responder, path, true);
        const QByteArray saved = fileBytes(path);
        QVERIFY(!saved.isEmpty());

        responder.queue(QStringList{path});
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Open Project..."));
        QTRY_VERIFY_WITH_TIMEOUT(document.rowCount() == 1 && document.undoStack()->count() == 0, 60000);
        // The stage position is the one saved, to the bit: what the X and Y
        // controls and presets read.
        const QPointF read = quadNamed(document, QStringLiteral("Quad 1"))->position();
        QVERIFY2(read.x() == position.x() && read.y() == position.y(),
            qPrintable(QStringLiteral("saved at (%1, %2), read at (%3, %4)")
                           .arg(position.x(), 0, 'g', 17).arg(position.y(), 0, 'g', 17)
                           .arg(read.x(), 0, 'g', 17).arg(read.y(), 0, 'g', 17)));
        QVERIFY(QFile::remove(path));
        saveFromMenu(window, responder, path, false);
        TestArtifacts::saveScreen(QStringLiteral("windowhistory_reopen_%1%2").arg(gridDragged ? "grid" : "nogrid", moved ? "_moved" : ""));
        KORVALITE_COMPARE_PROJECTS(fileBytes(path), saved);
        QCOMPARE(responder.unexpected, 0);
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    Application app(argc, argv);
    TestWindowHistory tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_windowhistory.moc"
