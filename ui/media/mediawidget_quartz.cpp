// The Quartz composition page: the rendering size and rate, and one editor
// per published input of the composition, bound to the input's node. Edits
// of an input are undoable document edits; the editors follow the document.
#include "ui/media/mediawidget.h"

#include "control/controllers/mediacontroller.h"
#include "core/attribute.h"
#include "document/document.h"
#include "media/library/visual.h"
#include "media/mediasource.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/media/qattributewidget.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

namespace {

// Rendering set-up of a composition whose media is not loaded.
const int kDefaultWidth = 1024;
const int kDefaultHeight = 768;
const int kDefaultFps = 60;
const int kLabelWidth = 70;

// Signals stay blocked while the box is filled, so that showing a value is not taken for an edit
// and sent back to the document.
void showValue(QSpinBox *box, int value)
{
    const QSignalBlocker blocker(box);
    box->setValue(value);
}

} // namespace

// Without a visual or a source the page shows the default size and rate and stops there. Otherwise
// it reads the values from the source, leaves interactive mode and adds one labelled editor per
// input. It adds rows without removing earlier ones; clearQuartzParameters does that.
void MediaWidget::quartzInfo(KVVisual *visual)
{
    // Hidden first, so that each early return below leaves the inputs out of sight.
    qcInputsGroupBox->hide();
    const std::shared_ptr<MediaSource> source = visual ? visual->source() : std::shared_ptr<MediaSource>();
    if (!source) {
        showValue(quartzWidthSpinBox, kDefaultWidth);
        showValue(quartzHeightSpinBox, kDefaultHeight);
        showValue(quartzFPSSpinBox, kDefaultFps);
        return;
    }
    showValue(quartzWidthSpinBox, visual->sourceAttribute(QStringLiteral("WIDTH")).toInt());
    showValue(quartzHeightSpinBox, visual->sourceAttribute(QStringLiteral("HEIGHT")).toInt());
    // The rate is read as a real number and cut to a whole one: 59.94 shows as 59.
    showValue(quartzFPSSpinBox, int(visual->sourceAttribute(QStringLiteral("FPS")).toDouble()));

    if (m_mainWindow)
        m_mainWindow->quartzInteractiveMode(false);
    {
        // The main window was told already, so the button is released without emitting its own
        // signal.
        const QSignalBlocker blocker(quartzInteractiveButton);
        quartzInteractiveButton->setChecked(false);
    }

    auto *grid = qobject_cast<QGridLayout *>(qcInputsGroupBox->layout());
    if (!grid)
        return;
    int row = 0;
    int position = 0;
    for (const std::shared_ptr<Attribute> &input : quartzInputAttributes(*source)) {
        // The position counts every input from 1, while the row counts only those that get an
        // editor. With three inputs, the second of a type without an editor, the third has
        // position 3 in its node path but sits in row 1.
        ++position;
        const QString key = QString::fromStdString(input->key);
        MappableControlNode *node = findNode(quartzParameterPath(visual, key, position));
        QAttributeWidget *editor = createAttributeWidget(input, node, this);
        if (!editor)
            continue;
        m_parameterWidgets.insert(key, editor);
        auto *label = new QLabel(QString::fromStdString(input->label), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setMaximumWidth(kLabelWidth);
        grid->addWidget(label, row, 0);
        grid->addWidget(editor, row, 1);
        ++row;
        connect(editor, &QAttributeWidget::onAttributeWidgetChanged, this, &MediaWidget::onAttributeWidgetChanged);
    }
    qcInputsGroupBox->setVisible(row > 0);
}

void MediaWidget::clearQuartzParameters()
{
    QLayout *layout = qcInputsGroupBox->layout();
    if (layout) {
        // takeAt hands the layout item to the caller, and deleting an item does not delete its
        // widget, so both are deleted, the widget first because it is reached through the item.
        while (QLayoutItem *item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        layout->update();
    }
    // The map holds plain pointers to the editors just deleted; a later lookup must not find them.
    m_parameterWidgets.clear();
}

void MediaWidget::onAttributeWidgetChanged(Attribute *attribute, QVariant value)
{
    KVVisual *visual = currentVisual();
    if (!visual || !attribute)
        return;
    m_document->setMediaInputValue(visual->id(), QString::fromStdString(attribute->key), value);
}

// Changes of a visual other than the one shown are ignored, and an input without an editor gives a
// null pointer here.
void MediaWidget::onMediaInputValueChanged(int visualId, QString input, QVariant value)
{
    Q_UNUSED(value)
    KVVisual *visual = currentVisual();
    if (!visual || visual->id() != visualId)
        return;
    // The document changed the attribute already: the editor reads it.
    if (QAttributeWidget *editor = m_parameterWidgets.value(input))
        editor->updateFromAttribute();
}

void MediaWidget::quartzWidthChanged()
{
    if (KVVisual *visual = currentVisual())
        m_document->setMediaInputValue(visual->id(), QStringLiteral("WIDTH"), quartzWidthSpinBox->value());
}

void MediaWidget::quartzHeightChanged()
{
    if (KVVisual *visual = currentVisual())
        m_document->setMediaInputValue(visual->id(), QStringLiteral("HEIGHT"), quartzHeightSpinBox->value());
}

void MediaWidget::quartzFpsChanged()
{
    if (KVVisual *visual = currentVisual())
        m_document->setMediaInputValue(visual->id(), QStringLiteral("FPS"), quartzFPSSpinBox->value());
}
