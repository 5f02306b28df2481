/*
 * Checks how Surface3D solves a camera from links between mesh vertices and stage points, and when
 * it falls back on the manual placement. The helpers make inputs with a known answer: cameraView
 * projects the box through a 40-degree OpenCV camera, and the solver has to find that camera
 * again. manualOracle composes the manual placement separately, for comparison with
 * modelToStage(). Most tests load an output, give the surface its box, choose transform mode 1,
 * set the calibration output and then insert links. Each insertion calibrates again, so the number
 * of links decides whether a solution exists.
 */
#include "surface3d/surface3d.h"

#include "core/geometry.h"
#include "core/log.h"
#include "outputs/output.h"
#include "surface3d/mesh3d.h"
#include "surface3d/mesh3dfilepath.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/surface3d/meshtestsupport.h"

#include <QtGui/QMatrix4x4>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The unit box centred on the origin, its corner k at (+-0.5, +-0.5, +-0.5)
// by the bits of k.
QSharedDataPointer<Mesh3D> boxMesh()
{
    std::vector<gxl3d::vec3> corners;
    for (int k = 0; k < 8; ++k)
        corners.push_back(gxl3d::vec3{(k & 4) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 1) ? 0.5f : -0.5f});
    // Corner indices of the six faces, each cut along the diagonal from its first to its third
    // corner. The first face, {0, 1, 3, 2}, has the x bit clear, so it lies at x = -0.5 and gives
    // the triangles 0, 1, 3 and 0, 3, 2.
    static const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    std::vector<uint32_t> triangles;
    for (const auto &q : quads) {
        for (int i : {q[0], q[1], q[2], q[0], q[2], q[3]})
            triangles.push_back(uint32_t(i));
    }
    gxl3d::Mesh *mesh = MeshTest::meshOf(corners, triangles);
    mesh->build_edges(false);
    return QSharedDataPointer<Mesh3D>(new Mesh3D(MeshTest::modelOf({mesh})));
}

// The box is the surface's mesh 0 with vertices 0 to 7, the indices the links below use. The file
// path is a default one and the 2D mesh pointer is null.
void giveBox(Surface3D &surface)
{
    surface.setMesh(Mesh3DFilePath(), boxMesh(), QSharedDataPointer<Mesh2D>());
}

// An output's settings under the keys fromVariantMap() is given in these tests. Position, rotation
// and scale place the output on the stage; the size of the virtual image follows from stageSize
// alone.
QVariantMap outputMap(const QSizeF &stageSize, const QPointF &position, double rotation, double scale)
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), QStringLiteral("Projector"));
    map.insert(QStringLiteral("stageSize"), stageSize);
    map.insert(QStringLiteral("position"), position);
    map.insert(QStringLiteral("rotation"), rotation);
    map.insert(QStringLiteral("scale"), scale);
    return map;
}

// The stage points at which a 40-degree camera sees the surface's vertices,
// through the output's virtual image: the projections of cv::projectPoints
// with the principal point in the middle of the image.
QVector<QPointF> cameraView(Surface3D &surface, const Output &output, int vertices)
{
    // Made only to read the size of the virtual image; the cast is there because the constructor
    // takes a pointer to a non-const output.
    const Surface3DCalibration image(const_cast<Output *>(&output));
    const double w = double(image.imageWidth() * 0.5f);
    const double h = double(image.imageHeight() * 0.5f);
    // Half the image height over the tangent of half the field of view. An image 900 pixels high
    // gives 450 / tan(20 degrees), about 1236.4 pixels. The same value serves both axes, which
    // makes the pixels square.
    const double f = h / std::tan(20.0 * M_PI / 180.0);
    const cv::Mat camera = (cv::Mat_<double>(3, 3) << f, 0, w, 0, f, h, 0, 0, 1);
    // A rotation vector as OpenCV takes it: its direction is the axis and its length the angle in
    // radians, here about 0.63 or 36 degrees. The turn shows the box obliquely, so its corners
    // differ in depth.
    const cv::Mat rotation = (cv::Mat_<double>(3, 1) << 0.35, -0.5, 0.15);
    // OpenCV's camera looks along +z. With the box's centre at depth 4 and its corners 0.87 from
    // the centre, each corner lies in front of the camera.
    const cv::Mat translation = (cv::Mat_<double>(3, 1) << 0.1, -0.05, 4.0);
    std::vector<cv::Point3f> points;
    for (int i = 0; i < vertices; ++i) {
        const QVector3D v = surface.vertexPosition(0, i);
        points.emplace_back(v.x(), v.y(), v.z());
    }
    std::vector<cv::Point2f> projected;
    cv::projectPoints(points, rotation, translation, camera, cv::noArray(), projected);
    QVector<QPointF> stage;
    // Pixels go back to the output's own units before the mapping to the stage: the middle of a
    // 1600 by 900 image becomes (0.8, 0.45).
    for (const cv::Point2f &p : projected)
        stage.append(output.mapToStage(QPointF(p.x / 1000.0, p.y / 1000.0)));
    return stage;
}

