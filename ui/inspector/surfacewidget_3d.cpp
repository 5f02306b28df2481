// The surface panel's 3D groups: the model and its rotation, the calibration
// against an output, the octree display, the render modes with their colours,
// the lights and their shadow maps, and lines from a 3D surface's visible
// edges. Every edit is one document slot (one undo step, or one merged run of
// steps); the display writes the controls with their signals blocked.

#include "ui/inspector/surfacewidget.h"

#include "core/dialogs.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3d.h"
#include "surface3d/surface3dlight.h"
#include "ui/control/slider.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/selectiongroupdelegate.h"

#include <QtCore/QPersistentModelIndex>
#include <QtCore/QSettings>
#include <QtGui/QVector3D>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QStatusBar>

#include <algorithm>

namespace {

// Yields null both for an index that carries no surface pointer and for a surface of another kind,
// so one null test in the caller covers both cases.
const Surface3D *surface3DOf(const QModelIndex &index)
{
    return dynamic_cast<const Surface3D *>(index.data(Document::SurfacePointerRole).value<const Surface *>());
}

// The sliders' valueChanged is connected to the slots that push document edits. Without the
// blocker, showing a surface would come back as an edit of the whole selection. The blocker
// restores the earlier signal state when the function returns.
void showSlider3D(Slider *slider, double value)
{
    const QSignalBlocker blocker(slider);
    slider->setValue(value);
}

void showSpin(QSpinBox *box, int value)
{
    const QSignalBlocker blocker(box);
    box->setValue(value);
}

void showCombo(QComboBox *combo, int index)
{
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

// Needed above all for the boxes connected through toggled, such as the octree ones: setChecked
// emits that signal, while clicked stays silent on a programmatic change.
void showCheck(QAbstractButton *button, bool checked)
{
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

// The OpenGL attenuation names, by the row of the attenuation-type list.
constexpr int kAttenuationTypes[] = {0x1207, 0x1208, 0x1209};

// An angle of the spin boxes (-999 to 999) as stored: single precision,
// wrapped into [0, 360).
float wrappedDegrees(double value)
{
    // Narrowed before wrapping, not after: 359.99999999 becomes 360.0f in single precision and the
    // loop below then turns it into 0. Wrapped as a double it would pass the test and only
    // afterwards round up to 360.
    float angle = float(value);
    // At most one of the two loops does any work. 999 goes through 639 to 279; -999 goes through
    // -639 and -279 to 81. With the spin boxes' range a few turns are enough, but a very large
    // value would make this loop slow or endless, because the subtraction gets lost in the float's
    // precision.
    while (angle >= 360.0f)
        angle -= 360.0f;
    while (angle < 0.0f)
        angle += 360.0f;
    return angle;
}

// The 8-bit colour of an appearance group's sliders, each channel truncated.
QColor eightBitColour(const Slider *red, const Slider *green, const Slider *blue, const Slider *alpha)
{
    // Truncation means that 0.5 gives 127 (from 127.5) and that 255 is reached only with the
    // slider at 1.0. When the colour is shown again, 127 reads as about 0.498, so the slider can
    // settle slightly below the value the user set.
    QColor colour;
    colour.setRgb(int(red->doubleValue() * 255), int(green->doubleValue() * 255), int(blue->doubleValue() * 255),
        int(alpha->doubleValue() * 255));
    return colour;
}

} // namespace

// --- Set-up -----------------------------------------------------------------------------------

void SurfaceWidget::connect3DControls()
{
    // The combo box does not take ownership of its delegate; the widget as parent deletes it. The
    // pointer is kept for the removeRow connection further down.
    auto *delegate = new SelectionGroupDelegate(this);
    modelsComboBox->setItemDelegate(delegate);
    // Setting the model can change the combo's current row. It is done before currentIndexChanged
    // is connected, so that filling the list does not assign a mesh to the selected surfaces.
    modelsComboBox->setModel(m_document->mesh3DFiles());

    // The ranges are set before the sliders are connected, so a value that the new limits move is
    // not taken for a user's edit.
    lightDistanceSlider->setRange(0.0, 5.0);
    lightLongitudeSlider->setRange(0.0, 360.0);
    lightLatitudeSlider->setRange(0.0, 360.0);

    QSettings settings;
    shadowMapDebugInfo->setVisible(readSetting(settings, SettingsKeys::Surface3DDebugShadowMap));

    m_renderModeGroup = new QButtonGroup(this);
    // Not exclusive, because a surface can have several render modes at once. The button ids are
    // the Surface3D mode values themselves: changeRenderMode casts a clicked id straight back to a
    // mode, and show3D asks hasRenderMode with the same id. A new button needs its mode value as
    // its id.
    m_renderModeGroup->setExclusive(false);
    m_renderModeGroup->addButton(wireframeToolButton, Surface3D::Wireframe);
    m_renderModeGroup->addButton(solidToolButton, Surface3D::Solid);
    m_renderModeGroup->addButton(textureToolButton, Surface3D::Texture);
    m_renderModeGroup->addButton(lightingToolButton, Surface3D::Lighting);
    connect(m_renderModeGroup, &QButtonGroup::idClicked, this, &SurfaceWidget::changeRenderMode);

    // The int overload takes the document row that changed. The signals in the list below must
    // share one signature, since the loop variable has a single type for them all.
    const auto delayed = QOverload<int>::of(&SurfaceWidget::updatePropertiesIfNeededWithDelay);
    for (auto signal : {&Document::meshInSurface3DChanged, &Document::rotation3DChanged,
             &Document::wireframeColorChanged, &Document::solidColorChanged, &Document::textureColorChanged})
        connect(m_document, signal, this, delayed);
    // surfaceChanged covers many fields. Only the three that this display reads through it cause a
    // refresh here; a further field shown in the 3D groups must be added to the test, or it gets
    // its own signal in the list above.
    connect(m_document, &Document::surfaceChanged, this, [this](int row, SurfaceField field, int, const void *) {
        if (field == SurfaceField::AmbientColor || field == SurfaceField::RenderMode || field == SurfaceField::Lights)
            updatePropertiesIfNeededWithDelay(row);
    });

    connect(modelOpenFileButton, &QToolButton::clicked, this, &SurfaceWidget::modelOpenFile);
    connect(delegate, &SelectionGroupDelegate::removeRow, this, &SurfaceWidget::removeModelFile);
    connect(modelsComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &SurfaceWidget::modelComboBoxChanged);
    const auto valueChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    // valueChanged fires for changes made by code as well as by the user, so whatever writes these
    // boxes for display has to block their signals first.
    connect(xRotSpinBox, valueChanged, this, &SurfaceWidget::xRotation3DChanged);
    connect(yRotSpinBox, valueChanged, this, &SurfaceWidget::yRotation3DChanged);
    connect(zRotSpinBox, valueChanged, this, &SurfaceWidget::zRotation3DChanged);
    const auto intChanged = QOverload<int>::of(&QSpinBox::valueChanged);
    connect(showOctreeCheckBox, &QCheckBox::toggled, this, &SurfaceWidget::showOctreeChanged);
    connect(depthSpinBox, intChanged, this, &SurfaceWidget::showOctreeDepthChanged);
    connect(faceIDSpinBox, intChanged, this, &SurfaceWidget::showFaceIDCellsChanged);
    connect(cellCheckBox, &QCheckBox::toggled, this, &SurfaceWidget::showOctreeCellChanged);
    for (QSpinBox *box : {cellXSpinBox, cellYSpinBox, cellZSpinBox})
        connect(box, intChanged, this, &SurfaceWidget::showOctreeCellIDChanged);
    // clicked, not toggled, so that only the user's own click switches the transform mode.
    connect(linkToOutputCheckBox, &QCheckBox::clicked, this, &SurfaceWidget::setTransformModeToAuto);
    connect(changeLinkModeButton, &QPushButton::pressed, this, &SurfaceWidget::changeLinkModePressed);
    connect(resetCalibrationButton, &QPushButton::pressed, this, &SurfaceWidget::resetCalibrationPressed);
    connect(editMeshButton, &QPushButton::clicked, this, &SurfaceWidget::setModeToEditMesh);

    const auto sliderChanged = QOverload<double>::of(&Slider::valueChanged);
    for (Slider *slider : {wireframeOpacitySlider, wireframeRedSlider, wireframeGreenSlider, wireframeBlueSlider})
        connect(slider, sliderChanged, this, &SurfaceWidget::changeWireframeColor);
    for (Slider *slider : {solidOpacitySlider, solidRedSlider, solidGreenSlider, solidBlueSlider})
        connect(slider, sliderChanged, this, &SurfaceWidget::changeSolidColor);
    for (Slider *slider : {textureOpacitySlider, textureRedSlider, textureGreenSlider, textureBlueSlider})
        connect(slider, sliderChanged, this, &SurfaceWidget::changeTextureColor);
    // lightSelectionChanged has two callers: this signal, when the user picks another light, and
    // show3D, which calls it directly.
    connect(lightsComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &SurfaceWidget::lightSelectionChanged);
    connect(lightDistanceSlider, sliderChanged, this, &SurfaceWidget::lightDistanceChanged);
    connect(lightLongitudeSlider, sliderChanged, this, &SurfaceWidget::lightLongitudeChanged);
    connect(lightLatitudeSlider, sliderChanged, this, &SurfaceWidget::lightLatitudeChanged);
    for (Slider *slider : {lightColorRedSlider, lightColorGreenSlider, lightColorBlueSlider})
        connect(slider, sliderChanged, this, &SurfaceWidget::lightColorChanged);
    connect(lightAttenuatedCheckBox, &QCheckBox::clicked, this, &SurfaceWidget::lightAttenuatedChanged);
    connect(lightAttenuationTypeComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &SurfaceWidget::lightAttenuationTypeChanged);
    connect(lightAttenuationSpinBox, valueChanged, this, &SurfaceWidget::lightAttenuationChanged);
    connect(lightSpotCheckBox, &QCheckBox::clicked, this, &SurfaceWidget::lightSpotEnabled);
    connect(lightSpotExponentSpinBox, valueChanged, this, &SurfaceWidget::lightSpotExponentChanged);
    connect(lightSpotCutoffSpinBox, valueChanged, this, &SurfaceWidget::lightSpotCutoffChanged);
    connect(shadowMapPrecisionComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &SurfaceWidget::shadowMapPrecisionChanged);
    connect(shadowMapSamplesSpinBox, intChanged, this, &SurfaceWidget::shadowMapSamplesChanged);
    connect(shadowMapOffsetSpinBox, valueChanged, this, &SurfaceWidget::shadowMapOffsetChanged);
    for (Slider *slider : {ambientRedSlider, ambientGreenSlider, ambientBlueSlider})
        connect(slider, sliderChanged, this, &SurfaceWidget::ambientColorChanged);
    connect(createLinesButton, &QPushButton::clicked, this, &SurfaceWidget::createLinesFromS3DEdges);
}

void SurfaceWidget::addSurface3D()
{
    // The combo's current row is passed as it stands, which is -1 when no model is chosen.
    m_document->addSurface3D(modelsComboBox->currentIndex());
}

// --- Model, rotation, octree and calibration ---------------------------------------------------

void SurfaceWidget::modelOpenFile()
{
    qLogMsg() << "void SurfaceWidget::modelOpenFile()";
    // Tested before the macro is opened, so that a call with nothing to work on leaves no step
    // behind.
    if (selectedSurfaceIndexes().isEmpty() || !m_mainWindow)
        return;
    // The import and the assignment to the surfaces form one macro, so a single undo takes back
    // both.
    m_document->beginMacro(tr("Open 3D Mesh"));
    // A negative row means that no mesh is available, and the surfaces keep the one they have.
    // endMacro runs on both paths, which keeps the begin and end calls paired.
    const int row = m_mainWindow->import3DObject();
    if (row >= 0)
        m_document->setMeshFileToSurfaces(selectedSurfaceRows(), row);
    m_document->endMacro();
}

void SurfaceWidget::removeModelFile(int row)
{
    // The request comes from a row inside the open list, so the list is closed before that row
    // goes away or a message box opens.
    modelsComboBox->hidePopup();
    // A mesh is removed only if neither a surface nor a preset uses it. Both answers are fetched
    // first because they also choose between the three messages: used by both, by surfaces alone,
    // or by presets alone.
    const bool bySurfaces = m_document->isMesh3DFileUsed(row);
    const bool byPresets = m_document->isMesh3DFileUsedInPresets(row);
    if (!bySurfaces && !byPresets) {
        m_document->removeMesh3DFile(row);
        return;
    }
    QString text;
    if (bySurfaces && byPresets)
        text = tr("The removed 3D Mesh is used by some surfaces as well as by surfaces in the presets. This 3D "
                  "Mesh cannot be removed.");
    else if (bySurfaces)
        text = tr("The removed 3D Mesh is used by some surfaces. This 3D Mesh cannot be removed.");
    else
        text = tr("The removed 3D Mesh is used by some surfaces in the presets. This 3D Mesh cannot be removed.");
    Dialogs::warning(nullptr, tr("Mesh 3D in use"), text, QMessageBox::Ok);
}

void SurfaceWidget::modelComboBoxChanged(int index)
{
    // The combo reports -1 when it has no current row, for example after its model was emptied.
    // That must not be passed on as a mesh row.
    if (index < 0 || index >= m_document->mesh3DFiles()->rowCount())
        return;
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setMeshFileToSurfaces(rows, index);
}

// Each surface's own rotation is read, one component replaced and the result written back, so
// surfaces that differ in the other axes keep their difference. With (10, 20, 30) and (0, 0, 90)
// selected, axis 0 and the value -90 give (270, 20, 30) and (270, 0, 90). The axis must be 0, 1 or
// 2, as it indexes the vector directly.
void SurfaceWidget::setRotation3DAngle(int axis, double value)
{
    for (const QModelIndex &index : selectedSurfaceIndexes()) {
        QVector3D rotation = index.data(Document::Rotation3DRole).value<QVector3D>();
        rotation[axis] = wrappedDegrees(value);
        m_document->setRotation3D(index.data(Document::RowRole).toInt(), rotation);
    }
}

void SurfaceWidget::xRotation3DChanged(double value)
{
    setRotation3DAngle(0, value);
}

void SurfaceWidget::yRotation3DChanged(double value)
{
    setRotation3DAngle(1, value);
}

void SurfaceWidget::zRotation3DChanged(double value)
{
    setRotation3DAngle(2, value);
}

// The state is read from the box, not from the signal's argument, and one document call is made
// for each selected surface. The depth and cell slots below work the same way.
void SurfaceWidget::showOctreeChanged()
{
    for (const QModelIndex &index : selectedSurfaceIndexes())
        m_document->setShowOctree(index.data(Document::RowRole).toInt(), showOctreeCheckBox->isChecked());
}

void SurfaceWidget::showOctreeDepthChanged()
{
    for (const QModelIndex &index : selectedSurfaceIndexes())
        m_document->setShowOctreeDepth(index.data(Document::RowRole).toInt(), depthSpinBox->value());
}

void SurfaceWidget::showOctreeCellChanged()
{
    for (const QModelIndex &index : selectedSurfaceIndexes())
        m_document->setShowOctreeCell(index.data(Document::RowRole).toInt(), cellCheckBox->isChecked());
}

void SurfaceWidget::showOctreeCellIDChanged()
{
    // A change in one of the three boxes sends the whole cell, so the other two coordinates shown
    // are written to every selected surface as well.
    const QVector3D cell(cellXSpinBox->value(), cellYSpinBox->value(), cellZSpinBox->value());
    for (const QModelIndex &index : selectedSurfaceIndexes())
        m_document->setShowOctreeCellID(index.data(Document::RowRole).toInt(), cell);
}

void SurfaceWidget::showFaceIDCellsChanged()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    // A face number has a meaning only within one surface's mesh. With none or several selected
    // the label keeps its former text.
    if (indexes.size() != 1)
        return;
    // The field serves 3D surfaces only; any other surface has no octree to
    // ask, and the label is left empty.
    const Surface3D *surface = surface3DOf(indexes.first());
    QString text;
    if (surface) {
        // The cells come as vectors of floats although they hold whole indexes; the casts print
        // them without decimals, so a cell (3, 0, 7) becomes the line "3 0 7".
        for (const QVector3D &cell : surface->octreeCellsOfFace(0, faceIDSpinBox->value()))
            text += QStringLiteral("%1 %2 %3\n").arg(int(cell.x())).arg(int(cell.y())).arg(int(cell.z()));
    }
    octreeCellsLabel->setText(text);
}

void SurfaceWidget::setTransformModeToAuto(bool on)
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.size() != 1)
        return;
    if (m_mainWindow) {
        // Unticking the box sends an empty text, which takes the instruction off the status bar
        // again.
        m_mainWindow->statusBar()->showMessage(on ? tr("Select 6 vertices in the geometry and move them to the right "
                                                       "positionin the projector. Press R to show the rotation "
                                                       "handle.")
                                                  : QString());
    }
    // The box only chooses between modes 0 and 1. Mode 2 is reached through changeLinkModePressed,
    // and show3D shows the box ticked for both 1 and 2, so unticking it leaves either of them for
    // 0.
    m_document->setTransformMode(indexes.first().data(Document::RowRole).toInt(), on ? 1 : 0);
}

