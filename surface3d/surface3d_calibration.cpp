// The links of a 3D surface and the camera calibration computed from them.
#include "surface3d/surface3d.h"

#include "core/log.h"
#include "engine3d/mesh/mesh.h"
#include "outputs/output.h"
#include "surface3d/mesh3d.h"
#include "surface3d/meshoctree.h"

#include <QtGui/QVector2D>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cfloat>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace {

// Fewer links leave the camera undetermined.
constexpr int kMinimumLinks = 6;
// The error that marks a calibration as failed, in image pixels.
constexpr double kFailedError = 100.0;

// Mesh-space position of each link's vertex, in link order. The solver pairs entry i with entry i
// of the image points, so both lists must come from the same links in the same order.
std::vector<cv::Point3f> objectPoints(const QVector<Surface3DLink> &links)
{
    std::vector<cv::Point3f> points;
    points.reserve(size_t(links.size()));
    for (const Surface3DLink &link : links) {
        // A link without an owner, or one naming a vertex the mesh lacks, yields the origin
        // instead of being skipped, so the list keeps one entry per link.
        const QVector3D v = link.vertexPosition();
        points.emplace_back(v.x(), v.y(), v.z());
    }
    return points;
}

// The link's output point in the calibration image's pixels.
cv::Point2f imagePoint(const Surface3DLink &link)
{
    // Pixels are output units times 1000 on both axes: output point (1.5, 0.25) becomes pixel
    // (1500, 250).
    return cv::Point2f(float(link.outputPoint().x() * 1000.0), float(link.outputPoint().y() * 1000.0));
}

// Elements are read with at<double>, which does not convert, so the matrices passed in must hold
// doubles.
void logCalibration(const Surface3DCalibration &calibration, const cv::Mat &camera, const cv::Mat &translation,
    const cv::Mat &rotation, const cv::Mat &distortion)
{
    qLogMsg() << "============= Calib";
    qLogMsg() << "FOV:" << calibration.fov() << "- Aspect:" << calibration.aspect() << "- Center:"
              << calibration.centerX() << "," << calibration.centerY();
    qLogMsg() << "CameraMatrix:";
    for (int row = 0; row < 3; ++row) {
        qLogMsg() << camera.at<double>(row, 0) << "," << camera.at<double>(row, 1) << ","
                  << camera.at<double>(row, 2);
    }
    qLogMsg() << "Translation:" << translation.at<double>(0) << "," << translation.at<double>(1) << ","
              << translation.at<double>(2);
    qLogMsg() << "Rotation:" << rotation.at<double>(0) << "," << rotation.at<double>(1) << ","
              << rotation.at<double>(2);
    // Eight coefficients: the model without the rational terms leaves the
    // last three at 0.
    double coefficients[8] = {};
    for (int i = 0; i < 8 && i < int(distortion.total()); ++i)
        coefficients[i] = distortion.at<double>(i);
    qLogMsg() << "Distortion:" << coefficients[0] << "," << coefficients[1] << "," << coefficients[2] << ","
              << coefficients[3] << "," << coefficients[4] << "," << coefficients[5] << "," << coefficients[6]
              << "," << coefficients[7];
}

// Writes both matrices as a fixed-function GL snippet. constData() is column-major, the order
// glLoadMatrixd expects.
void logPose(const QDoubleMatrix4x4 &modelView, const QDoubleMatrix4x4 &projection)
{
    qLogMsg() << "// Translation: ";
    qLogMsg() << "// Rodrigues: ";
    qLogMsg() << "double mv[16] = {";
    for (int i = 0; i < 16; ++i)
        qLogMsg() << modelView.constData()[i] << ",";
    qLogMsg() << "};";
    qLogMsg() << "glMatrixMode(GL_MODELVIEW);";
    qLogMsg() << "glLoadIdentity();";
    qLogMsg() << "glLoadMatrixd(mv);";
    qLogMsg() << "double proj[16] = {";
    for (int i = 0; i < 16; ++i)
        qLogMsg() << projection.constData()[i] << ",";
    qLogMsg() << "};";
    qLogMsg() << "glMatrixMode(GL_PROJECTION);";
    qLogMsg() << "glLoadIdentity();";
    qLogMsg() << "glLoadMatrixd(proj);\n";
}

} // namespace

// --- Links ----------------------------------------------------------------------------------

