// The document's undoable parameters that are not surface properties: the
// playback parameters of a visual, the input attributes of its media source,
// and the slider components of LED fixtures.
#include "document/document.h"

#include "core/log.h"
#include "core/threadcheck.h"
#include "fixtures/fixture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "undo/parametercommands.h"

#include <exception>

namespace {

// Changes visuals and fixtures in two stages. The playback and input slots compare the requested
// value with the current one and push an undo command only when they differ, while the slider slot
// pushes without comparing. The setters with a leading underscore find the object again by id or
// row, repeat the test, change the object and then emit the signals. A playback value can also be
// set as a plain input, so _setMediaInputValue compares the input's name with these keys and emits
// the matching playback signal as well.
const char kSpeedKey[] = "SPEED";
const char kPlayingKey[] = "IS_PLAYING";
const char kLoopStartKey[] = "LOOP_START";
const char kLoopEndKey[] = "LOOP_END";
// The looping mode, playing and audio keys serve only to recognise an input by name in
// _setMediaInputValue. The playback slots and setters read those values through KVVisual's own
// getters.
const char kLoopingModeKey[] = "LOOPING_MODE";
const char kAudioEnabledKey[] = "AUDIO_ENABLED";
const char kAudioLevelKey[] = "AUDIO_LEVEL";

// The source attribute of that key as a variant; invalid without a source or
// without such an attribute (the source's container throws for a key it does
// not hold, and that must not leave a slot).
QVariant sourceValue(const KVVisual &visual, const QString &key)
{
    try {
        return visual.sourceAttribute(key);
    } catch (const std::exception &) {
        return QVariant();
    }
}

// The playback values a movie's source publishes, read as KVVisual does but
// without its exception for a source that lacks the attribute.
double sourceNumber(const KVVisual &visual, const char *key)
{
    // An invalid variant converts to 0.0, so a missing attribute reads as zero. For a source
    // without LOOP_START, a requested start of 0 counts as unchanged, while 2.5 counts as a
    // change.
    return sourceValue(visual, QString::fromLatin1(key)).toDouble();
}

LoopingMode loopingModeFromIndex(int mode)
{
    // Folds each number other than PlayOnce into Loop, so an out-of-range mode from a caller never
    // reaches the visual.
    return mode == MediaWithTimeline::PlayOnce ? MediaWithTimeline::PlayOnce : MediaWithTimeline::Loop;
}

} // namespace

// --- Look-ups ----------------------------------------------------------------------------

QVariant Document::mediaInputValue(int visualId, const QString &key) const
{
    // Reads the source alone, not the visual's stored values. A missing media model, an unknown id
    // and a missing attribute all give the same invalid variant.
    const KVVisual *visual = m_mediaModel ? m_mediaModel->visualById(visualId, false) : nullptr;
    return visual ? sourceValue(*visual, key) : QVariant();
}

// --- Playback slots ------------------------------------------------------------------------

namespace {

// The visual a playback slot may change: one that exists and, for the movie
// parameters, is a movie. Another visual's setter would change nothing, and
// its source may not publish the movie values at all.
const KVVisual *playbackTarget(MediaModel *media, int visualId, bool moviesOnly)
{
    const KVVisual *visual = media ? media->visualById(visualId, false) : nullptr;
    // The audio slots pass false for moviesOnly and so accept a visual of another kind too.
    if (!visual || (moviesOnly && !visual->isMovie()))
        return nullptr;
    return visual;
}

} // namespace

void Document::setVisualSpeed(int visualId, double speed)
{
    const KVVisual *visual = playbackTarget(m_mediaModel, visualId, true);
    // The null test must come first, because sourceNumber dereferences the visual. The comparison
    // is exact, without a tolerance: going from 1.0 to 1.0001 is a change and gets its own
    // command.
    if (!visual || sourceNumber(*visual, kSpeedKey) == speed)
        return;
    // The slot holds the visual as const and leaves it untouched; what changes here is only the
    // undo history, through the command.
    pushCommand(new SetVisualSpeedCommand(this, visual, speed));
}

void Document::setVisualPlaying(int visualId, bool playing)
{
    const KVVisual *visual = playbackTarget(m_mediaModel, visualId, true);
    if (!visual || visual->isPlaying() == playing)
        return;
    pushCommand(new SetVisualPlayingCommand(this, visual, playing));
}

void Document::setVisualLoopingMode(int visualId, int mode)
{
    const KVVisual *visual = playbackTarget(m_mediaModel, visualId, true);
    // The mode is normalised before the comparison, so two different out-of-range numbers both
    // mean Loop and the second one pushes nothing.
    const LoopingMode newMode = loopingModeFromIndex(mode);
    if (!visual || visual->loopingMode() == newMode)
        return;
    pushCommand(new SetVisualLoopingModeCommand(this, visual, newMode));
}

