// The quad, mask and soft-edge groups of the surface panel, and the handle
// group's link to the two scenes' selections.
#include "ui/inspector/surfacewidget.h"

#include "core/log.h"
#include "document/document.h"
#include "document/selectionmodel.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/items/graphicslineitem.h"
#include "editor/items/surfacehandle.h"
#include "surfaces/quad.h"
#include "ui/control/slider.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QItemSelectionModel>

#include <algorithm>
#include <cmath>

namespace {

const Quad *quadOf(const QModelIndex &index)
{
    return dynamic_cast<const Quad *>(index.data(Document::SurfacePointerRole).value<const Surface *>());
}

int rowOf(const QModelIndex &index)
{
    return index.data(Document::RowRole).toInt();
}

// The input area of a quad for the soft-edge set-up: x to the right, y upwards.
struct InputRect {
    double x = 0, y = 0, w = 0, h = 0;
    double r() const { return x + w; }
    double t() const { return y + h; }
};

InputRect inputRect(const Quad *quad)
{
    const QRectF bounds = quad->uvs().boundingRect();
    return {bounds.x(), bounds.y(), bounds.width(), bounds.height()};
}

// The facing threshold, the single-precision 0.1 widened to double.
constexpr double kMinFacing = double(0.1f);

// The soft-edge side of a quad whose ramp runs along the edge of its input
// lying farthest towards `towards`. The renderer ties each side to two
// corners, wherever these lie in the input: left to 0 and 3, top to 0 and 1,
// right to 1 and 2, bottom to 3 and 2. A quad as the panel makes it has its
// lower left input corner first (y upwards), so its top ramp lies along the
// lower edge of its input.
int sideFacing(const Quad *quad, const QPointF &towards)
{
    static const int kCorners[4][2] = {{0, 3}, {0, 1}, {1, 2}, {3, 2}}; // by Quad::SoftEdgeSide
    // A loaded input polygon may hold fewer than four points: the renderer
    // reads the missing ones as the origin.
    const QPolygonF uvs = quad->uvs();
    const auto corner = [&uvs](int i) { return i < uvs.size() ? uvs.at(i) : QPointF(); };
    int best = 0;
    double farthest = 0;
    for (int side = 0; side < 4; ++side) {
        const QPointF middle = (corner(kCorners[side][0]) + corner(kCorners[side][1])) / 2.0;
        const double reach = QPointF::dotProduct(middle, towards);
        if (side == 0 || reach > farthest) {
            best = side;
            farthest = reach;
        }
    }
    return best;
}

} // namespace

