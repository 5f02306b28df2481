/*
 * Exercises Line: its defaults from QSettings, its saved form, its length, the outlines computed
 * from width and cap style, cloning, and the static buffers lines share. Outlines are computed on
 * request and marked dirty by edits, so the tests depend on the order of setters, outline calls
 * and outlinesDirty(). They also need both the output positions and the input uvs, which setPoints
 * supplies together. Cap styles appear as numbers: 0 is flat, 16 square and 32 round, as in
 * Qt::PenCapStyle. Only the last test needs an OpenGL context.
 */
#include "surfaces/line.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QSettings>
#include <QtGui/QOpenGLContext>
#include <QtOpenGL/QGLBuffer>

#include <cmath>
#include <memory>

namespace {

// A polygon of the listed points (two points would otherwise read as a rectangle).
QPolygonF pts(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// Stands for the owning container: lines only keep the pointer.
LineContainer *fakeContainer(quintptr value)
{
    // No object lives at such an address. The result may be stored and compared but never
    // dereferenced.
    return reinterpret_cast<LineContainer *>(value);
}

// Each setter fills one side only: positions for the output, uvs for the input.
void setPoints(Line &line, const QPolygonF &positions, const QPolygonF &uvs)
{
    line.setPositionsLinked(positions);
    line.setUvsLinked(uvs);
}

// Every point lies on the rectangle's edge (within 1e-9).
bool onBoundary(const QPolygonF &polygon, const QRectF &rect)
{
    // An empty polygon passes, so callers compare the number of points first.
    for (const QPointF &p : polygon) {
        const bool onX = std::fabs(p.x() - rect.left()) < 1e-9 || std::fabs(p.x() - rect.right()) < 1e-9;
        const bool onY = std::fabs(p.y() - rect.top()) < 1e-9 || std::fabs(p.y() - rect.bottom()) < 1e-9;
        // Being level with an edge is not enough: for the unit square, (0, 5) matches the left
        // edge's x but lies far outside. The widened rect rejects it while still allowing for
        // rounding.
        if (!(onX || onY) || !rect.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(p))
            return false;
    }
    return true;
}

} // namespace

class TestLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this after each data row, failed ones included. Without it a lineWidth stored by
    // one row would become the default of the next.
    void cleanup()
    {
        QSettings().clear();
    }

    void defaultsFromSettings_data()
    {
        QTest::addColumn<QVariant>("lineWidth");
        QTest::addColumn<QVariant>("lineStyle");
        QTest::addColumn<float>("width");
        QTest::addColumn<int>("capStyle");

        // An invalid QVariant leaves the key unset, which gives the built-in width 25 and a flat
        // cap.
        QTest::newRow("nothing set") << QVariant() << QVariant() << 25.0f << 0;
        QTest::newRow("width 40") << QVariant(40) << QVariant() << 40.0f << 0;
        QTest::newRow("fractional width") << QVariant(12.5) << QVariant(0) << 12.5f << 0;
        QTest::newRow("style 1 gives round caps") << QVariant() << QVariant(1) << 25.0f << 32;
        QTest::newRow("any other style is round too") << QVariant() << QVariant(2) << 25.0f << 32;
    }

    void defaultsFromSettings()
    {
        QFETCH(QVariant, lineWidth);
        QFETCH(QVariant, lineStyle);
        QFETCH(float, width);
        QFETCH(int, capStyle);

        {
            // Written, and the QSettings object closed, before the line is made, because the line
            // takes its defaults from there.
            QSettings settings;
            if (lineWidth.isValid())
                settings.setValue(QStringLiteral("lineWidth"), lineWidth);
            if (lineStyle.isValid())
                settings.setValue(QStringLiteral("lineStyle"), lineStyle);
        }
        Line line(fakeContainer(0x10));
        QCOMPARE(line.width(), width);
        QCOMPARE(line.capStyle(), capStyle);
        QCOMPARE(line.container(), fakeContainer(0x10));
        QCOMPARE(line.pathStart(), 0.0f);
        QCOMPARE(line.pathEnd(), 1.0f);
        // A new line counts as dirty, as no outline has been computed yet.
        QVERIFY(line.outlinesDirty());
        QCOMPARE(line.typeName(), QStringLiteral("line"));
    }

