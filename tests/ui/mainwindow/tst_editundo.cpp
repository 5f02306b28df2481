// Undo and redo of the edits made on the stage of the main window, with the
// stage and the input views both shown: a mask drawn point by point, a mask
// left half-drawn with Escape and a triangle corner dragged. Each step is
// checked in the saved project, which holds everything the user keeps.
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicsmaskitem.h"
#include "editor/items/graphicspolygonitem.h"
#include "surfaces/mask.h"
#include "surfaces/triangle.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"
#include "tests/support/viewframe.h"
#include "tests/support/windowsession.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QUndoStack>

namespace {

// The Edit menu's entries, found as the user finds them: by what they say.
QAction *actionWithStatusTip(const MainWindow &window, const QString &tip)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->statusTip() == tip)
            return action;
    return nullptr;
}

void showAndWait(MainWindow &window)
{
    window.setGeometry(40, 40, 1400, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 15000);
}

void saveArtifact(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QRect frame = widget->frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(QDir(folder).filePath(name));
}

} // namespace

class TestEditUndo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_saves = 0;

    // The project as saved now, byte for byte.
    QByteArray saved(Document &document)
    {
        const QString path = m_dir.filePath(QStringLiteral("step%1.kor").arg(++m_saves));
        if (!document.saveProject(path))
            return QByteArray();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
    }

    void undoAndRedoOnTheStage_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("drawn mask") << QStringLiteral("draw");
        QTest::newRow("mask left with Escape") << QStringLiteral("escape");
        QTest::newRow("dragged triangle corner") << QStringLiteral("drag");
    }

    void undoAndRedoOnTheStage()
    {
        QFETCH(QString, edit);
        QVERIFY(m_dir.isValid());
        MainWindow window;
        showAndWait(window);
        Document &document = *window.document();
        GraphicsScene *stage = window.positionScene();
        QVERIFY(stage && window.uvScene() && window.previewView() && window.uvView());
        QVERIFY(window.uvView()->isVisible() && window.previewView()->isVisible());
        QAction *undo = actionWithStatusTip(window, QStringLiteral("Undo"));
        QAction *redo = actionWithStatusTip(window, QStringLiteral("Redo"));
        QVERIFY(undo && redo);
        const ViewMouse mouse{window.previewView()};

        // The triangle the drag takes its corner from, and the stack's start.
        auto *addTriangle = window.findChild<QToolButton *>(QStringLiteral("addTriangleToolButton"));
        QVERIFY(addTriangle);
        if (edit == QLatin1String("drag")) {
            QTest::mouseClick(addTriangle, Qt::LeftButton);
            QCOMPARE(document.rowCount(), 1);
            QVERIFY(dynamic_cast<Triangle *>(document.surfaceAt(0)));
            document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
            document.setEditMode(0, 2);
        }
        const int startIndex = document.undoStack()->index();
        const QByteArray before = saved(document);
        QVERIFY(!before.isEmpty());

        if (edit == QLatin1String("drag")) {
            auto *item = dynamic_cast<GraphicsPolygonItem *>(stage->surfaceItems().value(0));
            QVERIFY(item && item->handles().size() == 3);
            const QPointF corner = item->handle(2)->scenePos();
            mouse.drag(corner, corner + QPointF(40, -30));
        } else {
            auto *addMask = window.findChild<QToolButton *>(QStringLiteral("addMaskToolButton"));
            QVERIFY(addMask);
            QTest::mouseClick(addMask, Qt::LeftButton);
            QVERIFY(stage->editedItem());
            const QPointF centre = stage->sceneRect().center();
            for (const QPointF &offset : {QPointF(-80, -60), QPointF(90, -50), QPointF(20, 70)})
                mouse.click(centre + offset);
            window.previewView()->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(window.previewView(), edit == QLatin1String("draw") ? Qt::Key_Return : Qt::Key_Escape);
            QVERIFY(!stage->editedItem());
        }
        saveArtifact(&window, QStringLiteral("editundo_%1.png").arg(edit));

        if (edit == QLatin1String("escape")) {
            // Gone without a trace: no step to take back, none to bring back.
            QCOMPARE(document.undoStack()->index(), startIndex);
            QVERIFY(!redo->isEnabled());
            QCOMPARE(document.undoStack()->count(), startIndex);
            redo->trigger();
            QCOMPARE(saved(document), before);
            return;
        }

        QCOMPARE(document.undoStack()->index(), startIndex + 1);
        const QByteArray after = saved(document);
        QVERIFY(after != before);
        for (int round = 0; round < 2; ++round) {
            QVERIFY(undo->isEnabled());
            undo->trigger();
            QCOMPARE(document.undoStack()->index(), startIndex);
            QCOMPARE(document.undoStack()->count(), startIndex + 1);
            QCOMPARE(saved(document), before);
            QVERIFY(redo->isEnabled());
            redo->trigger();
            QCOMPARE(document.undoStack()->index(), startIndex + 1);
            QCOMPARE(document.undoStack()->count(), startIndex + 1);
            QCOMPARE(saved(document), after);
        }
    }

    // A mask drawn point by point, then two of its points dragged in point
    // editing, each a step of its own: undoing the drags makes the input view
    // hear of the restored input side, and nothing it answers may enter the
    // history. Every step back and forth leaves the history and the project
    // as they were at that step, and the redone mask is finished and filled
    // as it was when drawn.
    void aDrawnMaskWithMovedPointsUndoesAndRedoes()
    {
        QVERIFY(m_dir.isValid());
        ManualClock clock;
        MainWindow window;
        showAndWait(window);
        Document &document = *window.document();
        GraphicsScene *stage = window.positionScene();
        GraphicsView *view = window.previewView();
        QVERIFY(stage && window.uvScene() && view && window.uvView());
        QVERIFY(window.uvView()->isVisible() && view->isVisible());
        QAction *undo = actionWithStatusTip(window, QStringLiteral("Undo"));
        QAction *redo = actionWithStatusTip(window, QStringLiteral("Redo"));
        QVERIFY(undo && redo);
        const ViewMouse mouse{view};
        const int start = document.undoStack()->index();
        LogCapture log;
        // The inside of the mask to come, far from every point and edge.
        const QPointF centre = stage->sceneRect().center();
        const QPoint inside = view->mapFromScene(centre);
        auto insidePixel = [&] { return frameOf(view).pixel(inside); };
        const QRgb empty = insidePixel();

        // Drawn: four clicks and Return.
        auto *addMask = window.findChild<QToolButton *>(QStringLiteral("addMaskToolButton"));
        QVERIFY(addMask);
        QTest::mouseClick(addMask, Qt::LeftButton);
        QVERIFY(stage->editedItem());
        for (const QPointF &offset : {QPointF(-120, -90), QPointF(120, -90), QPointF(120, 90), QPointF(-120, 90)})
            mouse.click(centre + offset);
        view->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(!stage->editedItem());
        QCOMPARE(document.rowCount(), 1);
        QVERIFY(dynamic_cast<Mask *>(document.surfaceAt(0)));
        QCOMPARE(document.undoStack()->index(), start + 1);
        QCOMPARE(document.editMode(0), 0);
        auto maskItem = [&] { return dynamic_cast<GraphicsMaskItem *>(stage->surfaceItems().value(0)); };
        QVERIFY(maskItem());
        QCOMPARE(maskItem()->handles().size(), 4);
        const QRgb drawn = insidePixel();
        QVERIFY(drawn != empty);
        QVector<QByteArray> states{saved(document)};

        // Point editing from the panel's button, then two drags far enough
        // apart in time to stay two steps.
        auto *editPoints = window.findChild<QPushButton *>(QStringLiteral("editMaskButton"));
        QVERIFY(editPoints);
        QTRY_VERIFY(editPoints->isVisible() && editPoints->isEnabled());
        QTest::mouseClick(editPoints, Qt::LeftButton);
        QCOMPARE(document.editMode(0), 2);
        QCOMPARE(document.undoStack()->index(), start + 1);
        for (int point : {1, 3}) {
            clock.advanceMs(1000);
            const QPointF from = maskItem()->handle(point)->scenePos();
            mouse.drag(from, from + QPointF(30, point == 1 ? -20 : 20));
            QCOMPARE(document.undoStack()->index(), start + states.size() + 1);
            states << saved(document);
            QVERIFY(states.last() != states.at(states.size() - 2));
        }
        const int end = start + states.size();
        QCOMPARE(document.undoStack()->count(), end);
        saveArtifact(&window, QStringLiteral("editundo_maskmoved.png"));

        // Undo leaves every step in no edit mode; redo puts the drags back
        // into point editing, the drawing into none.
        auto checkStep = [&](int step, bool redone) {
            QCOMPARE(document.undoStack()->index(), start + step);
            QCOMPARE(document.undoStack()->count(), end);
            if (step == 0) {
                QCOMPARE(document.rowCount(), 0);
                QCOMPARE(insidePixel(), empty);
                return;
            }
            QCOMPARE(saved(document), states.at(step - 1));
            QVERIFY(maskItem());
            QVERIFY(!stage->editedItem() || stage->editedItem()->editMode() == 2);
            const int mode = redone && step > 1 ? 2 : 0;
            QCOMPARE(document.editMode(0), mode);
            QCOMPARE(maskItem()->editMode(), mode);
            if (step == 1)
                QCOMPARE(insidePixel(), drawn);
        };
        for (int step = states.size() - 1; step >= 0; --step) {
            QVERIFY(undo->isEnabled());
            undo->trigger();
            checkStep(step, false);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(!undo->isEnabled());
        for (int step = 1; step <= states.size(); ++step) {
            QVERIFY(redo->isEnabled());
            redo->trigger();
            checkStep(step, true);
            if (QTest::currentTestFailed())
                return;
            if (step == 1)
                saveArtifact(&window, QStringLiteral("editundo_maskredone.png"));
        }
        QVERIFY(!redo->isEnabled());
#ifndef QT_NO_DEBUG
        // Nobody tried to write while a step ran.
        QVERIFY(!log.contains(QStringLiteral("refused while a step runs")));
#endif
    }
};

KORVALITE_TEST_MAIN(TestEditUndo)
#include "tst_editundo.moc"
