/*
 * Fills a property panel from the document's selected surfaces and turns the user's edits into
 * document calls. A selection change goes through onSelectionChanged, which picks the property
 * groups that suit the selected types, shows the first surface's values with updateProperties and
 * then binds the controls to control nodes with bindControls. An edit takes the other way: a slot
 * hands the selected rows to the document, whose change signals start a short timer that ends in
 * updateProperties. Values are shown with the controls' signals blocked, so that a refresh does
 * not come back as an edit. The add methods build a surface from the visible part of the preview
 * and pass it to the document.
 */
#include "ui/inspector/surfacewidget.h"

#include "control/controllers/surfacecontroller.h"
#include "control/mapping/controlnode.h"
#include "core/geometry.h"
#include "core/log.h"
#include "core/probes.h"
#include "core/resourcemodels.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "editor/items/surfacehandle.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/circle.h"
#include "surfaces/line.h"
#include "surfaces/lines/lineanimations.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "surfaces/surfacegroup.h"
#include "surfaces/triangle.h"
#include "ui/control/panelfit.h"
#include "ui/control/wheelfilter.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <cmath>

// The line-style list's entries: fixed names, shown as they are.
struct SurfaceWidget::LineStyleName {
    QString text;
    QString displayName() const { return text; }
};

namespace {

// Null when the index is invalid or its data holds no surface pointer, because QVariant::value
// then yields a default-constructed pointer. Callers test for null before they use the result.
const Surface *surfaceOf(const QModelIndex &index)
{
    return index.data(Document::SurfacePointerRole).value<const Surface *>();
}


// Shows a document value through a setter without the control announcing it. If the signal got
// out, the change slots would write the first surface's value to the whole selection. Control and
// Value are deduced from two arguments each, so a caller whose control is a subclass of the
// setter's class has to name the types.
template <class Control, class Value>
void showBlocked(Control *control, void (Control::*setter)(Value), Value value)
{
    const QSignalBlocker blocker(control);
    (control->*setter)(value);
}

void showSlider(Slider *slider, double value)
{
    // The blocker restores the previous blocking state when the function returns, so the user's
    // next move of the slider is reported again.
    const QSignalBlocker blocker(slider);
    slider->setValue(value);
}

void showChecked(QAbstractButton *button, bool checked)
{
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

void showIndex(QComboBox *combo, int index)
{
    // An index of -1, as findData returns for an unknown value, leaves the combo box with no
    // current entry.
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

} // namespace

// The value a typed field last took from the document (or from the user's
// last edit) rides on the field itself: the field is untouched while it
// still holds it.
static const char *const kShownValue = "shownValue";

void SurfaceWidget::showDouble(QDoubleSpinBox *box, double value)
{
    // A field with the keyboard focus keeps what it shows: the user may be
    // typing. Its Return edits only when the user changed it (isTouched).
    if (box->hasFocus())
        return;
    // Rewritten only when the value moved by at least a tenth of the last
    // shown decimal.
    const double step = 1.0 / (10.0 * std::max(1, box->decimals()));
    // Small differences are skipped because the box rounds to its decimals: the document's value
    // and the box's value seldom agree to the last bit, and rewriting on every refresh would
    // disturb the field for nothing.
    if (std::abs(value - box->value()) >= step) {
        const QSignalBlocker blocker(box);
        box->setValue(value);
    }
    // Marks the number in the box, not the document's value. With two decimals, 12.3456 is shown
    // and marked as 12.35, so isTouched later compares 12.35 with 12.35 and reports no edit. The
    // early return for a focused field leaves the old mark in place, which is what makes typing
    // detectable.
    markShown(box);
}

// Tells whether the box holds something other than its last mark. A box that was never marked
// counts as touched. The exact comparison of doubles works because the mark is a copy of the box's
// own value, not a separately computed number.
bool SurfaceWidget::isTouched(const QDoubleSpinBox *box)
{
    const QVariant shown = box->property(kShownValue);
    return !shown.isValid() || shown.toDouble() != box->value();
}

void SurfaceWidget::markShown(QDoubleSpinBox *box)
{
    box->setProperty(kShownValue, box->value());
}

// The order matters here: setupUi creates the widgets that the later lines use, ranges and list
// entries are set before values are shown in them, and onSelectionChanged comes last because it
// needs the lists, the button groups and the bindings' target choice.
SurfaceWidget::SurfaceWidget(Document *document, MainWindow *mainWindow, QWidget *parent)
    : StyledWidget(parent)
    , m_document(document)
    , m_mainWindow(mainWindow)
{
    setupUi(this);
    fitToPanel();

    QSettings settings;
    m_slidersAlwaysVisible = settings.value(QStringLiteral("Surface3D/slidersAlwaysVisible"), true).toBool();

    // The timer is not single-shot, so it would go on firing at its interval; updateProperties
    // stops it as its first step. A refresh path that skipped that stop would run again and again.
    m_delayedUpdateTimer = new QTimer(this);
    connect(m_delayedUpdateTimer, &QTimer::timeout, this, &SurfaceWidget::updateProperties);
    // The typed fields count in input-scene units: a stage of a new shape
    // changes their numbers, though no surface moved.
    if (m_mainWindow && m_mainWindow->uvScene())
        connect(m_mainWindow->uvScene(), &GraphicsScene::stageRectChanged, this, &SurfaceWidget::updateProperties);

    // A click first commits a shape still being drawn, then adds.
    if (m_mainWindow) {
        for (QToolButton *button : {addQuadToolButton, addLinesToolButton, addCircleToolButton,
                 addPolygonToolButton, addMaskToolButton, addTriangleToolButton, add3DToolButton,
                 addGroupToolButton})
            connect(button, &QToolButton::clicked, m_mainWindow, &MainWindow::validateEditedItem);
    }
    // Qt calls the slots of a signal in the order they were connected, so these connections have
    // to stay below the loop that connects validateEditedItem. The empty QOverload also matters:
    // clicked carries a bool, and the addQuad(bool) overload would take the button's checked state
    // for isLine.
    connect(addQuadToolButton, &QToolButton::clicked, this, QOverload<>::of(&SurfaceWidget::addQuad));
    connect(addLinesToolButton, &QToolButton::clicked, this, &SurfaceWidget::addLines);
    connect(addCircleToolButton, &QToolButton::clicked, this, &SurfaceWidget::addCircle);
    connect(addPolygonToolButton, &QToolButton::clicked, m_document, &Document::addPolygon);
    connect(addMaskToolButton, &QToolButton::clicked, this, &SurfaceWidget::addMask);
    connect(addTriangleToolButton, &QToolButton::clicked, this, &SurfaceWidget::addTriangle);
    connect(add3DToolButton, &QToolButton::clicked, this, &SurfaceWidget::addSurface3D);
    connect(addGroupToolButton, &QToolButton::clicked, m_document, QOverload<>::of(&Document::addGroup));

    addPolygonToolButton->hide();
    addQuadNPCToolButton->hide();
    addBillboardToolButton->hide();

    // setModel gives a view a fresh selection model, so the document's shared one has to be set
    // after it. In the other order the list would lose the shared selection.
    surfaceListView->setModel(m_document->surfacesProxy());
    surfaceListView->document = m_document;
    surfaceListView->setSelectionModel(m_document->surfacesSelectionModel());
    surfaceListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    surfaceListView->setMovement(QListView::Free);
    surfaceListView->setAcceptDrops(true);
    surfaceListView->viewport()->setAcceptDrops(true);
    // InternalMove restricts drops to rows dragged from this same list. The overwrite mode is
    // switched off below so that a drop goes between rows instead of replacing the one under the
    // cursor.
    surfaceListView->setDragDropMode(QAbstractItemView::InternalMove);
    surfaceListView->setDefaultDropAction(Qt::MoveAction);
    surfaceListView->setDragDropOverwriteMode(false);
    surfaceListView->setDragEnabled(true);
    surfaceListView->setDropIndicatorShown(true);
    // The registry can be null, and the list is then left without a control node.
    if (ControlNodeRegistry *registry = m_document->controlNodeRegistry())
        surfaceListView->setControlNode(registry->findNode("/surfaces"));
    connect(surfaceListView, &SurfaceListView::removeSelectedItems, m_document, &Document::removeSelectedSurfaces);

    softEdgeGamma->showPercent = false;
    softEdgeGamma->wholeUnits = false;
    softEdgeGamma->setRange(1.0, 3.0);

    // The item data is the value that the quad keeps, and it differs from the entry's position:
    // value 1 sits at index 0 and value 0 at index 1. showQuad therefore looks entries up with
    // findData. Entry 2 exists only when the setting is on; without it a quad holding 2 finds
    // index -1 and the box shows no choice.
    maskAttachComboBox->addItem(QCoreApplication::translate("Mask Settings", "Inside the Quad"), 1);
    maskAttachComboBox->addItem(QCoreApplication::translate("Mask Settings", "Over the Quad"), 0);
    if (settings.value(QStringLiteral("project_mask_to_mesh"), false).toBool())
        maskAttachComboBox->addItem(QCoreApplication::translate("Mask Settings", "Inside the Mesh"), 2);

    // These ids are the Surface::Flips values themselves: changeUvFlip casts the clicked id, and
    // updateProperties looks the button up by the stored value. Renumbering a button would change
    // what it writes.
    m_flipGroup = new QButtonGroup(this);
    m_flipGroup->setExclusive(true);
    m_flipGroup->addButton(uvNoFlipToolButton, 0);
    m_flipGroup->addButton(uvXFlipToolButton, 1);
    m_flipGroup->addButton(uvYFlipToolButton, 2);
    m_flipGroup->addButton(uvXYFlipToolButton, 3);
    // Unlike the flip ids, these are not the document's values. The document uses 1 for creating
    // and 2 for editing, while the buttons use 2 and 1, and changeMode swaps them.
    m_modeGroup = new QButtonGroup(this);
    m_modeGroup->setExclusive(true);
    m_modeGroup->addButton(defaultModeToolButton, 0);
    m_modeGroup->addButton(editModeToolButton, 1);
    m_modeGroup->addButton(createModeToolButton, 2);

    m_wheelFilter = new WheelFilter(this);
    installWheelFilter(this, m_wheelFilter);

    lineWidthSlider->setRange(2.0, 100.0);
    linesBlurSlider->setRange(0.0, 1.0);
    for (Slider *slider : {linesSpeed1Slider, linesSpeed2Slider, linesSpeed3Slider, linesOffset1Slider,
             linesOffset2Slider, linesOffset3Slider})
        slider->setRange(0.0, 1.0);
    // Subdivisions are whole counts from 1 to 20, so the slider is told to show plain units rather
    // than the percentage that suits the 0 to 1 sliders.
    for (Slider *slider : {linesSubdivisions1Slider, linesSubdivisions2Slider, linesSubdivisions3Slider}) {
        slider->showPercent = false;
        slider->wholeUnits = true;
        slider->setRange(1.0, 20.0);
        slider->setMinimum(1);
        slider->setMaximum(20);
    }
    // The entry's index is the animation type, from 0 to 12, so the entries have to be added in
    // this order with none left out. They are also added before the line controls are connected: a
    // combo box moves from index -1 to 0 when it gets its first item and emits
    // currentIndexChanged, which a connected slot would take for an edit.
    for (QComboBox *combo : {linesAnim1TypeComboBox, linesAnim2TypeComboBox, linesAnim3TypeComboBox}) {
        for (int i = 0; i <= 12; ++i)
            combo->addItem(LineAnimation::typeName(i));
    }
    for (Slider *slider : {linesBlurSlider, linesSpeed1Slider, linesSpeed2Slider, linesSpeed3Slider,
             linesOffset1Slider, linesOffset2Slider, linesOffset3Slider, linesSubdivisions1Slider,
             linesSubdivisions2Slider, linesSubdivisions3Slider})
        slider->installEventFilter(m_wheelFilter);

    // The order fixes the meaning of the index: showLineContainer selects 0 for a cap style of
    // zero and 1 for any other. The combo box does not own the model, so the member keeps it
    // alive.
    m_lineStyleModel = std::make_unique<ItemListModel<LineStyleName>>();
    m_lineStyleModel->addBuiltInEntry({tr("Flat")});
    m_lineStyleModel->addBuiltInEntry({tr("Round")});
    lineStyleComboBox->setModel(m_lineStyleModel.get());

    // Document and main window.
    connect(m_document->surfacesSelectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The shape being drawn is committed before the panel is refilled, so that
        // onSelectionChanged reads the state after the commit.
        if (m_mainWindow)
            m_mainWindow->validateEditedItem();
        onSelectionChanged();
    });
    connect(m_document, &Document::dataChanged, this,
        QOverload<const QModelIndex &, const QModelIndex &>::of(&SurfaceWidget::updatePropertiesIfNeededWithDelay));
    // The delayed refresh has one overload for a row and one for an index range, so the row
    // version is picked once here for the signals connected to it below.
    const auto delayed = QOverload<int>::of(&SurfaceWidget::updatePropertiesIfNeededWithDelay);
    // The values this panel shows of a surface (the 3D ones: see the 3D
    // page); the output corners move the handle fields.
    connect(m_document, &Document::surfaceChanged, this, [this](int row, SurfaceField field, int, const void *) {
        // Fields that this panel does not show fall to the default branch and cost no refresh.
        // Handles goes through updateHandlePositionIfNeeded, because corner moves matter only
        // while the handle fields are visible.
        switch (field) {
        case SurfaceField::MediaNumber:
        case SurfaceField::UvX:
        case SurfaceField::UvRot:
        case SurfaceField::UvScale:
        case SurfaceField::BlendMode:
        case SurfaceField::UvFlip:
        case SurfaceField::Opacity:
        case SurfaceField::Red:
        case SurfaceField::Green:
        case SurfaceField::Blue:
        case SurfaceField::LineThickness:
            updatePropertiesIfNeededWithDelay(row);
            break;
        case SurfaceField::Handles:
            updateHandlePositionIfNeeded(row);
            break;
        default:
            break;
        }
    });
    connect(m_document, &Document::editedVisualChanged, this, &SurfaceWidget::onEditedVisualChanged);
    connect(m_document, &Document::linePositionsChanged, this,
        [this](int row) { updateHandlePositionIfNeeded(row); });
    for (auto signal : {&Document::perspectiveChanged, &Document::meshSettingsChanged, &Document::transformModeChanged})
        connect(m_document, signal, this, delayed);
    // Two steps follow a mode change. The slot sets the mode buttons at once, and the delayed
    // refresh then sets states that depend on more than the mode, such as the reset buttons, which
    // also need an unlocked surface.
    connect(m_document, &Document::modeChanged, this, &SurfaceWidget::modeChanged);
    connect(m_document, &Document::modeChanged, this, [this](int row) { updatePropertiesIfNeededWithDelay(row); });
    connect(m_document, &Document::mode3DChanged, this, [this](int row) { updatePropertiesIfNeededWithDelay(row); });
    connect(m_document, &Document::lineSettingsChanged, this,
        [this](int row) { updatePropertiesIfNeededWithDelay(row); });
    connect(m_document, &Document::artNetChanged, this, delayed);
    connect(m_document, &Document::artNetChanged, this, &SurfaceWidget::updateListView);

    // The controls of this panel's own slots.
    connect(opacitySlider, QOverload<double>::of(&Slider::valueChanged), this, &SurfaceWidget::changeOpacity);
    connect(redSlider, QOverload<double>::of(&Slider::valueChanged), this, &SurfaceWidget::changeRed);
    connect(greenSlider, QOverload<double>::of(&Slider::valueChanged), this, &SurfaceWidget::changeGreen);
    connect(blueSlider, QOverload<double>::of(&Slider::valueChanged), this, &SurfaceWidget::changeBlue);
    connect(blendModeComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &SurfaceWidget::changeBlendMode);
    connect(editQuadMaskButton, &QPushButton::clicked, this, &SurfaceWidget::setModeToEdit);
    connect(editMaskButton, &QPushButton::clicked, this, &SurfaceWidget::setModeToEdit);
    connect(addLinesButton, &QPushButton::clicked, this, &SurfaceWidget::setModeToCreate);
    connect(editLinesButton, &QPushButton::clicked, this, &SurfaceWidget::setModeToEdit);
    connect(editUVsButton, &QPushButton::clicked, this, &SurfaceWidget::setModeToEditUVS);
    connect(mapToSelectedToolButton, &QToolButton::clicked, this, &SurfaceWidget::onMapToSelectedToButtonClicked);
    connect(mapToThisSurfaceToolButton, &QToolButton::clicked, this,
        &SurfaceWidget::onMapToThisSurfaceToButtonClicked);
    connect(m_flipGroup, &QButtonGroup::idClicked, this, &SurfaceWidget::changeUvFlip);
    connect(m_modeGroup, &QButtonGroup::idClicked, this, &SurfaceWidget::changeMode);
    connectQuadControls();
    connect3DControls();

    keepLearnRowRoom(controlsDestinationWidget);
    // Starts with the controls bound to the selected surfaces' own nodes. bindAttribute decides by
    // mapToSelectedToolButton alone, so the two buttons have to be kept opposite by the slots that
    // check them.
    mapToThisSurfaceToolButton->setChecked(true);

    connectFieldControls();
    connectLineControls();

    MappingEditionModeVariable::instance()->addObserver(
        this, [this](MappingEditionModeVariable &variable) { onMappingEditionModeChanged(variable); });

    // The signals report only later changes, so the selection that exists at construction has to
    // be read once by hand. It also hides every group when nothing is selected.
    onSelectionChanged();
}

// Defined in this file because destroying m_lineStyleModel needs the complete LineStyleName, which
// only this file defines.
SurfaceWidget::~SurfaceWidget() = default;

std::string SurfaceWidget::name() const
{
    return objectName().toStdString();
}

QVector<int> SurfaceWidget::selectedSurfaceRows() const
{
    return m_document->selectedSurfaceRows();
}

QModelIndexList SurfaceWidget::selectedSurfaceIndexes() const
{
    return m_document->selectedSurfaceIndexes();
}

// --- Small property slots ---------------------------------------------------------------------

void SurfaceWidget::changeOpacity(double value)
{
    // The colour, flip and blend slots follow the same pattern: one document call carries all the
    // selected rows, and an empty selection does nothing. The value shown comes from the first
    // selected surface, but the edit goes to every selected one.
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setOpacity(rows, value);
}

void SurfaceWidget::changeRed(double value)
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setRed(rows, value);
}

