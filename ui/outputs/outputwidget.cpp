/*
 * Shows the selected outputs' properties in the form's controls and turns edits of those controls
 * into calls on the output model. Control runs in a loop: a control's signal reaches a slot, the
 * slot calls the model, and the model's change signals lead to updateProperties, which reads the
 * output back into the controls. The controls are refreshed with their signals blocked, so that
 * showing a value is not taken for an edit. Sizes pass through the stage scene, since the boxes
 * hold scene units while the model takes normalised ones. The model's selection is the shared
 * state that decides which outputs an edit reaches and whether the property groups are visible.
 */
#include "ui/outputs/outputwidget.h"

#include "core/dialogs.h"
#include "core/filepath.h"
#include "core/log.h"
#include "core/resourcemodels.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"
#include "ui/control/wheelfilter.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/selectiongroupdelegate.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtGui/QImageReader>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QListView>
#include <QtWidgets/QTreeView>

namespace {

// The row of the picture in the list, or "None" (row 0) when the name is
// null or not listed.
int pictureRow(FileListModel<BackgroundFilePath> &list, const QString &fileName)
{
    // Only a null name skips the lookup; an empty name that is not null is searched for like any
    // other.
    if (fileName.isNull())
        return 0;
    const int row = list.indexOf(BackgroundFilePath(fileName, true));
    return row < 0 ? 0 : row;
}

void showRow(QComboBox *comboBox, int row)
{
    // The blocker lives until the function returns. Without it currentIndexChanged would call the
    // combo box's slot, and a mere refresh would be written to every selected output.
    const QSignalBlocker blocker(comboBox);
    comboBox->setCurrentIndex(row);
}

void showValue(Slider *slider, double value)
{
    const QSignalBlocker blocker(slider);
    slider->setValue(value);
}

void showValue(QSpinBox *spinBox, double value)
{
    const QSignalBlocker blocker(spinBox);
    // Adding one half before the cut rounds values from zero up to the nearest integer: 719.6
    // becomes 720.1 and then 720, while 719.4 becomes 719.9 and then 719.
    spinBox->setValue(int(value + 0.5));
}

// Appends the picture to the list unless a file of that name is there.
void offerPicture(FileListModel<BackgroundFilePath> &list, const QString &fileName)
{
    const BackgroundFilePath entry(fileName, true);
    if (list.indexOf(entry) < 0)
        list.appendEntry(entry);
}

} // namespace

