// The line-container group of the surface panel: settings and animation
// slots, the rewind buttons, line width and style, and the copy and paste of
// a container's animation settings through the clipboard.
#include "ui/inspector/surfacewidget.h"

#include "control/mapping/controlnode.h"
#include "core/cfvalue.h"
#include "core/log.h"
#include "core/variantstream.h"
#include "document/document.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/lines/linecontainersettings.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <cmath>

namespace {

// Copy stores its bytes under this type and paste asks the clipboard for exactly the same one. If
// the string changes, paste finds nothing in settings copied under the former one and returns
// without a message.
const char *const kLineContainerSettingsMimeType = "Korvalite/LineContainerSettings";

// Gives null both when the role holds no surface pointer and when the surface is of another kind,
// so callers test the result before using it.
const LineContainer *lineContainerOf(const QModelIndex &index)
{
    return dynamic_cast<const LineContainer *>(index.data(Document::SurfacePointerRole).value<const Surface *>());
}

// Numbers that are not finite cannot come from a container's settings: the
// payload is damaged.
bool allFinite(const QVariantMap &map)
{
    // Tests only the map's own entries that are stored as double or float; an entry of another
    // type passes untested. An empty map yields true, which is why paste checks for emptiness
    // separately.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const int type = it.value().userType();
        if ((type == QMetaType::Double || type == QMetaType::Float) && !std::isfinite(it.value().toDouble()))
            return false;
    }
    return true;
}

} // namespace

// The settings controls share one slot that takes no argument: it reads all of them afresh, so it
// need not know which one moved. Line width and style have slots of their own.
void SurfaceWidget::connectLineControls()
{
    const auto settingsChanged = &SurfaceWidget::linesSettingsChanged;
    for (Slider *slider : {linesBlurSlider, linesSpeed1Slider, linesSpeed2Slider, linesSpeed3Slider,
             linesOffset1Slider, linesOffset2Slider, linesOffset3Slider, linesSubdivisions1Slider,
             linesSubdivisions2Slider, linesSubdivisions3Slider})
        connect(slider, QOverload<double>::of(&Slider::valueChanged), this, settingsChanged);
    // Qt emits toggled, and currentIndexChanged below, for changes made by code as well as by the
    // user. Code that fills these controls has to block their signals if it must not send an edit.
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{linesTexturedCheckBox,
             linesChainedAnim1CheckBox, linesChainedAnim2CheckBox, linesChainedAnim3CheckBox,
             linesReverse1ToolButton, linesReverse2ToolButton, linesReverse3ToolButton})
        connect(button, &QAbstractButton::toggled, this, settingsChanged);
    for (QComboBox *combo : std::initializer_list<QComboBox *>{linesAnim1TypeComboBox, linesAnim2TypeComboBox,
             linesAnim3TypeComboBox})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, settingsChanged);
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{linesRetrigger1ToolButton,
             linesRetrigger2ToolButton, linesRetrigger3ToolButton}) {
        // Both signals lead to the same handler, which tells them apart by the button's down
        // state: already true when pressed arrives, already false when released does.
        connect(button, &QAbstractButton::pressed, this, [this, button] { lineAnimationRetrigger(button); });
        connect(button, &QAbstractButton::released, this, [this, button] { lineAnimationRetrigger(button); });
    }
    connect(lineWidthSlider, QOverload<double>::of(&Slider::valueChanged), this, &SurfaceWidget::lineWidthChanged);
    connect(lineStyleComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &SurfaceWidget::lineStyleChanged);
    connect(lineCopySettingsPushButton, &QPushButton::clicked, this,
        &SurfaceWidget::onCopyLineAnimationSettingsButtonClicked);
    connect(linePasteSettingsPushButton, &QPushButton::clicked, this,
        &SurfaceWidget::onPasteLineAnimationSettingsButtonClicked);
}

// Builds a complete settings object from the controls. With nothing selected it returns before the
// user settings are written, so the stored start values stay as they were.
void SurfaceWidget::linesSettingsChanged()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (rows.isEmpty())
        return;
    LineContainerSettings settings;
    settings.textured = linesTexturedCheckBox->isChecked();
    settings.blur = float(linesBlurSlider->doubleValue());
    // The row order decides the slot: the second row fills index 1 of each settings array. Speed,
    // offset and repeat are all Slider pointers, so swapping two of them in a row still compiles
    // but feeds the wrong field.
    const struct {
        QComboBox *type;
        QCheckBox *chained;
        Slider *speed;
        QToolButton *reverse;
        Slider *offset;
        Slider *repeat;
    } animSlots[] = {
        {linesAnim1TypeComboBox, linesChainedAnim1CheckBox, linesSpeed1Slider, linesReverse1ToolButton,
            linesOffset1Slider, linesSubdivisions1Slider},
        {linesAnim2TypeComboBox, linesChainedAnim2CheckBox, linesSpeed2Slider, linesReverse2ToolButton,
            linesOffset2Slider, linesSubdivisions2Slider},
        {linesAnim3TypeComboBox, linesChainedAnim3CheckBox, linesSpeed3Slider, linesReverse3ToolButton,
            linesOffset3Slider, linesSubdivisions3Slider},
    };
    for (int i = 0; i < 3; ++i) {
        const auto &slot = animSlots[i];
        // The item's position in the combo box is itself the stored type, so reordering the items
        // changes what existing values select.
        settings.animType[i] = slot.type->currentIndex();
        settings.chained[i] = slot.chained->isChecked();
        settings.speed[i] = float(slot.speed->doubleValue());
        settings.reverse[i] = slot.reverse->isChecked();
        settings.offset[i] = float(slot.offset->doubleValue());
        // The repeat sliders count whole repeats in their positions.
        settings.subdivisions[i] = slot.repeat->value();
    }
    // New containers start from the last values chosen.
    QSettings userSettings;
    userSettings.setValue(QStringLiteral("lineTextured"), settings.textured);
    // Taken from the slider rather than from settings.blur, which has been narrowed to float: 0.1
    // would come back as about 0.1000000015.
    userSettings.setValue(QStringLiteral("lineBlur"), linesBlurSlider->doubleValue());
    // Against the first container, so that one edit changes only that field
    // in every selected container.
    m_document->modifyLinesSettings(rows, settings, rows.first());
}