// The manual placement as QMatrix4x4 composes it.
QMatrix4x4 manualOracle(const Surface3D &surface)
{
    // Each call multiplies on the right, so a vertex meets them in reverse: the 3D rotation first,
    // then the scale, the turn in the plane and last the move. Another order would give a
    // different matrix.
    QMatrix4x4 m;
    m.translate(float(surface.position().x()), float(surface.position().y()), 0);
    // The axis points along -z, so a positive angle turns clockwise with x to the right and y up.
    m.rotate(float(surface.rotation()), 0, 0, -1);
    m.scale(float(surface.scale()));
    m.rotate(quaternionFromEulerAngles(surface.rotation3DEuler()));
    return m;
}

// The test is a negated "within tolerance" so that a NaN entry counts as a difference; comparing
// with > would let it through.
bool near(const QDoubleMatrix4x4 &a, const QMatrix4x4 &b, double tolerance)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (!(std::abs(a(row, column) - double(b(row, column))) <= tolerance))
                return false;
    return true;
}

// Measured in the stage plane; the z of the mapped vertex is left out.
double distance(const QVector3D &a, const QPointF &b)
{
    return std::hypot(double(a.x()) - b.x(), double(a.y()) - b.y());
}

} // namespace

// Qt Test runs each slot as a test, and a slot whose name ends in _data supplies the rows for its
// namesake. Tests share no objects. Where a test has both an output and a surface, the output is
// declared first and so outlives the surface that points to it.
class TestSurface3DCalibration : public QObject
{
    Q_OBJECT

private slots:
    // The virtual image is the output's unscaled size times 1000; the
    // solver starts from a 40-degree camera on it.
    void calibrationImage()
    {
        Output output(QStringLiteral("Projector"));
        output.fromVariantMap(outputMap(QSizeF(1.6, 0.9), QPointF(0, 0), 0, 1));
        const Surface3DCalibration calibration(&output);
        QCOMPARE(calibration.imageWidth(), 1600.0f);
        QCOMPARE(calibration.imageHeight(), 900.0f);
        // The factor is 1 / tan(20 degrees) and 450 is half the image height: the same focal
        // length cameraView uses for this output.
        QCOMPARE(calibration.initialFocalLength(), 2.7474774194546225 * 450);
        // Before any solving the field of view reads 50, which is not the 40 degrees behind the
        // starting focal length, and the error is the largest double.
        QCOMPARE(calibration.fov(), 50.0);
        QCOMPARE(calibration.error(), std::numeric_limits<double>::max());

        // The same calibration object is asked again after the output is loaded with scale 2: the
        // width stays 1600 and does not become 3200. It is compared in whole pixels.
        output.fromVariantMap(outputMap(QSizeF(1.6, 0.9), QPointF(0, 0), 0, 2));
        QCOMPARE(int(calibration.imageWidth()), 1600);
    }

    // Both rows expect the same camera. The second shows that the output's own move, turn and
    // scale do not leak into the solution.
    void cameraOracle_data()
    {
        QTest::addColumn<QVariantMap>("output");
        QTest::newRow("output in the middle") << outputMap(QSizeF(1.6, 0.9), QPointF(0, 0), 0, 1);
        QTest::newRow("output moved, turned and scaled") << outputMap(QSizeF(1.6, 0.9), QPointF(0.3, -0.2), 15, 0.8);
    }