void SurfaceWidget::changeLinkModePressed()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.size() != 1)
        return;
    const int row = indexes.first().data(Document::RowRole).toInt();
    // The mode is asked of the document, not derived from the button's text, which is translated
    // and depends on the calibration too. In mode 0 neither branch applies and the press does
    // nothing.
    const int mode = m_document->transformMode(row);
    if (mode == 1) {
        m_document->setTransformMode(row, 2);
    } else if (mode == 2) {
        // Going from 1 to 2 needs no question. The way back asks only if the mesh has local
        // modifications, since the && skips the dialog otherwise. Any answer but Yes, closing the
        // box included, returns before the mode is touched.
        if (!m_document->surface3DMeshModifications(row).isEmpty()
            && Dialogs::warning(nullptr, tr("Changes will be lost"),
                   tr("If you edit the calibration the local changes you did in the mesh will be lost. Do you "
                      "really want to continue a loose your changes?"),
                   QMessageBox::Yes | QMessageBox::No)
                != QMessageBox::Yes)
            return;
        m_document->setTransformMode(row, 1);
    }
}

void SurfaceWidget::resetCalibrationPressed()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.size() == 1)
        m_document->resetCalibration(indexes.first().data(Document::RowRole).toInt());
}

// --- Render modes and colours ------------------------------------------------------------------