// One click runs this twice, sending true to each mapped node on press and false on release. A
// button that is not mappable, or has no nodes, sends nothing.
void SurfaceWidget::lineAnimationRetrigger(QAbstractButton *button)
{
    auto *mappable = dynamic_cast<QMappableToolButton *>(button);
    if (!mappable)
        return;
    // A rewind is a command, not an edit: the nodes' controller acts on
    // true and ignores false; nothing enters the history.
    const CFValue value(mappable->isDown());
    const QMappableWidget::NodeList nodes = mappable->controlNodes();
    for (MappableControlNode *node : nodes)
        node->processValueChange(value);
}

// The same width goes to all selected rows, with no reference row as in linesSettingsChanged. It
// is also remembered in the user settings, but only if something is selected.
void SurfaceWidget::lineWidthChanged()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (rows.isEmpty())
        return;
    const double width = lineWidthSlider->doubleValue();
    QSettings().setValue(QStringLiteral("lineWidth"), width);
    m_document->setLineWidth(rows, width);
}

void SurfaceWidget::lineStyleChanged()
{
    const QVector<int> rows = selectedSurfaceRows();
    if (rows.isEmpty())
        return;
    // As with the animation types, the position in the combo box is the value that is stored and
    // sent.
    const int style = lineStyleComboBox->currentIndex();
    QSettings().setValue(QStringLiteral("lineStyle"), style);
    m_document->setLineStyle(rows, style);
}

// Copies from the first selected surface only. If that one is not a line container, the clipboard
// keeps its present content, even if a later one in the selection is.
void SurfaceWidget::onCopyLineAnimationSettingsButtonClicked()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.isEmpty())
        return;
    const LineContainer *container = lineContainerOf(indexes.first());
    if (!container)
        return;
    QByteArray bytes;
    {
        // The inner block ends the stream, which refers to bytes, before the array is handed on.
        // No stream version is set, so the format follows the default of the Qt in use; a version
        // set here must be matched by the reader in paste.
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << container->settings().toVariantMap();
    }
    // The clipboard takes ownership in setMimeData, so this object must live on the heap and must
    // not be deleted here.
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kLineContainerSettingsMimeType), bytes);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

// Each check returns before the document is touched; the single change is the last statement, so a
// refused payload never leaves some containers altered.
void SurfaceWidget::onPasteLineAnimationSettingsButtonClicked()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.isEmpty())
        return;
    const LineContainer *container = lineContainerOf(indexes.first());
    if (!container)
        return;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasFormat(QLatin1String(kLineContainerSettingsMimeType)))
        return;
    // Any program may put bytes under this type: they go through the guarded
    // reader, and a payload it refuses, or one that holds nothing, changes
    // nothing (an empty map would zero every field of every container).
    QByteArray bytes = mime->data(QLatin1String(kLineContainerSettingsMimeType));
    // The buffer reads directly from bytes and the stream from the buffer, so they are declared in
    // this order and the array must outlive both.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    QVariantMap map;
    // The order matters: the map is filled by readMap, and the other two tests run only if that
    // succeeded.
    if (!VariantStream::readMap(stream, &map) || map.isEmpty() || !allFinite(map)) {
        qLogMsg() << "void SurfaceWidget::onPasteLineAnimationSettingsButtonClicked(): the clipboard's line "
                     "settings are damaged or empty; nothing pasted"
                  << bytes.size();
        return;
    }
    // Works on a copy of the first container's settings, so the range check below judges the
    // resulting values while the container itself is still unchanged.
    LineContainerSettings settings = container->settings();
    settings.fromVariantMap(map);
    if (!settings.isWithinEditingRanges()) {
        qLogMsg() << "void SurfaceWidget::onPasteLineAnimationSettingsButtonClicked(): the clipboard's line "
                     "settings are out of range; nothing pasted";
        return;
    }
    // The values come from the clipboard but go to all selected rows, with the first as reference,
    // just as an edit in the panel does.
    const QVector<int> rows = selectedSurfaceRows();
    m_document->modifyLinesSettings(rows, settings, rows.first());
}
