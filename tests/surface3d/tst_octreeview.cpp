#include "document/builtinmeshes.h"
#include "surface3d/mesh3d.h"
#include "surface3d/meshoctree.h"
#include "tests/support/glfixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"

#include <GL/gl.h>

#include <functional>

namespace {

// Draws with an orthographic view of (left..right) x (bottom..top) looking
// down -z onto a black framebuffer and returns the picture.
QImage drawn(GlFixture &gl, double left, double right, double bottom, double top, const std::function<void()> &draw,
             const QString &name)
{
    gl.bindFramebuffer();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, right, bottom, top, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    draw();
    glFinish();
    const QImage image = gl.readPixels();
    const QString path = TestArtifacts::picturePath(name);
    if (!path.isEmpty())
        image.save(path);
    return image;
}

// Pixels of about the colour in the image rectangle (image rows, top first).
int count(const QImage &image, const QRect &area, const QColor &color)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) <= 2 && qAbs(c.green() - color.green()) <= 2
                && qAbs(c.blue() - color.blue()) <= 2)
                ++n;
        }
    }
    return n;
}

const QColor Pink(255, 128, 255);
const QColor Green(0, 255, 0);
const QColor Red(255, 0, 0);

} // namespace

class TestOctreeView : public QObject
{
    Q_OBJECT

private slots:
    // Depth 0 is one box of size 1; depth 1 adds the eight octant boxes,
    // whose walls cross the middle.
    void drawDepth()
    {
        GlFixture gl(QSize(64, 64));
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(builtInBoxModel()));
        const QImage whole = drawn(gl, -1, 1, -1, 1, [&] { mesh.constData()->drawOctree(0); }, "octree-depth0");
        // The box's walls at x = +-0.5 fall on columns 16 and 48.
        QVERIFY(count(whole, QRect(14, 20, 4, 24), Pink) >= 20);
        QVERIFY(count(whole, QRect(46, 20, 4, 24), Pink) >= 20);
        QCOMPARE(count(whole, QRect(20, 20, 24, 24), Pink), 0);
        QCOMPARE(count(whole, QRect(0, 0, 10, 64), Pink), 0);

        const QImage octants = drawn(gl, -1, 1, -1, 1, [&] { mesh.constData()->drawOctree(1); }, "octree-depth1");
        QVERIFY(count(octants, QRect(30, 20, 4, 24), Pink) >= 20);
    }

    // An empty cell is a red box without faces; an occupied one a green box
    // with its faces in red.
    void drawCell_data()
    {
        QTest::addColumn<QVector3D>("cell");
        QTest::addColumn<bool>("occupied");
        QTest::newRow("inside the hollow box") << QVector3D(16, 16, 16) << false;
        QTest::newRow("on the +x side") << QVector3D(31, 16, 16) << true;
    }

    void drawCell()
    {
        QFETCH(QVector3D, cell);
        QFETCH(bool, occupied);
        GlFixture gl(QSize(64, 64));
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(builtInBoxModel()));
        // A view of x from lo - 1/32 to lo + 3/32 and y from -1/32 to 3/32
        // around the cell, whose box covers columns 16 to 32 and GL rows 16 to
        // 32 (image rows 32 to 48).
        const double lo = cell.x() / 32.0 - 0.5;
        const float coords[3] = {cell.x(), cell.y(), cell.z()};
        const QImage image = drawn(gl, lo - 1.0 / 32, lo + 3.0 / 32, -1.0 / 32, 3.0 / 32,
                                   [&] { mesh.constData()->drawOctreeCell(coords); },
                                   QStringLiteral("octree-cell-%1").arg(occupied ? "occupied" : "empty"));
        const QColor box = occupied ? Green : Red;
        // The cell's left wall.
        QVERIFY(count(image, QRect(14, 34, 4, 12), box) >= 8);
        // Inside the cell nothing.
        QCOMPARE(count(image, QRect(20, 36, 8, 8), box), 0);
        if (occupied) {
            // The +x side's faces lie on x = 0.5, the cell's right wall, and
            // reach far beyond the cell, up to the top of the picture.
            QVERIFY(count(image, QRect(30, 0, 4, 12), Red) >= 8);
        } else {
            QCOMPARE(count(image, QRect(0, 0, 64, 64), Green), 0);
            // No face line beyond the box.
            QCOMPARE(count(image, QRect(0, 0, 64, 12), Red), 0);
        }
    }
};

KORVALITE_TEST_MAIN(TestOctreeView)
#include "tst_octreeview.moc"