void Surface3DLink::updateOutputPoint(const Surface3DCalibration &calibration)
{
    // The stage point is the source here and the output point follows; updatePoint2D goes the
    // opposite way. Which one a caller uses decides whether the link stays put on the stage or on
    // the output.
    m_outputPoint = calibration.mapFromStage(m_point2D);
}

void Surface3DLink::updatePoint2D(const Surface3DCalibration &calibration)
{
    m_point2D = calibration.mapToStage(m_outputPoint);
}

QVector3D Surface3DLink::vertexPosition() const
{
    return m_surface ? m_surface->vertexPosition(m_meshIndex, m_vertexIndex) : QVector3D();
}

QVector3D Surface3DLink::projectedPoint() const
{
    if (!m_surface)
        return vertexPosition();
    return m_surface->modelToStage().map(vertexPosition());
}

QPolygonF Surface3D::linkPoints() const
{
    QPolygonF points;
    points.reserve(m_links.size());
    for (const Surface3DLink &link : m_links)
        points.append(link.point2D());
    return points;
}

bool Surface3D::hasLink(int meshIndex, int vertexIndex) const
{
    // Compares the vertex only; the stage point it is pinned to plays no part.
    for (const Surface3DLink &link : m_links) {
        if (link.meshIndex() == meshIndex && link.vertexIndex() == vertexIndex)
            return true;
    }
    return false;
}

void Surface3D::setCurrentLink(int meshIndex, int vertexIndex, const QPointF &point2D)
{
    m_currentLink = Surface3DLink(this, meshIndex, vertexIndex, point2D);
}

void Surface3D::insertLink(int index, const Surface3DLink &link)
{
    Surface3DLink copy(link);
    // The solver reaches the vertex through the link's owner, so a link taken from another surface
    // must be re-owned or it would be solved against that surface's mesh.
    copy.setSurface(this);
    // The camera is solved from output points, not stage points, so this has to be derived before
    // calibrate runs.
    if (m_calibration)
        copy.updateOutputPoint(*m_calibration);
    // With four links, index 9 appends and index -1 inserts at the front.
    m_links.insert(qBound(0, index, m_links.size()), copy);
    m_outlineDirty = true;
    calibrate(true);
}

void Surface3D::removeLink(int index)
{
    if (index < 0 || index >= m_links.size())
        return;
    m_links.remove(index);
    m_outlineDirty = true;
    // Going from six links to five makes the solve fail with error 100, so isCalibrated turns
    // false.
    calibrate(true);
}

void Surface3D::setLink(int index, const Surface3DLink &link, bool full)
{
    if (index < 0 || index >= m_links.size())
        return;
    Surface3DLink &target = m_links[index];
    target = link;
    target.setSurface(this);
    if (m_calibration)
        target.updateOutputPoint(*m_calibration);
    m_outlineDirty = true;
    calibrate(full);
}

void Surface3D::updateLinkStagePoints()
{
    if (!m_calibration)
        return;
    // Output points stay fixed and stage points follow. No new solve is needed, as the solver
    // reads the output points and never the stage points.
    for (Surface3DLink &link : m_links)
        link.updatePoint2D(*m_calibration);
    m_outlineDirty = true;
}

void Surface3D::rescaleLinks(const QSizeF &oldSize, const QSizeF &newSize)
{
    // An empty old size would put every link at infinity.
    if (!m_calibration || oldSize.width() == 0.0 || oldSize.height() == 0.0)
        return;
    // For a size going from 2 x 1 to 1 x 1, sx is 0.5 and sy is 1, so output point (1.0, 0.5)
    // becomes (0.5, 0.5). The stage point is then derived from the scaled one.
    const double sx = newSize.width() / oldSize.width();
    const double sy = newSize.height() / oldSize.height();
    for (Surface3DLink &link : m_links) {
        const QPointF p = link.outputPoint();
        link.setOutputPoint(QPointF(p.x() * sx, p.y() * sy));
        link.updatePoint2D(*m_calibration);
    }
    m_outlineDirty = true;
}

// --- Calibration state ----------------------------------------------------------------------

void Surface3D::setTransformMode(int mode)
{
    m_transformMode = mode;
    // isCalibrated depends on the mode, so the cached placement may no longer apply.
    m_transformDirty = true;
}

Output *Surface3D::calibrationOutput() const
{
    return m_calibration ? m_calibration->output() : nullptr;
}