    // Links on the projections of the box's corners through a 40-degree
    // camera give that camera back, and the surface's placement puts each
    // linked corner on its stage point.
    void cameraOracle()
    {
        QFETCH(QVariantMap, output);
        Output projector(QStringLiteral("Projector"));
        projector.fromVariantMap(output);
        Surface3D surface;
        giveBox(surface);
        // Position and scale differ from the identity, so the check of the manual placement with
        // five links cannot pass on an untouched matrix.
        surface.setPosition(QPointF(0.1, 0.2));
        surface.setScale(0.5);
        surface.setTransformMode(1);
        surface.setCalibrationOutput(&projector, true);
        // The largest double stands for no calibration yet, as opposed to the 100 of a failed one
        // below.
        QCOMPARE(surface.calibrationError(), std::numeric_limits<double>::max());
        const QVector<QPointF> points = cameraView(surface, projector, 8);

        for (int i = 0; i < 5; ++i)
            surface.insertLink(i, Surface3DLink(nullptr, 0, i, points.at(i)));
        // Five links leave the camera undetermined: the manual placement stays.
        QCOMPARE(surface.calibrationError(), 100.0);
        QVERIFY(!surface.isCalibrated());
        QVERIFY(near(surface.modelToStage(), manualOracle(surface), 1e-6));

        // The sixth link is the first with which a solution is possible; the checks after the loop
        // see the result with all eight.
        for (int i = 5; i < 8; ++i)
            surface.insertLink(i, Surface3DLink(nullptr, 0, i, points.at(i)));
        const Surface3DCalibration *camera = surface.calibration();
        QVERIFY(camera);
        // The projected points are floats and the solver works by approximation, so the angle is
        // held to half a degree and not to equality.
        QVERIFY2(std::abs(camera->fov() - 40.0) < 0.5, qPrintable(QString::number(camera->fov())));
        // Square pixels: the aspect is the image's width over its height.
        QVERIFY2(std::abs(camera->aspect() - 16.0 / 9.0) < 1e-3, qPrintable(QString::number(camera->aspect())));
        // QCOMPARE compares doubles relative to their size, which leaves no room around 0. Adding
        // 1 to both sides allows a tiny offset from the centre.
        QCOMPARE(camera->centerX() + 1.0, 1.0);
        QCOMPARE(camera->centerY() + 1.0, 1.0);
        QVERIFY2(surface.calibrationError() < 1.0, qPrintable(QString::number(surface.calibrationError())));
        QVERIFY(surface.isCalibrated());

        const QDoubleMatrix4x4 toStage = surface.modelToStage();
        for (int i = 0; i < 8; ++i) {
            const QVector3D onStage = toStage.map(surface.vertexPosition(0, i));
            QVERIFY2(distance(onStage, points.at(i)) < 1e-3,
                qPrintable(QStringLiteral("vertex %1 lands %2 from its point").arg(i).arg(distance(onStage, points.at(i)))));
            QVERIFY(distance(surface.links().at(i).projectedPoint(), points.at(i)) < 1e-3);
        }
        // linkPoints() gives the points as they were entered, in link order, whereas
        // projectedPoint() above is where the solved camera puts the vertex.
        QCOMPARE(surface.linkPoints(), QPolygonF(points));
        // The camera looks at the box from in front: every corner between
        // the near and far planes.
        const QDoubleMatrix4x4 clip = camera->projection() * camera->modelView();
        for (int i = 0; i < 8; ++i) {
            const QVector3D ndc = clip.map(surface.vertexPosition(0, i));
            QVERIFY(ndc.z() > -1.0f && ndc.z() < 1.0f);
        }
    }