    void roundTrip()
    {
        Line line(nullptr);
        line.setVisualId(2);
        setPoints(line, pts({QPointF(-0.5, 0.25), QPointF(0.75, -1)}), pts({QPointF(0.1, 0.2), QPointF(0.9, 0.7)}));
        // 37.5 has an exact float form, so it survives the trip unchanged.
        line.setWidth(37.5f);
        line.setCapStyle(32);

        const QVariantMap map = line.toVariantMap();
        QCOMPARE(map.value(QStringLiteral("type")).toString(), QStringLiteral("line"));
        // QVariant would convert between float, double and int on reading, so the stored types are
        // checked on their own.
        QCOMPARE(map.value(QStringLiteral("width")).userType(), int(QMetaType::Float));
        QCOMPARE(map.value(QStringLiteral("width")).toFloat(), 37.5f);
        QCOMPARE(map.value(QStringLiteral("capStyle")).userType(), int(QMetaType::Int));
        QCOMPARE(map.value(QStringLiteral("capStyle")).toInt(), 32);
        // The size fits a 4-byte count followed by two points of two 8-byte doubles each: 4 + 2 *
        // 16 = 36.
        QCOMPARE(map.value(QStringLiteral("positions")).toByteArray().size(), 36);

        Line loaded(nullptr);
        QVERIFY(loaded.fromVariantMap(map));
        QCOMPARE(loaded.positions(), line.positions());
        QCOMPARE(loaded.polygonUvs(), line.polygonUvs());
        QCOMPARE(loaded.width(), 37.5f);
        QCOMPARE(loaded.capStyle(), 32);
        // Saving again must give the same map, which also covers base values such as the visual id
        // that are not compared one by one.
        QCOMPARE(loaded.toVariantMap(), map);
    }

    void loading_data()
    {
        QTest::addColumn<QString>("missingKey");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<float>("width");
        QTest::addColumn<int>("capStyle");

        // Without the polygon nothing of the line is read.
        QTest::newRow("no positions") << "positions" << false << 30.0f << 32;
        QTest::newRow("no polygonuvs") << "polygonuvs" << false << 30.0f << 32;
        // A missing width overwrites the old value with 0. Neither the 30 set before loading nor
        // the default of 25 remains.
        QTest::newRow("no width loads width 0") << "width" << true << 0.0f << 32;
        // The width column is 10 here because the source's width is still in the map and is read
        // as usual.
        QTest::newRow("no capStyle loads a flat cap") << "capStyle" << true << 10.0f << 0;
    }

    void loading()
    {
        QFETCH(QString, missingKey);
        QFETCH(bool, loads);
        QFETCH(float, width);
        QFETCH(int, capStyle);

        Line source(nullptr);
        setPoints(source, pts({QPointF(0, 0), QPointF(1, 0)}), pts({QPointF(0, 0), QPointF(1, 1)}));
        source.setWidth(10.0f);
        source.setCapStyle(32);
        QVariantMap map = source.toVariantMap();
        map.remove(missingKey);

        Line line(nullptr);
        // Differs from the source's 10, so the result tells what happened: 30 means nothing was
        // read, 10 means the saved width was taken.
        line.setWidth(30.0f);
        line.setCapStyle(32);
        QCOMPARE(line.fromVariantMap(map), loads);
        QCOMPARE(line.width(), width);
        QCOMPARE(line.capStyle(), capStyle);
    }

    void length_data()
    {
        QTest::addColumn<QPolygonF>("positions");
        QTest::addColumn<double>("length");

        QTest::newRow("two points") << pts({QPointF(0, 0), QPointF(0.3, 0.4)}) << 0.5;
        QTest::newRow("one point") << pts({QPointF(1, 1)}) << 0.0;
        // Only a line of exactly two points has a length. The path through these three would
        // measure 2, yet the result is 0.
        QTest::newRow("three points") << pts({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}) << 0.0;
        // A repeated point is stored nudged 0.0001 down, like any polygon's.
        QTest::newRow("coinciding points") << pts({QPointF(0.5, 0.5), QPointF(0.5, 0.5)}) << 0.0001;
    }

    void length()
    {
        QFETCH(QPolygonF, positions);
        QFETCH(double, length);
        Line line(nullptr);
        line.setPositionsLinked(positions);
        // The absolute tolerance absorbs rounding, as in the difference between 0.5 and its nudged
        // neighbour, and is still far too small to confuse 0.0001 with 0.
        QVERIFY(std::fabs(line.length() - length) < 1e-12);
    }