void SurfaceWidget::changeGreen(double value)
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setGreen(rows, value);
}

void SurfaceWidget::changeBlue(double value)
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setBlue(rows, value);
}

void SurfaceWidget::changeUvFlip(int flip)
{
    const QVector<int> rows = selectedSurfaceRows();
    // The id of the clicked button is already the flip value, so a cast is enough.
    if (!rows.isEmpty())
        m_document->setUvFlip(rows, Surface::Flips(flip));
}

void SurfaceWidget::changeBlendMode(int index)
{
    const QVector<int> rows = selectedSurfaceRows();
    if (!rows.isEmpty())
        m_document->setBlendMode(rows, Surface::BlendModes(index));
}

// --- Edit modes -------------------------------------------------------------------------------

Surface::EditMode SurfaceWidget::currentMode()
{
    // Gives 0 unless exactly one surface is selected, so a result of 0 can mean the resting mode
    // as well as no selection or several surfaces. The callers rely on setMode to refuse those
    // last two cases.
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.size() != 1)
        return Surface::EditMode(0);
    return Surface::EditMode(indexes.first().data(Document::EditModeRole).toInt());
}

void SurfaceWidget::changeMode(int id)
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.isEmpty())
        return;
    // Turns a button id into the document's mode: the edit button, id 1, gives 2; the create
    // button, id 2, gives 1; anything else gives 0, the resting mode. Only the first selected
    // surface changes.
    const int mode = id == 1 ? 2 : id == 2 ? 1 : 0;
    m_document->setEditMode(indexes.first().data(Document::RowRole).toInt(), mode);
}