OutputWidget::OutputWidget(Document *document, MainWindow *mainWindow, QWidget *parent)
    : StyledWidget(parent), m_outputModel(document->outputModel()), m_mainWindow(mainWindow)
{
    // Creates the controls that the rest of the constructor configures, so it has to come first.
    setupUi(this);
    outputList->setDocument(document);

    connect(m_outputModel->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        QOverload<const QItemSelection &, const QItemSelection &>::of(&OutputWidget::changeSelection));
    connect(m_outputModel, &OutputModel::dataChanged, this, &OutputWidget::updateProperties);

    // The destination's popup shows the whole device tree; the closed box
    // shows the output's screen.
    OutputDeviceModel &devices = m_outputModel->deviceModel();
    m_devicesTree = new QTreeView(this);
    m_devicesTree->setObjectName(QStringLiteral("OutputDevicesTree"));
    outputComboBox->setView(m_devicesTree);
    outputComboBox->setModel(&devices);
    // The tree has the devices model only since the combo box's setModel call, and a view accepts
    // a selection model only for its own model. changeOutputDevice later reads the picked row from
    // this shared selection model.
    m_devicesTree->setSelectionModel(devices.selectionModel());
    m_devicesTree->header()->hide();
    // Column widths and expansion act on existing columns and rows, so they too have to wait for
    // the model.
    m_devicesTree->setColumnWidth(0, 110);
    m_devicesTree->setColumnWidth(1, 65);
    m_devicesTree->setColumnWidth(2, 30);
    m_devicesTree->expandAll();
    m_devicesTree->setSelectionBehavior(QAbstractItemView::SelectRows);

    // Without a UV view or its scene this connection is left out. The empty QOverload picks the
    // changeSelection that takes no arguments and only refreshes the values.
    if (mainWindow && mainWindow->uvView() && mainWindow->uvView()->scene())
        connect(mainWindow->uvView()->scene(), &QGraphicsScene::selectionChanged, this,
            QOverload<>::of(&OutputWidget::changeSelection));
    connect(m_outputModel, &OutputModel::scaleChanged, this, &OutputWidget::updateProperties);
    connect(m_outputModel, &OutputModel::backgroundChanged, this, &OutputWidget::updateProperties);
    connect(m_outputModel, &OutputModel::backgroundOpacityChanged, this, &OutputWidget::updateProperties);
    connect(m_outputModel, &OutputModel::maskChanged, this, &OutputWidget::updateProperties);
    connect(m_outputModel, &OutputModel::maskOpacityChanged, this, &OutputWidget::updateProperties);

    // The wheel over the sizes and the destination scrolls the panel.
    m_wheelFilter = new WheelFilter(this);
    outputSizeHeightSpinBox->installEventFilter(m_wheelFilter);
    outputSizeWidthSpinBox->installEventFilter(m_wheelFilter);
    outputComboBox->installEventFilter(m_wheelFilter);

    connect(outputSizeWidthSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &OutputWidget::changeStageSizeWidth);
    connect(outputSizeHeightSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &OutputWidget::changeStageSizeHeight);
    connect(outputComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &OutputWidget::changeOutputDevice);
    connect(copySizeButton, &QToolButton::clicked, this, &OutputWidget::copySizePressed);
    // The ids work as two bits: 1 for horizontal and 2 for vertical, so 3 is both.
    // updateProperties and flipGroupClicked rely on this numbering.
    flipButtonGroup->setId(noFlipToolButton, 0);
    flipButtonGroup->setId(xFlipToolButton, 1);
    flipButtonGroup->setId(yFlipToolButton, 2);
    flipButtonGroup->setId(xyFlipToolButton, 3);
    connect(flipButtonGroup, &QButtonGroup::idClicked, this,
        &OutputWidget::flipGroupClicked);

    backgroundOpacitySlider->setStatusTipText(tr("Change the background opacity"));
    maskOpacitySlider->setStatusTipText(tr("Change the mask opacity"));

    connect(backgroundOpenFileButton, &QToolButton::clicked, this, &OutputWidget::backgroundOpenFile);
    auto *backgroundDelegate = new SelectionGroupDelegate(this);
    backgroundComboBox->setItemDelegate(backgroundDelegate);
    // The model goes in before currentIndexChanged is connected, because setModel makes the box
    // choose a current row, which would otherwise arrive as an edit.
    backgroundComboBox->setModel(&m_outputModel->backgroundFiles());
    // Queued, so that the popup is hidden and the row removed only after the code that emitted
    // removeRow has returned.
    connect(backgroundDelegate, &SelectionGroupDelegate::removeRow, this, &OutputWidget::removeBackgroundImage,
        Qt::QueuedConnection);
    connect(backgroundRefreshFileButton, &QToolButton::clicked, this, &OutputWidget::reloadBackgroundImage);
    connect(backgroundComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &OutputWidget::backgroundComboBoxChanged);
    connect(backgroundOpacitySlider, QOverload<double>::of(&Slider::valueChanged), this,
        &OutputWidget::backgroundOpacityChanged);

    connect(preserveRatioButton, &QToolButton::clicked, this, &OutputWidget::preserveRatioChanged);
    // Connected after preserveRatioChanged, and slots run in the order of connection, so the model
    // has the new ratio setting before the scene's handles are invalidated.
    if (GraphicsScene *scene = stageScene())
        connect(preserveRatioButton, &QToolButton::clicked, scene,
            QOverload<>::of(&GraphicsScene::invalidateSnappingHandles));

    connect(maskOpenFileButton, &QToolButton::clicked, this, &OutputWidget::maskOpenFile);
    auto *maskDelegate = new SelectionGroupDelegate(this);
    maskComboBox->setItemDelegate(maskDelegate);
    // As with the backgrounds, the model is set before the box's signal is connected.
    maskComboBox->setModel(&m_outputModel->maskFiles());
    connect(maskDelegate, &SelectionGroupDelegate::removeRow, this, &OutputWidget::removeMaskImage,
        Qt::QueuedConnection);
    connect(maskRefreshFileButton, &QToolButton::clicked, this, &OutputWidget::reloadMaskImage);
    connect(maskComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &OutputWidget::maskComboBoxChanged);
    connect(maskOpacitySlider, QOverload<double>::of(&Slider::valueChanged), this,
        &OutputWidget::maskOpacityChanged);

    // Brings the groups in line with the selection that exists already, as no signal announces it.
    // The empty selections are placeholders that the slot ignores.
    changeSelection(QItemSelection(), QItemSelection());
}