void Surface3D::setCalibrationOutput(Output *output, bool recalibrate)
{
    if (!output) {
        // The links and the mode stay, so that a later output takes them up.
        m_calibration.reset();
        m_transformDirty = true;
        return;
    }
    // An existing record only changes its output and so keeps its camera values; emplace starts a
    // fresh one.
    if (m_calibration)
        m_calibration->setOutput(output);
    else
        m_calibration.emplace(output);
    // The links hold their place on the stage, so their output points are recomputed for the new
    // output. This must precede calibrate, which reads them.
    for (Surface3DLink &link : m_links)
        link.updateOutputPoint(*m_calibration);
    m_transformDirty = true;
    if (recalibrate)
        calibrate(true);
}

void Surface3D::restoreCalibration(Output *output, const QSharedDataPointer<Mesh3D> &fileMesh)
{
    if (!fileMesh) {
        setCalibrationOutput(output, true);
        applyMeshModifications();
        return;
    }
    // The file's meshes stand in for the surface's own while the camera is
    // solved; calibrating only reads them, so nothing is copied.
    QSharedDataPointer<Mesh3D> own(fileMesh);
    // Links look their vertices up through the surface's m_mesh3D, so swapping that pointer is
    // what makes the solver see the file's vertices.
    m_mesh3D.swap(own);
    setCalibrationOutput(output, true);
    // calibrate catches the solver's exceptions, so a failed solve still gets here and the surface
    // gets its own meshes back. After this swap, own refers to the file's meshes again.
    m_mesh3D.swap(own);
    // Released before the edits write into the surface's meshes, which must
    // not be shared then.
    own = QSharedDataPointer<Mesh3D>();
    applyMeshModifications();
    m_outlineDirty = true;
}

void Surface3D::resetCalibration()
{
    // The last accepted matrices stay in their members, but with mode 0 and no record isCalibrated
    // is false.
    m_transformMode = 0;
    m_links.clear();
    m_calibration.reset();
    m_transformDirty = true;
    m_outlineDirty = true;
}

bool Surface3D::isCalibrated() const
{
    // The comparison is strict because a failed solve stores exactly kFailedError.
    return m_transformMode != 0 && m_calibration && m_calibration->output()
        && m_calibration->error() < kFailedError;
}

double Surface3D::calibrationError() const
{
    return m_calibration ? m_calibration->error() : std::numeric_limits<double>::max();
}

QDoubleMatrix4x4 Surface3D::calibrationModelView()
{
    // Brings the cached placement up to date before the matrix is read, which is why this getter
    // is not const.
    updateTransform3D();
    return m_calibrationModelView;
}

void Surface3D::setCalibrationProjection(const QDoubleMatrix4x4 &matrix)
{
    // Stores the matrix beside the calibration record without changing the record; the next
    // accepted calibration overwrites it.
    m_calibrationProjection = matrix;
    m_transformDirty = true;
}

void Surface3D::setCalibrationModelView(const QDoubleMatrix4x4 &matrix)
{
    m_calibrationModelView = matrix;
    m_transformDirty = true;
}

// --- Solving the camera ---------------------------------------------------------------------

void Surface3D::calibrate(bool full)
{
    // Without an output there is no image to solve in; the links wait for one.
    if (m_links.isEmpty() || !m_calibration || !m_calibration->output())
        return;
    bool posed = false;
    try {
        // The intrinsics come first because the pose step reads the field of view, aspect and
        // centre from the record. Without full, the pose is solved for the values already there.
        if (full)
            fullCalibration(*m_calibration, m_links);
        posed = poseCalibration(*m_calibration, m_links);
    } catch (const std::exception &e) {
        // Degenerate links (all on one line, repeated points) make the solver
        // give up: the calibration fails like one with too few links.
        qLogMsg() << "Surface3D::calibrate: the camera could not be solved from" << m_links.size()
                  << "links:" << e.what();
        // An exception leaves the record with its previous error, so without this an earlier good
        // result would still count as calibrated.
        m_calibration->setError(kFailedError);
        posed = false;
    }
    // Both tests are needed: poseCalibration also returns true for a pose it rejected with error
    // 100. On failure the last accepted matrices are kept.
    if (posed && m_calibration->error() < kFailedError) {
        m_calibrationModelView = m_calibration->modelView();
        m_calibrationProjection = m_calibration->projection();
    }
    // Set after a failure too, since the new error can switch isCalibrated either way.
    m_transformDirty = true;
}