void SurfaceWidget::setModeToEdit()
{
    // A second click leaves the mode again: from 2 it goes to 0, and from 0 or 1 it goes to 2.
    // setModeToCreate toggles in the same way around 1.
    setMode(Surface::EditMode(currentMode() == 2 ? 0 : 2));
}

void SurfaceWidget::setModeToCreate()
{
    setMode(Surface::EditMode(currentMode() == 1 ? 0 : 1));
}

void SurfaceWidget::setModeToEditUVS()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.size() != 1)
        return;
    const int row = indexes.first().data(Document::RowRole).toInt();
    // The old 3D mode is read before it is overwritten, since the toggle below depends on it.
    // Clicking while the mesh is being edited (mode 2, 3D mode 2) only switches to the UVs, so the
    // surface stays in mode 2; clicking while the UVs are being edited (mode 2, 3D mode 1) ends
    // the editing.
    const Surface3D::EditMode3D old = m_document->editMode3D(row);
    m_document->_setEditMode3D(row, Surface3D::EditMode3D(1));
    setMode(Surface::EditMode(currentMode() == 2 && old == 1 ? 0 : 2));
}

void SurfaceWidget::setModeToEditMesh()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.size() != 1)
        return;
    const int row = indexes.first().data(Document::RowRole).toInt();
    // The mirror of setModeToEditUVS with 3D mode 2. The previous value again has to be fetched
    // first, or every click made in mode 2 would look like a second click on the same button and
    // end the editing.
    const Surface3D::EditMode3D old = m_document->editMode3D(row);
    m_document->_setEditMode3D(row, Surface3D::EditMode3D(2));
    setMode(Surface::EditMode(currentMode() == 2 && old == 2 ? 0 : 2));
}

void SurfaceWidget::modeChanged(int, int, int newMode)
{
    // Brings the buttons in line with a mode that the document has already taken. setChecked does
    // not emit clicked, and the mode slots listen to clicks only, so nothing here loops back into
    // changeMode or setMode.
    switch (newMode) {
    case 0:
        defaultModeToolButton->setChecked(true);
        createModeToolButton->setEnabled(false);
        editQuadMaskButton->setChecked(false);
        resetQuadMaskButton->setEnabled(true);
        editMaskButton->setChecked(false);
        resetMaskButton->setEnabled(true);
        addLinesButton->setChecked(false);
        editLinesButton->setChecked(false);
        break;
    case 1:
        // The create button is enabled only while a shape is being created: case 0 and
        // updateProperties disable it outside mode 1. It thus shows the state rather than offering
        // a way into it.
        createModeToolButton->setEnabled(true);
        createModeToolButton->setChecked(true);
        resetQuadMaskButton->setEnabled(false);
        resetMaskButton->setEnabled(false);
        addLinesButton->setChecked(true);
        editLinesButton->setChecked(false);
        break;
    case 2:
        editModeToolButton->setChecked(true);
        editQuadMaskButton->setChecked(true);
        resetQuadMaskButton->setEnabled(false);
        editMaskButton->setChecked(true);
        resetMaskButton->setEnabled(false);
        addLinesButton->setChecked(false);
        editLinesButton->setChecked(true);
        break;
    default:
        defaultModeToolButton->setChecked(true);
        break;
    }
}

void SurfaceWidget::setMode(Surface::EditMode newMode)
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.size() != 1)
        return;
    const QModelIndex first = indexes.first();
    // Leaving a mode other than 0 first asks the window to commit the shape in progress. If
    // validateEditedItem returns false, the surface stays in its present mode. From mode 0 there
    // is nothing to commit and the check is skipped.
    if (first.data(Document::EditModeRole).toInt() != 0 && m_mainWindow && !m_mainWindow->validateEditedItem())
        return;
    m_document->setEditMode(first.data(Document::RowRole).toInt(), int(newMode));
}