GraphicsScene *OutputWidget::stageScene() const
{
    if (!m_mainWindow || !m_mainWindow->previewView())
        return nullptr;
    return m_mainWindow->previewView()->graphicsScene();
}

void OutputWidget::changeSelection(const QItemSelection &, const QItemSelection &)
{
    // Asks the model instead of using the arguments, which describe only the difference:
    // deselecting one of three outputs still leaves a selection. The values are filled in before
    // the groups are shown.
    const bool selected = m_outputModel->hasSelection();
    if (selected)
        updateProperties();
    outputPropertiesWidget->setVisible(selected);
    backgroundWidget->setVisible(selected);
    maskWidget->setVisible(selected);
}

void OutputWidget::changeSelection()
{
    updateProperties();
}

void OutputWidget::updateProperties()
{
    // Many signals lead here, some of them while nothing is selected; the controls then keep their
    // old values, and changeSelection keeps the groups hidden.
    if (!m_outputModel->hasSelection())
        return;
    const int row = m_outputModel->selectedRow();
    const Output *output = m_outputModel->output(row);
    if (!output)
        return;

    // Counts rows through column 0. A screen is given to one output at a time, so the destination
    // is offered only when exactly one output is selected.
    const bool single = m_outputModel->selectionModel()->selectedRows(0).size() == 1;
    outputLabel->setVisible(single);
    outputComboBox->setVisible(single);

    {
        // A combo box addresses rows below its root index, and a screen sits below its display.
        // For the second screen of the first display, the root becomes that display and row 1 is
        // chosen; at the top level row 1 would mean the second display. The root is then reset so
        // that the popup shows the whole tree again, and the blocker covers all of these steps.
        const QModelIndex screen = m_outputModel->screenIndexOfOutput(row);
        const QSignalBlocker blocker(outputComboBox);
        outputComboBox->setRootModelIndex(screen.parent());
        outputComboBox->setModelColumn(0);
        outputComboBox->setCurrentIndex(screen.row());
        outputComboBox->setRootModelIndex(QModelIndex());
    }

    // Without a scene there is no conversion, and the size boxes keep what they show.
    if (GraphicsScene *scene = stageScene()) {
        const QSizeF size = scene->mapSizeFromNormalized(m_outputModel->selectedOutputScaledSize());
        showValue(outputSizeWidthSpinBox, size.width());
        showValue(outputSizeHeightSpinBox, size.height());
    }

    showRow(backgroundComboBox, pictureRow(m_outputModel->backgroundFiles(), output->backgroundFileName()));
    showValue(backgroundOpacitySlider, double(float(output->backgroundOpacity())));
    showRow(maskComboBox, pictureRow(m_outputModel->maskFiles(), output->maskFileName()));
    showValue(maskOpacitySlider, double(float(output->maskOpacity())));

    {
        // Builds the button id from the two flags: a vertical flip alone gives 0 + 2 = 2, both
        // flips give 1 + 2 = 3, and neither gives 0.
        const int id = (output->isFlippedHorizontally() ? 1 : 0) + (output->isFlippedVertically() ? 2 : 0);
        const QSignalBlocker blocker(flipButtonGroup);
        if (QAbstractButton *button = flipButtonGroup->button(id))
            button->setChecked(true);
    }
    const QSignalBlocker blocker(preserveRatioButton);
    preserveRatioButton->setChecked(m_outputModel->selectedOutputPreserveRatio());
}

