/*
 * Connects the stage and master controls of a side panel with the document, in both directions. A
 * user's change runs from a widget's signal through a slot here into a document setter; the
 * document's change signals come back to the update methods, which set the widgets with their
 * signals blocked so that the round ends there. Background and mask are twins, each with its own
 * list, box and slider. MasterController is given this panel, and controlValue(),
 * setControlValue() and setControlNode() let a caller reach single controls by their Control value
 * without knowing the widgets.
 */
#include "ui/mainwindow/masterwidget.h"

#include "control/controllers/mastercontroller.h"
#include "core/dialogs.h"
#include "core/filepath.h"
#include "core/log.h"
#include "core/probes.h"
#include "core/resourcemodels.h"
#include "document/document.h"
#include "ui/control/panelfit.h"
#include "ui/control/wheelfilter.h"
#include "ui/mainwindow/selectiongroupdelegate.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtGui/QImageReader>

#include <cmath>

namespace {

// Shows the row of the picture in the list, or "None" (row 0) when the name is
// empty or not listed; the document is not touched.
void showPicture(QComboBox *comboBox, FileListModel<BackgroundFilePath> *list, const QString &fileName)
{
    int row = 0;
    if (!fileName.isNull()) {
        // indexOf() gives a negative number for a name that is not listed. Passed on to the box,
        // it would show no row at all instead of "None".
        row = list->indexOf(BackgroundFilePath(fileName, true));
        if (row < 0)
            row = 0;
    }
    // Without the blocker, showing row 0 for an unlisted picture would run the box's slot, which
    // sends a null name for that row and so clears the picture in the document.
    const QSignalBlocker blocker(comboBox);
    comboBox->setCurrentIndex(row);
}

void showValue(Slider *slider, double value)
{
    // Blocked for the same reason: valueChanged would send the value just read back to the
    // document.
    const QSignalBlocker blocker(slider);
    slider->setValue(value);
}

} // namespace