    // A pose-only step keeps the intrinsics of the last full calibration.
    void poseOnlyKeepsTheIntrinsics()
    {
        Output projector(QStringLiteral("Projector"));
        projector.fromVariantMap(outputMap(QSizeF(1.6, 0.9), QPointF(0, 0), 0, 1));
        Surface3D surface;
        giveBox(surface);
        surface.setTransformMode(1);
        surface.setCalibrationOutput(&projector, false);
        const QVector<QPointF> points = cameraView(surface, projector, 8);
        for (int i = 0; i < 8; ++i)
            surface.insertLink(i, Surface3DLink(nullptr, 0, i, points.at(i)));
        // Taken before the step, as values, so that the later calibration cannot change them.
        const double fov = surface.calibration()->fov();
        const double aspect = surface.calibration()->aspect();
        const QDoubleMatrix4x4 pose = surface.calibration()->modelView();

        // The shift of 0.01 is 10 pixels of the virtual image (times 1000, at scale 1): enough to
        // change the pose, little enough for the surface to stay calibrated.
        surface.setLink(3, Surface3DLink(nullptr, 0, 3, points.at(3) + QPointF(0.01, 0)), false);
        QCOMPARE(surface.calibration()->fov(), fov);
        QCOMPARE(surface.calibration()->aspect(), aspect);
        QVERIFY(surface.calibration()->modelView() != pose);
        // The link was made with a null surface; setLink() enters the surface that holds it.
        QCOMPARE(surface.links().at(3).surface(), &surface);
        QVERIFY(surface.isCalibrated());
    }

    // The log carries the camera and the GL matrices in their fixed form.
    void reports()
    {
        Output projector(QStringLiteral("Projector"));
        projector.fromVariantMap(outputMap(QSizeF(1.6, 0.9), QPointF(0, 0), 0, 1));
        Surface3D surface;
        giveBox(surface);
        surface.setTransformMode(1);
        surface.setCalibrationOutput(&projector, false);
        const QVector<QPointF> points = cameraView(surface, projector, 6);
        // Five links go in before the capture starts, so the log read below comes from the sixth
        // insertion, the one that can succeed.
        for (int i = 0; i < 5; ++i)
            surface.insertLink(i, Surface3DLink(nullptr, 0, i, points.at(i)));
        LogCapture log;
        surface.insertLink(5, Surface3DLink(nullptr, 0, 5, points.at(5)));
        const QStringList lines = log.texts(QLog::LogMsg);
        const int calib = lines.indexOf(QStringLiteral("LOG: ============= Calib"));
        QVERIFY2(calib >= 0, qPrintable(lines.join('\n')));
        QVERIFY2(lines.at(calib + 1).startsWith(QStringLiteral("LOG: FOV: 40 - Aspect: ")),
            qPrintable(lines.at(calib + 1)));
        QVERIFY(lines.at(calib + 1).endsWith(QStringLiteral(" - Center: 0 , 0")));
        QCOMPARE(lines.at(calib + 2), QStringLiteral("LOG: CameraMatrix:"));
        // The camera matrix takes three lines, calib + 3 to calib + 5, and the last row of such a
        // matrix is 0, 0, 1.
        QCOMPARE(lines.at(calib + 5), QStringLiteral("LOG: 0 , 0 , 1"));
        QVERIFY(lines.at(calib + 6).startsWith(QStringLiteral("LOG: Translation: ")));
        QVERIFY(lines.at(calib + 7).startsWith(QStringLiteral("LOG: Rotation: ")));
        QVERIFY(lines.at(calib + 8).startsWith(QStringLiteral("LOG: Distortion: ")));
        // Seven separators mean eight distortion coefficients.
        QCOMPARE(lines.at(calib + 8).count(QStringLiteral(" , ")), 7);

        const int mv = lines.indexOf(QStringLiteral("LOG: double mv[16] = {"));
        QVERIFY(mv > calib);
        const QDoubleMatrix4x4 modelView = surface.calibration()->modelView();
        for (int i = 0; i < 16; ++i) {
            const QString line = lines.at(mv + 1 + i);
            QVERIFY2(line.endsWith(QStringLiteral(" ,")), qPrintable(line));
            // Cuts off the five characters of "LOG: " in front and the two of " ," behind: "LOG:
            // 0.5 ," has 10 characters, so mid(5, 3) leaves "0.5".
            const double value = line.mid(5, line.size() - 7).toDouble();
            // The log holds rounded numbers. The tolerance grows with values above 1 and stays at
            // 1e-5 for smaller ones, where a relative bound would be too tight.
            QVERIFY2(std::abs(value - modelView.constData()[i]) <= 1e-5 * std::max(1.0, std::abs(value)),
                qPrintable(line));
        }
        // The 16 values fill mv + 1 to mv + 16, so the array closes at mv + 17 and the fifth line
        // compared, mv + 21, opens the projection array.
        QCOMPARE(lines.mid(mv + 17, 5),
            (QStringList{QStringLiteral("LOG: };"), QStringLiteral("LOG: glMatrixMode(GL_MODELVIEW);"),
                QStringLiteral("LOG: glLoadIdentity();"), QStringLiteral("LOG: glLoadMatrixd(mv);"),
                QStringLiteral("LOG: double proj[16] = {")}));
        // The projection values fill mv + 22 to mv + 37 and the closing brace is at mv + 38, which
        // puts this call at mv + 39.
        QCOMPARE(lines.at(mv + 39), QStringLiteral("LOG: glMatrixMode(GL_PROJECTION);"));
        QVERIFY(lines.at(mv + 41).startsWith(QStringLiteral("LOG: glLoadMatrixd(proj);")));
    }