void Document::setVisualLoopStart(int visualId, double seconds)
{
    const KVVisual *visual = playbackTarget(m_mediaModel, visualId, true);
    if (!visual || sourceNumber(*visual, kLoopStartKey) == seconds)
        return;
    pushCommand(new SetVisualLoopStartCommand(this, visual, seconds));
}

void Document::setVisualLoopEnd(int visualId, double seconds)
{
    const KVVisual *visual = playbackTarget(m_mediaModel, visualId, true);
    if (!visual || sourceNumber(*visual, kLoopEndKey) == seconds)
        return;
    pushCommand(new SetVisualLoopEndCommand(this, visual, seconds));
}

void Document::setVisualAudioEnabled(int visualId, bool enabled)
{
    // No movie test here; _setVisualAudioEnabled leaves it out as well, and the two must agree on
    // which visuals they accept.
    const KVVisual *visual = playbackTarget(m_mediaModel, visualId, false);
    if (!visual || visual->audioEnabled() == enabled)
        return;
    pushCommand(new SetVisualAudioEnabledCommand(this, visual, enabled));
}

void Document::setVisualAudioLevel(int visualId, double level)
{
    const KVVisual *visual = playbackTarget(m_mediaModel, visualId, false);
    if (!visual || visual->audioLevel() == level)
        return;
    pushCommand(new SetVisualAudioLevelCommand(this, visual, level));
}

// --- Playback direct setters -----------------------------------------------------------------

void Document::_setVisualSpeed(int visualId, double speed)
{
    KOR_MAIN_THREAD_ONLY();
    KVVisual *visual = m_mediaModel ? m_mediaModel->visualById(visualId, false) : nullptr;
    // The same conditions as in setVisualSpeed, tested again at the moment of the change: the
    // visual is looked up anew and may be gone or already hold the speed. In that case no signal
    // is sent either.
    if (!visual || !visual->isMovie() || sourceNumber(*visual, kSpeedKey) == speed)
        return;
    // The visual is changed before the signal goes out, so a listener that reads it back does not
    // find the old speed. The other setters keep this order too.
    visual->setSpeed(speed);
    Q_EMIT visualSpeedChanged(visualId, speed);
}

void Document::_setVisualPlaying(int visualId, bool playing)
{
    KOR_MAIN_THREAD_ONLY();
    KVVisual *visual = m_mediaModel ? m_mediaModel->visualById(visualId, false) : nullptr;
    if (!visual || !visual->isMovie() || visual->isPlaying() == playing)
        return;
    visual->setPlaying(playing);
    Q_EMIT visualPlayingChanged(visualId, playing);
}

void Document::_setVisualLoopingMode(int visualId, int mode)
{
    KOR_MAIN_THREAD_ONLY();
    KVVisual *visual = m_mediaModel ? m_mediaModel->visualById(visualId, false) : nullptr;
    const LoopingMode newMode = loopingModeFromIndex(mode);
    if (!visual || !visual->isMovie() || visual->loopingMode() == newMode)
        return;
    visual->setLoopingMode(newMode);
    // Sends the normalised mode, not the number passed in, so listeners see the mode the visual
    // was given.
    Q_EMIT visualLoopingModeChanged(visualId, int(newMode));
}

void Document::_setVisualLoopStart(int visualId, double seconds)
{
    KOR_MAIN_THREAD_ONLY();
    KVVisual *visual = m_mediaModel ? m_mediaModel->visualById(visualId, false) : nullptr;
    if (!visual || !visual->isMovie() || sourceNumber(*visual, kLoopStartKey) == seconds)
        return;
    visual->setLoopStart(seconds);
    Q_EMIT visualLoopStartChanged(visualId, seconds);
}

void Document::_setVisualLoopEnd(int visualId, double seconds)
{
    KOR_MAIN_THREAD_ONLY();
    KVVisual *visual = m_mediaModel ? m_mediaModel->visualById(visualId, false) : nullptr;
    if (!visual || !visual->isMovie() || sourceNumber(*visual, kLoopEndKey) == seconds)
        return;
    visual->setLoopEnd(seconds);
    Q_EMIT visualLoopEndChanged(visualId, seconds);
}

void Document::_setVisualAudioEnabled(int visualId, bool enabled)
{
    KOR_MAIN_THREAD_ONLY();
    KVVisual *visual = m_mediaModel ? m_mediaModel->visualById(visualId, false) : nullptr;
    if (!visual || visual->audioEnabled() == enabled)
        return;
    visual->setAudioEnabled(enabled);
    Q_EMIT visualAudioEnabledChanged(visualId, enabled);
}