MasterWidget::MasterWidget(Document *document, QWidget *parent)
    : StyledWidget(parent), m_document(document)
{
    // Creates the widgets, so it has to come before everything else in this constructor.
    setupUi(this);
    // Room for every text in the side panel: the labels of the stage and
    // audio rows (70 pixels in the form) share the width of the widest, the
    // colour pickers are as wide as their swatch and dots.
    fitLabelColumn({label_2, backgroundLabel, backgroundOpacityLabel, maskLabel, maskOpacityLabel, label_3}, 70);
    fitButtonToContents(backgroundColorPicker);
    fitButtonToContents(uvBackgroundColorPicker);
    // A media ratio is a pair of small numbers (16:9, 1:1): four digits of
    // room leave the longest switch above them its whole width.
    for (QSpinBox *box : {forcedMediaRatioNumeratorSpinBox, forcedMediaRatioDenominatorSpinBox})
        fitSpinBoxTo(box, QString::number(9999));
    fadeToBlackSlider->setStatusTipText(tr("Change the master opacity"));
    backgroundOpacitySlider->setStatusTipText(tr("Change the background opacity"));
    maskOpacitySlider->setStatusTipText(tr("Change the mask opacity"));
    audioInputLevelSlider->setStatusTipText(tr("Change the master opacity"));

    for (QtColorPicker *picker : {backgroundColorPicker, uvBackgroundColorPicker}) {
        picker->insertColor(QColor(Qt::gray), tr("Gray"));
        picker->insertColor(QColor(Qt::red), tr("Red"));
        picker->insertColor(QColor(Qt::green), tr("Green"));
        picker->insertColor(QColor(Qt::blue), tr("Blue"));
    }

    // The slider's text reads 0 % to 400 % over the levels 0.0 to 4.0.
    audioInputLevelSlider->percentMin = 0.0;
    audioInputLevelSlider->percentMax = 400.0;
    audioInputLevelSlider->setRange(0.0, 4.0);
    audioInputLevelSlider->update();
    // The range is set before the value, so the level lands on its final scale. The slider's slot
    // is connected much further down, and the blocker covers later calls.
    showValue(audioInputLevelSlider, document->audioInputLevel());

    // The spin boxes report through editingFinished, on Enter or when focus leaves, not at each
    // digit: typing 16 never sends a ratio with 1 in it. The check box reports each toggle, by
    // code as well, which is why updateMediaRatio() blocks it.
    connect(forceMediaRatioCheckBox, &QCheckBox::toggled, this, &MasterWidget::changeMediaRatio);
    connect(forcedMediaRatioNumeratorSpinBox, &QSpinBox::editingFinished, this, &MasterWidget::changeMediaRatio);
    connect(forcedMediaRatioDenominatorSpinBox, &QSpinBox::editingFinished, this, &MasterWidget::changeMediaRatio);
    connect(document, &Document::mediaRatioChanged, this, &MasterWidget::updateMediaRatio);
    updateMediaRatio();

    connect(outputRatioNumeratorSpinBox, &QSpinBox::editingFinished, this, &MasterWidget::changeStageSize);
    connect(outputRatioDenominatorSpinBox, &QSpinBox::editingFinished, this, &MasterWidget::changeStageSize);
    connect(document, &Document::stageSizeChanged, this, &MasterWidget::updateStageSize);
    updateStageSize();

    // A wheel over a value widget scrolls the panel and leaves the value.
    installWheelFilter(this, new WheelFilter(this));

    connect(backgroundOpenFileButton, &QToolButton::clicked, this, &MasterWidget::backgroundOpenFile);
    auto *backgroundDelegate = new SelectionGroupDelegate(this);
    backgroundComboBox->setItemDelegate(backgroundDelegate);
    // The model goes in before currentIndexChanged is connected below. Filling the box selects a
    // row, and with the slot already connected this would write that row's picture, or none, into
    // the document while the panel is still being built.
    backgroundComboBox->setModel(document->stageBackgrounds());
    // Queued: the row goes after the delegate's mouse event has returned.
    connect(backgroundDelegate, &SelectionGroupDelegate::removeRow, this, &MasterWidget::removeBackgroundImage,
        Qt::QueuedConnection);
    connect(backgroundRefreshFileButton, &QToolButton::clicked, this, &MasterWidget::reloadBackgroundImage);
    connect(backgroundComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &MasterWidget::backgroundComboBoxChanged);
    connect(backgroundOpacitySlider, QOverload<double>::of(&Slider::valueChanged), this,
        &MasterWidget::backgroundOpacityChanged);

    connect(maskOpenFileButton, &QToolButton::clicked, this, &MasterWidget::maskOpenFile);
    auto *maskDelegate = new SelectionGroupDelegate(this);
    maskComboBox->setItemDelegate(maskDelegate);
    // The same order as for the background: model first, slot afterwards.
    maskComboBox->setModel(document->stageMasks());
    connect(maskDelegate, &SelectionGroupDelegate::removeRow, this, &MasterWidget::removeMaskImage,
        Qt::QueuedConnection);
    connect(maskRefreshFileButton, &QToolButton::clicked, this, &MasterWidget::reloadMaskImage);
    connect(maskComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &MasterWidget::maskComboBoxChanged);
    connect(maskOpacitySlider, QOverload<double>::of(&Slider::valueChanged), this,
        &MasterWidget::maskOpacityChanged);

    connect(audioInputLevelSlider, QOverload<double>::of(&Slider::valueChanged), this,
        &MasterWidget::audioInputLevelChanged);
    // One slot serves all five signals. It reads the five values afresh, so it does not matter
    // which of them changed or in what order the signals arrive.
    connect(document, &Document::stageBackgroundChanged, this, &MasterWidget::updateProperties);
    connect(document, &Document::stageBackgroundOpacityChanged, this, &MasterWidget::updateProperties);
    connect(document, &Document::stageMaskChanged, this, &MasterWidget::updateProperties);
    connect(document, &Document::stageMaskOpacityChanged, this, &MasterWidget::updateProperties);
    connect(document, &Document::audioInputLevelChanged, this, &MasterWidget::updateProperties);

    // Comes last, when the controls it is given access to exist and are connected.
    m_masterController = new MasterController(document, this);
}

MasterWidget::~MasterWidget()
{
    // Its nodes stay; it stops listening before the widgets it moves go.
    delete m_masterController;
    m_masterController = nullptr;
}

QMappableCheckBox *MasterWidget::checkBox(Control control) const
{
    // The two sliders are named without a default branch, so a compiler can warn when a new
    // Control value is not handled here. They yield null, which the callers test before using the
    // box.
    switch (control) {
    case Control::HighlightBackgroundColor:
        return highlightBackgroundColorCheckBox;
    case Control::HighlightUvBackgroundColor:
        return highlightUvBackgroundColorCheckBox;
    case Control::OutputCursor:
        return outputCursorCheckBox;
    case Control::TestPattern:
        return testPatternCheckBox;
    case Control::FadeToBlack:
    case Control::AudioInputLevel:
        break;
    }
    return nullptr;
}