    // Error exactly 100 counts as failed: the manual placement shows.
    void manualPlacementWhenNotCalibrated_data()
    {
        // The underscore is needed because case is a keyword. The number selects the branch of the
        // test below.
        QTest::addColumn<int>("case_");
        QTest::newRow("error exactly 100") << 0;
        QTest::newRow("calibration output gone") << 1;
        QTest::newRow("manual mode") << 2;
    }

    // Case 0 never reaches a solution; cases 1 and 2 calibrate with eight links first and then
    // lose the calibration in different ways. All three must end at the same manual matrix.
    void manualPlacementWhenNotCalibrated()
    {
        QFETCH(int, case_);
        Output projector(QStringLiteral("Projector"));
        projector.fromVariantMap(outputMap(QSizeF(1.6, 0.9), QPointF(0, 0), 0, 1));
        Surface3D surface;
        giveBox(surface);
        // Each part of the manual placement gets a value of its own, so that a part left out or
        // applied in the wrong order shows in the final comparison.
        surface.setPosition(QPointF(0.3, -0.4));
        surface.setRotation(30);
        surface.setScale(0.7);
        surface.setRotation3DEuler(QVector3D(10, 40, -20));
        surface.setTransformMode(1);
        surface.setCalibrationOutput(&projector, false);
        const QVector<QPointF> points = cameraView(surface, projector, 8);
        const int count = case_ == 0 ? 5 : 8;
        for (int i = 0; i < count; ++i)
            surface.insertLink(i, Surface3DLink(nullptr, 0, i, points.at(i)));
        if (case_ == 0)
            QCOMPARE(surface.calibrationError(), 100.0);
        if (case_ == 1) {
            QVERIFY(surface.isCalibrated());
            // Called while the surface is calibrated, so that a matrix kept from that state would
            // show up in the last comparison.
            surface.modelToStage();
            surface.setCalibrationOutput(nullptr, false);
            // Taking the output away keeps the links and the mode, and sets the error back to the
            // largest double instead of 100.
            QCOMPARE(surface.links().size(), 8);
            QCOMPARE(surface.transformMode(), 1);
            QCOMPARE(surface.calibrationError(), std::numeric_limits<double>::max());
        }
        if (case_ == 2) {
            QVERIFY(surface.isCalibrated());
            surface.modelToStage();
            // Only the mode changes here; the links and the output stay set.
            surface.setTransformMode(0);
        }
        QVERIFY(!surface.isCalibrated());
        QVERIFY(near(surface.modelToStage(), manualOracle(surface), 1e-6));
    }

    // Links kept without a calibration output wait for one: calibrating
    // does nothing.
    void linksWithoutCalibrationOutput()
    {
        Surface3D surface;
        giveBox(surface);
        surface.setTransformMode(1);
        for (int i = 0; i < 8; ++i)
            surface.insertLink(i, Surface3DLink(nullptr, 0, i, QPointF(0.1 * i, 0.05 * i)));
        QCOMPARE(surface.links().size(), 8);
        // Each of these calls must return without touching the missing output, and those that edit
        // links must still do so.
        surface.calibrate(true);
        surface.setLink(2, Surface3DLink(nullptr, 0, 2, QPointF(1, 1)), true);
        surface.removeLink(0);
        surface.updateLinkStagePoints();
        surface.rescaleLinks(QSizeF(1, 1), QSizeF(2, 1));
        QCOMPARE(surface.links().size(), 7);
        // With link 0 removed, the former link 2 is at index 1. Its point is still (1, 1), so
        // neither the stage update nor the rescaling moved it.
        QCOMPARE(surface.links().at(1).point2D(), QPointF(1, 1));
        QVERIFY(!surface.calibration());
        QCOMPARE(surface.calibrationError(), std::numeric_limits<double>::max());
        QVERIFY(!surface.isCalibrated());
        QVERIFY(near(surface.modelToStage(), manualOracle(surface), 1e-6));
    }