void SurfaceWidget::changeRenderMode(int id)
{
    const QVector<int> rows = selectedSurfaceRows();
    // By the time idClicked arrives the button has already toggled, so isChecked is the wanted new
    // state. Only the clicked mode is sent on, not the state of the other buttons.
    QAbstractButton *button = m_renderModeGroup->button(id);
    if (!rows.isEmpty() && button)
        m_document->setSurface3DRenderMode(rows, Surface3D::RenderModeBits(id), button->isChecked());
}

void SurfaceWidget::changeWireframeColor()
{
    const QVector<int> rows = selectedSurfaceRows();
    // Moving one slider sends all four channels to every selected row. The sliders show a single
    // surface, so after a red change the other surfaces are also sent its green, blue and opacity.
    if (!rows.isEmpty())
        m_document->setSurface3DWireframeColor(rows, eightBitColour(wireframeRedSlider, wireframeGreenSlider,
                                                          wireframeBlueSlider, wireframeOpacitySlider));
}

void SurfaceWidget::changeSolidColor()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setSurface3DSolidColor(
            rows, eightBitColour(solidRedSlider, solidGreenSlider, solidBlueSlider, solidOpacitySlider));
}

void SurfaceWidget::changeTextureColor()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setSurface3DTextureColor(
            rows, eightBitColour(textureRedSlider, textureGreenSlider, textureBlueSlider, textureOpacitySlider));
}