void Surface3D::fullCalibration(Surface3DCalibration &calibration, const QVector<Surface3DLink> &links)
{
    // The field of view, aspect and centre keep their old values here; only the error changes.
    if (links.size() < kMinimumLinks) {
        calibration.setError(kFailedError);
        return;
    }
    const float width = calibration.imageWidth();
    const float height = calibration.imageHeight();

    std::vector<cv::Point2f> image;
    image.reserve(size_t(links.size()));
    for (const Surface3DLink &link : links)
        image.push_back(imagePoint(link));

    // One starting focal length serves both axes, with the principal point at the image centre.
    // OpenCV needs such a starting matrix when the object points do not lie in one plane.
    const double f = calibration.initialFocalLength();
    cv::Mat camera = (cv::Mat_<double>(3, 3) << f, 0.0, double(width * 0.5f), 0.0, f, double(height * 0.5f), 0.0,
        0.0, 1.0);
    cv::Mat distortion = cv::Mat::zeros(8, 1, CV_64F);
    std::vector<cv::Mat> rotations;
    std::vector<cv::Mat> translations;
    // Intrinsic guess, principal point fixed, no tangential distortion: the
    // aspect stays free.
    const int flags = cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_PRINCIPAL_POINT | cv::CALIB_ZERO_TANGENT_DIST;
    // A single view: one list of object points and one of image points, of equal length. The
    // refinement stops after at most 30 iterations.
    cv::calibrateCamera(std::vector<std::vector<cv::Point3f>>{objectPoints(links)},
        std::vector<std::vector<cv::Point2f>>{image}, cv::Size(int(width), int(height)), camera, distortion,
        rotations, translations, flags,
        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, DBL_EPSILON));

    const double fx = camera.at<double>(0, 0);
    const double fy = camera.at<double>(1, 1);
    const double cx = camera.at<double>(0, 2);
    const double cy = camera.at<double>(1, 2);
    // Vertical field of view in degrees: height 1080 with fy 1080 gives 2 * atan(0.5), about
    // 53.13.
    calibration.setFov(2.0 * std::atan(double(height) / (2.0 * fy)) * 180.0 / M_PI);
    // With fx equal to fy, a 1920 x 1080 image gives 1.778; unequal focal lengths shift it from
    // the image's own ratio.
    calibration.setAspect(fy * double(width) / (fx * double(height)));
    // Maps the principal point to -1..1 across the image, with x reversed. The middle, cx 960 of
    // 1920, gives 0, and the fixed principal point keeps it there.
    calibration.setCenter(1.0 - 2.0 * cx / double(width), 2.0 * cy / double(height) - 1.0);

    // The pose and distortion found by this solve are only logged; poseCalibration solves the pose
    // that is used.
    const cv::Mat none = cv::Mat::zeros(3, 1, CV_64F);
    logCalibration(calibration, camera, translations.empty() ? none : translations.front(),
        rotations.empty() ? none : rotations.front(), distortion);
}