void OutputWidget::updateListView()
{
    outputList->update();
    // A scroll area draws its rows on the viewport, so updating the outer widget alone would not
    // repaint them.
    outputList->listView()->viewport()->update();
}

void OutputWidget::changeStageSizeWidth()
{
    const int width = outputSizeWidthSpinBox->value();
    GraphicsScene *scene = stageScene();
    if (!m_outputModel->hasSelection() || !scene)
        return;
    // Only the width of the result is used, so the height can be 0.
    const QSizeF normalized = scene->mapSizeToNormalized(QSizeF(width, 0));
    m_outputModel->setSelectedOutputsWidth(float(normalized.width()));
    // A locked ratio changed the height too; a refused width leaves the
    // output as it was, and the field shows it again.
    const QSizeF size = scene->mapSizeFromNormalized(m_outputModel->selectedOutputScaledSize());
    // showValue blocks the boxes' signals; otherwise correcting a field here would call the size
    // slots again.
    showValue(outputSizeWidthSpinBox, size.width());
    showValue(outputSizeHeightSpinBox, size.height());
}

void OutputWidget::changeStageSizeHeight()
{
    const int height = outputSizeHeightSpinBox->value();
    GraphicsScene *scene = stageScene();
    if (!m_outputModel->hasSelection() || !scene)
        return;
    // The counterpart of changeStageSizeWidth: the height alone is converted, and both fields are
    // read back because a locked ratio moves the width as well.
    const QSizeF normalized = scene->mapSizeToNormalized(QSizeF(0, height));
    m_outputModel->setSelectedOutputsHeight(float(normalized.height()));
    const QSizeF size = scene->mapSizeFromNormalized(m_outputModel->selectedOutputScaledSize());
    showValue(outputSizeWidthSpinBox, size.width());
    showValue(outputSizeHeightSpinBox, size.height());
}

void OutputWidget::copySizePressed()
{
    GraphicsScene *scene = stageScene();
    if (!m_outputModel->hasSelection() || !scene)
        return;
    const int row = m_outputModel->selectedRow();
    const Output *output = m_outputModel->output(row);
    if (!output)
        return;
    // The ratio lock must not alter the copied size.
    const bool preserveRatio = output->preserveRatio();
    m_outputModel->setOutputPreserveRatio(row, false);
    // The screen's size is taken as scene units and normalised, which is the form
    // changeOutputStageSize receives.
    const QSizeF normalized = scene->mapSizeToNormalized(QSizeF(output->screenSize()));
    m_outputModel->changeOutputStageSize(row, normalized.width(), normalized.height());
    // Puts back the setting saved above, so the lock is off only while the size is set.
    m_outputModel->setOutputPreserveRatio(row, preserveRatio);
    m_outputModel->changeOutputRotation(row, 0.0);
    // The lock was switched during the copy, so the button is set from the model's final state.
    const QSignalBlocker blocker(preserveRatioButton);
    preserveRatioButton->setChecked(m_outputModel->selectedOutputPreserveRatio());
}

void OutputWidget::flipGroupClicked(int id)
{
    if (!m_outputModel->hasSelection())
        return;
    // Splits the id into its two flags: 1 gives horizontal only, 2 vertical only, 3 both and 0
    // neither.
    m_outputModel->setSelectedOutputsFlip(id % 2 == 1, id > 1);
}