// --- Delayed refresh --------------------------------------------------------------------------

void SurfaceWidget::updatePropertiesIfNeededWithDelay(int row)
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    // A running timer is left alone rather than restarted. During a drag that reports a change
    // every few milliseconds the panel still refreshes about every 50 ms; restarting the timer
    // would hold the refresh back until the drag paused.
    if (indexes.isEmpty() || m_delayedUpdateTimer->isActive())
        return;
    // Only the first selected surface is compared, because its values are the ones on show.
    // Changes to the other selected rows need no refresh.
    if (indexes.first().data(Document::RowRole).toInt() == row)
        m_delayedUpdateTimer->start(50);
}

void SurfaceWidget::updatePropertiesIfNeededWithDelay(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.isEmpty() || m_delayedUpdateTimer->isActive() || !topLeft.isValid())
        return;
    // The whole reported range counts: a change announced for several rows
    // at once (an isolation, a group's members) may hold the first selected
    // surface anywhere in it.
    const int row = indexes.first().data(Document::RowRole).toInt();
    // An invalid bottomRight is read as a change of a single row. For example, a report from row 2
    // to row 5 refreshes when the first selected surface is at row 4, and one for row 2 alone does
    // not.
    const int last = bottomRight.isValid() ? bottomRight.row() : topLeft.row();
    if (row >= topLeft.row() && row <= last)
        m_delayedUpdateTimer->start(100);
}

void SurfaceWidget::updateHandlePositionIfNeeded(int row)
{
    if (handlePropertiesWidget->isVisible())
        updatePropertiesIfNeededWithDelay(row);
}

// --- Learn mode -------------------------------------------------------------------------------

void SurfaceWidget::onMappingEditionModeChanged(MappingEditionModeVariable &variable)
{
    showLearnRow(controlsDestinationWidget, variable.mode != 0);
}

// --- Selection and binding --------------------------------------------------------------------

void SurfaceWidget::onMapToSelectedToButtonClicked()
{
    // Both buttons are set explicitly because a click on the one already checked would otherwise
    // uncheck it and leave neither on. onSelectionChanged then runs again, as bindControls reads
    // the choice when it looks for the nodes.
    mapToSelectedToolButton->setChecked(true);
    mapToThisSurfaceToolButton->setChecked(false);
    onSelectionChanged();
}

void SurfaceWidget::onMapToThisSurfaceToButtonClicked()
{
    mapToSelectedToolButton->setChecked(false);
    mapToThisSurfaceToolButton->setChecked(true);
    onSelectionChanged();
}

void SurfaceWidget::onSelectionChanged()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    const int count = indexes.size();
    // Each flag starts true for a non-empty selection and is cleared by the first surface that
    // does not fit, so a group appears only if it suits the whole selection. With nothing selected
    // they start false.
    bool allQuads = count > 0;
    bool all3D = count > 0;
    bool allLineContainers = count > 0;
    bool allMasks = count > 0;
    bool untexturedLinesOnly = count > 0;
    int groups = 0;
    int masks = 0;

    if (count == 0) {
        // No group applies without a selection. The bindings are removed as well, or a control
        // would stay tied to the nodes of the surface selected before.
        for (QWidget *widget : std::initializer_list<QWidget *>{toolsModeGroupBox, surfaceVisualWidget,
                 surfacePropertiesWidget, surfacePropertiesWidget2, surfacePropertiesWidget3, handlePropertiesWidget,
                 quadPropertiesWidget, maskPropertiesWidget, softEdgePropertiesWidget,
                 lineContainerPropertiesWidget, linePropertiesWidget, surface3DMainWidget,
                 surface3DWireframePropertiesWidget, surface3DSolidPropertiesWidget, surface3DTexturePropertiesWidget,
                 surface3DLightPropertiesWidget, surface3DOutputLinkWidget, octreeWidget, surface3DLinesWidget})
            widget->hide();
        bindControls(0, false, false, false, false);
        return;
    }

    // The contents stay hidden while the groups are switched and filled, and are shown again after
    // updateProperties, so the intermediate layouts are not seen.
    surfaceScrollAreaWidgetContents->hide();
    for (const QModelIndex &index : indexes) {
        const Surface *surface = surfaceOf(index);
        // typeid compares the exact class, so a subclass of Quad other than QuadLine does not
        // count as a quad here. A null surface has to be kept away from typeid(*surface), which
        // would throw std::bad_typeid; typeid(void) stands in and matches no surface class. The
        // dynamic_casts below simply give null for null, so such an entry clears all the flags.
        const std::type_info &type = surface ? typeid(*surface) : typeid(void);
        allQuads = allQuads && (type == typeid(Quad) || type == typeid(QuadLine));
        all3D = all3D && surface && dynamic_cast<const Surface3D *>(surface);
        const auto *lines = dynamic_cast<const LineContainer *>(surface);
        allLineContainers = allLineContainers && lines;
        untexturedLinesOnly = untexturedLinesOnly && lines && !lines->settings().textured;
        allMasks = allMasks && dynamic_cast<const Mask *>(surface);
        if (dynamic_cast<const SurfaceGroup *>(surface))
            ++groups;
        if (dynamic_cast<const Mask *>(surface))
            ++masks;
    }
    if (count == 1) {
        if (const Surface *surface = surfaceOf(indexes.first()))
            mapToThisSurfaceToolButton->setText(surface->name().left(13));
    }

    maskPropertiesWidget->setVisible(allMasks);
    quadPropertiesWidget->setVisible(allQuads);
    softEdgePropertiesWidget->setVisible(allQuads);
    // Automatic soft edges concern the overlap of neighbouring quads, hence the need for at least
    // two.
    autoSetupSoftEdgeButton->setVisible(allQuads && count > 1);
    for (QWidget *widget : std::initializer_list<QWidget *>{surface3DMainWidget, surface3DWireframePropertiesWidget,
             surface3DSolidPropertiesWidget, surface3DTexturePropertiesWidget, surface3DLightPropertiesWidget})
        widget->setVisible(all3D);
    surface3DOutputLinkWidget->setVisible(all3D && count == 1);
    editUVsButton->setVisible(all3D);
    // The octree is a diagnostic view, offered only when the application
    // runs with its octree debugging on.
    octreeWidget->setVisible(all3D && qApp->property("debugOctree").toBool());
    surfacePropertiesWidget->setVisible(true);
    surfaceVisualWidget->setVisible(m_document->editedVisualId() != -1);
    lineContainerPropertiesWidget->setVisible(allLineContainers);
    linePropertiesWidget->setVisible(allLineContainers);
    affineTransformWidget->setVisible(count == 1 && !untexturedLinesOnly);
    blendModeLabel->setVisible(groups == 0 && masks == 0);
    blendModeComboBox->setVisible(groups == 0 && masks == 0);
    surfacePropertiesWidget2->setVisible(masks == 0 && !all3D);
    surfacePropertiesWidget3->setVisible(groups == 0 && masks == 0);
    surface3DLinesWidget->setVisible(all3D);

    // Runs after the visibility rules above, because it shows and hides some of the same widgets
    // from the surface's own state. For a line container, for instance, showLineContainer decides
    // about affineTransformWidget by whether the lines are textured.
    updateProperties();
    surfaceScrollAreaWidgetContents->show();

    bindControls(count, allQuads, allLineContainers, allMasks, all3D);
}

