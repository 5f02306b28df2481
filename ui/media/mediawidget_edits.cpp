// The panel's movie controls as edits of the document, and the document's
// changes back into the controls. An edit goes widget, slot, document
// command, visual, change signal, echo slot; the echo updates the widgets
// with their signals blocked, so it never sends the edit again. Undo, redo
// and mapped controls take the second half of the same road.
#include "ui/media/mediawidget.h"

#include "document/document.h"
#include "media/library/visual.h"

#include <cmath>

namespace {

// The speed and level sliders carry a quarter of the value.
const double kSliderScale = 0.25;

} // namespace

// --- Edits --------------------------------------------------------------------------------------

void MediaWidget::onVisualSpeedSlider(double value)
{
    KVVisual *visual = currentVisual();
    if (!visual)
        return;
    // The slider holds the magnitude; the direction is the checked button's.
    const double speed = value / kSliderScale;
    m_document->setVisualSpeed(visual->id(), playBackwardToolButton->isChecked() ? -speed : speed);
}

void MediaWidget::onVisualPlayForwardToolButton()
{
    KVVisual *visual = currentVisual();
    if (!visual)
        return;
    // Starting and turning round are one step for the user.
    m_document->beginMacro(tr("Play Forward"));
    m_document->setVisualPlaying(visual->id(), true);
    m_document->setVisualSpeed(visual->id(), std::abs(visual->speed()));
    m_document->endMacro();
}

void MediaWidget::onVisualPlayBackwardToolButton()
{
    KVVisual *visual = currentVisual();
    if (!visual)
        return;
    m_document->beginMacro(tr("Play Backward"));
    m_document->setVisualPlaying(visual->id(), true);
    m_document->setVisualSpeed(visual->id(), -std::abs(visual->speed()));
    m_document->endMacro();
}

void MediaWidget::onVisualPauseToolButton()
{
    if (KVVisual *visual = currentVisual())
        m_document->setVisualPlaying(visual->id(), false);
}

void MediaWidget::onVisualLoopToolButton()
{
    if (KVVisual *visual = currentVisual())
        m_document->setVisualLoopingMode(visual->id(), MediaWithTimeline::Loop);
}

void MediaWidget::onVisualPlayOnceToolButton()
{
    if (KVVisual *visual = currentVisual())
        m_document->setVisualLoopingMode(visual->id(), MediaWithTimeline::PlayOnce);
}

void MediaWidget::onVisualLoopStartSlider(double fraction)
{
    if (KVVisual *visual = currentVisual())
        m_document->setVisualLoopStart(visual->id(), fraction * visual->duration());
}

void MediaWidget::onVisualLoopEndSlider(double fraction)
{
    if (KVVisual *visual = currentVisual())
        m_document->setVisualLoopEnd(visual->id(), fraction * visual->duration());
}

void MediaWidget::onVisualAudioEnabledCheckBox(bool enabled)
{
    if (KVVisual *visual = currentVisual())
        m_document->setVisualAudioEnabled(visual->id(), enabled);
}

void MediaWidget::onVisualAudioLevelSlider(double value)
{
    if (KVVisual *visual = currentVisual())
        m_document->setVisualAudioLevel(visual->id(), value / kSliderScale);
}

void MediaWidget::onPreferAVFoundationCheckBox(bool prefer)
{
    if (KVVisual *visual = currentVisual())
        m_document->setMediaInputValue(visual->id(), QStringLiteral("PREFER_AVFOUNDATION_PLAYER"), prefer);
}

void MediaWidget::playSelected()
{
    // The command stands for a press of the button: the media plays, and
    // the panel shows what the media does.
    playForwardToolButton->setChecked(true);
    onVisualPlayForwardToolButton();
}

void MediaWidget::pauseSelected()
{
    pauseToolButton->setChecked(true);
    onVisualPauseToolButton();
}

// --- Echo ---------------------------------------------------------------------------------------

void MediaWidget::onVisualSpeedChanged(int visualId, double value)
{
    KVVisual *visual = currentVisual();
    if (!visual || visual->id() != visualId)
        return;
    if (visual->isPlaying() && visual->speed() != 0.0)
        showTransport(visual, true);
    const QSignalBlocker blocker(speedSlider);
    speedSlider->setValue(std::abs(value) * kSliderScale);
}

void MediaWidget::onVisualPlayingChanged(int visualId, bool value)
{
    KVVisual *visual = currentVisual();
    if (!visual || visual->id() != visualId)
        return;
    QToolButton *button = pauseToolButton;
    if (value)
        button = visual->speed() >= 0.0 ? static_cast<QToolButton *>(playForwardToolButton)
                                         : static_cast<QToolButton *>(playBackwardToolButton);
    const QSignalBlocker blocker(button);
    button->setChecked(true);
}

void MediaWidget::onVisualLoopingModeChanged(int visualId, int value)
{
    KVVisual *visual = currentVisual();
    if (!visual || visual->id() != visualId)
        return;
    QToolButton *button = nullptr;
    if (value == MediaWithTimeline::Loop)
        button = loopToolButton;
    else if (value == MediaWithTimeline::PlayOnce)
        button = playOnceToolButton;
    if (!button)
        return;
    const QSignalBlocker blocker(button);
    button->setChecked(true);
}

void MediaWidget::onVisualLoopStartChanged(int visualId, double value)
{
    KVVisual *visual = currentVisual();
    if (!visual || visual->id() != visualId)
        return;
    const QSignalBlocker blocker(loopRangeWidget);
    loopRangeWidget->setMinValue(loopFraction(value, visual->duration()));
}

void MediaWidget::onVisualLoopEndChanged(int visualId, double value)
{
    KVVisual *visual = currentVisual();
    if (!visual || visual->id() != visualId)
        return;
    const QSignalBlocker blocker(loopRangeWidget);
    loopRangeWidget->setMaxValue(loopFraction(value, visual->duration()));
}

void MediaWidget::onVisualAudioEnabledChanged(int visualId, bool value)
{
    KVVisual *visual = currentVisual();
    if (!visual || visual->id() != visualId)
        return;
    const QSignalBlocker blocker(audioEnabledCheckBox);
    audioEnabledCheckBox->setChecked(value);
}

void MediaWidget::onVisualAudioLevelChanged(int visualId, double value)
{
    KVVisual *visual = currentVisual();
    if (!visual || visual->id() != visualId)
        return;
    const QSignalBlocker blocker(audioLevelSlider);
    audioLevelSlider->setValue(value * kSliderScale);
}