    void outlines_data()
    {
        QTest::addColumn<int>("capStyle");
        QTest::addColumn<QRectF>("output");
        QTest::addColumn<QRectF>("input");
        QTest::addColumn<int>("points");

        // Width 25: 0.05 of line space on the output, 0.025 of the input; the
        // outline is the stroke's rectangle, its closing point dropped.
        QTest::newRow("flat cap") << 0 << QRectF(QPointF(0, -0.025), QPointF(1, 0.025))
                                  << QRectF(QPointF(0.25, 0.4875), QPointF(0.75, 0.5125)) << 4;
        // A square cap adds half the stroke at each end. On the output that is 0.025, so x runs
        // from -0.025 to 1.025; on the input it is 0.0125, so 0.25 becomes 0.2375 and 0.75 becomes
        // 0.7625.
        QTest::newRow("square cap") << 16 << QRectF(QPointF(-0.025, -0.025), QPointF(1.025, 0.025))
                                    << QRectF(QPointF(0.2375, 0.4875), QPointF(0.7625, 0.5125)) << 8;
    }

    void outlines()
    {
        QFETCH(int, capStyle);
        QFETCH(QRectF, output);
        QFETCH(QRectF, input);
        QFETCH(int, points);

        Line line(nullptr);
        line.setWidth(25.0f);
        line.setCapStyle(capStyle);
        setPoints(line, pts({QPointF(0, 0), QPointF(1, 0)}), pts({QPointF(0.25, 0.5), QPointF(0.75, 0.5)}));
        const QPolygonF outputOutline = line.outputOutline();
        const QPolygonF inputOutline = line.inputOutline();
        // Clean only now: the outlines are built when asked for, not when the points are set.
        QVERIFY(!line.outlinesDirty());
        QCOMPARE(outputOutline.size(), points);
        QCOMPARE(inputOutline.size(), points);
        // This check and the bounding rects below need each other. Points crowded into one corner
        // would pass here, and a stray point inside the rect would pass there.
        QVERIFY(onBoundary(outputOutline, output));
        QVERIFY(onBoundary(inputOutline, input));
        QCOMPARE(outputOutline.boundingRect(), output);
        QCOMPARE(inputOutline.boundingRect(), input);
    }

    void roundCapOutlineReachesHalfAWidthBeyond()
    {
        Line line(nullptr);
        line.setWidth(25.0f);
        line.setCapStyle(32);
        setPoints(line, pts({QPointF(0, 0), QPointF(1, 0)}), pts({QPointF(0, 0), QPointF(1, 0)}));
        const QRectF bounds = line.outputOutline().boundingRect();
        // The arc's points are computed, so the extent is compared with a tolerance instead of
        // exactly.
        QVERIFY(std::fabs(bounds.left() + 0.025) < 1e-6);
        QVERIFY(std::fabs(bounds.right() - 1.025) < 1e-6);
        QVERIFY(std::fabs(bounds.top() + 0.025) < 1e-6);
        // The rounded ends need more points than the 8 of a square cap.
        QVERIFY(line.outputOutline().size() > 8);
        // The closing point is dropped for round caps too, so the ends of the list differ.
        QVERIFY(line.outputOutline().first() != line.outputOutline().last());
    }

    void outlinesNeedTwoPointsOnBothSides()
    {
        Line line(nullptr);
        line.setPositionsLinked(pts({QPointF(0, 0), QPointF(1, 0)}));
        // The output side has its two points, but without uvs not even the output outline is
        // built.
        QVERIFY(line.outputOutline().isEmpty());
        // The failed attempt must leave the mark in place, otherwise the call after setUvsLinked
        // would return the empty outline again.
        QVERIFY(line.outlinesDirty());

        line.setUvsLinked(pts({QPointF(0, 0), QPointF(1, 0)}));
        QVERIFY(!line.outputOutline().isEmpty());
        QVERIFY(!line.outlinesDirty());

        // Every edit marks them again, even one that leaves the points as they are.
        line.setWidth(50.0f);
        QVERIFY(line.outlinesDirty());
        // Twice the width gives twice the height, 0.1 instead of 0.05, so the outline was rebuilt
        // and not taken from before.
        QCOMPARE(line.outputOutline().boundingRect().height(), 0.1);
        line.setPositions(line.positions());
        QVERIFY(line.outlinesDirty());
        // Called only to clear the mark, so that the next check shows what setPolygonUvs does. The
        // result is not needed.
        line.outputOutline();
        line.setPolygonUvs(pts({QPointF(0, 0), QPointF(1, 0)}));
        QVERIFY(line.outlinesDirty());
    }

