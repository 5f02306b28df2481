// What a view decides before its scene sees the input: the rubber band and its
// combinations with the earlier selection, Ctrl+wheel zoom, the space bar's
// hand dragging, Delete and Backspace, dropped files and the Quartz
// interactive mode. Driven on shown views as a user drives them.
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/surfacehandle.h"
#include "surfaces/quad.h"
#include "tests/editor/stagefixture.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QGesture>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QUndoStack>

namespace {

// A selectable square of the scene, in scene units.
QGraphicsRectItem *addBox(QGraphicsScene &scene, const QRectF &rect)
{
    auto *item = scene.addRect(rect);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    return item;
}

// A quad over the stage rectangle r (normalised coordinates).
int addQuad(Document &document, const QRectF &r)
{
    auto *quad = new Quad(QString());
    quad->setPositions(QPolygonF({r.bottomLeft(), r.bottomRight(), r.topRight(), r.topLeft()}));
    quad->setPosition(quad->center(false));
    return insertSurface(document, quad, QString());
}

QSet<QGraphicsItem *> selectedSet(const QGraphicsScene &scene)
{
    const QList<QGraphicsItem *> list = scene.selectedItems();
    return QSet<QGraphicsItem *>(list.begin(), list.end());
}

// A press on the viewport at p, moves to q (the modifiers of the moves may
// differ from the press's) and a release.
void band(GraphicsView *view, const QPoint &p, const QPoint &q, Qt::KeyboardModifiers pressModifiers,
    Qt::KeyboardModifiers moveModifiers)
{
    QWidget *viewport = view->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, pressModifiers, p);
    for (int i = 1; i <= 3; ++i) {
        const QPoint at = p + (q - p) * i / 3;
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
            moveModifiers);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, moveModifiers, q);
}

QMimeData *urlData(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// Enter, move and drop at the viewport's middle, as a drag from the desktop
// arrives; true when the enter was accepted.
bool dropOn(GraphicsView *view, const QStringList &paths, bool *dropAccepted)
{
    std::unique_ptr<QMimeData> data(urlData(paths));
    const QPoint at = view->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    *dropAccepted = drop.isAccepted();
    return enter.isAccepted();
}

QString touch(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
    return path;
}

} // namespace

class TestViewInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
    }

    // A band of 2 by 2 pixels is a click; 3 pixels in either direction select
    // every item whose shape it touches.
    void bandSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("selects");
        QTest::newRow("2x2 selects nothing") << QSize(2, 2) << false;
        QTest::newRow("3x3 selects") << QSize(3, 3) << true;
        QTest::newRow("3x1 selects") << QSize(3, 1) << true;
        QTest::newRow("1x3 selects") << QSize(1, 3) << true;
    }
    void bandSize()
    {
        QFETCH(QSize, size);
        QFETCH(bool, selects);
        StageFixture stage;
        QGraphicsRectItem *box = addBox(*stage.scene, QRectF(100, 100, 100, 100));
        // The press inside the box must start a band, not click the box.
        box->setAcceptedMouseButtons(Qt::NoButton);
        const QPoint origin = stage.at(QPointF(150, 150));
        band(stage.view.get(), origin, origin + QPoint(size.width() - 1, size.height() - 1), Qt::NoModifier,
            Qt::NoModifier);
        QCOMPARE(box->isSelected(), selects);
        QVERIFY(!stage.view->rubberBandActive());
    }

    // Shift adds the band to the earlier selection, Alt takes the band away
    // from it, both keep what is in both; one selectionChanged() per step.
    void bandCombinations_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        // a and b selected before; the band covers b and c.
        QTest::newRow("plain: the band alone") << int(Qt::NoModifier) << "bc";
        QTest::newRow("shift adds") << int(Qt::ShiftModifier) << "abc";
        QTest::newRow("alt deselects the covered") << int(Qt::AltModifier) << "a";
        QTest::newRow("shift+alt intersects") << int(Qt::ShiftModifier | Qt::AltModifier) << "b";
        QTest::newRow("control counts for nothing") << int(Qt::ControlModifier) << "bc";
    }
    void bandCombinations()
    {
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        StageFixture stage;
        QMap<QChar, QGraphicsRectItem *> boxes;
        boxes['a'] = addBox(*stage.scene, QRectF(50, 50, 40, 40));
        boxes['b'] = addBox(*stage.scene, QRectF(200, 50, 40, 40));
        boxes['c'] = addBox(*stage.scene, QRectF(300, 50, 40, 40));
        boxes['d'] = addBox(*stage.scene, QRectF(500, 50, 40, 40));
        boxes['a']->setSelected(true);
        boxes['b']->setSelected(true);

        QSignalSpy changes(stage.scene.get(), &QGraphicsScene::selectionChanged);
        const auto mods = Qt::KeyboardModifiers(modifiers);
        const QPoint p = stage.at(QPointF(180, 30));
        const QPoint q = stage.at(QPointF(360, 110));
        QTest::mousePress(stage.view->viewport(), Qt::LeftButton, mods, p);
        const int afterPress = changes.count();
        QMouseEvent move(QEvent::MouseMove, q, stage.view->viewport()->mapToGlobal(q), Qt::NoButton, Qt::LeftButton,
            mods);
        QApplication::sendEvent(stage.view->viewport(), &move);
        // The whole band in one move: one notification for it.
        QCOMPARE(changes.count() - afterPress, 1);
        QTest::mouseRelease(stage.view->viewport(), Qt::LeftButton, mods, q);

        QString selected;
        for (auto it = boxes.cbegin(); it != boxes.cend(); ++it)
            if (it.value()->isSelected())
                selected += it.key();
        QCOMPARE(selected, expected);
    }

    // The combination uses the selection of the band's own press: a band
    // started without Shift or Alt, with Shift pressed during the drag, adds
    // to nothing, even when an earlier Shift band saw another selection.
    void bandTakesItsOwnInitialSelection()
    {
        StageFixture stage;
        QGraphicsRectItem *a = addBox(*stage.scene, QRectF(50, 50, 40, 40));
        QGraphicsRectItem *b = addBox(*stage.scene, QRectF(300, 50, 40, 40));
        a->setSelected(true);
        // A Shift band over nothing: the selection stays {a}.
        band(stage.view.get(), stage.at(QPointF(400, 400)), stage.at(QPointF(450, 450)), Qt::ShiftModifier,
            Qt::ShiftModifier);
        QCOMPARE(selectedSet(*stage.scene), QSet<QGraphicsItem *>{a});

        stage.scene->clearSelection();
        band(stage.view.get(), stage.at(QPointF(280, 30)), stage.at(QPointF(360, 110)), Qt::NoModifier,
            Qt::ShiftModifier);
        QCOMPARE(selectedSet(*stage.scene), QSet<QGraphicsItem *>{b});
    }

    // An item of the band's initial selection that leaves the scene during
    // the band is left out, not touched.
    void bandDropsItemsThatLeftTheScene()
    {
        StageFixture stage;
        QGraphicsRectItem *a = addBox(*stage.scene, QRectF(50, 50, 40, 40));
        QGraphicsRectItem *b = addBox(*stage.scene, QRectF(300, 50, 40, 40));
        QGraphicsRectItem *c = addBox(*stage.scene, QRectF(500, 300, 40, 40));
        a->setSelected(true);
        c->setSelected(true);
        QWidget *viewport = stage.view->viewport();
        const QPoint p = stage.at(QPointF(280, 30));
        const QPoint q = stage.at(QPointF(360, 110));
        QTest::mousePress(viewport, Qt::LeftButton, Qt::ShiftModifier, p);
        delete a;
        QMouseEvent move(QEvent::MouseMove, q, viewport->mapToGlobal(q), Qt::NoButton, Qt::LeftButton,
            Qt::ShiftModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ShiftModifier, q);
        QCOMPARE(selectedSet(*stage.scene), (QSet<QGraphicsItem *>{b, c}));
    }

    // The scene's combination on its own: a handle kept selected by an add
    // keeps its surface's row selected in the document.
    void keptHandleKeepsItsRow()
    {
        StageFixture stage;
        const int row = addQuad(stage.document, QRectF(0.1, 0.1, 0.2, 0.2));
        stage.selectRow(row);
        GraphicsSurfaceItem *item = stage.scene->surfaceItems().at(row);
        QGraphicsItem *handle = nullptr;
        for (QGraphicsItem *candidate : stage.scene->items()) {
            const auto *h = dynamic_cast<SurfaceHandle *>(candidate);
            if (h && h->item() == item && (h->flags() & QGraphicsItem::ItemIsSelectable) && h->isVisible())
                handle = candidate;
        }
        QVERIFY(handle);
        stage.document.selectionModel()->clearSelection();
        QVERIFY(!stage.document.selectionModel()->isRowSelected(row, QModelIndex()));

        QPainterPath far;
        far.addRect(QRectF(700, 500, 10, 10));
        QSignalSpy changes(stage.scene.get(), &QGraphicsScene::selectionChanged);
        stage.scene->setSelectionArea(far, Qt::IntersectsItemShape, stage.view->viewportTransform(),
            QSet<QGraphicsItem *>{handle}, 0);
        QVERIFY(handle->isSelected());
        QVERIFY(stage.document.selectionModel()->isRowSelected(row, QModelIndex()));
        QCOMPARE(changes.count(), 1);

        // Nothing changes: no notification.
        stage.scene->setSelectionArea(far, Qt::IntersectsItemShape, stage.view->viewportTransform(),
            QSet<QGraphicsItem *>{handle}, 0);
        QCOMPARE(changes.count(), 1);
    }

    // A rubber band on a drawn frame, saved as a picture.
    void bandIsDrawn()
    {
        StageFixture stage;
        const int row = addQuad(stage.document, QRectF(0.2, 0.2, 0.3, 0.3));
        const QRectF bounds = stage.scene->surfaceItems().at(row)->sceneBoundingRect();
        QWidget *viewport = stage.view->viewport();
        const QPoint p = stage.at(bounds.topLeft() - QPointF(30, 30));
        const QPoint q = stage.at(bounds.center());
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, p);
        QMouseEvent move(QEvent::MouseMove, q, viewport->mapToGlobal(q), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QVERIFY(stage.view->rubberBandActive());
        QCOMPARE(stage.view->rubberBandRect(), QRect(p, q).normalized());
        const QImage frame = stage.frame();
        saveArtifact(frame, QStringLiteral("editor_viewinput_rubberband.png"));
        // The band's light frame on its left edge, half-way down, over black.
        int light = 0;
        for (int x = p.x() - 1; x <= p.x() + 1; ++x) {
            const QColor c = frame.pixelColor(x, (p.y() + q.y()) / 2);
            light = qMax(light, qMin(c.red(), qMin(c.green(), c.blue())));
        }
        QVERIFY2(light > 120, qPrintable(QString::number(light)));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, q);
        QVERIFY(stage.document.selectionModel()->isRowSelected(row, QModelIndex()));
    }

    // One wheel notch with Ctrl zooms by 1/0.9 forwards and 0.9 back, with a
    // log line; without Ctrl the view scrolls and the scale stays.
    void wheel_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("factor");
        QTest::newRow("ctrl forward") << int(Qt::ControlModifier) << 120 << 1.0 / 0.9;
        QTest::newRow("ctrl back") << int(Qt::ControlModifier) << -120 << 0.9;
        QTest::newRow("ctrl two notches") << int(Qt::ControlModifier) << 240 << 1.0 / 0.81;
        QTest::newRow("plain scrolls") << int(Qt::NoModifier) << 120 << 1.0;
    }
    void wheel()
    {
        QFETCH(int, modifiers);
        QFETCH(int, delta);
        QFETCH(double, factor);
        StageFixture stage;
        const double before = stage.view->transform().m11();
        LogCapture log;
        const QPointF at = stage.view->viewport()->rect().center();
        QWheelEvent event(at, stage.view->viewport()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta),
            Qt::NoButton, Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
        QApplication::sendEvent(stage.view->viewport(), &event);
        QVERIFY(event.isAccepted());
        QVERIFY(qAbs(stage.view->transform().m11() / before - factor) < 1e-9);
        bool logged = false;
        for (const QString &text : log.texts())
            logged |= text.contains(QLatin1String("wheel zoom:"));
        QCOMPARE(logged, factor != 1.0);
    }

    // A pinch zooms by the step between its last two scale factors, unless
    // the view's zoom is off (the output windows).
    void pinch_data()
    {
        QTest::addColumn<bool>("zoomEnabled");
        QTest::newRow("editor view zooms") << true;
        QTest::newRow("output window does not") << false;
    }
    void pinch()
    {
        QFETCH(bool, zoomEnabled);
        StageFixture stage;
        stage.view->setZoomEnabled(zoomEnabled);
        const double before = stage.view->transform().m11();
        auto *gesture = new QPinchGesture;
        gesture->setChangeFlags(QPinchGesture::ScaleFactorChanged);
        gesture->setLastScaleFactor(1.25);
        gesture->setScaleFactor(1.5);
        QGestureEvent event(QList<QGesture *>{gesture});
        const bool used = static_cast<QObject *>(stage.view.get())->event(&event);
        QCOMPARE(used, zoomEnabled);
        QVERIFY(qAbs(stage.view->transform().m11() / before - (zoomEnabled ? 1.2 : 1.0)) < 1e-9);
        delete gesture;
    }

    // A held space bar puts every view that scrolls into hand dragging,
    // wherever the focus is; the key reaches no widget while the pointer is
    // over one of them. Views that do not scroll stay as they are.
    void spaceBar_data()
    {
        QTest::addColumn<bool>("overView");
        QTest::newRow("pointer elsewhere: the key goes on") << false;
        QTest::newRow("pointer over a view: the key is swallowed") << true;
    }
    void spaceBar()
    {
        QFETCH(bool, overView);
        StageFixture first;
        StageFixture second;
        StageFixture fixed;
        fixed.view->setScrollEnabled(false);
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QApplication::setActiveWindow(&edit);
        edit.setFocus();
        first.view->setAttribute(Qt::WA_UnderMouse, overView);

        QTest::keyPress(&edit, Qt::Key_Space, Qt::NoModifier);
        for (StageFixture *stage : {&first, &second}) {
            QCOMPARE(stage->view->dragMode(), QGraphicsView::ScrollHandDrag);
            QVERIFY(!stage->view->isInteractive());
        }
        QCOMPARE(fixed.view->dragMode(), QGraphicsView::NoDrag);
        QVERIFY(fixed.view->isInteractive());
        QCOMPARE(edit.text(), overView ? QString() : QStringLiteral(" "));

        // A repeat of the held key changes nothing.
        QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(&edit, &repeatRelease);
        QCOMPARE(first.view->dragMode(), QGraphicsView::ScrollHandDrag);

        QTest::keyRelease(&edit, Qt::Key_Space, Qt::NoModifier);
        for (StageFixture *stage : {&first, &second}) {
            QCOMPARE(stage->view->dragMode(), QGraphicsView::NoDrag);
            QVERIFY(stage->view->isInteractive());
        }
        first.view->setAttribute(Qt::WA_UnderMouse, false);
    }

    // Delete with nothing edited removes the selected surface in one step;
    // while a surface is point-edited, the key is the edited item's and the
    // surface stays.
    void deleteKey_data()
    {
        QTest::addColumn<int>("editMode");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("removed");
        QTest::newRow("not edited, Delete") << 0 << int(Qt::Key_Delete) << true;
        QTest::newRow("not edited, Backspace") << 0 << int(Qt::Key_Backspace) << true;
        QTest::newRow("point editing, Delete") << 2 << int(Qt::Key_Delete) << false;
        QTest::newRow("point editing, Backspace") << 2 << int(Qt::Key_Backspace) << false;
    }
    void deleteKey()
    {
        QFETCH(int, editMode);
        QFETCH(int, key);
        QFETCH(bool, removed);
        StageFixture stage;
        const int row = addQuad(stage.document, QRectF(0.2, 0.2, 0.3, 0.3));
        stage.selectRow(row);
        if (editMode != 0)
            stage.document.setEditMode(row, editMode);
        QCOMPARE(stage.scene->editedItem() != nullptr, editMode != 0);
        stage.focusView();
        const int steps = stage.document.undoStack()->count();
        QTest::keyClick(stage.view.get(), Qt::Key(key));
        QCOMPARE(stage.document.rowCount(), removed ? 0 : 1);
        QCOMPARE(stage.document.undoStack()->count(), steps + (removed ? 1 : 0));
        if (removed)
            QCOMPARE(stage.document.undoStack()->text(steps), QStringLiteral("Remove Surface(s)"));
    }

    // In point editing a press outside the edited item neither deselects nor
    // starts a band.
    void pointEditingKeepsTheMouse()
    {
        StageFixture stage;
        const int row = addQuad(stage.document, QRectF(0.2, 0.2, 0.3, 0.3));
        stage.selectRow(row);
        stage.document.setEditMode(row, 2);
        QWidget *viewport = stage.view->viewport();
        const QPoint outside(5, 5);
        QVERIFY(!stage.scene->surfaceItems().at(row)->sceneBoundingRect().contains(stage.view->mapToScene(outside)));
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, outside);
        QVERIFY(!stage.view->rubberBandActive());
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, outside);
        QVERIFY(stage.document.selectionModel()->isRowSelected(row, QModelIndex()));
    }

    // In point editing, a drag ends its step wherever it is let go: a press
    // off the edited item moves nothing and opens none; a corner dragged off
    // the item is one "Move". The next edit is then a step of its own, and
    // Undo takes it back.
    void pointEditingDragLeavesNoStepOpen_data()
    {
        QTest::addColumn<bool>("fromCorner");
        QTest::addColumn<QStringList>("added");
        QTest::newRow("pressed off the item, let go off it") << false << QStringList{};
        QTest::newRow("a corner dragged off the item") << true << QStringList{QStringLiteral("Move")};
    }
    void pointEditingDragLeavesNoStepOpen()
    {
        QFETCH(bool, fromCorner);
        QFETCH(QStringList, added);
        StageFixture stage;
        const int row = addQuad(stage.document, QRectF(0.2, 0.2, 0.3, 0.3));
        stage.selectRow(row);
        stage.document.setEditMode(row, 2);
        GraphicsSurfaceItem *item = stage.scene->surfaceItems().at(row);
        auto *quadItem = dynamic_cast<GraphicsQuadItem *>(item);
        QVERIFY(quadItem && quadItem->cornerHandle(0)->isVisible());
        const QPointF from = fromCorner ? quadItem->cornerHandle(0)->scenePos() : QPointF(20, 20);
        QVERIFY(fromCorner || !item->sceneBoundingRect().contains(from));
        auto *quad = static_cast<Quad *>(stage.document.surfaceAt(row));
        const QPolygonF before = quad->positions();
        const QString name = quad->name();
        QUndoStack *stack = stage.document.undoStack();
        const int steps = stack->count();
        const QPointF to(40, 30);
        QVERIFY(!item->sceneBoundingRect().contains(to));
        stage.drag(from, to);

        QCOMPARE(stage.document.openMacroCount(), 0);
        QVERIFY(stage.document.pendingMacroNames().isEmpty());
        QStringList texts;
        for (int i = steps; i < stack->count(); ++i)
            texts << stack->text(i);
        QCOMPARE(texts, added);
        QCOMPARE(quad->positions() != before, fromCorner);

        stage.document.setName(row, QStringLiteral("renamed"));
        QCOMPARE(stack->count(), steps + added.size() + 1);
        QVERIFY(stack->canUndo());
        stack->undo();
        QCOMPARE(stage.document.surfaceAt(row)->name(), name);
        QCOMPARE(stack->index(), steps + added.size());
        stack->redo();
        QCOMPARE(stage.document.surfaceAt(row)->name(), QStringLiteral("renamed"));
    }

    // The UV view takes media files only (suffixes compared in lower case);
    // the preview view takes any file list; both take 3D models.
    void drops_data()
    {
        QTest::addColumn<bool>("uvSide");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("enterAccepted");
        QTest::addColumn<QStringList>("emitted");
        QTest::newRow("uv: a movie in capitals") << true << QStringList{"CLIP.MOV"} << true << QStringList{"CLIP.MOV"};
        QTest::newRow("uv: a picture") << true << QStringList{"a.png"} << true << QStringList{"a.png"};
        QTest::newRow("uv: text refused") << true << QStringList{"notes.txt"} << false << QStringList{};
        // A model is taken on entering; this one does not load, so the drop is not.
        QTest::newRow("uv: a model enters") << true << QStringList{"mesh.obj"} << true << QStringList{};
        QTest::newRow("uv: media among others") << true << QStringList{"notes.txt", "b.jpg", "c.qtz"} << true
                                                << QStringList{"b.jpg", "c.qtz"};
        QTest::newRow("preview: anything enters") << false << QStringList{"notes.txt"} << true << QStringList{};
        QTest::newRow("preview: media") << false << QStringList{"a.gif"} << true << QStringList{"a.gif"};
    }
    void drops()
    {
        QFETCH(bool, uvSide);
        QFETCH(QStringList, names);
        QFETCH(bool, enterAccepted);
        QFETCH(QStringList, emitted);
        QTemporaryDir dir;
        QStringList paths;
        for (const QString &name : names)
            paths << touch(dir, name);
        StageFixture stage(uvSide);
        QSignalSpy dropped(stage.view.get(), &GraphicsView::mediasDropped);
        bool dropAccepted = false;
        QCOMPARE(dropOn(stage.view.get(), paths, &dropAccepted), enterAccepted);
        QCOMPARE(dropAccepted, !emitted.isEmpty());
        if (emitted.isEmpty()) {
            QCOMPARE(dropped.count(), 0);
            return;
        }
        QCOMPARE(dropped.count(), 1);
        QStringList expected;
        for (const QString &name : emitted)
            expected << dir.filePath(name);
        QCOMPARE(dropped.first().first().toStringList(), expected);
    }

    // In the Quartz interactive mode a click goes out as a signal at the
    // scene point of the pointer's pixel, truncated to whole units; the scene
    // sees nothing.
    void quartzInteractive()
    {
        StageFixture stage;
        stage.view->scale(1.5, 1.5);
        QGraphicsRectItem *box = addBox(*stage.scene, stage.scene->sceneRect());
        stage.view->setQuartzInteractive(true);
        QVERIFY(stage.scene->isNonInteractive());

        QPointF received(-1, -1);
        Qt::MouseButton button = Qt::NoButton;
        connect(stage.view.get(), &GraphicsView::quartzMousePressEvent, this, [&](QMouseEvent *event) {
            received = event->localPos();
            button = event->button();
        });
        QWidget *viewport = stage.view->viewport();
        const QPointF at(10.6, 20.2);
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at.toPoint()), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        const QPointF scene = stage.view->mapToScene(QPoint(11, 20));
        QCOMPARE(received, QPointF(int(scene.x()), int(scene.y())));
        QCOMPARE(button, Qt::LeftButton);
        QVERIFY(!box->isSelected());
        QVERIFY(!stage.view->rubberBandActive());

        int keys = 0;
        connect(stage.view.get(), &GraphicsView::quartzKeyPressEvent, this, [&keys](QKeyEvent *event) {
            if (event->key() == Qt::Key_A)
                ++keys;
        });
        stage.focusView();
        QTest::keyClick(stage.view.get(), Qt::Key_A);
        QCOMPARE(keys, 1);

        stage.view->setQuartzInteractive(false);
        QVERIFY(!stage.scene->isNonInteractive());
    }

    // The pointer is mirrored: every move reports its scene point, leaving
    // the view says so.
    void cursorMirroring()
    {
        StageFixture stage;
        QSignalSpy moved(stage.view.get(), &GraphicsView::cursorMoved);
        QSignalSpy left(stage.view.get(), &GraphicsView::cursorLeaved);
        const QPoint p = stage.at(QPointF(200, 100));
        QMouseEvent move(QEvent::MouseMove, p, stage.view->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(stage.view->viewport(), &move);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().first().toPointF(), stage.view->mapToScene(p));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(stage.view.get(), &leave);
        QCOMPARE(left.count(), 1);
        stage.view->setOutputCursorEnabled(false);
        QCOMPARE(left.count(), 2);
    }
};

KORVALITE_TEST_MAIN(TestViewInput)
#include "tst_viewinput.moc"