void SurfaceWidget::ambientColorChanged()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (rows.isEmpty())
        return;
    // Unlike the three appearance colours, the ambient colour skips eightBitColour and keeps
    // QColor's finer channels. There is no opacity slider for it, and alpha stays at the opaque
    // default.
    QColor colour;
    colour.setRedF(ambientRedSlider->doubleValue());
    colour.setGreenF(ambientGreenSlider->doubleValue());
    colour.setBlueF(ambientBlueSlider->doubleValue());
    m_document->setSurface3DAmbiantColor(rows, colour);
}

// --- Lights ------------------------------------------------------------------------------------
// Each acts on the light being edited (the current row of the light list) of
// every selected surface; with no surface selected nothing is pushed.

void SurfaceWidget::lightDistanceChanged(double value)
{
    // The current row of lightsComboBox is the state shared by the light slots: it tells the
    // document which light of each row to change. It must therefore match the light that
    // lightSelectionChanged last put on the controls.
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setSurface3DLightDistance(rows, lightsComboBox->currentIndex(), float(value));
}

void SurfaceWidget::lightLongitudeChanged(double value)
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setSurface3DLightLongitude(rows, lightsComboBox->currentIndex(), float(value));
}

void SurfaceWidget::lightLatitudeChanged(double value)
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setSurface3DLightLatitude(rows, lightsComboBox->currentIndex(), float(value));
}

