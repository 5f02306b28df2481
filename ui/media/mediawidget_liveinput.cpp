// The live-input page: the device's video format and connection, the
// keep-running switch and the texture flip. These set the visual directly,
// not through the undo history: they set up a device, not the show.
#include "ui/media/mediawidget.h"

#include "core/attribute.h"
#include "media/library/visual.h"
#include "media/mediasource.h"

#include <QtWidgets/QButtonGroup>

namespace {

// The entries of the source's enumeration, the current one chosen; the box
// says nothing to its listeners.
void fillFromEnum(QComboBox *box, const std::shared_ptr<Attribute> &attribute)
{
    const QSignalBlocker blocker(box);
    box->clear();
    const auto entries = std::dynamic_pointer_cast<EnumAttribute>(attribute);
    if (!entries)
        return;
    for (const std::string &entry : entries->entries())
        box->addItem(QString::fromStdString(entry));
    box->setCurrentIndex(entries->index());
}

} // namespace

void MediaWidget::liveInputInfo(KVVisual *visual)
{
    for (QWidget *widget : {static_cast<QWidget *>(liveInputVideoFormatLabel),
             static_cast<QWidget *>(liveInputVideoFormatComboBox), static_cast<QWidget *>(liveInputConnectionLabel),
             static_cast<QWidget *>(liveInputConnectionComboBox),
             static_cast<QWidget *>(liveInputKeepRunningcheckBox)})
        widget->hide();
    if (visual) {
        const int flip = (visual->flipX ? 1 : 0) + (visual->flipY ? 2 : 0);
        if (QAbstractButton *button = m_uvFlipGroup->button(flip))
            button->setChecked(true);
    }
    liveInputInfoUpdate();
}

void MediaWidget::liveInputInfoUpdate()
{
    KVVisual *visual = currentVisual();
    if (!visual || !visual->source())
        return;
    const std::shared_ptr<MediaSource> &source = visual->source();
    const std::shared_ptr<Attribute> format = source->findAttribute("VIDEO_FORMAT");
    const std::shared_ptr<Attribute> connection = source->findAttribute("VIDEO_CONNECTION");
    liveInputVideoFormatLabel->setVisible(bool(format));
    liveInputVideoFormatComboBox->setVisible(bool(format));
    liveInputConnectionLabel->setVisible(bool(connection));
    liveInputConnectionComboBox->setVisible(bool(connection));
    liveInputKeepRunningcheckBox->show();
    if (format)
        fillFromEnum(liveInputVideoFormatComboBox, format);
    if (connection)
        fillFromEnum(liveInputConnectionComboBox, connection);
    const QSignalBlocker blocker(liveInputKeepRunningcheckBox);
    liveInputKeepRunningcheckBox->setChecked(visual->keepRunning());
}

void MediaWidget::liveInputVideoFormatChanged(const QString &text)
{
    KVVisual *visual = currentVisual();
    if (visual && visual->source() && visual->source()->findAttribute("VIDEO_FORMAT"))
        visual->setInputValue(QStringLiteral("VIDEO_FORMAT"), text);
}

void MediaWidget::liveInputConnectionChanged(const QString &text)
{
    KVVisual *visual = currentVisual();
    if (visual && visual->source() && visual->source()->findAttribute("VIDEO_CONNECTION"))
        visual->setInputValue(QStringLiteral("VIDEO_CONNECTION"), text);
}

void MediaWidget::liveInputKeepRunningChanged(bool keepRunning)
{
    if (KVVisual *visual = currentVisual())
        visual->setKeepRunning(keepRunning);
}

void MediaWidget::liveInputChangeUvFlip(int id)
{
    KVVisual *visual = currentVisual();
    if (!visual)
        return;
    // The id is the flip as two bits: 1 mirrors across, 2 up and down.
    visual->flipX = id == 1 || id == 3;
    visual->flipY = id == 2 || id == 3;
    // The panel shows the visual again, as for any change of its source.
    Q_EMIT visual->mediaSourceChanged();
}