// Every mappable control has to pass through here on each selection change, including those that
// do not apply: bindAttribute clears a control when its flag is false. A control left out would
// keep sending to the previously selected surface.
void SurfaceWidget::bindControls(int count, bool allQuads, bool allLineContainers, bool allMasks, bool all3D)
{
    const bool any = count > 0;
    bindAttribute(opacitySlider, any, "opacity");
    bindAttribute(invertMaskCheckBox, allMasks, "invertMask");
    bindAttribute(invertQuadMaskCheckBox, allQuads, "invertMask");
    bindAttribute(redSlider, any, "red");
    bindAttribute(greenSlider, any, "green");
    bindAttribute(blueSlider, any, "blue");
    bindAttribute(blendModeComboBox, any, "blendMode");
    // The four flip buttons share one attribute, just as the width and height fields below share
    // uvScale.
    for (QMappableWidget *flip : std::initializer_list<QMappableWidget *>{uvNoFlipToolButton, uvXFlipToolButton,
             uvYFlipToolButton, uvXYFlipToolButton})
        bindAttribute(flip, any, "uvFlip");
    bindAttribute(positionX, any, "uvX");
    bindAttribute(positionY, any, "uvY");
    bindAttribute(sizeWidth, any, "uvScale");
    bindAttribute(sizeHeight, any, "uvScale");
    bindAttribute(rotation, any, "uvRot");
    bindAttribute(lineWidthSlider, allLineContainers, "lineThickness");
    bindAttribute(linesBlurSlider, allLineContainers, "lineBlur");
    bindAttribute(lineStyleComboBox, allLineContainers, "lineStyle");
    bindAttribute(linesTexturedCheckBox, allLineContainers, "lineTextured");
    // Each row pairs three controls with three attribute names by position: column 0 belongs to
    // animSlot1, column 1 to animSlot2 and column 2 to animSlot3. A pair swapped in one list alone
    // would bind a control to another slot's value.
    const struct {
        QMappableWidget *controls[3];
        const char *attributes[3];
    } animSlots[] = {
        {{linesAnim1TypeComboBox, linesAnim2TypeComboBox, linesAnim3TypeComboBox},
            {"animSlot1/type", "animSlot2/type", "animSlot3/type"}},
        {{linesSpeed1Slider, linesSpeed2Slider, linesSpeed3Slider},
            {"animSlot1/speed", "animSlot2/speed", "animSlot3/speed"}},
        {{linesReverse1ToolButton, linesReverse2ToolButton, linesReverse3ToolButton},
            {"animSlot1/reverse", "animSlot2/reverse", "animSlot3/reverse"}},
        {{linesRetrigger1ToolButton, linesRetrigger2ToolButton, linesRetrigger3ToolButton},
            {"animSlot1/gotoBeginning", "animSlot2/gotoBeginning", "animSlot3/gotoBeginning"}},
        {{linesOffset1Slider, linesOffset2Slider, linesOffset3Slider},
            {"animSlot1/offset", "animSlot2/offset", "animSlot3/offset"}},
        {{linesChainedAnim1CheckBox, linesChainedAnim2CheckBox, linesChainedAnim3CheckBox},
            {"animSlot1/chained", "animSlot2/chained", "animSlot3/chained"}},
        {{linesSubdivisions1Slider, linesSubdivisions2Slider, linesSubdivisions3Slider},
            {"animSlot1/repeat", "animSlot2/repeat", "animSlot3/repeat"}},
    };
    for (const auto &slot : animSlots) {
        for (int i = 0; i < 3; ++i)
            bindAttribute(slot.controls[i], allLineContainers, slot.attributes[i]);
    }
    bind3DControls(all3D);
}

// Ties a control to the nodes of one attribute. It clears the control when the attribute does not
// apply, when nothing is selected or when there is no registry.
void SurfaceWidget::bindAttribute(QMappableWidget *control, bool enabled, const char *attribute)
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    ControlNodeRegistry *registry = m_document->controlNodeRegistry();
    if (!enabled || indexes.isEmpty() || !registry) {
        control->clearControlNodes();
        return;
    }
    const std::string name(attribute);
    QMappableWidget::NodeList nodes;
    if (mapToSelectedToolButton->isChecked()) {
        // The shared "selected" node serves a single selected surface. With several selected, the
        // list stays empty and the control ends up without a node.
        if (indexes.size() == 1) {
            if (ControlNode *selected = registry->findNode("/surfaces/selected")) {
                if (MappableControlNode *node = selected->findMappableNode(name))
                    nodes.push_back(node);
            }
        }
    } else {
        // Each surface's node by its name, from the controller's index: a
        // path search would walk the list of every surface's node for each
        // selected surface. A name holding "/" is still one node.
        const SurfaceController *controller = m_document->surfaceController();
        if (!controller) {
            control->clearControlNodes();
            return;
        }
        // With three surfaces selected the control gets up to three nodes, one for each that
        // offers the attribute. Entries without a surface, without a node or without the attribute
        // are passed over and do not stop the others.
        for (const QModelIndex &index : indexes) {
            const Surface *surface = surfaceOf(index);
            if (!surface)
                continue;
            ControlNode *own = controller->surfaceNode(surface->name());
            if (!own)
                continue;
            if (MappableControlNode *node = own->findMappableNode(name))
                nodes.push_back(node);
        }
    }
    // The list replaces the previous binding even when it is empty, so nodes of an earlier
    // selection do not remain.
    control->setControlNodes(nodes);
}

void SurfaceWidget::fitToPanel()
{
    // The form's field labels (60 pixels) share one column, as wide as the
    // widest of their texts needs.
    QList<QLabel *> fieldLabels;
    // The labels are recognised by the maximum width of 60 set in the form, not by name. A label
    // given another width there drops out of the shared column.
    for (QLabel *label : findChildren<QLabel *>())
        if (label->maximumWidth() == 60)
            fieldLabels.append(label);
    fitLabelColumn(fieldLabels, 60);
    // The typed fields hold input-scene units of a few thousand pixels; the
    // range of +-100000 would make each twice as wide as the panel has room.
    for (QDoubleSpinBox *box : {static_cast<QDoubleSpinBox *>(positionX), static_cast<QDoubleSpinBox *>(positionY),
             static_cast<QDoubleSpinBox *>(sizeWidth), static_cast<QDoubleSpinBox *>(sizeHeight),
             static_cast<QDoubleSpinBox *>(hPositionX), static_cast<QDoubleSpinBox *>(hPositionY),
             static_cast<QDoubleSpinBox *>(rotation)})
        fitSpinBoxTo(box, box->textFromValue(-9999.0));
    // The three 3D angles are typed from -999 to 999 but always shown as
    // stored, within [0, 360): each box is as wide as a stored angle needs,
    // which 50 pixels would cut.
    for (QDoubleSpinBox *box : {static_cast<QDoubleSpinBox *>(xRotSpinBox), static_cast<QDoubleSpinBox *>(yRotSpinBox),
             static_cast<QDoubleSpinBox *>(zRotSpinBox)}) {
        // The maximum from the form is lifted before fitting, so that it cannot cut the width the
        // box is about to get.
        box->setMaximumWidth(QWIDGETSIZE_MAX);
        fitSpinBoxTo(box, box->textFromValue(359.9));
    }
    for (QPushButton *button : findChildren<QPushButton *>())
        fitButtonToContents(button);
}

// --- Property display -------------------------------------------------------------------------