void SurfaceWidget::lightColorChanged()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (rows.isEmpty())
        return;
    // A light's colour is stored as three floats, not as a QColor, so the slider values go through
    // without rounding to 8 bits.
    const QVector3D colour(float(lightColorRedSlider->doubleValue()), float(lightColorGreenSlider->doubleValue()),
        float(lightColorBlueSlider->doubleValue()));
    m_document->setSurface3DLightColor(rows, lightsComboBox->currentIndex(), colour);
}

void SurfaceWidget::lightAttenuatedChanged()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setSurface3DLightAttenuated(
            rows, lightsComboBox->currentIndex(), lightAttenuatedCheckBox->isChecked());
}

void SurfaceWidget::lightAttenuationTypeChanged()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (rows.isEmpty())
        return;
    // By the row of the list, not by its text: a translated text would
    // otherwise always give the constant attenuation.
    const int row = lightAttenuationTypeComboBox->currentIndex();
    // Row 1 gives 0x1208 and row 2 gives 0x1209. Row 0, and the -1 of a list without a current
    // row, fall back to 0x1207, so the table is not read out of bounds. The list's rows must stay
    // in the table's order.
    const int type = row >= 1 && row <= 2 ? kAttenuationTypes[row] : kAttenuationTypes[0];
    m_document->setSurface3DLightAttenuationType(rows, lightsComboBox->currentIndex(), type);
}

void SurfaceWidget::lightAttenuationChanged()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setSurface3DLightAttenuation(
            rows, lightsComboBox->currentIndex(), float(lightAttenuationSpinBox->value()));
}

void SurfaceWidget::lightSpotEnabled()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setSurface3DLightSpot(rows, lightsComboBox->currentIndex(), lightSpotCheckBox->isChecked());
}

void SurfaceWidget::lightSpotExponentChanged()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setSurface3DLightSpotExponent(
            rows, lightsComboBox->currentIndex(), float(lightSpotExponentSpinBox->value()));
}

void SurfaceWidget::lightSpotCutoffChanged()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setSurface3DLightSpotCutoff(
            rows, lightsComboBox->currentIndex(), float(lightSpotCutoffSpinBox->value()));
}

void SurfaceWidget::shadowMapPrecisionChanged(int level)
{
    const QVector<int> rows = selectedSurfaceRows();
    // The row of the list is itself the level, and lightSelectionChanged writes shadowMapLevel
    // back as a row. Reordering the list would change what the stored levels mean.
    if (!rows.isEmpty())
        m_document->setSurface3DShadowMapPrecision(rows, lightsComboBox->currentIndex(), level);
}

void SurfaceWidget::shadowMapSamplesChanged(int samples)
{
    // With no surface selected a command would change nothing and still
    // stand on the undo stack.
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setSurface3DShadowMapSamples(rows, lightsComboBox->currentIndex(), samples);
}

void SurfaceWidget::shadowMapOffsetChanged(double offset)
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setSurface3DShadowMapOffset(rows, lightsComboBox->currentIndex(), float(offset));
}

// --- Lines from the visible edges ------------------------------------------------------------