void OutputWidget::preserveRatioChanged(bool preserveRatio)
{
    if (!m_outputModel->hasSelection())
        return;
    m_outputModel->setSelectedOutputsPreserveRatio(preserveRatio);
}

void OutputWidget::changeOutputDevice(int)
{
    if (!m_outputModel->hasSelection())
        return;
    OutputDeviceModel &devices = m_outputModel->deviceModel();
    // The signal's row number is ignored, because a row alone does not tell which display it lies
    // under. The tree's current index identifies the item fully.
    const QModelIndex current = devices.selectionModel()->currentIndex();
    OutputScreen *screen = nullptr;
    if (OutputDisplay *display = devices.displayFromIndex(current)) {
        qLogMsg() << "Display selected : " << static_cast<const void *>(display);
        // The last screen of a display covers all of it.
        screen = display->screenAt(display->children().size() - 1);
    } else if (OutputScreen *picked = devices.screenFromIndex(current)) {
        qLogMsg() << "Screen selected : " << static_cast<const void *>(picked);
        screen = picked;
    }
    // Neither a display nor a screen was current, so the assignment stays as it is.
    if (!screen)
        return;
    // Frees the screen before it is assigned, so that two outputs do not hold it together. The
    // earlier holder moves to the none screen, unless it has no row in the model. If the selected
    // output itself holds the screen, it goes to the none screen and straight back.
    if (Output *previous = screen->output()) {
        const int previousRow = m_outputModel->rowOf(previous);
        if (previousRow >= 0)
            m_outputModel->changeOutputScreen(previousRow, devices.noneScreen());
    }
    m_outputModel->setSelectedOutputScreen(screen);
    m_outputModel->setSelectedOutputManuallySetup(true);
}

QString OutputWidget::chooseImageFile(const char *signature)
{
    // The signature serves only the log lines, telling the background and mask imports apart.
    qLogMsg() << signature;
    window()->activateWindow();
    // Takes the focus away from whichever control had it before the dialog opens.
    setFocus(Qt::OtherFocusReason);
    QString filter = tr("Images") + QStringLiteral(" (");
    // Each supported format adds one pattern: with jpg and png the filter reads "Images (*.jpg
    // *.png )".
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        filter += QStringLiteral("*.") + QString::fromLatin1(format) + QLatin1Char(' ');
    filter += QLatin1Char(')');
    QSettings settings;
    const QString folder = settings.value(QStringLiteral("filedialog/lastdir"), QStringLiteral(".")).toString();
    const QString fileName = Dialogs::getOpenFileName(this, tr("Open Image"), folder, filter);
    qLogMsg() << signature << ('"' + fileName + '"');
    // A cancelled dialog leaves the remembered folder alone. Backgrounds and masks share this
    // setting, so each import starts where the last one ended.
    if (!fileName.isEmpty())
        settings.setValue(QStringLiteral("filedialog/lastdir"), QFileInfo(fileName).absolutePath());
    return fileName;
}

bool OutputWidget::allSelectedHaveBackground(const QString &filename, bool preserveRatio) const
{
    for (const QModelIndex &index : m_outputModel->selectionModel()->selectedRows(0)) {
        const Output *output = m_outputModel->output(index.row());
        // Rows without an output are passed over, and an empty selection would give true, which is
        // why backgroundChanged checks for a selection first. QString treats null and empty names
        // as equal, so choosing "None" for outputs with an empty name counts as no change.
        if (output && (output->backgroundFileName() != filename || output->backgroundPreserveRatio() != preserveRatio))
            return false;
    }
    return true;
}

bool OutputWidget::allSelectedHaveMask(const QString &filename, bool preserveRatio) const
{
    for (const QModelIndex &index : m_outputModel->selectionModel()->selectedRows(0)) {
        const Output *output = m_outputModel->output(index.row());
        // Compares the mask's name and ratio by the same rules as allSelectedHaveBackground.
        if (output && (output->maskFileName() != filename || output->maskPreserveRatio() != preserveRatio))
            return false;
    }
    return true;
}