void Document::_setVisualAudioLevel(int visualId, double level)
{
    KOR_MAIN_THREAD_ONLY();
    KVVisual *visual = m_mediaModel ? m_mediaModel->visualById(visualId, false) : nullptr;
    if (!visual || visual->audioLevel() == level)
        return;
    visual->setAudioLevel(level);
    Q_EMIT visualAudioLevelChanged(visualId, level);
}

// --- Source inputs ---------------------------------------------------------------------------

void Document::setMediaInputValue(int visualId, QString attributeId, QVariant value)
{
    // Two invalid variants compare equal, so an invalid value for an attribute the source lacks
    // ends here without a command.
    if (value == mediaInputValue(visualId, attributeId))
        return;
    pushCommand(new ChangeMediaInputCommand(this, visualId, attributeId, value));
}

void Document::_setMediaInputValue(int visualId, const QString &input, const QVariant &value)
{
    KOR_MAIN_THREAD_ONLY();
    KVVisual *visual = m_mediaModel ? m_mediaModel->visualById(visualId, false) : nullptr;
    if (!visual)
        return;
    // An invalid variant is what mediaInputValue returns for "no such attribute", so it is not
    // accepted as a value to store.
    if (!value.isValid()) {
        qLogMsg() << Q_FUNC_INFO << "no value for" << input << "of visual" << visualId << "; nothing changed";
        return;
    }
    // Unchanged only when both the stored value and the source (when it has
    // the attribute) already hold it.
    const QVariantMap &stored = visual->storedValues();
    // Must be read before setInputValue below, since it stands for the state before the change.
    const QVariant current = sourceValue(*visual, input);
    // A key absent from the stored values goes through even when the source already holds the
    // value, and so does one where store and source disagree. If the source lacks the attribute,
    // the stored value decides alone.
    if (stored.contains(input) && stored.value(input) == value && (!current.isValid() || current == value))
        return;
    visual->setInputValue(input, value, true);

    Q_EMIT mediaInputValueChanged(visualId, input, value);
    // The general signal has gone out; listeners of the playback signals must hear of the same
    // change. Speed, playing state, loop points and looping mode are read back from the visual, so
    // the signal carries what it now reports. The two audio signals carry the converted input
    // value instead. An input named SPEED set to 1.5 thus emits mediaInputValueChanged with 1.5,
    // then visualSpeedChanged with the source's number.
    if (input == QLatin1String(kSpeedKey))
        Q_EMIT visualSpeedChanged(visualId, sourceNumber(*visual, kSpeedKey));
    else if (input == QLatin1String(kPlayingKey))
        Q_EMIT visualPlayingChanged(visualId, visual->isPlaying());
    else if (input == QLatin1String(kLoopStartKey))
        Q_EMIT visualLoopStartChanged(visualId, sourceNumber(*visual, kLoopStartKey));
    else if (input == QLatin1String(kLoopEndKey))
        Q_EMIT visualLoopEndChanged(visualId, sourceNumber(*visual, kLoopEndKey));
    else if (input == QLatin1String(kLoopingModeKey))
        Q_EMIT visualLoopingModeChanged(visualId, int(visual->loopingMode()));
    else if (input == QLatin1String(kAudioEnabledKey))
        Q_EMIT visualAudioEnabledChanged(visualId, value.toBool());
    else if (input == QLatin1String(kAudioLevelKey))
        Q_EMIT visualAudioLevelChanged(visualId, value.toDouble());
}

// --- Fixture sliders -------------------------------------------------------------------------

void Document::setFixtureSliderValue(int index, uint componentID, float value)
{
    // Neither the row nor the value is examined here; _setFixtureSliderValue rejects a row without
    // a fixture and skips an equal value.
    pushCommand(new ChangeFixtureSliderCommand(this, index, componentID, value));
}

void Document::_setFixtureSliderValue(int index, uint componentID, float value, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    // The cast also yields null for a surface of another type, so both an empty result and a
    // non-fixture row take the logged exit.
    auto *fixture = dynamic_cast<Fixture *>(surfaceAt(index));
    if (!fixture) {
        qLogMsg() << Q_FUNC_INFO << "row" << index << "holds no fixture; nothing changed";
        return;
    }
    if (fixture->sliderValue(int(componentID)) == value)
        return;
    fixture->setSliderValue(int(componentID), value);
    // The sender is not used here, only handed on to the listeners together with the component
    // that changed.
    Q_EMIT surfaceChanged(index, SurfaceField::FixtureSliders, int(componentID), sender);
    // The parameter hides the model's index() method, hence the explicit this.
    const QModelIndex row = this->index(index, 0);
    // An empty role list tells views that all roles may have changed. A FixturesProxyModel on this
    // document answers by re-testing just this row in checkChangedRows.
    Q_EMIT dataChanged(row, row, QVector<int>());
}