void SurfaceWidget::createLinesFromS3DEdges()
{
    qLogMsg() << "void SurfaceWidget::createLinesFromS3DEdges()";
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.isEmpty())
        return;
    // Held as persistent indexes: the new container is inserted above them.
    QList<QPersistentModelIndex> held;
    // Taken before addLines, because that call changes the selection and these surfaces would no
    // longer be found through it.
    for (const QModelIndex &index : indexes)
        held.append(QPersistentModelIndex(index));

    m_document->beginMacro(QStringLiteral("CreateLines"));
    // The row count is the only sign of whether addLines made a container, as its call gives no
    // result here.
    const int before = m_document->rowCount();
    addLines();
    // Without a preview no container is made: the step is empty, and taking
    // it back would undo the user's previous step instead.
    const QVector<int> selected = selectedSurfaceRows();
    if (m_document->rowCount() == before || selected.isEmpty()) {
        m_document->endMacro();
        return;
    }
    QVector<int> rows;
    // The rows are read only now that the container is in place: a surface that was at row 2 is
    // found at row 3 once one row has been inserted above it. An index whose surface has gone is
    // skipped.
    for (const QPersistentModelIndex &index : held)
        if (index.isValid())
            rows.append(index.data(Document::RowRole).toInt());
    // After addLines the selection is the new container, so its first row is the target and the
    // held rows are the sources. The result is kept until the macro is closed: undo then takes
    // back the container and its lines as one step, and the message opens with the document
    // already restored.
    const bool ok = m_document->createLinesFromSurface3D(selected.first(), rows);
    setMode(Surface::EditMode(0));
    m_document->endMacro();
    if (!ok) {
        m_document->undo();
        Dialogs::warning(nullptr, tr("Lines creation failed"), tr("The geometry has too many lines"),
            QMessageBox::Ok);
    }
}

// --- Display ---------------------------------------------------------------------------------

void SurfaceWidget::show3D(const Surface3D *surface, const QModelIndex &first, bool editable)
{
    // The values shown come from this one surface, while the edit slots write to the whole
    // selection. The edit mode is read through the index, the 3D edit mode from the surface
    // itself.
    const int transformMode = surface->transformMode();
    const int editMode = first.data(Document::EditModeRole).toInt();
    const Surface3D::EditMode3D editMode3D = surface->editMode3D();

    // An unblocked write here would reach modelComboBoxChanged and give this surface's mesh to
    // every other selected surface.
    showCombo(modelsComboBox, m_document->mesh3DFileIndex(surface->meshPath()));
    modelsComboBox->setEnabled(editable);
    showCheck(linkToOutputCheckBox, transformMode != 0);
    linkToOutputCheckBox->setEnabled(editable);
    // Mode 1 without a finished calibration shares the text "Fix Position" with mode 0. The text
    // is only a label; changeLinkModePressed decides by the mode.
    if (transformMode == 1 && surface->isCalibrated())
        changeLinkModeButton->setText(tr("Fix Calibration"));
    else if (transformMode == 2)
        changeLinkModeButton->setText(tr("Edit Calibration"));
    else
        changeLinkModeButton->setText(tr("Fix Position"));
    changeLinkModeButton->setEnabled(editable);
    resetCalibrationButton->setVisible(transformMode != 0);
    resetCalibrationButton->setEnabled(editable);
    // No blocker is needed, since this button is connected through clicked, which setChecked does
    // not emit. It shows as pressed only when both edit modes agree.
    editMeshButton->setChecked(editMode == 2 && editMode3D == Surface3D::EditMode3DMesh);
    editMeshButton->setVisible(transformMode == 2);
    editMeshButton->setEnabled(editable);
    editUVsButton->setChecked(editMode == 2 && editMode3D == Surface3D::EditMode3DUvs);
    editUVsButton->setEnabled(editable);
    const double error = surface->calibrationError();
    // Fixed decimals: the figure keeps its width whatever the solver found.
    errorText->setText(QString::number(error, 'f', 2));
    // An error of 1000 or more is hidden, as is a NaN, for which the comparison is false. An error
    // of 12.3 is shown as "12.30".
    const bool errorShown = transformMode != 0 && error < 1000;
    errorLabel->setVisible(errorShown);
    errorText->setVisible(errorShown);

    showCheck(showOctreeCheckBox, surface->showOctree());
    {
        // Lowering a maximum can clamp the value and emit valueChanged, hence the blocker. The
        // limit is set before the value, because setValue cuts to the limit in force and a stored
        // depth could be shown too small.
        const QSignalBlocker blocker(depthSpinBox);
        depthSpinBox->setMaximum(31);
    }
    showSpin(depthSpinBox, surface->showOctreeDepth());
    depthSpinBox->setEnabled(editable);
    showCheck(cellCheckBox, surface->showOctreeCell());
    cellCheckBox->setEnabled(editable);
    const QVector3D cell = surface->showOctreeCellID();
    QSpinBox *const cellBoxes[] = {cellXSpinBox, cellYSpinBox, cellZSpinBox};
    for (int axis = 0; axis < 3; ++axis) {
        QSpinBox *box = cellBoxes[axis];
        {
            const QSignalBlocker blocker(box);
            box->setMaximum(31);
        }
        showSpin(box, int(cell[axis]));
        box->setEnabled(editable);
    }

    const QVector3D rotation = surface->rotation3DEuler();
    QDoubleSpinBox *const rotationBoxes[] = {xRotSpinBox, yRotSpinBox, zRotSpinBox};
    // The boxes stand in the order x, y, z, the same axis numbers that setRotation3DAngle uses.
    for (int axis = 0; axis < 3; ++axis) {
        showDouble(rotationBoxes[axis], rotation[axis]);
        rotationBoxes[axis]->setEnabled(editable);
    }

    for (QAbstractButton *button : m_renderModeGroup->buttons()) {
        // setChecked does not emit the group's idClicked, so no blocker is needed to keep this
        // from becoming an edit.
        button->setChecked(surface->hasRenderMode(m_renderModeGroup->id(button)));
        button->setEnabled(editable);
    }
    // Each row lists its sliders as red, green, blue, opacity. The channels array below has the
    // same order, and the index i pairs the two, so a change of order must be made in both.
    const struct {
        QColor colour;
        Slider *sliders[4];
    } appearances[] = {
        {surface->renderWireframeColor(),
            {wireframeRedSlider, wireframeGreenSlider, wireframeBlueSlider, wireframeOpacitySlider}},
        {surface->renderSolidColor(), {solidRedSlider, solidGreenSlider, solidBlueSlider, solidOpacitySlider}},
        {surface->renderTextureColor(),
            {textureRedSlider, textureGreenSlider, textureBlueSlider, textureOpacitySlider}},
    };
    for (const auto &appearance : appearances) {
        const double channels[] = {appearance.colour.redF(), appearance.colour.greenF(), appearance.colour.blueF(),
            appearance.colour.alphaF()};
        for (int i = 0; i < 4; ++i) {
            showSlider3D(appearance.sliders[i], channels[i]);
            appearance.sliders[i]->setEnabled(editable);
        }
    }
    const QColor ambient = surface->ambientColor();
    showSlider3D(ambientRedSlider, ambient.redF());
    showSlider3D(ambientGreenSlider, ambient.greenF());
    showSlider3D(ambientBlueSlider, ambient.blueF());
    for (Slider *slider : {ambientRedSlider, ambientGreenSlider, ambientBlueSlider})
        slider->setEnabled(editable);
    // A group is visible while its mode is on, or at all times with m_slidersAlwaysVisible. Hiding
    // a group does not reset its values; they were written above in either case.
    wireframePropertiesWidget->setVisible(surface->hasRenderMode(Surface3D::Wireframe) || m_slidersAlwaysVisible);
    solidPropertiesWidget->setVisible(surface->hasRenderMode(Surface3D::Solid) || m_slidersAlwaysVisible);
    texturePropertiesWidget->setVisible(surface->hasRenderMode(Surface3D::Texture) || m_slidersAlwaysVisible);
    lightPropertiesWidget->setVisible(surface->hasRenderMode(Surface3D::Lighting) || m_slidersAlwaysVisible);

    // The light list is rebuilt only when its names changed, so that an
    // unchanged list keeps its items and its current row.
    const QStringList names = surface->lightNames();
    // Comparing the counts first keeps the loop inside both lists, and it stops at the first name
    // that differs.
    bool same = lightsComboBox->count() == names.size();
    for (int i = 0; same && i < names.size(); ++i)
        same = lightsComboBox->itemText(i) == names.at(i);
    if (!same) {
        // clear and addItems both move the current row. Blocked, they cannot call
        // lightSelectionChanged while the list is half built.
        const QSignalBlocker blocker(lightsComboBox);
        lightsComboBox->clear();
        lightsComboBox->addItems(names);
    }
    // Every display starts from the first light. The direct call is needed because a rebuild with
    // blocked signals fills no light control by itself. A surface without lights returns early
    // there, and the controls keep what they had.
    lightSelectionChanged(0);
    // The light controls take the lights' nodes only while every selected
    // surface is a 3D surface, as the other 3D controls do.
    const QModelIndexList selected = selectedSurfaceIndexes();
    // Comes after the light has been chosen, because the attribute paths are built from the
    // current row of the light list.
    bindLightWidgets(std::all_of(selected.cbegin(), selected.cend(),
        [](const QModelIndex &index) { return surface3DOf(index) != nullptr; }));
    lightsSelectionWidget->hide();
}

