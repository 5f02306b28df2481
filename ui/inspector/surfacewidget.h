#pragma once

#include "control/mapping/mappingeditionmode.h"
#include "core/namedobject.h"
#include "core/observers.h"
#include "surfaces/surface.h"
#include "ui/mainwindow/styledwidget.h"
#include "ui_surfacetab.h"

#include <QtCore/QModelIndexList>
#include <QtCore/QVector>

#include <memory>

class Document;
class MainWindow;
class QAbstractButton;
class QButtonGroup;
class QDoubleSpinBox;
class Quad;
class Surface3D;
class QMappableWidget;
class QTimer;
class WheelFilter;
template <class T>
class ItemListModel;

// The "Surface" page of the side panel: the add buttons, the surface list and
// the properties of the selected surfaces. Every edit goes to the document as
// one undoable step; document changes refill the controls (at once on a new
// selection, through a short timer for changes of the first selected surface)
// with the controls' signals blocked, so that showing a value is never an
// edit. The mappable controls are bound to the control nodes of the selected
// surfaces.
class SurfaceWidget : public StyledWidget,
                      public Ui::SurfaceTab,
                      public CFObjectObserver<MappingEditionModeVariable>,
                      public CFNamedObject
{
    Q_OBJECT
public:
    // The main window may be null (no view: nothing is fitted, nothing added).
    SurfaceWidget(Document *document, MainWindow *mainWindow, QWidget *parent = nullptr);
    ~SurfaceWidget() override;

    std::string name() const override;

    QVector<int> selectedSurfaceRows() const;
    QModelIndexList selectedSurfaceIndexes() const;

    // The refill timer, for the tests that follow its bursts.
    QTimer *delayedUpdateTimer() const { return m_delayedUpdateTimer; }

public Q_SLOTS:
    Surface::EditMode currentMode();
    void changeOpacity(double value);
    void changeRed(double value);
    void changeGreen(double value);
    void changeBlue(double value);
    void changeUvFlip(int flip);
    void changeBlendMode(int index);
    void setModeToEdit();
    void setModeToEditUVS();
    void setModeToEditMesh();
    void setModeToCreate();
    void updatePropertiesIfNeededWithDelay(int row);
    void updatePropertiesIfNeededWithDelay(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void updateHandlePositionIfNeeded(int row);
    void changeMode(int id);
    void modeChanged(int row, int oldMode, int newMode);

    void onSelectionChanged();
    void onMapToSelectedToButtonClicked();
    void onMapToThisSurfaceToButtonClicked();

    void updateProperties();
    void setMode(Surface::EditMode newMode);

    void addMask();
    void addQuad(bool isLine);
    void addQuad();
    void addQuadLine();
    void addLines();
    void addCircle();
    void addTriangle();
    void addSurface3D();

    // Typed placement of the first selected surface on the input side, and of
    // the one selected handle (ui/inspector/surfacewidget_fields.cpp).
    void positionChanged();
    void scaleChanged();
    void rotationChanged();
    void handlePositionChanged();
    void updateListView();

    // Line containers: settings, rewind, width, style and the clipboard
    // (ui/inspector/surfacewidget_lines.cpp).
    void linesSettingsChanged();
    // Called with the rewind button that was pressed or released.
    void lineAnimationRetrigger(QAbstractButton *button);
    void lineWidthChanged();
    void lineStyleChanged();
    void onCopyLineAnimationSettingsButtonClicked();
    void onPasteLineAnimationSettingsButtonClicked();
    // Geometry, warping and masks (surfacewidget_quad.cpp).
    void changePerspective(bool perspective);
    void resetQuad();
    void changeWarping();
    void resetMesh();
    void spherizeMesh();
    void changeMask();
    void resetQuadMask();
    void invertMask(bool invert);
    void resetMask();
    void uvChangeSelection();
    void previewChangeSelection();
    void onSurfaceParentsChanged(const QVector<int> &rows, const QVector<int> &oldGroupRows,
        const QVector<int> &newGroupRows);
    // Soft edges (surfacewidget_quad.cpp).
    void changeSoftEdge();
    void autoSetupSoftEdgeForSelection();

    // 3D surfaces (surfacewidget_3d.cpp): the model and its rotation, the
    // octree display, the calibration mode, the render modes and their
    // colours, the lights, and lines from the visible edges.
    void modelOpenFile();
    void removeModelFile(int row);
    void modelComboBoxChanged(int index);
    void xRotation3DChanged(double value);
    void yRotation3DChanged(double value);
    void zRotation3DChanged(double value);
    void showOctreeChanged();
    void showOctreeDepthChanged();
    void showFaceIDCellsChanged();
    void showOctreeCellChanged();
    void showOctreeCellIDChanged();
    void setTransformModeToAuto(bool on);
    void changeLinkModePressed();
    void resetCalibrationPressed();
    void changeRenderMode(int id);
    void lightSelectionChanged(int index);
    void changeWireframeColor();
    void changeSolidColor();
    void changeTextureColor();
    void lightDistanceChanged(double value);
    void lightLongitudeChanged(double value);
    void lightLatitudeChanged(double value);
    void lightColorChanged();
    void lightAttenuatedChanged();
    void lightAttenuationTypeChanged();
    void lightAttenuationChanged();
    void lightSpotEnabled();
    void lightSpotExponentChanged();
    void lightSpotCutoffChanged();
    void shadowMapPrecisionChanged(int level);
    void shadowMapSamplesChanged(int samples);
    void shadowMapOffsetChanged(double offset);
    void ambientColorChanged();
    void createLinesFromS3DEdges();

private:
    // Sizes that let every control show whole in the side panel.
    void fitToPanel();
    // The media line: the name of the document's edited visual, and whether
    // the line shows at all while surfaces are selected.
    void showEditedVisualName();
    void onEditedVisualChanged();
    void onMappingEditionModeChanged(MappingEditionModeVariable &variable);
    void bindAttribute(QMappableWidget *control, bool enabled, const char *attribute);
    void bindControls(int count, bool allQuads, bool allLineContainers, bool allMasks, bool all3D);
    void showQuad(Quad *quad, int count, bool editable);
    void showMask(const Surface *mask, int count, bool editable);
    void showLineContainer(const Surface *container, int count, bool editable);
    // The visible part of the output view's stage (scene coordinates), its
    // stage size; false without an output view.
    bool previewGeometry(QRectF *visible, QSizeF *stage) const;
    // The size of the input view's stage; false without an input view or
    // for a stage of no height.
    bool inputStageSize(QSizeF *stage) const;
    // Typed fields: the document's value into a field (left alone while the
    // user types into it), whether the user changed the field since, and
    // the field's value taken as shown.
    static void showDouble(QDoubleSpinBox *box, double value);
    static bool isTouched(const QDoubleSpinBox *box);
    static void markShown(QDoubleSpinBox *box);
    void connectFieldControls();
    void connectLineControls();
    // The connections of the quad, mask and soft-edge groups and of the two
    // scenes' selections (surfacewidget_quad.cpp).
    void connectQuadControls();
    // The 3D groups: their set-up and connections, their display for the
    // first selected surface, the bindings of their mappable controls
    // (the twelve light controls to the light being edited), and one angle
    // of the 3D rotation of every selected surface (surfacewidget_3d.cpp).
    void connect3DControls();
    void show3D(const Surface3D *surface, const QModelIndex &first, bool editable);
    void bind3DControls(bool all3D);
    void bindLightWidgets(bool bind);
    void setRotation3DAngle(int axis, double value);

    Document *m_document = nullptr;
    MainWindow *m_mainWindow = nullptr;
    bool m_slidersAlwaysVisible = true;
    QTimer *m_delayedUpdateTimer = nullptr;
    QButtonGroup *m_flipGroup = nullptr;
    QButtonGroup *m_modeGroup = nullptr;
    // Not exclusive: each button switches its own render mode (ids 1
    // wireframe, 2 solid, 4 texture, 8 lighting).
    QButtonGroup *m_renderModeGroup = nullptr;
    struct LineStyleName;
    std::unique_ptr<ItemListModel<LineStyleName>> m_lineStyleModel;
    WheelFilter *m_wheelFilter = nullptr;
};
