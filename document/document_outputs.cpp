#include "document/document.h"

#include "core/geometry.h"
#include "core/log.h"
#include "outputs/output.h"
#include "outputs/outputmodel.h"
#include "surface3d/surface3d.h"
#include "undo/outputcommands.h"

#include <QtCore/QPointF>
#include <QtCore/QSizeF>

#include <algorithm>
#include <cmath>

namespace {

// Outputs are placed in the normalised units of this reference scene, whatever
// the stage size: a stage of 800 x 600 spans x -4/3..4/3 and y -1..1.
const QSizeF ReferenceScene(800.0, 600.0);

} // namespace

// --- Output ratio ------------------------------------------------------------------------

double Document::outputRatio() const
{
    if (m_outputRatioDenominator == 0)
        return 1.0;
    return double(m_outputRatioNumerator) / double(m_outputRatioDenominator);
}

void Document::setOutputRatio(int numerator, int denominator)
{
    if (numerator == m_outputRatioNumerator && denominator == m_outputRatioDenominator)
        return;
    pushCommand(new ChangeOutputRatioCommand(this, numerator, denominator));
}

void Document::_setOutputRatio(int numerator, int denominator)
{
    if (numerator == m_outputRatioNumerator && denominator == m_outputRatioDenominator)
        return;
    m_outputRatioNumerator = numerator;
    m_outputRatioDenominator = denominator;
    Q_EMIT outputRatioChanged();
}

// --- Adding and removing outputs ---------------------------------------------------------------

void Document::addOutput()
{
    Output *output = m_outputModel->createOutput();

    // The stage's corners and centre, in stage pixels, converted to the
    // reference scene's normalised units; the centre is taken on whole pixels.
    const int width = m_stageSize.width();
    const int height = m_stageSize.height();
    const QPointF a = scenePointToNormalized(QPointF(0, 0), ReferenceScene, false);
    const QPointF b = scenePointToNormalized(QPointF(width, height), ReferenceScene, false);
    const QPointF centre = scenePointToNormalized(QPointF(width / 2, height / 2), ReferenceScene, false);

    // A new output has scale 1 and no ratio lock, so the scaled size is its
    // stage size.
    output->setScaledSize(QSizeF(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
    output->setPosition(centre);

    pushCommand(new AddOutputCommand(this, output));
}

void Document::removeSelectedOutputs()
{
    m_outputModel->removeSelectedOutputs();
}

// --- 3D surfaces calibrated against outputs ------------------------------------------------

void Document::connectOutputModelSignals()
{
    const auto follow = qOverload<int>(&Document::updateSurface3DOutputRelations);
    connect(m_outputModel, &OutputModel::positionChanged, this, follow);
    connect(m_outputModel, &OutputModel::rotationChanged, this, follow);
    connect(m_outputModel, &OutputModel::scaleChanged, this, follow);
    connect(m_outputModel, &OutputModel::normalizedSizeChanged, this,
        qOverload<int, QSizeF, QSizeF>(&Document::updateSurface3DOutputRelations));
}

QVector<int> Document::surface3DRowsCalibratedAgainst(const Output *output) const
{
    QVector<int> rows;
    if (!output)
        return rows;
    for (auto it = m_calibrationOutputs.cbegin(); it != m_calibrationOutputs.cend(); ++it) {
        if (it.value() != output)
            continue;
        const int row = surfaceRow(it.key());
        if (row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void Document::resetSurfaces3DUsingOutput(int m_outputID)
{
    const Output *out = m_outputModel->output(m_outputID);
    if (!out) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_outputID << "names no output";
        return;
    }
    const QVector<int> rows = surface3DRowsCalibratedAgainst(out);
    if (rows.isEmpty())
        return;
    // 3D surfaces keep no calibration record yet, and there is no command
    // that resets one: the surfaces keep their links. Said once per output,
    // so that the history is not taken to have reset them.
    qLogMsg() << Q_FUNC_INFO << "the calibration of the 3D surfaces at rows" << rows
              << "cannot be reset; they stay linked to" << out->name();
}

void Document::updateSurface3DOutputRelations(int outputIndex)
{
    // The links' stage points are derived from their output points, which
    // 3D surfaces do not keep yet: the views are told to redraw the rows.
    for (int row : surface3DRowsCalibratedAgainst(m_outputModel->output(outputIndex)))
        Q_EMIT dataChanged(index(row), index(row));
}

void Document::updateSurface3DOutputRelations(int outputIndex, QSizeF oldSize, QSizeF newSize)
{
    Q_UNUSED(oldSize)
    Q_UNUSED(newSize)
    updateSurface3DOutputRelations(outputIndex);
}