void SurfaceWidget::connectQuadControls()
{
    connect(m_document, &Document::surfaceParentsChanged, this, &SurfaceWidget::onSurfaceParentsChanged);
    if (m_mainWindow) {
        if (GraphicsSceneUv *scene = m_mainWindow->uvScene())
            connect(scene, &QGraphicsScene::selectionChanged, this, &SurfaceWidget::uvChangeSelection);
        if (GraphicsScene *scene = m_mainWindow->positionScene())
            connect(scene, &QGraphicsScene::selectionChanged, this, &SurfaceWidget::previewChangeSelection);
    }

    connect(resetPushButton, &QPushButton::clicked, this, &SurfaceWidget::resetQuad);
    connect(perspectiveCheckBox, &QCheckBox::toggled, this, &SurfaceWidget::changePerspective);
    connect(enableWarpingCheckBox, &QCheckBox::toggled, this, &SurfaceWidget::changeWarping);
    connect(resetMeshPushButton, &QPushButton::clicked, this, &SurfaceWidget::resetMesh);
    connect(spherizeMeshPushButton, &QPushButton::clicked, this, &SurfaceWidget::spherizeMesh);
    for (QCheckBox *box : {static_cast<QCheckBox *>(bezierCheckBox), static_cast<QCheckBox *>(showUvGridCheckBox),
             static_cast<QCheckBox *>(inputOutputLinkedCheckBox), static_cast<QCheckBox *>(showMeshGridCheckBox)})
        connect(box, &QCheckBox::toggled, this, &SurfaceWidget::changeWarping);
    for (QSpinBox *box : {warpXSpinBox, warpYSpinBox, subdivisionSpinBox})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &SurfaceWidget::changeWarping);

    connect(softEdgeActive, &QCheckBox::toggled, this, &SurfaceWidget::changeSoftEdge);
    for (Slider *slider : {softEdgeLeftWidth, softEdgeRightWidth, softEdgeTopWidth, softEdgeBottomWidth,
             softEdgeLeftCurve, softEdgeRightCurve, softEdgeTopCurve, softEdgeBottomCurve, softEdgeGamma})
        connect(slider, &QAbstractSlider::valueChanged, this, &SurfaceWidget::changeSoftEdge);
    connect(autoSetupSoftEdgeButton, &QPushButton::clicked, this, &SurfaceWidget::autoSetupSoftEdgeForSelection);

    connect(resetQuadMaskButton, &QPushButton::clicked, this, &SurfaceWidget::resetQuadMask);
    connect(quadMaskCheckBox, &QCheckBox::toggled, this, &SurfaceWidget::changeMask);
    connect(invertQuadMaskCheckBox, &QCheckBox::toggled, this, &SurfaceWidget::changeMask);
    connect(maskAttachComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &SurfaceWidget::changeMask);
    connect(invertMaskCheckBox, &QCheckBox::toggled, this, &SurfaceWidget::invertMask);
    connect(resetMaskButton, &QPushButton::clicked, this, &SurfaceWidget::resetMask);
}

// --- Perspective and warping ------------------------------------------------------------------
//
// With nothing selected these send nothing: an empty command would still be
// an undo step that changes nothing.

void SurfaceWidget::changePerspective(bool perspective)
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setPerspective(rows, perspective);
}

void SurfaceWidget::resetQuad()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->resetQuad(rows);
}

void SurfaceWidget::changeWarping()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (rows.isEmpty())
        return;
    // Every control sends the whole set, so the selected quads end up with
    // the same mesh settings whichever control moved.
    m_document->modifyMeshSettings(rows, enableWarpingCheckBox->isChecked(), bezierCheckBox->isChecked(),
        showUvGridCheckBox->isChecked(), showMeshGridCheckBox->isChecked(), inputOutputLinkedCheckBox->isChecked(),
        QSize(warpXSpinBox->value(), warpYSpinBox->value()), subdivisionSpinBox->value());
    updateProperties();
}

void SurfaceWidget::resetMesh()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->resetMesh(rows);
}

void SurfaceWidget::spherizeMesh()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->spherizeMesh(rows);
}

// --- Masks ------------------------------------------------------------------------------------

void SurfaceWidget::changeMask()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.isEmpty())
        return;
    const QModelIndex first = indexes.first();
    const bool maskOn = quadMaskCheckBox->isChecked();
    if (first.data(Document::EditModeRole).toInt() == 1 && !maskOn) {
        // Switching the mask off while it is being drawn drops the drawing;
        // the scene ends the macro that the mask's creation opened.
        if (m_mainWindow)
            m_mainWindow->cancelEditedItem();
    } else {
        // The combo has no current item when the quad's attachment is not
        // offered (the mesh attachment with that option off): the quad keeps
        // its own rather than falling back to "Over the Quad".
        Quad::Attachment attachment = Quad::InsideTheQuad;
        if (maskAttachComboBox->currentIndex() >= 0)
            attachment = Quad::Attachment(maskAttachComboBox->currentData(Qt::UserRole).toInt());
        else if (const Quad *quad = quadOf(first))
            attachment = quad->maskAttachedTo();
        m_document->modifyMaskSettings(
            selectedSurfaceRows(), maskOn, !invertQuadMaskCheckBox->isChecked(), attachment);
    }
    updateProperties();
}

void SurfaceWidget::resetQuadMask()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (!indexes.isEmpty())
        m_document->resetQuadMask(rowOf(indexes.first()));
}