    // A solver that gives up counts as a failed calibration, with a log
    // line; links read from a file can hold anything.
    void solverFailure_data()
    {
        // A side of 0.0009 times 1000 is 0.9, less than one pixel. In the other rows the size is
        // ordinary and the value alone upsets the solver.
        QTest::addColumn<QSizeF>("stageSize");
        QTest::addColumn<double>("value");
        // The camera's image centre falls outside an image of 0 pixels.
        QTest::newRow("output too small for an image") << QSizeF(0.0009, 0.0009) << 0.0;
        QTest::newRow("links at NaN") << QSizeF(1.6, 0.9) << std::nan("");
        QTest::newRow("links at infinity") << QSizeF(1.6, 0.9) << HUGE_VAL;
    }

    void solverFailure()
    {
        QFETCH(QSizeF, stageSize);
        QFETCH(double, value);
        Output projector(QStringLiteral("Projector"));
        projector.fromVariantMap(outputMap(stageSize, QPointF(0, 0), 0, 1));
        Surface3D surface;
        giveBox(surface);
        surface.setTransformMode(1);
        surface.setCalibrationOutput(&projector, false);
        LogCapture log;
        for (int i = 0; i < 8; ++i) {
            // A grid three points wide with a step of 0.0001: link 5 lies at (0.0002, 0.0001).
            // Link 6 takes the row's value for both coordinates instead.
            const QPointF point(0.0001 * (i % 3), 0.0001 * (i / 3));
            surface.insertLink(i, Surface3DLink(nullptr, 0, i, i == 6 ? QPointF(value, value) : point));
        }
        // At least one line, not an exact count, because each further insertion calibrates again
        // and may report again.
        QVERIFY2(log.texts().filter(QStringLiteral("Surface3D::calibrate: the camera could not be solved")).size() >= 1,
            qPrintable(log.texts().join('\n')));
        // A solver that gives up ends with the same 100 as too few links, so isCalibrated() treats
        // both alike.
        QCOMPARE(surface.calibrationError(), 100.0);
        QVERIFY(!surface.isCalibrated());
        QVERIFY(near(surface.modelToStage(), manualOracle(surface), 1e-6));
    }

    // The links keep their place on an output that moves or changes size.
    void outputChanges()
    {
        Output projector(QStringLiteral("Projector"));
        projector.fromVariantMap(outputMap(QSizeF(1, 1), QPointF(0, 0), 0, 1));
        Surface3D surface;
        giveBox(surface);
        surface.setTransformMode(1);
        surface.setCalibrationOutput(&projector, false);
        const QVector<QPointF> points = cameraView(surface, projector, 8);
        for (int i = 0; i < 8; ++i)
            surface.insertLink(i, Surface3DLink(nullptr, 0, i, points.at(i)));
        QVERIFY(surface.isCalibrated());
        const double fov = surface.calibration()->fov();
        // outputPoint() is the link's place in the output's coordinates and point2D() its place on
        // the stage; mapToStage() leads from the first to the second.
        const QPointF before = surface.links().at(2).outputPoint();
        QVERIFY(std::abs(projector.mapToStage(before).x() - points.at(2).x()) < 1e-12);

        projector.setPosition(QPointF(0.5, 0.25));
        // Carries the output's move to the links: the output point stays, and the stage point
        // shifts by the same 0.5 in x.
        surface.updateLinkStagePoints();
        QCOMPARE(surface.links().at(2).outputPoint(), before);
        QVERIFY(std::abs(surface.links().at(2).point2D().x() - (points.at(2).x() + 0.5)) < 1e-12);
        QCOMPARE(surface.calibration()->fov(), fov);
        // The camera is relative to the output: the box moves with it.
        const QVector3D moved = surface.modelToStage().map(surface.vertexPosition(0, 2));
        QVERIFY(distance(moved, surface.links().at(2).point2D()) < 1e-3);

        // The old and new sizes come as arguments; the output itself is not resized. Going from
        // width 1 to 2 doubles x, and the equal heights leave y as it was.
        surface.rescaleLinks(QSizeF(1, 1), QSizeF(2, 1));
        QCOMPARE(surface.links().at(2).outputPoint(), QPointF(before.x() * 2, before.y()));
        QCOMPARE(surface.calibration()->fov(), fov);
    }

