#include "document/document.h"

#include "control/controllers/presetmodel.h"
#include "core/geometry.h"
#include "core/log.h"
#include "core/threadcheck.h"
#include "document/outputmodel.h"
#include "outputs/output.h"
#include "surface3d/surface3d.h"
#include "undo/outputcommands.h"
#include "undo/surface3dcommands.h"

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
    KOR_MAIN_THREAD_ONLY();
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
    Output *out = m_outputModel->output(m_outputID);
    if (!out) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_outputID << "names no output";
        return;
    }
    for (int row : surface3DRowsCalibratedAgainst(out))
        pushCommand(new ResetCalibrationCommand(this, row));

    // The surface copies of the presets have no history of their own: they
    // are reset at once. The presets' own maps keep their entries.
    if (!m_presetModel)
        return;
    for (Preset &preset : m_presetModel->presets()) {
        for (Surface *surface : preset.surfaces) {
            auto *surface3D = dynamic_cast<Surface3D *>(surface);
            if (!surface3D || surface3D->calibrationOutput() != out)
                continue;
            surface3D->setCalibrationOutput(nullptr, true);
            surface3D->resetCalibration();
        }
    }
}

void Document::updateSurface3DOutputRelations(int outputIndex)
{
    followOutput(outputIndex, nullptr, nullptr);
}

void Document::updateSurface3DOutputRelations(int outputIndex, QSizeF oldSize, QSizeF newSize)
{
    followOutput(outputIndex, &oldSize, &newSize);
}

void Document::followOutput(int outputIndex, const QSizeF *oldSize, const QSizeF *newSize)
{
    const auto follow = [oldSize, newSize](Surface3D *surface) {
        if (oldSize && newSize)
            surface->rescaleLinks(*oldSize, *newSize);
        else
            surface->updateLinkStagePoints();
    };
    // Only surfaces that are rows of the document are touched: a map entry of
    // a removed surface may outlive the surface itself.
    for (int row : surface3DRowsCalibratedAgainst(m_outputModel->output(outputIndex))) {
        follow(surface3DAt(row));
        Q_EMIT updateSurface3DLinks(row);
        Q_EMIT dataChanged(index(row), index(row));
    }

    if (!m_presetModel)
        return;
    for (Preset &preset : m_presetModel->presets()) {
        for (auto it = preset.surface3DoutputRelations.cbegin(); it != preset.surface3DoutputRelations.cend(); ++it) {
            if (it.value() != outputIndex || it.key() < 0 || it.key() >= preset.surfaces.size())
                continue;
            if (auto *surface3D = dynamic_cast<Surface3D *>(preset.surfaces.at(it.key())))
                follow(surface3D);
        }
    }
}