void SurfaceWidget::invertMask(bool invert)
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setInvertMask(rows, invert);
}

void SurfaceWidget::resetMask()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (!indexes.isEmpty())
        m_document->resetMask(rowOf(indexes.first()));
}

// --- The scenes' selections -------------------------------------------------------------------
//
// The handle fields stand for the scene whose selection changed last.

void SurfaceWidget::uvChangeSelection()
{
    int handles = 0;
    if (QGraphicsScene *scene = m_mainWindow ? m_mainWindow->uvScene() : nullptr) {
        for (QGraphicsItem *item : scene->selectedItems()) {
            if (dynamic_cast<SurfaceHandle *>(item))
                ++handles;
        }
    }
    handlePropertiesWidget->setVisible(handles == 1);
    handlePropertiesWidget->setProperty("uvMode", true);
    hPosLabel->setText(tr("Input Pos"));
    update();
    updateProperties();
}

void SurfaceWidget::previewChangeSelection()
{
    int handles = 0;
    bool line = false;
    if (QGraphicsScene *scene = m_mainWindow ? m_mainWindow->positionScene() : nullptr) {
        for (QGraphicsItem *item : scene->selectedItems()) {
            if (dynamic_cast<SurfaceHandle *>(item))
                ++handles;
            if (dynamic_cast<GraphicsLineItem *>(item))
                line = true;
        }
    }
    handlePropertiesWidget->setVisible(handles == 1);
    handlePropertiesWidget->setProperty("uvMode", false);
    hPosLabel->setText(tr("Output Pos"));
    update();
    if (line || handles == 1)
        updateProperties();
}

void SurfaceWidget::onSurfaceParentsChanged(const QVector<int> &rows, const QVector<int> &oldGroupRows,
    const QVector<int> &newGroupRows)
{
    Q_UNUSED(rows)
    // Once for the lot, when a group that lost or gained members is selected.
    if (anyRowSelected(m_document->selectionModel(), oldGroupRows + newGroupRows))
        onSelectionChanged();
}

// --- Soft edges -------------------------------------------------------------------------------

void SurfaceWidget::changeSoftEdge()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.isEmpty())
        return;
    const struct {
        Slider *width;
        Slider *curve;
        QLabel *curveLabel;
    } sides[4] = {
        {softEdgeLeftWidth, softEdgeLeftCurve, leftCurveLabel},
        {softEdgeTopWidth, softEdgeTopCurve, topCurveLabel},
        {softEdgeRightWidth, softEdgeRightCurve, rightCurveLabel},
        {softEdgeBottomWidth, softEdgeBottomCurve, bottomCurveLabel},
    };
    SoftEdgePartSettings parts[4];
    for (int side = 0; side < 4; ++side) {
        parts[side] = SoftEdgePartSettings(float(sides[side].width->doubleValue()),
            float(sides[side].curve->doubleValue()));
        // A side without width has no curve to shape.
        sides[side].curve->setVisible(parts[side].width > 0);
        sides[side].curveLabel->setVisible(parts[side].width > 0);
    }
    // One quad at a time: the others keep their own edges.
    m_document->setSoftEdgeSettings(rowOf(indexes.first()), softEdgeActive->isChecked(),
        softEdgeGamma->doubleValue(), parts[Quad::LeftSide], parts[Quad::RightSide], parts[Quad::TopSide],
        parts[Quad::BottomSide]);
}

