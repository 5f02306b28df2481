// A full camera calibration of a 3D surface from 8 links (intrinsics, pose,
// error and reports) against OpenCV's camera calibration alone on the same 8
// points, with the same flags and starting camera. Rounds alternate the
// contenders, each timing a batch of calibrations; the medians of the
// per-calibration times and of the per-round ratios are printed with the
// machine's load. The ratio should stay at or below 2.
#include "outputs/output.h"
#include "surface3d/mesh3d.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3d.h"

#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/scene/object.h"

#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Counted per contender: the timing loop in main runs twice as many rounds, 5 for each side.
constexpr int Rounds = 5;
constexpr int Batch = 200;
constexpr int Links = 8;

using Clock = std::chrono::steady_clock;

// Takes a copy, so sorting leaves the caller's round order alone. Five values give index 2, the
// middle one; an even count gives the upper of the two middle values. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads the first field, the one-minute average. Returns -1 when the file cannot be opened, which
// no real load can be.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1.0;
    return file.readAll().split(' ').value(0).toDouble();
}

// Discards all Qt messages, so that logging neither mixes with the report nor adds to the timed
// calibrations.
void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// Builds a unit cube centred on the origin. The bits of a vertex number choose its corner: 4 for
// x, 2 for y, 1 for z, so vertex 5 lies at (0.5, -0.5, 0.5).
QSharedDataPointer<Mesh3D> box()
{
    auto *mesh = new gxl3d::Mesh;
    mesh->alloc_vertices(8);
    for (int k = 0; k < 8; ++k)
        mesh->get_mesh_data()->set_position(size_t(k), gxl3d::vec3{(k & 4) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f,
                                                            (k & 1) ? 0.5f : -0.5f});
    // Each row walks around one side, neighbouring corners differing in a single bit. That order
    // lets the loop below cut every side along the diagonal from its first to its third corner,
    // giving 12 triangles.
    static const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    mesh->alloc_faces(12);
    size_t f = 0;
    for (const auto &q : quads) {
        mesh->set_face(f++, uint32_t(q[0]), uint32_t(q[1]), uint32_t(q[2]));
        mesh->set_face(f++, uint32_t(q[0]), uint32_t(q[2]), uint32_t(q[3]));
    }
    mesh->update_bounding_box();
    mesh->update_bounding_sphere();
    mesh->build_edges(false);
    auto *model = new gxl3d::Model;
    // The mesh has its vertices and bounds by now, so the model's own bounds, updated next, can
    // take them in.
    model->add_child(mesh);
    model->update_bounding_box();
    model->update_bounding_sphere();
    return QSharedDataPointer<Mesh3D>(new Mesh3D(model));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    qInstallMessageHandler(&quiet);

    Output output(QStringLiteral("Projector"));
    QVariantMap map;
    map.insert(QStringLiteral("stageSize"), QSizeF(1.6, 0.9));
    map.insert(QStringLiteral("scale"), 1.0);
    output.fromVariantMap(map);

    Surface3D surface;
    surface.setMesh(Mesh3DFilePath(), box(), QSharedDataPointer<Mesh2D>());
    surface.setTransformMode(1);
    surface.setCalibrationOutput(&output, false);

    // The box seen by a 40-degree camera, slightly off its axis.
    const Surface3DCalibration image(&output);
    const float width = image.imageWidth();
    const float height = image.imageHeight();
    const double f = image.initialFocalLength();
    // The true camera uses the initial focal length and a centred principal point. The OpenCV
    // contender starts from this same matrix, so its work is mainly to find the pose.
    const cv::Mat truth = (cv::Mat_<double>(3, 3) << f, 0, width * 0.5f, 0, f, height * 0.5f, 0, 0, 1);
    std::vector<cv::Point3f> objects;
    // The object points are read back from the surface rather than from the cube's formula, so
    // both contenders get the coordinates the surface really holds.
    for (int i = 0; i < Links; ++i) {
        const QVector3D v = surface.vertexPosition(0, i);
        objects.emplace_back(v.x(), v.y(), v.z());
    }
    std::vector<cv::Point2f> pixels;
    // The rotation is an axis-angle vector in radians. A shift of 4 along the view axis keeps the
    // whole cube, whose corners lie within 0.87 of its centre, in front of the camera. No
    // distortion is applied.
    cv::projectPoints(objects, cv::Vec3d(0.35, -0.5, 0.15), cv::Vec3d(0.1, -0.05, 4.0), truth, cv::noArray(), pixels);
    for (int i = 0; i < Links; ++i) {
        // Output coordinates count 1000 pixels as one unit; the same factor turns them back into
        // pixels for OpenCV below.
        surface.insertLink(i, Surface3DLink(nullptr, 0, i,
            output.mapToStage(QPointF(pixels[size_t(i)].x / 1000.0, pixels[size_t(i)].y / 1000.0))));
    }
    std::printf("calibrated: %s, field of view %.4f, error %.2e px\n", surface.isCalibrated() ? "yes" : "NO",
        surface.calibration()->fov(), surface.calibrationError());

    // OpenCV alone: the same points, flags, criteria and starting camera.
    std::vector<cv::Point2f> imagePoints;
    for (const Surface3DLink &link : surface.links())
        imagePoints.emplace_back(float(link.outputPoint().x() * 1000.0), float(link.outputPoint().y() * 1000.0));
    // The matrices are created anew in each call because calibrateCamera overwrites them;
    // otherwise later calls would start from the previous solution and have less to do.
    auto openCv = [&] {
        cv::Mat camera = (cv::Mat_<double>(3, 3) << f, 0, width * 0.5f, 0, f, height * 0.5f, 0, 0, 1);
        cv::Mat distortion = cv::Mat::zeros(8, 1, CV_64F);
        std::vector<cv::Mat> rotations, translations;
        // The points do not lie in one plane, and for such a target OpenCV needs an initial camera
        // matrix, hence the intrinsic guess. The solver stops after 30 iterations at the latest.
        cv::calibrateCamera(std::vector<std::vector<cv::Point3f>>{objects},
            std::vector<std::vector<cv::Point2f>>{imagePoints}, cv::Size(int(width), int(height)), camera, distortion,
            rotations, translations,
            cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_PRINCIPAL_POINT | cv::CALIB_ZERO_TANGENT_DIST,
            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, DBL_EPSILON));
        return camera.at<double>(1, 1);
    };

    std::vector<double> ours, theirs, ratios;
    double sink = 0.0;
    for (int round = 0; round < Rounds * 2; ++round) {
        // Swaps the order from pair to pair: ours, theirs, theirs, ours, ours, theirs and so on.
        // Each pair holds one round of either side, and neither always goes first, so a slow drift
        // in machine speed favours no one.
        const bool mine = round % 2 == (round / 2) % 2;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < Batch; ++i) {
            if (mine) {
                surface.calibrate(true);
                sink += surface.calibrationError();
            } else {
                sink += openCv();
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / Batch;
        (mine ? ours : theirs).push_back(ms);
        // The sizes match only after the second round of a pair, so each ratio compares two
        // neighbouring rounds.
        if (ours.size() == theirs.size())
            ratios.push_back(ours.back() / theirs.back());
    }
    std::printf("8 links, %d alternating rounds of %d calibrations each\n", Rounds, Batch);
    std::printf("surface calibration %8.4f ms; OpenCV calibration alone %8.4f ms; ratio %5.2f (median of rounds "
                "%5.2f; aim <= 2)\n",
        median(ours), median(theirs), median(ours) / median(theirs), median(ratios));
    // Printing something that depends on the sum keeps the timed results in use, so the compiler
    // cannot drop them.
    std::printf("load average %.2f (%g)\n", loadAverage(), sink != 0.0 ? 1.0 : 0.0);
    return 0;
}
