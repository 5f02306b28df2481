#pragma once

#include "core/qdoublematrix4x4.h"

#include <QtCore/QPointF>

#include <limits>

class Output;

// The virtual pinhole camera of a 3D surface's calibration and the output it
// is calibrated on. The camera works in the pixels of a virtual image laid on
// the output: an output point (origin top left, y down, unscaled stage units)
// times 1000. A value: each surface holds its own.
class Surface3DCalibration
{
public:
    // A 50-degree camera looking straight ahead, with no pose and no error
    // measured yet.
    explicit Surface3DCalibration(Output *output = nullptr);

    // Not owned: the document drops the calibration of the surfaces of an
    // output before the output goes.
    Output *output() const { return m_output; }
    void setOutput(Output *output) { m_output = output; }

    // Vertical field of view in degrees.
    double fov() const { return m_fov; }
    void setFov(double fov) { m_fov = fov; }
    // Horizontal focal length against the vertical one, times the image's
    // width over its height.
    double aspect() const { return m_aspect; }
    void setAspect(double aspect) { m_aspect = aspect; }
    // Principal-point offsets in normalised device units.
    double centerX() const { return m_centerX; }
    double centerY() const { return m_centerY; }
    void setCenter(double x, double y)
    {
        m_centerX = x;
        m_centerY = y;
    }
    // The camera pose: mesh space to camera space, no axes flipped.
    QDoubleMatrix4x4 modelView() const { return m_modelView; }
    void setModelView(const QDoubleMatrix4x4 &modelView) { m_modelView = modelView; }
    // Mean reprojection error of the last pose, in image pixels; 100 when
    // there were too few links or the pose was rejected, the largest double
    // before any pose.
    double error() const { return m_error; }
    void setError(double error) { m_error = error; }

    // Size of the virtual image: the output's unscaled stage size times 1000
    // (0 without an output).
    float imageWidth() const;
    float imageHeight() const;
    // The focal length a full calibration starts from, in image pixels: a
    // vertical field of view of 40 degrees.
    double initialFocalLength() const;
    // Through the output; the point unchanged without one.
    QPointF mapFromStage(const QPointF &stagePoint) const;
    QPointF mapToStage(const QPointF &outputPoint) const;

    // The camera's perspective (near 0.01, far 10000) with the principal-point
    // offsets in the third column.
    QDoubleMatrix4x4 projection() const;
    QDoubleMatrix4x4 projection(float nearPlane, float farPlane) const;

private:
    Output *m_output = nullptr;
    double m_fov = 50.0;
    double m_aspect = 1.0;
    double m_centerX = 0.0;
    double m_centerY = 0.0;
    QDoubleMatrix4x4 m_modelView;
    double m_error = std::numeric_limits<double>::max();
};