void SurfaceWidget::autoSetupSoftEdgeForSelection()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    m_document->beginMacro(tr("Auto setup Soft-Edge"));
    for (const QModelIndex &a : indexes) {
        const Quad *quadA = quadOf(a);
        if (!quadA)
            continue;
        const InputRect ra = inputRect(quadA);
        const int rowA = rowOf(a);

        // Writes side `side` of A (width, curve 0.5), keeping A's other sides
        // as they stand after the writes before.
        const auto write = [&](int side, const SoftEdgePartSettings &part, bool active) {
            SoftEdgePartSettings parts[4];
            for (int s = 0; s < 4; ++s)
                parts[s] = side < 0 ? part : quadA->softEdge(s);
            if (side >= 0)
                parts[side] = part;
            m_document->setSoftEdgeSettings(rowA, active, quadA->softEdgeGamma(), parts[Quad::LeftSide],
                parts[Quad::RightSide], parts[Quad::TopSide], parts[Quad::BottomSide]);
        };
        write(-1, SoftEdgePartSettings(0.0f, 0.5f), false);

        // A rectangle without width or height gives infinite or undefined
        // fractions: such a quad takes part in no pair.
        const bool degenerateA = !(ra.w > 0) || !(ra.h > 0);
        if (degenerateA) {
            qWarning() << "Auto setup Soft-Edge: quad" << rowA << "has an empty input area, left out";
            continue;
        }

        // The directions in A's input in which B may overlap it, and the
        // best score so far of each.
        enum Towards { Left, Right, Below, Above };
        const QPointF directions[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        float best[4] = {-10.0f, -10.0f, -10.0f, -10.0f};
        for (const QModelIndex &b : indexes) {
            if (b == a)
                continue;
            const Quad *quadB = quadOf(b);
            if (!quadB)
                continue;
            const InputRect rb = inputRect(quadB);
            if (!(rb.w > 0) || !(rb.h > 0))
                continue;

            const double hx = std::max((rb.r() - ra.x) / ra.w, (ra.r() - rb.x) / ra.w);
            const double vy = std::max((rb.t() - ra.y) / ra.h, (ra.t() - rb.y) / ra.h);
            const bool horizontal = hx > vy;

            // One case: the direction in A's input in which B overlaps it,
            // the cross fractions cA and cB, the overlap o and A's and B's
            // extents along the arrangement's axis.
            const auto tryCase = [&](Towards towards, double cA, double cB, double o, double extentA,
                                     double extentB) {
                if (!(cA > kMinFacing) || !(cB > kMinFacing))
                    return;
                // A negative overlap is a gap between the two: nothing to
                // blend there, and a negative width would mean nothing.
                if (o < 0.0)
                    return;
                const double oA = o / extentA;
                const double oB = o / extentB;
                const double score = (cA + cB) - (std::abs(oA - 0.25) + std::abs(oB - 0.25));
                if (!(score > double(best[towards])))
                    return;
                // The renderer takes a width as a fraction of half the quad
                // (a width of 1 reaches its middle): a ramp across the whole
                // shared strip, which the neighbour's ramp mirrors so that
                // the two add up to one projector's light, is twice oA. A
                // strip wider than half the quad gets the widest ramp the
                // panel's slider offers, reaching the middle.
                const double width = std::min(2.0 * oA, 1.0);
                write(sideFacing(quadA, directions[towards]), SoftEdgePartSettings(float(width), 0.5f), true);
                best[towards] = float(score);
            };

            if (horizontal) {
                const double cA = std::abs(rb.t() - ra.y) / ra.h;
                const double cB = std::abs(ra.t() - rb.y) / rb.h;
                if (ra.x > rb.x && ra.r() > rb.r())
                    tryCase(Left, cA, cB, rb.r() - ra.x, ra.w, rb.w);
                if (rb.x > ra.x && rb.r() > ra.r())
                    tryCase(Right, cA, cB, ra.r() - rb.x, ra.w, rb.w);
            } else {
                const double cA = std::abs(rb.r() - ra.x) / ra.w;
                const double cB = std::abs(ra.r() - rb.x) / rb.w;
                if (ra.y > rb.y && ra.t() > rb.t())
                    tryCase(Below, cA, cB, rb.t() - ra.y, ra.h, rb.h);
                if (rb.y > ra.y && rb.t() > ra.t())
                    tryCase(Above, cA, cB, ra.t() - rb.y, ra.h, rb.h);
            }
        }
    }
    m_document->endMacro();
}