void SurfaceWidget::updateProperties()
{
    // Stopping comes before the test for an empty selection, because the timer repeats and has to
    // end in that case too. It also drops a pending refresh that a direct call, such as the one
    // from onSelectionChanged, has made needless.
    m_delayedUpdateTimer->stop();
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.isEmpty())
        return;
    const QModelIndex first = indexes.first();
    const int count = indexes.size();
    // A locked surface still shows its values, but its controls are disabled. The flag comes from
    // the first selected surface and is handed on to the show methods.
    const bool editable = !first.data(Document::FinalLockedRole).toBool();

    showEditedVisualName();

    showSlider(opacitySlider, first.data(Document::OpacityRole).toDouble());
    showSlider(redSlider, first.data(Document::RedRole).toDouble());
    showSlider(greenSlider, first.data(Document::GreenRole).toDouble());
    showSlider(blueSlider, first.data(Document::BlueRole).toDouble());
    showIndex(blendModeComboBox, first.data(Document::BlendModeRole).toInt());
    for (QWidget *control : std::initializer_list<QWidget *>{opacitySlider, redSlider, greenSlider, blueSlider,
             static_cast<QWidget *>(blendModeComboBox)})
        control->setEnabled(editable);

    // Input transform, in input-scene units.
    if (m_mainWindow && m_mainWindow->uvView()) {
        // The corners are stored relative to the stage, so the same surface gives other numbers on
        // a stage of another size. That is why stageRectChanged also leads here.
        const QSizeF stage = m_mainWindow->uvView()->sceneStageRect(true).size();
        const QPointF p3 = normalizedToScenePoint(first.data(Document::TopLeftCornerRole).toPointF(), stage, true);
        const QPointF p2 = normalizedToScenePoint(first.data(Document::TopRightCornerRole).toPointF(), stage, true);
        const QPointF p1 = normalizedToScenePoint(first.data(Document::BottomRightCornerRole).toPointF(), stage, true);
        // Sizes are measured along the edges, not as differences of x and y, so they stay right
        // for a rotated surface. A top edge from (0, 0) to (30, 40) gives a width of 50. The width
        // runs from top left to top right, the height from top right to bottom right.
        const auto distance = [](const QPointF &a, const QPointF &b) {
            const float dx = float(a.x() - b.x());
            const float dy = float(a.y() - b.y());
            return double(std::sqrt(dx * dx + dy * dy));
        };
        showDouble(positionX, p3.x());
        showDouble(positionY, p3.y());
        showDouble(sizeWidth, distance(p3, p2));
        showDouble(sizeHeight, distance(p2, p1));
    }
    showDouble(rotation, first.data(Document::RotationUvRole).toDouble());

    if (m_mainWindow && handlePropertiesWidget->isVisible()) {
        // The handle fields serve two scenes, and the widget's uvMode property tells which one
        // they describe at the moment. Only the first handle among the selected items is shown,
        // and the fields keep their numbers if there is none.
        const bool uvMode = handlePropertiesWidget->property("uvMode").toBool();
        QGraphicsScene *scene = uvMode ? static_cast<QGraphicsScene *>(m_mainWindow->uvScene())
                                       : static_cast<QGraphicsScene *>(m_mainWindow->positionScene());
        for (QGraphicsItem *item : scene ? scene->selectedItems() : QList<QGraphicsItem *>()) {
            if (auto *handle = dynamic_cast<SurfaceHandle *>(item)) {
                showDouble(hPositionX, handle->scenePos().x());
                showDouble(hPositionY, handle->scenePos().y());
                break;
            }
        }
    }
    for (QWidget *control : std::initializer_list<QWidget *>{positionX, positionY, hPositionX, hPositionY, sizeWidth, sizeHeight, rotation})
        control->setEnabled(editable);

    const int flip = first.data(Document::UvFlipRole).toInt();
    // All the buttons are silenced, not just the one to be checked, because checking one member of
    // an exclusive group unchecks another, which would emit too. They are released together after
    // the change.
    for (QAbstractButton *button : m_flipGroup->buttons()) {
        button->blockSignals(true);
        button->setEnabled(editable);
    }
    if (QAbstractButton *button = m_flipGroup->button(flip))
        button->setChecked(true);
    for (QAbstractButton *button : m_flipGroup->buttons())
        button->blockSignals(false);

    const Surface *surface = surfaceOf(first);
    bool colourSliders = true;
    if (surface) {
        // The cast also accepts subclasses of Quad, which is wider than the exact type test in
        // onSelectionChanged. const is dropped only because showQuad takes a plain pointer.
        if (auto *quad = dynamic_cast<const Quad *>(surface))
            showQuad(const_cast<Quad *>(quad), count, editable);
        if (dynamic_cast<const Mask *>(surface))
            showMask(surface, count, editable);
        if (dynamic_cast<const LineContainer *>(surface))
            showLineContainer(surface, count, editable);
        if (auto *surface3D = dynamic_cast<const Surface3D *>(surface)) {
            show3D(surface3D, first, editable);
            // A 3D surface hides the shared colour sliders. The flag is applied after all the
            // cases, so it has to start true for the other types to get them back.
            colourSliders = false;
        }
    }
    colorSlidersWidget->setVisible(colourSliders);
    createModeToolButton->setEnabled(first.data(Document::EditModeRole).toInt() == 1);
}

void SurfaceWidget::showEditedVisualName()
{
    const int visualId = m_document->editedVisualId();
    if (visualId != -1 && m_document->mediaModel()) {
        // The name is cut to 27 characters. If there is no edited visual or the library does not
        // find it, the label keeps its earlier text; without an edited visual the callers that
        // follow the selection hide the whole line.
        if (KVVisual *visual = m_document->mediaModel()->visualById(visualId, false))
            surfaceVisualName->setText(visual->name().left(27));
    }
}

void SurfaceWidget::onEditedVisualChanged()
{
    // The window works the edited visual out from the selection that changed,
    // after this panel may already have shown it: the media line follows the
    // document's edited visual, not the moment the selection changed.
    if (selectedSurfaceIndexes().isEmpty())
        return;
    surfaceVisualWidget->setVisible(m_document->editedVisualId() != -1);
    showEditedVisualName();
}

// Shows the state of a quad. It can also change the document: an enabled mask with no points yet
// is put into create mode through setMode. Controls that need one particular surface, such as the
// mask's, are shown for a single selection only.
void SurfaceWidget::showQuad(Quad *quad, int count, bool editable)
{
    const bool warping = quad->isWarpingEnabled();
    const bool single = count == 1;
    const bool bezierGrid = QSettings().value(QStringLiteral("enable_bezier_grid"), true).toBool();

    showChecked(perspectiveCheckBox, quad->isPerspective());
    showChecked(enableWarpingCheckBox, warping);
    showChecked(bezierCheckBox, quad->isBezierEnabled());
    bezierCheckBox->setVisible(warping && bezierGrid);
    resetMeshPushButton->setVisible(warping);
    spherizeMeshPushButton->setVisible(warping);
    showChecked(showUvGridCheckBox, quad->showUvGrid());
    showUvGridCheckBox->setVisible(warping);
    showChecked(inputOutputLinkedCheckBox, quad->isInputOutputLinked());
    // Linking input and output is offered only while both the warping and the UV grid are on, so
    // switching either off hides the box.
    inputOutputLinkedCheckBox->setVisible(warping && quad->showUvGrid());
    showChecked(showMeshGridCheckBox, quad->showMeshGrid());
    showMeshGridCheckBox->setVisible(warping);
    subdivisionsWidget->setVisible(warping);
    warpLabel->setVisible(warping);
    showBlocked<QSpinBox, int>(warpXSpinBox, &QSpinBox::setValue, quad->warpingSize().width());
    showBlocked<QSpinBox, int>(warpYSpinBox, &QSpinBox::setValue, quad->warpingSize().height());
    showBlocked<QSpinBox, int>(subdivisionSpinBox, &QSpinBox::setValue, quad->subdivisionLevel());
    subdivisionSpinBox->setVisible(warping);
    subdivisionLabel->setVisible(warping);
    for (QWidget *control : std::initializer_list<QWidget *>{perspectiveCheckBox, resetPushButton, enableWarpingCheckBox,
             bezierCheckBox, resetMeshPushButton, spherizeMeshPushButton, showUvGridCheckBox,
             inputOutputLinkedCheckBox, showMeshGridCheckBox, warpXSpinBox, warpYSpinBox, subdivisionSpinBox,
             quadMaskCheckBox, editQuadMaskButton, invertQuadMaskCheckBox, maskAttachComboBox, softEdgeActive,
             autoSetupSoftEdgeButton})
        control->setEnabled(editable);

    const bool mask = quad->isMaskEnabled();
    const bool creating = quad->editMode() == 1;
    // A mask counts as drawn once it has points and is no longer being created. Points placed
    // during creation do not enable the reset button.
    const bool drawn = !quad->maskPositions().isEmpty() && !creating;
    showChecked(quadMaskCheckBox, mask);
    quadMaskCheckBox->setVisible(single);
    editQuadMaskButton->setVisible(single && mask);
    resetQuadMaskButton->setVisible(single && mask);
    resetQuadMaskButton->setEnabled(editable && drawn);
    // The box is checked when the mask is not inverted. This is the opposite sense to
    // invertMaskCheckBox, which showMask sets from isInverted directly.
    showChecked(invertQuadMaskCheckBox, !quad->isMaskInverted());
    invertQuadMaskCheckBox->setVisible(single && mask);
    showIndex(maskAttachComboBox, maskAttachComboBox->findData(int(quad->maskAttachedTo())));
    maskAttachComboBox->setVisible(single && mask);
    if (!mask || drawn) {
        editQuadMaskButton->setChecked(false);
    } else {
        editQuadMaskButton->setChecked(true);
        // For example, a mask just enabled on a quad in mode 0 has no points, so the surface goes
        // to mode 1. That change brings another refresh, but editMode is then 1, creating is true
        // and setMode is not called again, so the exchange ends there.
        if (!creating && single)
            setMode(Surface::EditMode(1));
    }

    const bool softEdge = quad->isSoftEdgeActive();
    showChecked(softEdgeActive, softEdge);
    softEdgeSlidersWidget->setVisible(softEdge);
    // The side numbers are those softEdge expects: 0 left, 1 top, 2 right, 3 bottom. The rows are
    // in another order, so the number must be taken from the entry and not from its position.
    const struct {
        Slider *width;
        Slider *curve;
        QLabel *curveLabel;
        int side;
    } sides[] = {
        {softEdgeLeftWidth, softEdgeLeftCurve, leftCurveLabel, 0},
        {softEdgeRightWidth, softEdgeRightCurve, rightCurveLabel, 2},
        {softEdgeTopWidth, softEdgeTopCurve, topCurveLabel, 1},
        {softEdgeBottomWidth, softEdgeBottomCurve, bottomCurveLabel, 3},
    };
    for (const auto &entry : sides) {
        const SoftEdgePartSettings part = quad->softEdge(entry.side);
        showSlider(entry.width, part.width);
        showSlider(entry.curve, part.curve);
        // The curve belongs to an edge that has a width; at width 0 the slider and its label are
        // hidden together.
        entry.curve->setVisible(part.width > 0);
        entry.curveLabel->setVisible(part.width > 0);
        entry.curve->setEnabled(editable);
    }
    showSlider(softEdgeGamma, quad->softEdgeGamma());
}