void OutputWidget::backgroundChanged(const QString &filename, bool preserveRatio)
{
    if (!m_outputModel->hasSelection())
        return;
    // Skipped only when no selected output would change: comparing with the
    // first one alone would leave the others with their own pictures.
    if (allSelectedHaveBackground(filename, preserveRatio))
        return;
    m_outputModel->setSelectedOutputsBackground(filename, preserveRatio);
}

void OutputWidget::backgroundOpenFile()
{
    const QString fileName = chooseImageFile("void OutputWidget::backgroundOpenFile()");
    if (fileName.isEmpty())
        return;
    // The list has to know the picture before the outputs use it: updateProperties looks the name
    // up there and would show "None" for one that is not listed.
    offerPicture(m_outputModel->backgroundFiles(), fileName);
    backgroundChanged(fileName, true);
}

void OutputWidget::backgroundComboBoxChanged(int row)
{
    FileListModel<BackgroundFilePath> &list = m_outputModel->backgroundFiles();
    // Row 0 is "None", and a box without a current row reports -1. Both, like a row past the end,
    // clear the picture by passing a null name.
    if (row > 0 && row < list.rowCount())
        backgroundChanged(list.entry(row).fileName(), list.entry(row).preserveRatio());
    else
        backgroundChanged(QString(), true);
}

void OutputWidget::backgroundOpacityChanged(double opacity)
{
    m_outputModel->setSelectedOutputsBackgroundOpacity(opacity);
}

void OutputWidget::maskChanged(const QString &filename, bool preserveRatio)
{
    if (!m_outputModel->hasSelection())
        return;
    // Stops only if the whole selection already has this mask; one output that differs is enough
    // to go on.
    if (allSelectedHaveMask(filename, preserveRatio))
        return;
    m_outputModel->setSelectedOutputsMask(filename, preserveRatio);
}

void OutputWidget::maskOpenFile()
{
    const QString fileName = chooseImageFile("void OutputWidget::maskOpenFile()");
    if (fileName.isEmpty())
        return;
    // Listed first for the same reason as a background: the refresh finds the box's row by name.
    offerPicture(m_outputModel->maskFiles(), fileName);
    maskChanged(fileName, true);
}

void OutputWidget::maskComboBoxChanged(int row)
{
    FileListModel<BackgroundFilePath> &list = m_outputModel->maskFiles();
    // Row 0, -1 and rows past the end all mean no mask.
    if (row > 0 && row < list.rowCount())
        maskChanged(list.entry(row).fileName(), list.entry(row).preserveRatio());
    else
        maskChanged(QString(), true);
}

void OutputWidget::maskOpacityChanged(double opacity)
{
    m_outputModel->setSelectedOutputsMaskOpacity(opacity);
}

void OutputWidget::removeBackgroundImage(int row)
{
    backgroundComboBox->hidePopup();
    // Moving to "None" first is a real edit, with signals left on: backgroundComboBoxChanged
    // clears the picture from the selected outputs. If the current row were removed instead, the
    // box would move to a neighbouring row by itself, and the outputs would receive that picture.
    if (row == backgroundComboBox->currentIndex())
        backgroundComboBox->setCurrentIndex(0);
    m_outputModel->removeBackgroundImage(row);
}

void OutputWidget::removeMaskImage(int row)
{
    maskComboBox->hidePopup();
    // Resets the box before the row disappears, so that the selected outputs lose the mask instead
    // of taking over a neighbour's.
    if (row == maskComboBox->currentIndex())
        maskComboBox->setCurrentIndex(0);
    m_outputModel->removeMaskImage(row);
}

void OutputWidget::reloadBackgroundImage()
{
    // Passes the row that the box shows, which is 0 while it stands on "None".
    m_outputModel->reloadBackgroundImage(backgroundComboBox->currentIndex());
}

void OutputWidget::reloadMaskImage()
{
    m_outputModel->reloadMaskImage(maskComboBox->currentIndex());
}
