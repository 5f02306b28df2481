// The stage views at device pixel ratios of 1.25, 1.5 and 2 (screen scaling
// of 125 %, 150 %, 200 %): the input view, the stage preview and an output
// view draw a selected corner handle where the view maps its vertex, over
// their whole window, and a drag from the drawn handle moves the vertex.
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/surfacehandle.h"
#include "outputs/output.h"
#include "surfaces/quad.h"
#include "tests/editor/itemtesthelpers.h"
#include "tests/editor/stagefixture.h"
#include "tests/support/documentfixture.h"
#include "tests/support/scaledchild.h"
#include "tests/support/testmain.h"

#include <QtGui/QWindow>

#include <cmath>
#include <memory>

namespace {

enum class ViewKind { Input, Preview, Output };

// A quad well inside the stage and inside the output's picture.
Quad *makeQuad()
{
    auto *quad = new Quad(QStringLiteral("Quad"));
    const QPolygonF corners({QPointF(-0.3, -0.25), QPointF(0.3, -0.25), QPointF(0.3, 0.25), QPointF(-0.3, 0.25)});
    quad->setPositions(corners);
    quad->setUvs(QPolygonF({QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.8, 0.8), QPointF(0.2, 0.8)}));
    quad->setPosition(quad->center(false));
    return quad;
}

// The view's frame drawn now, read back in device pixels: the whole buffer of
// the window, which Qt makes the view's size times the ratio, rounded.
QImage devicePixels(GraphicsView *view)
{
    view->setShouldPaint(true);
    view->viewport()->repaint();
    auto *gl = static_cast<GLWidget *>(view->viewport());
    gl->makeCurrent();
    glFinish();
    const qreal ratio = gl->devicePixelRatioF();
    const QSize size(qRound(gl->width() * ratio), qRound(gl->height() * ratio));
    QImage image(size, QImage::Format_RGBA8888);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored().convertToFormat(QImage::Format_RGB32);
}

bool isWhite(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
}

// The centre of the white ring drawn around `around` (device pixels): the
// middle of its outermost white pixels on the row and on the column through
// that point, searched within `reach`. Null when no ring is there.
QPointF ringCentre(const QImage &image, QPoint around, int reach)
{
    int left = -1;
    int right = -1;
    int top = -1;
    int bottom = -1;
    for (int d = -reach; d <= reach; ++d) {
        const QPoint h(around.x() + d, around.y());
        if (image.rect().contains(h) && isWhite(image.pixel(h))) {
            if (left < 0)
                left = h.x();
            right = h.x();
        }
        const QPoint v(around.x(), around.y() + d);
        if (image.rect().contains(v) && isWhite(image.pixel(v))) {
            if (top < 0)
                top = v.y();
            bottom = v.y();
        }
    }
    if (left < 0 || top < 0 || right - left < 4 || bottom - top < 4)
        return QPointF();
    return QPointF((left + right) / 2.0, (top + bottom) / 2.0);
}

} // namespace

Q_DECLARE_METATYPE(ViewKind)

class TestViewScale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handlesFollowThePointer_data()
    {
        ScaledChild::addScaleRows();
    }

    void handlesFollowThePointer()
    {
        QFETCH(QString, factor);
        QString output;
        QVERIFY2(ScaledChild::run("handlesAtThisScale", factor, &output), qPrintable(output));
    }

    // Run by handlesFollowThePointer in a child scaled by its factor.
    void handlesAtThisScale_data()
    {
        QTest::addColumn<ViewKind>("kind");
        QTest::newRow("input view") << ViewKind::Input;
        QTest::newRow("stage preview") << ViewKind::Preview;
        QTest::newRow("output view") << ViewKind::Output;
    }

    void handlesAtThisScale()
    {
        QFETCH(ViewKind, kind);
        const double factor = ScaledChild::factor();
        if (factor <= 0)
            QSKIP("run by handlesFollowThePointer at a device pixel ratio of its own");

        StageFixture f(kind == ViewKind::Input, kind != ViewKind::Output, QSize(640, 480));
        if (kind == ViewKind::Output) {
            // An output's view, as the main window makes it for its window.
            f.document.addOutput();
            f.view = std::make_unique<GraphicsView>(nullptr);
            f.gl = new GLWidget(QGLFormat(), nullptr, nullptr);
            f.view->setViewport(f.gl);
            f.view->setScene(f.scene.get());
            f.view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            f.view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            f.view->setOutput(f.document.outputModel()->outputs().first());
            f.view->resize(640, 480);
            f.view->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        }
        GraphicsView *view = f.view.get();
        QCOMPARE(view->viewport()->devicePixelRatioF(), factor);

        insertSurface(f.document, makeQuad());
        // The input view shows the surfaces of the visual being edited.
        if (kind == ViewKind::Input)
            editVisualOfRow(f);
        f.selectRow(0);
        auto *item = dynamic_cast<GraphicsQuadItem *>(f.scene->surfaceItems().value(0));
        QVERIFY(item);
        SurfaceHandle *handle = item->cornerHandle(0);
        QVERIFY(handle->isVisible());
        handle->setSelected(true);

        // Drawn once to place the output view's stage, then read.
        devicePixels(view);
        const QImage frame = devicePixels(view);
        const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        saveArtifact(frame, QStringLiteral("viewscale_%1_%2.png").arg(tag).arg(factor));
        QCOMPARE(frame.size(), QSize(qRound(view->viewport()->width() * factor),
                                   qRound(view->viewport()->height() * factor)));

        // The ring is drawn around the point the view maps the vertex to.
        const QPointF mapped = view->viewportTransform().map(handle->scenePos());
        const QPointF expected = mapped * factor;
        const QPointF drawn = ringCentre(frame, expected.toPoint(), int(30 * factor));
        QVERIFY2(!drawn.isNull(), qPrintable(QStringLiteral("no handle around (%1, %2)")
                                                 .arg(expected.x()).arg(expected.y())));
        QVERIFY2(std::abs(drawn.x() - expected.x()) <= 2 && std::abs(drawn.y() - expected.y()) <= 2,
            qPrintable(QStringLiteral("handle drawn at (%1, %2), the view maps it to (%3, %4)")
                           .arg(drawn.x()).arg(drawn.y()).arg(expected.x()).arg(expected.y())));

        // The pointer on the drawn handle takes it.
        const QPointF from = view->mapToScene((drawn / factor).toPoint());
        const QPointF before = handle->scenePos();
        const QPoint press = (drawn / factor).toPoint();
        const QPoint release = press + QPoint(40, 30);
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, press);
        for (int i = 1; i <= 4; ++i) {
            const QPoint p = press + (release - press) * i / 4;
            QMouseEvent move(QEvent::MouseMove, p, view->viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &move);
        }
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, release);
        const QPointF moved = handle->scenePos() - before;
        const QPointF asked = view->mapToScene(release) - from;
        QVERIFY2(nearPoint(moved, asked, 0.05 * std::max(std::abs(asked.x()), std::abs(asked.y()))),
            qPrintable(
                QStringLiteral("the handle moved by %1, the pointer by %2").arg(pointText(moved), pointText(asked))));
    }
};

KORVALITE_TEST_MAIN(TestViewScale)
#include "tst_viewscale.moc"