// True means that a pose was computed, not that it is good: the caller must also check the error.
bool Surface3D::poseCalibration(Surface3DCalibration &calibration, const QVector<Surface3DLink> &links)
{
    const int n = links.size();
    if (n < kMinimumLinks) {
        calibration.setError(kFailedError);
        return false;
    }
    const float width = calibration.imageWidth();
    const float height = calibration.imageHeight();

    // The camera's image is mirrored across its width against the output's.
    std::vector<cv::Point2f> image;
    image.reserve(size_t(n));
    for (const Surface3DLink &link : links) {
        const cv::Point2f p = imagePoint(link);
        // With width 1920, pixel x 300 becomes 1620. Only the solver gets mirrored points; the
        // error below is measured against the unmirrored ones.
        image.emplace_back(width - p.x, p.y);
    }

    // Rebuilds the camera matrix from the record, inverting the formulas of fullCalibration. The
    // factor pi / 360 turns degrees into half the angle in radians: 53.13 degrees gives t = 0.5,
    // so height 1080 gives fy = 1080.
    const double t = std::tan(calibration.fov() * M_PI / 360.0);
    const double fx = double(width) * (1.0 / t) / (calibration.aspect() * 2.0);
    const double fy = double(height) * (1.0 / t) * 0.5;
    const double cx = double(width) * (1.0 - calibration.centerX()) * 0.5;
    const double cy = double(height) * (calibration.centerY() + 1.0) * 0.5;
    const cv::Mat camera = (cv::Mat_<double>(3, 3) << fx, 0.0, cx, 0.0, fy, cy, 0.0, 0.0, 1.0);

    cv::Mat rotationVector;
    cv::Mat translation;
    // No distortion is passed, so the pose fits a plain pinhole camera. The false flag makes the
    // solver find its own starting pose instead of reading one from the output arguments.
    cv::solvePnP(objectPoints(links), image, camera, cv::noArray(), rotationVector, translation, false,
        cv::SOLVEPNP_ITERATIVE);
    cv::Mat rotation;
    // Expands the solver's three-component rotation vector into a 3 x 3 matrix.
    cv::Rodrigues(rotationVector, rotation);
    // The at<double> reads below need double elements, whatever depth the solver returned.
    rotation.convertTo(rotation, CV_64F);
    translation.convertTo(translation, CV_64F);

    // Listed row by row: rotation on the left, translation in the last column, then the affine
    // bottom row.
    const double rows[16] = {rotation.at<double>(0, 0), rotation.at<double>(0, 1), rotation.at<double>(0, 2),
        translation.at<double>(0), rotation.at<double>(1, 0), rotation.at<double>(1, 1), rotation.at<double>(1, 2),
        translation.at<double>(1), rotation.at<double>(2, 0), rotation.at<double>(2, 1), rotation.at<double>(2, 2),
        translation.at<double>(2), 0.0, 0.0, 0.0, 1.0};
    const QDoubleMatrix4x4 modelView(rows);
    calibration.setModelView(modelView);
    const QDoubleMatrix4x4 projection = calibration.projection();
    logPose(modelView, projection);

    // Mean distance, in image pixels, between where the camera puts each
    // linked vertex and where it is pinned.
    const QDoubleMatrix4x4 camera3D = projection * modelView;
    // A huge depth offset in the inverse marks the pose as unusable. The error set here, not the
    // return value, makes calibrate reject it.
    if (std::abs(camera3D.inverted()(2, 3)) >= 1000.0) {
        calibration.setError(kFailedError);
        return true;
    }
    const double *m = camera3D.constData();
    float sum = 0.0f;
    for (const Surface3DLink &link : links) {
        const QVector3D v = link.vertexPosition();
        const double x = v.x(), y = v.y(), z = v.z();
        // Bottom row of the column-major matrix, giving the homogeneous w to divide by.
        const float cw = float(m[3] * x + m[7] * y + m[11] * z + m[15]);
        QVector3D d;
        // With w at 0 the division is skipped and d stays (0, 0, 0), so the link is measured from
        // the image centre.
        if (cw != 0.0f) {
            d = QVector3D(float(m[0] * x + m[4] * y + m[8] * z + m[12]),
                    float(m[1] * x + m[5] * y + m[9] * z + m[13]), float(m[2] * x + m[6] * y + m[10] * z + m[14]))
                / cw;
        }
        const cv::Point2f p = imagePoint(link);
        // The pinned pixel in normalised device coordinates, with y flipped because pixels count
        // downwards: (480, 270) in a 1920 x 1080 image becomes (-0.5, 0.5).
        const float targetX = 2.0f * p.x / width - 1.0f;
        const float targetY = -2.0f * p.y / height + 1.0f;
        // Half the image size turns the difference back into pixels: 0.01 across a width of 1920
        // is 9.6 pixels.
        sum += QVector2D((d.x() - targetX) * width * 0.5f, (d.y() - targetY) * height * 0.5f).length();
    }
    calibration.setError(double(sum / float(n)));
    return true;
}

QVector3D Surface3D::vertexPosition(int meshIndex, int vertexIndex) const
{
    // Links come from files and may name vertices this mesh does not have.
    if (!hasMesh() || meshIndex < 0 || vertexIndex < 0)
        return QVector3D();
    const Mesh3D *mesh = m_mesh3D.constData();
    // meshIndex counts in the octree's mesh list, so link indices are only meaningful against that
    // order.
    const QVector<gxl3d::Object *> meshes = static_cast<const MeshOctree *>(mesh->octree())->meshes();
    // The order matters: the bound is checked before at(), and the type before the cast to Mesh.
    // Negative vertex indices were turned away above, so the conversion to size_t cannot wrap.
    if (meshIndex >= meshes.size() || !meshes.at(meshIndex)->is_type(gxl3d::TypeMesh)
        || size_t(vertexIndex) >= static_cast<const gxl3d::Mesh *>(meshes.at(meshIndex))->get_num_welded_vertices())
        return QVector3D();
    return mesh->uniqueVertexPosition(meshIndex, vertexIndex);
}
