#pragma once

// A document, a stage scene (or the UV scene) and a shown OpenGL view on it
// at scale 1, as the main window makes them: the editing items are driven as
// a user drives them, with QTest presses, moves and releases on the view.

#include "document/document.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "tests/support/manualclock.h"

#include <QtCore/QDir>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <GL/gl.h>

#include <memory>

struct StageFixture {
    // Undo steps merge within 200 ms of this clock, which only moves when
    // the test says so.
    ManualClock clock;
    Document document;
    std::unique_ptr<GraphicsScene> scene;
    std::unique_ptr<GraphicsView> view;
    GLWidget *gl = nullptr;

    // `share`: the GL widget whose context the view's shares, as every view
    // of the main window shares the hidden one's.
    explicit StageFixture(bool uvSide = false, bool show = true, const QSize &size = QSize(900, 700),
        const QGLWidget *share = nullptr)
    {
        scene.reset(uvSide ? new GraphicsSceneUv : new GraphicsScene);
        scene->setDocument(&document);
        scene->setStageRect(0, 0, 800, 600);
        scene->setBackgroundBrush(QBrush(Qt::black));
        if (!show)
            return;
        view = std::make_unique<GraphicsView>(scene.get(), nullptr);
        gl = new GLWidget(QGLFormat(), nullptr, share);
        view->setViewport(gl);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(size);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setTransform(QTransform());
        view->centerOn(400, 300);
    }

    ~StageFixture()
    {
        view.reset();
        scene->setDocument(nullptr);
    }

    void focusView()
    {
        QApplication::setActiveWindow(view.get());
        view->setFocus(Qt::OtherFocusReason);
    }

    QPoint at(const QPointF &scenePoint) const { return view->mapFromScene(scenePoint); }

    void press(const QPointF &scenePoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        held = Qt::LeftButton;
        heldModifiers = modifiers;
        QTest::mousePress(view->viewport(), Qt::LeftButton, modifiers, at(scenePoint));
    }
    // A move with the held button, sent to the viewport as the window system
    // would (QTest's widget move goes through the cursor, without buttons).
    void move(const QPointF &scenePoint)
    {
        const QPoint p = at(scenePoint);
        QMouseEvent event(QEvent::MouseMove, p, view->viewport()->mapToGlobal(p), Qt::NoButton, held, heldModifiers);
        QApplication::sendEvent(view->viewport(), &event);
    }
    void release(const QPointF &scenePoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        held = Qt::NoButton;
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, modifiers, at(scenePoint));
    }
    Qt::MouseButtons held = Qt::NoButton;
    Qt::KeyboardModifiers heldModifiers = Qt::NoModifier;
    // A press, `steps` moves along the straight line and a release.
    void drag(const QPointF &from, const QPointF &to, int steps = 4, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        press(from, modifiers);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * (double(i) / steps));
        release(to, modifiers);
    }

    // Selects the row alone in the document's selection, as a click in the
    // surface list does; the scene then shows the item's handles.
    void selectRow(int row)
    {
        document.selectionModel()->select(document.index(row, 0), QItemSelectionModel::ClearAndSelect);
    }

    // The view's frame drawn now, read back from GL.
    QImage frame()
    {
        view->setShouldPaint(true);
        view->viewport()->repaint();
        gl->makeCurrent();
        glFinish();
        QImage image(gl->width(), gl->height(), QImage::Format_RGBA8888);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, gl->width(), gl->height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        return image.mirrored();
    }
};

inline bool nearPoint(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

inline QString pointText(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 12).arg(p.y(), 0, 'g', 12);
}

// Saves a picture under the test artifacts folder when one is set.
inline void saveArtifact(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name));
}