void SurfaceWidget::showMask(const Surface *surface, int count, bool editable)
{
    // The static_cast relies on updateProperties having tested the type with dynamic_cast just
    // before the call. showLineContainer depends on the same test.
    const auto *mask = static_cast<const Mask *>(surface);
    showChecked(invertMaskCheckBox, mask->isInverted());
    invertMaskCheckBox->setEnabled(editable);
    editMaskButton->setVisible(count == 1);
    editMaskButton->setEnabled(editable);
    resetMaskButton->setEnabled(editable && mask->editMode() == 0);
    if (count == 1 && mask->editMode() != 0) {
        editMaskButton->setChecked(true);
        // A mask without points has nothing to edit, so edit mode 2 is turned into create mode 1.
        // The test for mode 1 keeps the refresh that follows from asking again. A mask in mode 0
        // is left alone even when it is empty.
        if (mask->positions().isEmpty() && mask->editMode() != 1)
            setMode(Surface::EditMode(1));
    } else {
        editMaskButton->setChecked(false);
    }
}

void SurfaceWidget::showLineContainer(const Surface *surface, int count, bool editable)
{
    const auto *container = static_cast<const LineContainer *>(surface);
    const LineContainerSettings &settings = container->settings();
    affineTransformWidget->setVisible(settings.textured);

    const QVector<Line *> &lines = container->lines();
    const Line *shown = nullptr;
    if (!lines.isEmpty()) {
        const int s = container->selectedLines().isEmpty() ? 0 : container->selectedLines().first();
        shown = s >= 0 && s < lines.size() ? lines.at(s) : lines.first();
    }
    QSettings userSettings;
    showSlider(lineWidthSlider,
        shown ? double(shown->width()) : readSetting(userSettings, SettingsKeys::LineWidth));
    showIndex(lineStyleComboBox,
        shown ? (shown->capStyle() != 0 ? 1 : 0) : (readSetting(userSettings, SettingsKeys::LineStyle) != 0 ? 1 : 0));
    showChecked(linesTexturedCheckBox, settings.textured);
    showSlider(linesBlurSlider, double(settings.blur));
    for (QWidget *control : std::initializer_list<QWidget *>{lineWidthSlider, lineStyleComboBox, linesTexturedCheckBox,
             linesBlurSlider, addLinesButton, editLinesButton})
        control->setEnabled(editable);

    const struct {
        QComboBox *type;
        QCheckBox *chained;
        Slider *speed;
        QToolButton *reverse;
        Slider *offset;
        Slider *repeat;
        QWidget *others[4];
    } animSlots[] = {
        {linesAnim1TypeComboBox, linesChainedAnim1CheckBox, linesSpeed1Slider, linesReverse1ToolButton,
            linesOffset1Slider, linesSubdivisions1Slider,
            {linesSpeed1Label, linesOffset1Label, linesSubdivisions1Label, linesRetrigger1ToolButton}},
        {linesAnim2TypeComboBox, linesChainedAnim2CheckBox, linesSpeed2Slider, linesReverse2ToolButton,
            linesOffset2Slider, linesSubdivisions2Slider,
            {linesSpeed2Label, linesOffset2Label, linesSubdivisions2Label, linesRetrigger2ToolButton}},
        {linesAnim3TypeComboBox, linesChainedAnim3CheckBox, linesSpeed3Slider, linesReverse3ToolButton,
            linesOffset3Slider, linesSubdivisions3Slider,
            {linesSpeed3Label, linesOffset3Label, linesSubdivisions3Label, linesRetrigger3ToolButton}},
    };
    for (int i = 0; i < 3; ++i) {
        const auto &slot = animSlots[i];
        // value(i) gives a default when the list is shorter than three entries, so a missing slot
        // reads as type 0, speed 0 and so on instead of running past the end.
        const int type = settings.animType.value(i);
        // Type 0 means no animation. The slot then shows only its type box, from which it can be
        // switched on again.
        const bool on = type != 0;
        showIndex(slot.type, type);
        showChecked(slot.chained, settings.chained.value(i));
        showSlider(slot.speed, double(settings.speed.value(i)));
        showChecked(slot.reverse, settings.reverse.value(i));
        showSlider(slot.offset, double(settings.offset.value(i)));
        {
            const QSignalBlocker blocker(slot.repeat);
            slot.repeat->setValue(settings.subdivisions.value(i));
        }
        for (QWidget *control : std::initializer_list<QWidget *>{slot.type, slot.chained, slot.speed, slot.reverse,
                 slot.offset, slot.repeat})
            control->setEnabled(editable);
        for (QWidget *control : std::initializer_list<QWidget *>{slot.chained, slot.speed, slot.reverse, slot.offset,
                 slot.repeat})
            control->setVisible(on);
        for (QWidget *control : slot.others)
            control->setVisible(on);
    }

    const bool single = count == 1;
    addLinesButton->setVisible(single);
    editLinesButton->setVisible(single);
    if (single) {
        const int mode = container->editMode();
        const bool noLine = lines.isEmpty();
        // With no line there is nothing to edit, so mode 2 is shown as adding, and the call below
        // then moves the surface to mode 1. The buttons are set first, so they already agree with
        // the mode that setMode asks for.
        addLinesButton->setChecked(mode == 1 || (noLine && mode == 2));
        editLinesButton->setChecked(!noLine && mode == 2);
        if (noLine && mode == 2)
            setMode(Surface::EditMode(1));
    }
}

// --- Adding surfaces --------------------------------------------------------------------------