void MasterWidget::setControlNode(Control control, MappableControlNode *node)
{
    if (control == Control::FadeToBlack)
        fadeToBlackSlider->setControlNode(node);
    else if (control == Control::AudioInputLevel)
        audioInputLevelSlider->setControlNode(node);
    else if (QMappableCheckBox *box = checkBox(control))
        box->setControlNode(node);
}

double MasterWidget::controlValue(Control control) const
{
    // The scale depends on the control: the fade slider gives a share of its maximum, so 50 of 100
    // is 0.5, a check box gives 0.0 or 1.0, and the audio level comes as it is, up to 4.0. A
    // maximum of 0 gives 0.0 instead of a division by zero.
    if (control == Control::FadeToBlack) {
        const int maximum = fadeToBlackSlider->maximum();
        return maximum > 0 ? double(fadeToBlackSlider->value()) / double(maximum) : 0.0;
    }
    if (control == Control::AudioInputLevel)
        return audioInputLevelSlider->doubleValue();
    const QCheckBox *box = checkBox(control);
    return box && box->isChecked() ? 1.0 : 0.0;
}

void MasterWidget::setControlValue(Control control, double value)
{
    // The reverse of controlValue(), rounded to whole slider steps: with a maximum of 100, 0.756
    // becomes 76 and reads back as 0.76. Signals are not blocked here, unlike in
    // updateProperties(), so an audio level set this way goes on to the document through the
    // slider's slot.
    if (control == Control::FadeToBlack)
        fadeToBlackSlider->setValue(int(std::round(double(fadeToBlackSlider->maximum()) * value)));
    else if (control == Control::AudioInputLevel)
        audioInputLevelSlider->setValue(value);
    else if (QMappableCheckBox *box = checkBox(control))
        box->setChecked(value != 0.0);
}

void MasterWidget::updateProperties()
{
    showPicture(backgroundComboBox, m_document->stageBackgrounds(), m_document->stageBackgroundImage());
    // The cast rounds the shown value to single precision; the document's own value is not
    // touched.
    showValue(backgroundOpacitySlider, double(float(m_document->stageBackgroundOpacity())));
    showPicture(maskComboBox, m_document->stageMasks(), m_document->stageMaskImage());
    showValue(maskOpacitySlider, double(float(m_document->stageMaskOpacity())));
    showValue(audioInputLevelSlider, m_document->audioInputLevel());
}

void MasterWidget::changeMediaRatio()
{
    // The three values always travel together, so the document never gets a new numerator without
    // the denominator that belongs to it.
    m_document->setMediaRatio(forceMediaRatioCheckBox->isChecked(), forcedMediaRatioNumeratorSpinBox->value(),
        forcedMediaRatioDenominatorSpinBox->value());
}

void MasterWidget::updateMediaRatio()
{
    {
        const QSignalBlocker blocker(forcedMediaRatioNumeratorSpinBox);
        forcedMediaRatioNumeratorSpinBox->setValue(m_document->mediaRatioNumerator());
    }
    {
        const QSignalBlocker blocker(forcedMediaRatioDenominatorSpinBox);
        forcedMediaRatioDenominatorSpinBox->setValue(m_document->mediaRatioDenominator());
    }
    // Unblocked, this would emit toggled() and run changeMediaRatio(), which writes back what was
    // just read.
    const QSignalBlocker blocker(forceMediaRatioCheckBox);
    forceMediaRatioCheckBox->setChecked(m_document->isMediaRatioForced());
}

void MasterWidget::changeStageSize()
{
    m_document->setStageSize(outputRatioNumeratorSpinBox->value(), outputRatioDenominatorSpinBox->value());
}

void MasterWidget::updateStageSize()
{
    // Whatever their names say, the two boxes hold the width and height of the stage, as
    // changeStageSize() passes them.
    const QSize size = m_document->stageSize();
    {
        const QSignalBlocker blocker(outputRatioNumeratorSpinBox);
        outputRatioNumeratorSpinBox->setValue(size.width());
    }
    const QSignalBlocker blocker(outputRatioDenominatorSpinBox);
    outputRatioDenominatorSpinBox->setValue(size.height());
}

void MasterWidget::backgroundChanged(const QString &filename, bool)
{
    // The second argument is ignored; the name goes on unchanged.
    m_document->setStageBackgroundImage(filename);
}

