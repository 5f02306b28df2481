/*
 * Presses the surface panel's add actions in a real main window and checks the corners and uvs of
 * the surface that lands in the document. One window serves nearly the whole run; init() empties
 * its document, resets the stage to 1280 x 960 and brings all of it into the preview. The tests
 * depend on that, because new surfaces are fitted to the part of the stage the preview shows.
 * Corners are converted to scene coordinates first, so expected values read as stage pixels with y
 * growing downwards. The last test builds a document and panel of its own.
 */
#include "core/geometry.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "surfaces/circle.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "surfaces/triangle.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// The expected corners in the tests are worked out from this 4:3 size, so changing it means
// recalculating them.
const QSizeF kStage(1280, 960);

// The surface's output corners in scene coordinates of the 1280 x 960 stage.
QPolygonF sceneCorners(Surface *surface)
{
    // Stays empty for a surface that is neither a Quad nor a K4::Polygon.
    QPolygonF corners;
    QPolygonF output;
    if (auto *quad = dynamic_cast<Quad *>(surface))
        output = quad->positions();
    else if (auto *polygon = dynamic_cast<K4::Polygon *>(surface))
        output = polygon->positions();
    for (const QPointF &point : output)
        corners.append(normalizedToScenePoint(point, kStage, false));
    return corners;
}

// The tolerance applies to each axis separately, so it describes a square around the point and not
// a circle.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

} // namespace

class TestAddSurfaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1600, 1000);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_panel = m_window->surfaceWidget();
        QVERIFY(m_panel);
    }

    // Destroys the window while the application object still exists. m_panel points into the
    // window and must not be used afterwards.
    void cleanupTestCase() { m_window.reset(); }

    void init()
    {
        Document *document = m_window->document();
        document->selectionModel()->clearSelection();
        // Removal works on the selection, so row 0 is selected and removed until none is left. The
        // check inside the loop ends init() if a removal is refused; without it the loop would not
        // finish.
        while (document->rowCount() > 0) {
            document->selectionModel()->select(document->index(0), QItemSelectionModel::ClearAndSelect);
            QVERIFY(document->removeSelectedSurfaces());
        }
        // Cleared after the removals, so that the single entry quadButton() counts comes from its
        // own click.
        document->undoStack()->clear();
        document->_setStageSize(int(kStage.width()), int(kStage.height()));
        m_window->positionScene()->setStageRect(0, 0, kStage.width(), kStage.height());
        GraphicsView *view = m_window->previewView();
        // centerOn() cannot scroll beyond the scene rectangle. This one is large enough for
        // previewShowingNoStage() to reach 60000, 60000.
        view->setSceneRect(QRectF(-100000, -100000, 200000, 200000));
        view->resetTransform();
        // The whole stage in view, with a margin around it.
        view->fitInView(QRectF(-40, -40, kStage.width() + 80, kStage.height() + 80), Qt::KeepAspectRatio);
        view->centerOn(kStage.width() / 2, kStage.height() / 2);
    }

    void panelIsTheSurfacePage()
    {
        QCOMPARE(m_panel->parentWidget() != nullptr, true);
        QCOMPARE(m_panel->objectName(), QStringLiteral("SurfaceTab"));
        // A new user sees the add buttons beside an empty list.
        QVERIFY(m_panel->addQuadToolButton->isVisible());
        QCOMPARE(m_panel->surfaceListView->model()->rowCount(), 0);
    }

    // The quad button: "Quad 1" fitted to the preview, selected, its
    // properties shown.
    void quadButton()
    {
        Document *document = m_window->document();
        document->_setMediaRatio(true, 16, 9);
        QTest::mouseClick(m_panel->addQuadToolButton, Qt::LeftButton);
        QCOMPARE(document->rowCount(), 1);
        QCOMPARE(document->surfaces().first()->name(), QStringLiteral("Quad 1"));
        QCOMPARE(document->undoStack()->count(), 1);
        QCOMPARE(document->selectedSurfaceRows(), QVector<int>({0}));
        QVERIFY(m_panel->surfacePropertiesWidget->isVisible());
        QVERIFY(m_panel->quadPropertiesWidget->isVisible());

        const QPolygonF corners = sceneCorners(document->surfaces().first());
        // Checked before the corners are indexed, since sceneCorners() can return an empty
        // polygon.
        QCOMPARE(corners.size(), 4);
        // 16:9 at the full width of 1280 is 720 high. The remaining 240 are split evenly, so the
        // quad runs from y = 120 to 840, with corner 0 at the bottom left and corner 2 at the top
        // right.
        QVERIFY2(near(corners[0], QPointF(0, 840), 1e-6) && near(corners[2], QPointF(1280, 120), 1e-6),
            qPrintable(QStringLiteral("%1,%2 %3,%4").arg(corners[0].x()).arg(corners[0].y()).arg(corners[2].x())
                           .arg(corners[2].y())));
        const QPolygonF uvs = document->surfaces().first()->uvs();
        // The horizontal uvs span 16/9 around 0.5, that is 8/9 to each side or about -0.389 to
        // 1.389, while the vertical ones run from 0 to 1.
        QVERIFY(near(uvs[0], QPointF(0.5 - 8.0 / 9.0, 0)));
        QVERIFY(near(uvs[2], QPointF(0.5 + 8.0 / 9.0, 1)));
        m_window->grab().save(artifact(QStringLiteral("surfacepanel-added-quad")));
    }

    void quadLineBand()
    {
        Document *document = m_window->document();
        document->_setMediaRatio(true, 16, 9);
        m_panel->addQuadLine();
        QCOMPARE(document->rowCount(), 1);
        Surface *line = document->surfaces().first();
        QVERIFY(dynamic_cast<QuadLine *>(line));
        const QPolygonF corners = sceneCorners(line);
        // A band 0.02 x 720 high across the middle of the fitted rectangle.
        QVERIFY(std::abs((corners[0].y() - corners[3].y()) - 14.4) < 1e-3);
        // 14.4 high and centred on the stage, the band runs from y = 472.8 to 487.2.
        QVERIFY(std::abs((corners[0].y() + corners[3].y()) / 2 - 480) < 1e-3);
        const QPolygonF uvs = line->uvs();
        // The uvs cover the same 0.02 share of the height, centred on 0.5.
        QVERIFY(std::abs(uvs[0].y() - 0.49) < 1e-6 && std::abs(uvs[2].y() - 0.51) < 1e-6);
    }

    // The uvs describe a centred square. At ratio 0.5 its side is 0.5, from 0.25 to 0.75; at ratio
    // 2 it is the full 0 to 1.
    void circleSquare_data()
    {
        QTest::addColumn<int>("numerator");
        QTest::addColumn<int>("denominator");
        QTest::addColumn<QPointF>("low");
        QTest::addColumn<QPointF>("high");
        QTest::newRow("ratio 0.5") << 1 << 2 << QPointF(0.25, 0.25) << QPointF(0.75, 0.75);
        QTest::newRow("ratio 2") << 2 << 1 << QPointF(0, 0) << QPointF(1, 1);
    }
    void circleSquare()
    {
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        QFETCH(QPointF, low);
        QFETCH(QPointF, high);
        Document *document = m_window->document();
        document->_setMediaRatio(true, numerator, denominator);
        m_panel->addCircle();
        QCOMPARE(document->rowCount(), 1);
        Surface *circle = document->surfaces().first();
        QVERIFY(dynamic_cast<Circle *>(circle));
        QCOMPARE(circle->name(), QStringLiteral("Circle 1"));
        QVERIFY(near(circle->uvs()[0], low));
        QVERIFY(near(circle->uvs()[2], high));
        // The square inscribed in the circle of radius 480 about the centre.
        const QPolygonF corners = sceneCorners(circle);
        // The radius is half the stage height. 480 x 0.7071 is about 339.41, which puts corner 0
        // near (300.59, 819.41) for both media ratios.
        const double k = 480 * 0.7071067811865476;
        QVERIFY(near(corners[0], QPointF(640 - k, 480 + k), 1e-6));
    }

    // The media ratio does not shape a triangle. Fitted to 4:1 it would be 320 high, from y = 320
    // to 640, but it spans the full 960 with its tip in the middle of the top edge.
    void triangleFillsVisibleRectangle()
    {
        Document *document = m_window->document();
        document->_setMediaRatio(true, 4, 1);
        m_panel->addTriangle();
        QCOMPARE(document->rowCount(), 1);
        const QPolygonF corners = sceneCorners(document->surfaces().first());
        QVERIFY(near(corners[0], QPointF(0, 960), 1e-6));
        QVERIFY(near(corners[1], QPointF(640, 0), 1e-6));
        QVERIFY(near(corners[2], QPointF(1280, 960), 1e-6));
    }

    void linesInFixedFrame()
    {
        Document *document = m_window->document();
        m_panel->addLines();
        QCOMPARE(document->rowCount(), 1);
        auto *container = dynamic_cast<LineContainer *>(document->surfaces().first());
        QVERIFY(container);
        QCOMPARE(container->name(), QStringLiteral("Lines 1"));
        QCOMPARE(container->editMode(), Surface::EditMode(1));
    }

    // The preview scrolled far from the stage shows none of it: the new quad
    // takes the stage rectangle.
    void previewShowingNoStage()
    {
        Document *document = m_window->document();
        document->_setMediaRatio(true, 16, 9);
        GraphicsView *view = m_window->previewView();
        view->resetTransform();
        view->centerOn(60000, 60000);
        const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
        // Guards the premise: if any of the stage were still in view, the test would pass without
        // reaching the fallback.
        QVERIFY(!shown.intersects(QRectF(QPointF(0, 0), kStage)));
        m_panel->addQuad();
        QCOMPARE(document->rowCount(), 1);
        const QPolygonF corners = sceneCorners(document->surfaces().first());
        // The same corners as in quadButton(), because the media is fitted into the full stage in
        // both cases.
        QVERIFY(near(corners[0], QPointF(0, 840), 1e-6));
        QVERIFY(near(corners[2], QPointF(1280, 120), 1e-6));
    }

    // Uses a document of its own and a panel with a null preview. A quad and a circle take their
    // size from the view, so both are refused with one log message each and add no row.
    void noPreviewWindow()
    {
        Document document;
        SurfaceWidget panel(&document, nullptr);
        LogCapture log;
        panel.addQuad();
        panel.addCircle();
        QCOMPARE(document.rowCount(), 0);
        QCOMPARE(log.texts().filter(QStringLiteral("No preview window !!!")).size(), 2);
        // A mask needs no view.
        panel.addMask();
        QCOMPARE(document.rowCount(), 1);
    }

private:
    // Takes the name without its extension and returns the full path of the PNG, creating the
    // folder if needed.
    static QString artifact(const QString &name)
    {
        QString folder = QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS"));
        if (folder.isEmpty())
            folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
        QDir().mkpath(folder);
        return folder + QLatin1Char('/') + name + QStringLiteral(".png");
    }

    // Created once in initTestCase() and reused by the tests, so whatever a test changes in it has
    // to be undone by init().
    std::unique_ptr<MainWindow> m_window;
    SurfaceWidget *m_panel = nullptr;
};

KORVALITE_TEST_MAIN(TestAddSurfaces)
#include "tst_addsurfaces.moc"