void SurfaceWidget::lightSelectionChanged(int index)
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.isEmpty())
        return;
    // The values are taken from the first selected surface only. The index test also stops the -1
    // that an emptied combo reports.
    const Surface3D *surface = surface3DOf(indexes.first());
    if (!surface || index < 0 || index >= surface->lightCount())
        return;
    // Worked out here and not passed in, since the combo's signal calls this slot without going
    // through show3D.
    const bool editable = !indexes.first().data(Document::FinalLockedRole).toBool();
    // Has an effect when show3D asks for a light other than the current one; on a call from the
    // combo itself the row is already set.
    showCombo(lightsComboBox, index);
    lightsComboBox->setEnabled(editable);

    const Surface3DLight &light = surface->lights().at(index);
    showSlider3D(lightDistanceSlider, light.distance());
    showSlider3D(lightLongitudeSlider, light.longitude());
    showSlider3D(lightLatitudeSlider, light.latitude());
    showSlider3D(lightColorRedSlider, light.color().x());
    showSlider3D(lightColorGreenSlider, light.color().y());
    showSlider3D(lightColorBlueSlider, light.color().z());
    showCheck(lightAttenuatedCheckBox, light.isAttenuated());
    // The reverse of the lookup in lightAttenuationTypeChanged: 0x1209 selects row 2. A type that
    // is not in the table leaves the list on its former row.
    for (int row = 0; row < 3; ++row)
        if (light.attenuationType() == kAttenuationTypes[row])
            showCombo(lightAttenuationTypeComboBox, row);
    showDouble(lightAttenuationSpinBox, light.attenuation());
    const bool attenuationShown = light.isAttenuated() || m_slidersAlwaysVisible;
    // The list type is spelled out because the pointers are of different widget classes, from
    // which the compiler cannot deduce a common type.
    for (QWidget *control : std::initializer_list<QWidget *>{lightAttenuationTypeComboBox,
             lightAttenuationTypeLabel, lightAttenuationSpinBox})
        control->setVisible(attenuationShown);
    showCheck(lightSpotCheckBox, light.isSpot());
    spotInfoWidget->setVisible(light.isSpot() || m_slidersAlwaysVisible);
    showDouble(lightSpotExponentSpinBox, light.spotExponent());
    showDouble(lightSpotCutoffSpinBox, light.spotCutoff());
    showCombo(shadowMapPrecisionComboBox, light.shadowMapLevel());
    showSpin(shadowMapSamplesSpinBox, light.shadowMapSamples());
    showDouble(shadowMapOffsetSpinBox, light.shadowMapOffset());
    for (QWidget *control : std::initializer_list<QWidget *>{lightDistanceSlider, lightLongitudeSlider,
             lightLatitudeSlider, lightColorRedSlider, lightColorGreenSlider, lightColorBlueSlider,
             lightAttenuatedCheckBox, lightAttenuationTypeComboBox, lightAttenuationSpinBox, lightSpotCheckBox,
             lightSpotExponentSpinBox, lightSpotCutoffSpinBox, shadowMapPrecisionComboBox, shadowMapSamplesSpinBox,
             shadowMapOffsetSpinBox})
        control->setEnabled(editable);
}