    void linkQueries()
    {
        Output projector(QStringLiteral("Projector"));
        Surface3D surface;
        giveBox(surface);
        surface.setCalibrationOutput(&projector, false);
        surface.insertLink(0, Surface3DLink(nullptr, 0, 3, QPointF(0.1, 0.2)));
        // Also inserted at index 0, so it pushes the first link to index 1; linkPoints() below
        // therefore starts with (0.3, 0.4). It names mesh 1, which the box does not have.
        surface.insertLink(0, Surface3DLink(nullptr, 1, 4, QPointF(0.3, 0.4)));
        QVERIFY(surface.hasLink(0, 3));
        QVERIFY(surface.hasLink(1, 4));
        QVERIFY(!surface.hasLink(0, 4));
        QVERIFY(!surface.hasLink(1, 3));
        QCOMPARE(surface.linkPoints(), QPolygonF(QVector<QPointF>{QPointF(0.3, 0.4), QPointF(0.1, 0.2)}));
        // A vertex the mesh does not have sits at the origin.
        QCOMPARE(surface.links().at(0).vertexPosition(), QVector3D());
        QCOMPARE(surface.vertexPosition(0, 8), QVector3D());
        QCOMPARE(surface.vertexPosition(0, -1), QVector3D());
        QCOMPARE(surface.vertexPosition(-1, 0), QVector3D());
        // A corner is 0.5 from the origin along each axis: the square root of 3 times 0.25, about
        // 0.866.
        QCOMPARE(surface.vertexPosition(0, 3).length(), float(std::sqrt(0.75)));

        surface.setCurrentLink(0, 5, QPointF(0.5, 0.5));
        QCOMPARE(surface.currentLink().surface(), &surface);
        QCOMPARE(surface.currentLink().vertexIndex(), 5);
        // Setting the current link fills in its surface and vertex but leaves the output point at
        // its default, even with a calibration output set.
        QCOMPARE(surface.currentLink().outputPoint(), QPointF());

        // Goes further than setting a null output, which keeps the links and the mode: here both
        // are cleared as well.
        surface.resetCalibration();
        QCOMPARE(surface.transformMode(), 0);
        QVERIFY(surface.links().isEmpty());
        QVERIFY(!surface.calibration());
        QVERIFY(!surface.calibrationOutput());
    }

    // A copy owns a calibration of its own.
    void copiesCalibrateApart()
    {
        Output projector(QStringLiteral("Projector"));
        projector.fromVariantMap(outputMap(QSizeF(1.6, 0.9), QPointF(0, 0), 0, 1));
        Surface3D surface;
        giveBox(surface);
        surface.setTransformMode(1);
        surface.setCalibrationOutput(&projector, false);
        const QVector<QPointF> points = cameraView(surface, projector, 8);
        for (int i = 0; i < 8; ++i)
            surface.insertLink(i, Surface3DLink(nullptr, 0, i, points.at(i)));
        const double error = surface.calibrationError();

        // The caller owns the clone, and the cast brings it back to the concrete type.
        std::unique_ptr<Surface3D> copy(static_cast<Surface3D *>(surface.clone()));
        giveBox(*copy);
        QVERIFY(copy->isCalibrated());
        // The output is shared: the copy points to the same one and does not clone it.
        QCOMPARE(copy->calibrationOutput(), &projector);
        // Removed from the end so that the indices still fit. Five links remain, too few for a
        // solution, so the copy fails while the original keeps its error.
        copy->removeLink(7);
        copy->removeLink(6);
        copy->removeLink(5);
        QCOMPARE(copy->calibrationError(), 100.0);
        QCOMPARE(surface.calibrationError(), error);
        QVERIFY(surface.isCalibrated());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
KORVALITE_TEST_MAIN(TestSurface3DCalibration)
#include "tst_calibration.moc"