    void cloneKeepsLineFields()
    {
        Line line(fakeContainer(0x20));
        setPoints(line, pts({QPointF(0, 0), QPointF(1, 0)}), pts({QPointF(0, 0), QPointF(1, 0)}));
        line.setWidth(12.0f);
        line.setCapStyle(32);
        line.setPathStart(0.25f);
        line.setPathEnd(0.5f);
        // Computes the outlines before cloning, so the source is clean. The clone must be dirty
        // all the same, which shows that the mark is not copied.
        line.outputOutline();

        std::unique_ptr<Surface> copy(line.clone());
        Line *clone = dynamic_cast<Line *>(copy.get());
        QVERIFY(clone);
        QCOMPARE(clone->container(), fakeContainer(0x20));
        QCOMPARE(clone->width(), 12.0f);
        QCOMPARE(clone->capStyle(), 32);
        QCOMPARE(clone->pathStart(), 0.25f);
        QCOMPARE(clone->pathEnd(), 0.5f);
        QVERIFY(clone->outlinesDirty());
        // The clone builds its own outline from the copied points, width and cap, and must arrive
        // at the same result.
        QCOMPARE(clone->outputOutline(), line.outputOutline());
        QCOMPARE(clone->typeName(), QStringLiteral("line"));
    }

    // Relies on no OpenGL context being current on entry, so other tests in this class must not
    // leave one behind. The buffers are static and shared between lines, hence the calls without a
    // Line object.
    void sharedBuffers()
    {
        // Without a current context nothing can be made; the next call, with
        // one, makes the buffers.
        QVERIFY(!QOpenGLContext::currentContext());
        QVERIFY(!Line::createSharedBuffers());
        QVERIFY(!Line::sharedVertexBuffer());
        QVERIFY(!Line::sharedTexCoordBuffer());
        QVERIFY(!Line::sharedIndexBuffer());

        GlFixture gl;
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        // A context alone creates nothing; createSharedBuffers has to be called again.
        QVERIFY(!Line::sharedVertexBuffer());

        QVERIFY(Line::createSharedBuffers());
        QGLBuffer *vertices = Line::sharedVertexBuffer();
        QVERIFY(vertices && Line::sharedTexCoordBuffer() && Line::sharedIndexBuffer());
        QCOMPARE(vertices->type(), QGLBuffer::VertexBuffer);
        QCOMPARE(Line::sharedTexCoordBuffer()->type(), QGLBuffer::VertexBuffer);
        QCOMPARE(Line::sharedIndexBuffer()->type(), QGLBuffer::IndexBuffer);

        struct Expected {
            QGLBuffer *buffer;
            int bytes;
        };
        // The vertex buffer holds 12 floats of 4 bytes, which is 48: four corners with x, y and z.
        // The 32 bytes of texture coordinates fit two floats for each corner.
        for (const Expected &e : {Expected{vertices, 48}, Expected{Line::sharedTexCoordBuffer(), 32},
                 Expected{Line::sharedIndexBuffer(), 24}}) {
            // QGLBuffer's size() and read() work on the bound buffer, so each one is bound first
            // and released afterwards.
            QVERIFY(e.buffer->bind());
            QCOMPARE(e.buffer->size(), e.bytes);
            e.buffer->release();
        }

        QVERIFY(vertices->bind());
        float strip[12] = {};
        QVERIFY(vertices->read(0, strip, int(sizeof(strip))));
        vertices->release();
        // Four corners of a strip of length 1 along x and width 1 centred on y = 0, listed round
        // its edge from (0, -0.5) to (1, -0.5).
        const float expected[12] = {0, -0.5f, 0, 0, 0.5f, 0, 1, 0.5f, 0, 1, -0.5f, 0};
        for (int i = 0; i < 12; ++i)
            QCOMPARE(strip[i], expected[i]);

        // A repeated call succeeds and keeps the existing buffer, so pointers obtained earlier
        // stay good.
        QVERIFY(Line::createSharedBuffers());
        QCOMPARE(Line::sharedVertexBuffer(), vertices);
    }
};

KORVALITE_TEST_MAIN(TestLine)
#include "tst_line.moc"