// --- Bindings --------------------------------------------------------------------------------

void SurfaceWidget::bind3DControls(bool all3D)
{
    // One table serves both cases: all3D is handed on unchanged with each control, so the same
    // controls are covered whether it is true or false. A new mappable 3D control needs a row
    // here. The names are plain strings, so a misspelt one is not caught by the compiler.
    const struct {
        QMappableWidget *control;
        const char *attribute;
    } bindings[] = {
        {modelsComboBox, "3dModel"},
        {wireframeToolButton, "renderMode/wireframe"},
        {solidToolButton, "renderMode/solid"},
        {textureToolButton, "renderMode/texture"},
        {lightingToolButton, "renderMode/lighting"},
        {xRotSpinBox, "3dRotX"},
        {yRotSpinBox, "3dRotY"},
        {zRotSpinBox, "3dRotZ"},
        {ambientRedSlider, "ambientRed"},
        {ambientGreenSlider, "ambientGreen"},
        {ambientBlueSlider, "ambientBlue"},
        {wireframeRedSlider, "wireframeRed"},
        {wireframeGreenSlider, "wireframeGreen"},
        {wireframeBlueSlider, "wireframeBlue"},
        {wireframeOpacitySlider, "wireframeOpacity"},
        {solidRedSlider, "solidRed"},
        {solidGreenSlider, "solidGreen"},
        {solidBlueSlider, "solidBlue"},
        {solidOpacitySlider, "solidOpacity"},
        {textureRedSlider, "textureRed"},
        {textureGreenSlider, "textureGreen"},
        {textureBlueSlider, "textureBlue"},
        {textureOpacitySlider, "textureOpacity"},
    };
    for (const auto &binding : bindings)
        bindAttribute(binding.control, all3D, binding.attribute);
    // The lights have their own function because their paths depend on the light chosen, so show3D
    // must be able to renew them without going through the table above.
    bindLightWidgets(all3D);
}

void SurfaceWidget::bindLightWidgets(bool bind)
{
    const QString light = QString::number(lightsComboBox->currentIndex());
    const struct {
        QMappableWidget *control;
        const char *attribute;
    } bindings[] = {
        {lightDistanceSlider, "distance"},
        {lightLongitudeSlider, "longitude"},
        {lightLatitudeSlider, "latitude"},
        {lightColorRedSlider, "red"},
        {lightColorGreenSlider, "green"},
        {lightColorBlueSlider, "blue"},
        {lightAttenuatedCheckBox, "attenuated"},
        {lightAttenuationTypeComboBox, "attenuationType"},
        {lightAttenuationSpinBox, "attenuation"},
        {lightSpotCheckBox, "spot"},
        {lightSpotExponentSpinBox, "spotExponent"},
        {lightSpotCutoffSpinBox, "spotCutoff"},
    };
    for (const auto &binding : bindings) {
        // With light 0 chosen, the distance slider gets "lights/0/distance". The two-argument arg
        // fills both places in one pass. The bytes are held in a local variable, and constData
        // points into it only until the end of this turn of the loop.
        const QByteArray path = QStringLiteral("lights/%1/%2").arg(light, QLatin1String(binding.attribute)).toUtf8();
        bindAttribute(binding.control, bind, path.constData());
    }
}