QString MasterWidget::chooseImageFile(const char *signature)
{
    qLogMsg() << signature;
    window()->activateWindow();
    // Taking the focus from a spin box that is being edited makes it emit editingFinished, so its
    // number is stored before the dialog opens.
    setFocus();
    // The filter is built from the formats that the installed Qt image plugins can read: png and
    // jpg alone would give "Images (*.png *.jpg )".
    QString filter = tr("Images") + QStringLiteral(" (");
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        filter += QStringLiteral("*.") + QString::fromLatin1(format) + QLatin1Char(' ');
    filter += QLatin1Char(')');
    QSettings settings;
    // Background and mask share this key, so each dialog opens in the folder last used by either.
    // Without a stored folder it is the current directory.
    const QString folder = settings.value(QStringLiteral("filedialog/lastdir"), QStringLiteral(".")).toString();
    const QString fileName = Dialogs::getOpenFileName(this, tr("Open Image"), folder, filter);
    qLogMsg() << signature << ('"' + fileName + '"');
    if (!fileName.isNull())
        settings.setValue(QStringLiteral("filedialog/lastdir"), QFileInfo(fileName).absolutePath());
    return fileName;
}

void MasterWidget::backgroundOpenFile()
{
    const QString fileName = chooseImageFile("void MasterWidget::backgroundOpenFile()");
    if (fileName.isNull())
        return;
    // The entry joins the list before the document hears of the picture. updateProperties() looks
    // the name up in that list when the document reports the change, and would show "None" if it
    // were missing. The indexOf() test keeps a file chosen twice from being listed twice.
    FileListModel<BackgroundFilePath> *list = m_document->stageBackgrounds();
    const BackgroundFilePath entry(fileName, true);
    if (list->indexOf(entry) < 0)
        list->appendEntry(entry);
    m_document->setStageBackgroundImage(fileName);
}

void MasterWidget::backgroundComboBoxChanged(int row)
{
    FileListModel<BackgroundFilePath> *list = m_document->stageBackgrounds();
    // Row 0 is "None", and Qt sends -1 when the box has no current row; both clear the picture. In
    // a list of three rows, 1 and 2 choose one.
    if (row > 0 && row < list->rowCount())
        m_document->setStageBackgroundImage(QFileInfo(list->entry(row).fileName()).absoluteFilePath());
    else
        m_document->setStageBackgroundImage(QString());
}

void MasterWidget::backgroundOpacityChanged(double opacity)
{
    m_document->setStageBackgroundOpacity(opacity);
}

void MasterWidget::maskChanged(const QString &filename, bool)
{
    m_document->setStageMaskImage(filename);
}

void MasterWidget::maskOpenFile()
{
    const QString fileName = chooseImageFile("void MasterWidget::maskOpenFile()");
    if (fileName.isNull())
        return;
    // The same steps as for the background, on the mask's own list: a picture opened as a mask
    // does not appear among the backgrounds.
    FileListModel<BackgroundFilePath> *list = m_document->stageMasks();
    const BackgroundFilePath entry(fileName, true);
    if (list->indexOf(entry) < 0)
        list->appendEntry(entry);
    m_document->setStageMaskImage(fileName);
}

void MasterWidget::maskComboBoxChanged(int row)
{
    FileListModel<BackgroundFilePath> *list = m_document->stageMasks();
    // Again row 0 and -1 clear the mask.
    if (row > 0 && row < list->rowCount())
        m_document->setStageMaskImage(QFileInfo(list->entry(row).fileName()).absoluteFilePath());
    else
        m_document->setStageMaskImage(QString());
}

void MasterWidget::maskOpacityChanged(double opacity)
{
    m_document->setStageMaskOpacity(opacity);
}

void MasterWidget::audioInputLevelChanged(double level)
{
    m_document->setAudioInputLevel(level);
}

void MasterWidget::removeBackgroundImage(int row)
{
    backgroundComboBox->hidePopup();
    // If the row to be removed is the one shown, the box goes to "None" first. Its slot then
    // clears the document's picture while the entry still exists, and the removal no longer
    // touches the current row. With row 2 shown, removing row 2 clears the picture, while removing
    // row 1 skips this step.
    if (row == backgroundComboBox->currentIndex())
        backgroundComboBox->setCurrentIndex(0);
    m_document->removeBackgroundImage(row);
}

void MasterWidget::removeMaskImage(int row)
{
    maskComboBox->hidePopup();
    // Not blocked on purpose: the change to row 0 has to reach maskComboBoxChanged(), which takes
    // the mask off the stage before its entry goes.
    if (row == maskComboBox->currentIndex())
        maskComboBox->setCurrentIndex(0);
    m_document->removeMaskImage(row);
}

void MasterWidget::reloadBackgroundImage()
{
    // The document is given the row shown at the moment of the click, 0 for "None" included.
    m_document->reloadBackgroundImage(backgroundComboBox->currentIndex());
}

void MasterWidget::reloadMaskImage()
{
    m_document->reloadMaskImage(maskComboBox->currentIndex());
}