bool SurfaceWidget::previewGeometry(QRectF *visible, QSizeF *stage) const
{
    // The results are written only on success: without a preview view it returns false and leaves
    // both untouched, so callers must stop there, before they create a surface.
    GraphicsView *view = m_mainWindow ? m_mainWindow->previewView() : nullptr;
    if (!view) {
        qWarning() << "No preview window !!!";
        return false;
    }
    QRectF rect = view->pixelRect();
    // A hidden view has no meaningful visible part, so the whole pixel rectangle is used. For a
    // visible view the part shown is clipped to that rectangle, which keeps a new surface on the
    // stage and in sight even when the user has zoomed in.
    if (view->isVisible()) {
        const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect().intersected(rect);
        // A view scrolled away from the stage shows none of it: new surfaces
        // then take the whole stage rather than an empty rectangle.
        if (!shown.isEmpty())
            rect = shown;
    }
    *visible = rect;
    *stage = view->sceneStageRect(true).size();
    return true;
}

void SurfaceWidget::addQuad(bool isLine)
{
    QRectF r;
    QSizeF stage;
    if (!previewGeometry(&r, &stage))
        return;
    // Created after the only early return, so a failed previewGeometry leaves nothing behind. The
    // visual id is set before the ratio is asked for, because the ratio is looked up for this
    // surface. addSurface hands the quad to the document at the end.
    Quad *quad = isLine ? new QuadLine : new Quad(QString());
    quad->setVisualId(m_document->getVisualIdForNewSurface());
    const double ratio = m_document->mediaRatioForSurface(quad);
    // A line is a very thin quad: an inset of 0.49 at both edges leaves the band from 0.49 to
    // 0.51, about 2 percent of the height. A plain quad has inset 0 and takes the full height.
    const float inset = isLine ? 0.49f : 0.0f;
    const float far = 1.0f - inset;
    // The texture area is centred on 0.5 and as wide as the ratio, so it can leave the 0 to 1
    // range: a ratio of 1.6 gives x from -0.3 to 1.3, and a ratio of 1 gives 0 to 1.
    quad->setUvs(QPolygonF({QPointF(0.5 - ratio / 2, inset), QPointF(0.5 + ratio / 2, inset),
        QPointF(0.5 + ratio / 2, far), QPointF(0.5 - ratio / 2, far)}));

    // The largest rectangle of the media's ratio that fits, centred. With a ratio of 1.6 in an 800
    // x 600 area at the origin it is 800 x 500, with left 0, top 50 and bottom 550. For a line the
    // band is about 245, which leaves y from about 295 to 305.
    const QSizeF size = QSizeF(ratio, 1).scaled(r.size(), Qt::KeepAspectRatio);
    const double left = r.x() + r.width() / 2 - size.width() / 2;
    const double top = r.y() + r.height() / 2 - size.height() / 2;
    const double bottom = top + size.height();
    const double band = double(inset) * size.height();
    // The corners start at the bottom left, where the scene's y is largest, and follow the same
    // order as the UVs above. Reordering one list alone would flip or twist the picture.
    const QPolygonF scene({QPointF(left, bottom - band), QPointF(left + size.width(), bottom - band),
        QPointF(left + size.width(), top + band), QPointF(left, top + band)});
    QPolygonF output;
    for (const QPointF &point : scene)
        output.append(scenePointToNormalized(point, stage, false));
    quad->setPositions(output);
    // The position is derived from the corners, so they have to be set first. addCircle keeps the
    // same order.
    quad->setPosition(quad->center(false));
    m_document->addSurface(quad);
}

void SurfaceWidget::addQuad()
{
    addQuad(false);
}

void SurfaceWidget::addQuadLine()
{
    addQuad(true);
}

void SurfaceWidget::addCircle()
{
    QRectF r;
    QSizeF stage;
    if (!previewGeometry(&r, &stage))
        return;
    auto *circle = new Circle(QString());
    circle->setVisualId(m_document->getVisualIdForNewSurface());
    const double ratio = m_document->mediaRatioForSurface(circle);
    // Wide media use the full texture square. Otherwise a centred square as large as the ratio is
    // taken on both axes: 0.5 gives 0.25 to 0.75. At a ratio of exactly 1 both branches give the
    // same square.
    if (ratio > 1) {
        circle->setUvs(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)}));
    } else {
        const double a = 0.5 - ratio / 2;
        const double b = 0.5 + ratio / 2;
        circle->setUvs(QPolygonF({QPointF(a, a), QPointF(b, a), QPointF(b, b), QPointF(a, b)}));
    }
    const QPointF c = r.center();
    const double radius = std::min(r.width(), r.height()) / 2;
    // The sine and cosine of 45 degrees. The four points are the corners of the square inscribed
    // in the circle, not of the one around it. In an 800 x 600 area at the origin the centre is
    // (400, 300) and the radius 300, so the first corner is at about (187.9, 512.1).
    const double k = 0.7071067811865476;
    const QPolygonF scene({c + radius * QPointF(-k, k), c + radius * QPointF(k, k), c + radius * QPointF(k, -k),
        c + radius * QPointF(-k, -k)});
    QPolygonF output;
    for (const QPointF &point : scene)
        output.append(scenePointToNormalized(point, stage, false));
    circle->setPositions(output);
    circle->setPosition(circle->center(false));
    m_document->addSurface(circle);
}

void SurfaceWidget::addTriangle()
{
    QRectF r;
    QSizeF stage;
    if (!previewGeometry(&r, &stage))
        return;
    auto *triangle = new Triangle;
    triangle->setVisualId(m_document->getVisualIdForNewSurface());
    const double ratio = m_document->mediaRatioForSurface(triangle);
    // The same choice as for the circle, with the apex at the middle of the upper edge: a ratio of
    // 0.5 gives (0.25, 0.25), (0.5, 0.75) and (0.75, 0.25).
    if (ratio > 1) {
        triangle->setUvsLinked(QPolygonF({QPointF(0, 0), QPointF(0.5, 1), QPointF(1, 0)}));
    } else {
        const double a = 0.5 - ratio / 2;
        const double b = 0.5 + ratio / 2;
        triangle->setUvsLinked(QPolygonF({QPointF(a, a), QPointF(0.5, b), QPointF(b, a)}));
    }
    // Bottom left, top middle, bottom right, in step with the three UV points. The triangle fills
    // the whole visible rectangle whatever the media's ratio.
    const QPolygonF scene({QPointF(r.x(), r.y() + r.height()), QPointF(r.x() + r.width() / 2, r.y()),
        QPointF(r.x() + r.width(), r.y() + r.height())});
    QPolygonF output;
    for (const QPointF &point : scene)
        output.append(scenePointToNormalized(point, stage, false));
    triangle->setPositionsLinked(output);
    m_document->addSurface(triangle);
}

void SurfaceWidget::addLines()
{
    QRectF r;
    QSizeF stage;
    // Here only the stage size is used; the visible rectangle is ignored because the container's
    // frame is fixed. The call still stops the method when there is no preview.
    if (!previewGeometry(&r, &stage))
        return;
    auto *container = new LineContainer(QString());
    container->setVisualId(m_document->getVisualIdForNewSurface());
    container->setUvs(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)}));
    // A square in a fixed 800 x 600 frame, whatever the stage.
    const QPolygonF scene({QPointF(100, 600), QPointF(700, 600), QPointF(700, 0), QPointF(100, 0)});
    QPolygonF output;
    for (const QPointF &point : scene)
        output.append(scenePointToNormalized(point, stage, false));
    container->setPositions(output);
    m_document->addLines(container);
}

void SurfaceWidget::addMask()
{
    // Focus is taken from whatever field has it before the mask is added; a spin box emits
    // editingFinished when it loses focus. Afterwards it goes to the preview, so that the next
    // keys reach the view where the mask is drawn.
    setFocus(Qt::OtherFocusReason);
    m_document->addMask();
    if (m_mainWindow && m_mainWindow->previewView())
        m_mainWindow->previewView()->setFocus(Qt::OtherFocusReason);
}
