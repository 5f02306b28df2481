/*
 * Turns an output's stage size into the pixel size of the virtual image and the stored camera
 * values into a perspective matrix, working everything out afresh on each call and falling back to
 * 0 or the unchanged point without an output.
 */
#include "surface3d/surface3dcalibration.h"

#include "outputs/output.h"

Surface3DCalibration::Surface3DCalibration(Output *output)
    : m_output(output)
{
}

float Surface3DCalibration::imageWidth() const
{
    if (!m_output)
        return 0.0f;
    // Dividing by the scale takes it back out: a scaled width of 3 at scale 1.5 gives 2000.
    return float(double(m_output->scaledWidth()) * 1000.0 / m_output->scale());
}

float Surface3DCalibration::imageHeight() const
{
    if (!m_output)
        return 0.0f;
    return float(double(m_output->scaledHeight()) * 1000.0 / m_output->scale());
}

double Surface3DCalibration::initialFocalLength() const
{
    // (H / 2) / tan 20 degrees.
    return 2.7474774194546225 * double(imageHeight() * 0.5f);
}

QPointF Surface3DCalibration::mapFromStage(const QPointF &stagePoint) const
{
    return m_output ? m_output->mapFromStage(stagePoint) : stagePoint;
}

QPointF Surface3DCalibration::mapToStage(const QPointF &outputPoint) const
{
    return m_output ? m_output->mapToStage(outputPoint) : outputPoint;
}

QDoubleMatrix4x4 Surface3DCalibration::projection() const
{
    QDoubleMatrix4x4 matrix;
    matrix.perspective(m_fov, m_aspect, 0.01, 10000.0);
    // Writing elements makes the matrix general.
    matrix(0, 2) = m_centerX;
    matrix(1, 2) = m_centerY;
    return matrix;
}

QDoubleMatrix4x4 Surface3DCalibration::projection(float nearPlane, float farPlane) const
{
    QDoubleMatrix4x4 matrix;
    matrix.perspective(m_fov, m_aspect, double(nearPlane), double(farPlane));
    // Clip w is -z, so the divide turns this into a constant shift: 0.1 moves the picture 0.1 to
    // the left at any depth.
    matrix(0, 2) = m_centerX;
    matrix(1, 2) = m_centerY;
    return matrix;
}
