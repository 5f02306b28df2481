#include "media/library/visual.h"
#include "audio/audiosystem.h"

#include "core/attributecontainer.h"
#include "core/installable.h"
#include "core/log.h"
#include "core/probes.h"
#include "core/settingskeys.h"
#include "core/storedrange.h"
#include "media/library/sharedglcontext.h"
#include "media/mediasource.h"
#include "media/movieplayer.h"
#include "media/quartzplayer.h"
#include "media/visualsource.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QThread>

#include <cmath>
#include <utility>

namespace {

// The source's visual type; 5 (none) for a source that is not visual. The
// "VISUAL_TYPE" attribute holds the type's name, not its number.
int visualTypeOf(const MediaSource &source)
{
    const auto *visual = dynamic_cast<const VisualSource *>(&source);
    return visual ? visual->visualType() : 5;
}

VisualRecord recordOf(const std::shared_ptr<MediaSource> &source)
{
    VisualRecord record;
    if (!source)
        return record;
    record.type = visualTypeOf(*source);
    record.url = QString::fromStdString(source->urlAttribute()->value());
    record.name = QString::fromStdString(source->nameAttribute()->value());
    if (record.type == 3) {
        if (std::shared_ptr<Attribute> app = source->findAttribute("SYPHON_SERVER_APP_NAME"))
            record.syphonAppName = attributeToVariant(app).toString();
    }
    return record;
}

} // namespace

KVVisual::KVVisual() = default;

KVVisual::KVVisual(const VisualRecord &record) : m_record(record)
{
}

KVVisual::KVVisual(std::shared_ptr<MediaSource> source) : m_record(recordOf(source))
{
    setSource(std::move(source), true);
}

KVVisual::~KVVisual()
{
    setSource(std::shared_ptr<MediaSource>(), false);
}

void KVVisual::setSource(std::shared_ptr<MediaSource> source, bool notify)
{
    if (source == m_source)
        return;
    if (m_source) {
        stopSource();
        m_source->CFObservableObject<MediaSource>::removeObserver(this);
    }
    // The player reads a track of the old source, which may go with it.
    delete m_audioTrackPlayer;
    m_audioTrackPlayer = nullptr;
    m_source = std::move(source);
    m_sourceAcquired = false;
    m_lastFrameStamp = boost::posix_time::ptime();
    if (m_source) {
        // A source that is no visual source has no type of its own to give.
        if (dynamic_cast<const VisualSource *>(m_source.get()))
            m_record.type = visualTypeOf(*m_source);
        m_record.url = QString::fromStdString(m_source->urlAttribute()->value());
        if (m_record.name.isEmpty())
            m_record.name = QString::fromStdString(m_source->nameAttribute()->value());
        m_source->CFObservableObject<MediaSource>::addObserver(
            this, [this](MediaSource &changed) { onSourceChanged(changed); });
        // A live input remembers its set-up across projects: a visual that
        // brings no values of its own takes the device's last ones.
        if (category() == LiveInput && m_record.attributes.isEmpty())
            m_record.attributes = QSettings().value(cameraSetupKey()).toMap();
        // The stored values outlive any source: push them into the new one.
        const QVariantMap stored = m_record.attributes;
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            setInputValue(it.key(), it.value(), true);
        if (visualTypeOf(*m_source) == VisualSource::Quartz) {
            // A composition renders at the size and rate of the preferences
            // until the user sets its own.
            const std::pair<const char *, SettingsKeys::Key<int>> quartzSetup[] = {{"WIDTH", SettingsKeys::QuartzWidth},
                {"HEIGHT", SettingsKeys::QuartzHeight}, {"FPS", SettingsKeys::QuartzFps}};
            QSettings settings;
            for (const auto &entry : quartzSetup) {
                const QString key = QString::fromLatin1(entry.first);
                if (m_record.attributes.contains(key))
                    continue;
                setInputValue(key, readSetting(settings, entry.second), true);
            }
        }
        if (m_userCount > 0 || keepRunning())
            startSource();
        applyPlayState();
    }
    if (notify)
        Q_EMIT mediaSourceChanged();
}

void KVVisual::onSourceChanged(MediaSource &)
{
    // Sources may report from capture or server threads; the visual's signals
    // are for the GUI thread only.
    const QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        return;
    Q_EMIT mediaSourceChanged();
}

// --- Users -------------------------------------------------------------------------

void KVVisual::start()
{
    ++m_userCount;
    if (m_userCount == 1 && m_source && m_source->userCount() <= 0)
        startSource();
    Q_EMIT userCountChanged();
}

void KVVisual::stop(bool forceStop)
{
    // Below 0 the next start() would only bring the count back to 0 and the
    // visual would never be acquired again: an unmatched stop is a caller's
    // mistake, logged and dropped.
    if (m_userCount <= 0) {
        qLogMsg() << "void KVVisual::stop(bool)" << "unmatched stop of visual" << m_record.name;
        return;
    }
    --m_userCount;
    Q_EMIT userCountChanged();
    if (keepRunning() && !forceStop)
        return;
    if (m_userCount == 0)
        stopSource();
}

void KVVisual::setKeepRunning(bool value)
{
    if (keepRunning() == value)
        return;
    m_record.attributes.insert(QStringLiteral("KEEP_RUNNING"), value);
    if (!value && m_userCount == 0)
        stopSource();
}

void KVVisual::startSource()
{
    if (!m_source || m_sourceAcquired)
        return;
    qLogMsg() << "void KVVisual::startSource()" << "starting visual " << m_record.name;
    if (SharedGlContext *context = CFInstallable<SharedGlContext>::installed())
        context->finishGlAndMakeSharedContextCurrent();
    if (!m_source->acquire())
        return;
    m_sourceAcquired = true;
    updateAudioTrack();
    if (MediaWithTimeline *line = timeline())
        line->seek(0.0);
    // The stored values hold every input of a composition from its first
    // start on; values already stored stay.
    if (const auto *quartz = dynamic_cast<const QuartzPlayer *>(m_source.get())) {
        for (const std::shared_ptr<Attribute> &input : quartz->inputAttributes()) {
            const QString key = QString::fromStdString(input->key);
            if (!m_record.attributes.contains(key))
                m_record.attributes.insert(key, attributeToVariant(input));
        }
    }
}

void KVVisual::stopSource()
{
    qLogMsg() << "void KVVisual::stopSource()" << "stopping visual " << m_record.name;
    if (!m_source || !m_sourceAcquired || m_source->userCount() < 1)
        return;
    if (SharedGlContext *context = CFInstallable<SharedGlContext>::installed())
        context->finishGlAndMakeSharedContextCurrent();
    m_sourceAcquired = false;
    m_source->release();
}

// --- Frames ------------------------------------------------------------------------

std::shared_ptr<Texture> KVVisual::texture() const
{
    if (!isRunning())
        return std::shared_ptr<Texture>();
    auto *visualSource = dynamic_cast<VisualSource *>(m_source.get());
    return visualSource ? visualSource->getTexture() : std::shared_ptr<Texture>();
}

bool KVVisual::hasFrame() const
{
    if (!isRunning())
        return false;
    const auto *visualSource = dynamic_cast<const VisualSource *>(m_source.get());
    return visualSource && !visualSource->lastUploadTime().is_special();
}

void KVVisual::trigger(const boost::posix_time::ptime &time)
{
    if (!isRunning())
        return;
    auto *visualSource = dynamic_cast<VisualSource *>(m_source.get());
    m_source->setFrameTime(time);
    if (!visualSource || !visualSource->getTexture())
        return;
    const boost::posix_time::ptime &stamp = visualSource->lastUploadTime();
    if (stamp == m_lastFrameStamp)
        return;
    m_lastFrameStamp = stamp;
    Q_EMIT newImageAvailable();
    if (const MediaWithTimeline *line = timeline()) {
        const double position = line->position();
        Q_EMIT currentTimeChanged(quint64(position * 1000.0));
        if (const auto *movie = dynamic_cast<const MoviePlayer *>(m_source.get()))
            Q_EMIT currentFrameChanged(quint64(position * movie->fps()));
    }
}

// --- Play and audio requests ---------------------------------------------------------

void KVVisual::playRequest()
{
    if (++m_playRequestCount == 1)
        applyPlayState();
}

void KVVisual::pauseRequest()
{
    if (m_playRequestCount <= 0) {
        qLogMsg() << "void KVVisual::pauseRequest()" << "unmatched pause request of visual" << m_record.name;
        return;
    }
    if (--m_playRequestCount == 0)
        applyPlayState();
}

void KVVisual::startAudioRequest()
{
    if (++m_audioRequestCount == 1)
        updateAudioTrack();
}

void KVVisual::stopAudioRequest()
{
    if (m_audioRequestCount <= 0) {
        qLogMsg() << "void KVVisual::stopAudioRequest()" << "unmatched audio request release of visual"
                  << m_record.name;
        return;
    }
    if (--m_audioRequestCount == 0)
        updateAudioTrack();
}

MediaWithTimeline *KVVisual::timeline() const
{
    return dynamic_cast<MediaWithTimeline *>(m_source.get());
}

void KVVisual::applyPlayState()
{
    if (!isRunning())
        return;
    MediaWithTimeline *line = timeline();
    if (!line)
        return;
    if (m_playRequestCount > 0 && isPlaying()) {
        line->play();
        updateAudioTrack();
    } else {
        // No audio track player exists yet to drop (the audio output is not
        // part of the program yet).
        line->pause();
    }
}

bool KVVisual::audioPlaybackWanted() const
{
    return audioEnabled() && !QSettings().value(QStringLiteral("disableAudioPlayback"), false).toBool();
}

void KVVisual::updateAudioTrack()
{
    if (!m_source)
        return;
    const std::shared_ptr<Attribute> enabled = m_source->findAttribute("AUDIO_ENABLED");
    const std::shared_ptr<Attribute> level = m_source->findAttribute("AUDIO_LEVEL");
    const bool ownSound = enabled && level;
    try {
        if (audioPlaybackWanted() && m_audioRequestCount > 0) {
            const auto *provider = dynamic_cast<const AudioTrackProvider *>(m_source.get());
            if (provider && provider->audioTrackCount() >= 1) {
                m_record.attributes.insert(QStringLiteral("HAS_AUDIO_TRACK"), true);
                if (!m_audioTrackPlayer) {
                    qLogPrintf("Starting audio track for %s", m_source->displayName().c_str());
                    AudioSystem *system = AudioSystem::installed();
                    m_audioTrackPlayer = system ? system->createTrackPlayer(provider->audioTrackAt(0)) : nullptr;
                    // None made: silent, and the next update tries again.
                    if (!m_audioTrackPlayer)
                        return;
                }
                if (m_record.attributes.contains(QStringLiteral("AUDIO_LEVEL")))
                    m_audioTrackPlayer->volume =
                        float(m_record.attributes.value(QStringLiteral("AUDIO_LEVEL")).toDouble());
            } else if (ownSound) {
                m_record.attributes.insert(QStringLiteral("HAS_AUDIO_TRACK"), true);
                setAttributeFromVariant(level, m_record.attributes.value(QStringLiteral("AUDIO_LEVEL"), 1.0));
                setAttributeFromVariant(enabled, m_record.attributes.value(QStringLiteral("AUDIO_ENABLED"), true));
                m_source->onAttributesChanged({"AUDIO_ENABLED", "AUDIO_LEVEL"});
            } else {
                m_record.attributes.insert(QStringLiteral("HAS_AUDIO_TRACK"), false);
            }
        } else {
            delete m_audioTrackPlayer;
            m_audioTrackPlayer = nullptr;
            if (ownSound) {
                setAttributeFromVariant(enabled, false);
                m_source->onAttributesChanged({"AUDIO_ENABLED"});
            }
        }
    } catch (...) {
        qLogMsg() << "Exception trapped setting media attribute";
    }
}

int KVVisual::category() const
{
    switch (m_record.type) {
    case 0:
        return Movie;
    case 1:
        return m_record.url.startsWith(QLatin1Char(':')) ? TestCard : Image;
    case 2:
        return LiveInput;
    case 3:
        return Syphon;
    case 4:
        return Quartz;
    default:
        return Image;
    }
}

bool KVVisual::isFileBased() const
{
    const int c = category();
    return c == Image || c == Movie || c == Quartz;
}

bool KVVisual::isStarted() const
{
    return m_source && m_source->isStarted();
}

bool KVVisual::isOnline() const
{
    return m_source && m_source->onlineStatusAttribute()->value();
}

bool KVVisual::isRunning() const
{
    return m_source && m_source->userCount() > 0;
}

QString KVVisual::playerName() const
{
    if (!m_source)
        return QStringLiteral("Media not loaded");
    return QString::fromStdString(m_source->playerNameAttribute()->value());
}

double KVVisual::fps() const
{
    const auto *movie = dynamic_cast<const MoviePlayer *>(m_source.get());
    return movie ? movie->fps() : 0.0;
}

int KVVisual::width() const
{
    return sourceAttribute(QStringLiteral("WIDTH")).toInt();
}

int KVVisual::height() const
{
    return sourceAttribute(QStringLiteral("HEIGHT")).toInt();
}

int KVVisual::pixelAspectNumerator() const
{
    const auto *source = dynamic_cast<const VisualSource *>(m_source.get());
    return source ? source->pixelAspectNumerator() : 1;
}

int KVVisual::pixelAspectDenominator() const
{
    const auto *source = dynamic_cast<const VisualSource *>(m_source.get());
    return source ? source->pixelAspectDenominator() : 1;
}

double KVVisual::pixelAspectRatio() const
{
    return double(pixelAspectNumerator()) / double(pixelAspectDenominator());
}

void KVVisual::setInputValue(const QString &key, const QVariant &value, bool force)
{
    // Attaching a source pushes every stored value with force. The player
    // choice is never forced: an unchanged one must not ask for the media to
    // be opened again, or every attach would ask for the next one.
    const bool playerChoice = key == QLatin1String("PREFER_AVFOUNDATION_PLAYER");
    const bool skipUnchangedTest = force && !playerChoice;
    if (!skipUnchangedTest && m_record.attributes.contains(key) && m_record.attributes.value(key) == value)
        return;
    m_record.attributes.insert(key, value);
    if (!applyToSource(key, value))
        return;
    if (playerChoice)
        Q_EMIT relinkSourceNeeded();
}

bool KVVisual::applyToSource(const QString &key, const QVariant &value)
{
    if (!m_source)
        return true;
    try {
        const std::string attributeKey = key.toUtf8().toStdString();
        if (std::shared_ptr<Attribute> attribute = m_source->findAttribute(attributeKey)) {
            setAttributeFromVariant(attribute, value);
            m_source->onAttributesChanged({attributeKey});
            if (category() == LiveInput)
                QSettings().setValue(cameraSetupKey(), m_record.attributes);
        }
    } catch (...) {
        qLogMsg() << "Exception trapped setting media attribute";
        return false;
    }
    return true;
}

QVariant KVVisual::sourceAttribute(const QString &key) const
{
    if (!m_source)
        return QVariant();
    std::shared_ptr<Attribute> attribute = m_source->findAttribute(key.toStdString());
    if (!attribute)
        return QVariant();
    return attributeToVariant(attribute);
}

void KVVisual::setStoredValue(const QString &key, const QVariant &value)
{
    m_record.attributes.insert(key, value);
}

bool KVVisual::preferAVFoundationPlayer() const
{
    return m_record.attributes.value(QStringLiteral("PREFER_AVFOUNDATION_PLAYER"), false).toBool();
}

bool KVVisual::keepRunning() const
{
    return m_record.attributes.value(QStringLiteral("KEEP_RUNNING"), false).toBool();
}

double KVVisual::speed() const
{
    const MediaWithTimeline *line = timeline();
    return line ? line->speed() : 0.0;
}

double KVVisual::loopStart() const
{
    const MediaWithTimeline *line = timeline();
    return line ? line->loopStart() : 0.0;
}

double KVVisual::loopEnd() const
{
    const MediaWithTimeline *line = timeline();
    return line ? line->loopEnd() : 0.0;
}

double KVVisual::duration() const
{
    const MediaWithTimeline *line = timeline();
    return line ? line->duration() : 0.0;
}

LoopingMode KVVisual::loopingMode() const
{
    const MediaWithTimeline *line = timeline();
    return line && line->loopingMode() == MediaWithTimeline::PlayOnce ? MediaWithTimeline::PlayOnce
                                                                       : MediaWithTimeline::Loop;
}

bool KVVisual::isPlaying() const
{
    return m_record.attributes.value(QStringLiteral("IS_PLAYING"), true).toBool();
}

bool KVVisual::audioEnabled() const
{
    return m_record.attributes.value(QStringLiteral("AUDIO_ENABLED"), false).toBool();
}

double KVVisual::audioLevel() const
{
    return m_record.attributes.value(QStringLiteral("AUDIO_LEVEL"), 1.0).toDouble();
}

void KVVisual::setPlaying(bool playing)
{
    if (isPlaying() == playing)
        return;
    // Stored even without a source: a media paused by the user stays paused
    // when it is opened again.
    setStoredValue(QStringLiteral("IS_PLAYING"), playing);
    applyPlayState();
}

// The timeline commands act on, and are stored for, timeline sources only.

void KVVisual::setSpeed(double speed)
{
    MediaWithTimeline *line = timeline();
    if (!line)
        return;
    line->setSpeed(speed);
    setStoredValue(QStringLiteral("SPEED"), speed);
}

void KVVisual::setLoopingMode(LoopingMode mode)
{
    MediaWithTimeline *line = timeline();
    if (!line)
        return;
    line->setLoopingMode(int(mode));
    // The entry the timeline took, by name.
    if (std::shared_ptr<Attribute> attribute = m_source->findAttribute("LOOPING_MODE"))
        setStoredValue(QStringLiteral("LOOPING_MODE"), attributeToVariant(attribute));
}

void KVVisual::setLoopStart(double seconds)
{
    MediaWithTimeline *line = timeline();
    if (!line)
        return;
    line->setLoopRange(seconds, line->loopEnd());
    // The requested value, not the one clamped to the duration.
    setStoredValue(QStringLiteral("LOOP_START"), seconds);
    seekToLoopPointWhilePaused(seconds);
}

void KVVisual::setLoopEnd(double seconds)
{
    MediaWithTimeline *line = timeline();
    if (!line)
        return;
    line->setLoopRange(line->loopStart(), seconds);
    setStoredValue(QStringLiteral("LOOP_END"), seconds);
    seekToLoopPointWhilePaused(seconds);
}

void KVVisual::seekToLoopPointWhilePaused(double seconds)
{
    // A media standing still shows the frame at the loop point just edited;
    // a playing one is not moved.
    if (isRunning() && !isPlaying())
        seek(seconds);
}

void KVVisual::gotoBeginning()
{
    if (!timeline())
        return;
    const double s = speed();
    const double a = loopStart();
    const double b = loopEnd();
    if ((s >= 0.0 && b >= a) || (s < 0.0 && a > b))
        seek(a);
    else
        seek(b);
}

void KVVisual::gotoPreviousFrame()
{
    stepFrames(-1);
}

void KVVisual::gotoNextFrame()
{
    stepFrames(1);
}

void KVVisual::stepFrames(int frames)
{
    const auto *movie = dynamic_cast<const MoviePlayer *>(m_source.get());
    MediaWithTimeline *line = timeline();
    if (!movie || !line)
        return;
    // A movie that reports no frame rate has no frame to step to (1 / 0
    // would seek to infinity).
    const double fps = movie->fps();
    if (!(fps > 0.0) || !std::isfinite(fps))
        return;
    seek(line->position() + double(frames) / fps);
}

void KVVisual::seek(int milliseconds)
{
    seek(double(milliseconds) / 1000.0);
}

void KVVisual::seek(double seconds)
{
    if (MediaWithTimeline *line = timeline())
        line->seek(seconds);
}

void KVVisual::setAudioEnabled(bool enabled)
{
    setStoredValue(QStringLiteral("AUDIO_ENABLED"), enabled);
    updateAudioTrack();
}

void KVVisual::setAudioLevel(double level)
{
    setStoredValue(QStringLiteral("AUDIO_LEVEL"), level);
    updateAudioTrack();
}

QString KVVisual::cameraSetupKey() const
{
    return QStringLiteral("cameraSetup/") + m_record.url;
}

namespace {

const char *const kTypeNames[] = {"Movie", "Image", "Live", "Syphon", "Quartz"};

} // namespace

QVariantMap KVVisual::saveRecord(const VisualRecord &record)
{
    QVariantMap map;
    map.insert(QStringLiteral("id"), record.id);
    map.insert(QStringLiteral("url"), record.url);
    map.insert(QStringLiteral("type"),
        record.type >= 0 && record.type < 5 ? QString::fromLatin1(kTypeNames[record.type]) : QString());
    map.insert(QStringLiteral("name"), record.name);
    map.insert(QStringLiteral("syphonAppName"), record.syphonAppName);
    map.insert(QStringLiteral("attributes"), record.attributes);
    return map;
}

void KVVisual::loadRecord(VisualRecord &record, const QVariantMap &map)
{
    record.id = map.value(QStringLiteral("id"), -1).toInt();
    record.url = map.value(QStringLiteral("url")).toString();
    record.name = map.value(QStringLiteral("name")).toString();
    record.syphonAppName = map.value(QStringLiteral("syphonAppName")).toString();
    record.attributes = map.value(QStringLiteral("attributes")).toMap();
    const QString type = map.value(QStringLiteral("type")).toString();
    record.type = 5;
    for (int i = 0; i < 5; ++i) {
        if (type == QLatin1String(kTypeNames[i]))
            record.type = i;
    }
}

QVariantMap KVVisual::save(const QDir &projectFolder) const
{
    QVariantMap map = saveRecord(m_record);
    if (isFileBased())
        map.insert(QStringLiteral("relativeUrl"), projectFolder.relativeFilePath(m_record.url));
    return map;
}

bool KVVisual::load(const QDir &first, const QDir &second, const QVariantMap &map)
{
    loadRecord(m_record, map);
    // A composition is drawn into two framebuffers of its stored size: a
    // file gets the sizes the media panel offers.
    if (category() == Quartz) {
        for (const char *key : {"WIDTH", "HEIGHT"}) {
            const QString name = QString::fromLatin1(key);
            const auto stored = m_record.attributes.constFind(name);
            if (stored != m_record.attributes.constEnd()) {
                m_record.attributes.insert(name,
                    storedIntInRange(*stored, 1, 10000, QStringLiteral("Composition \"%1\" %2").arg(m_record.name, name)));
            }
        }
    }
    if (isFileBased() && !QFileInfo::exists(m_record.url)) {
        const QString relativeUrl = map.value(QStringLiteral("relativeUrl")).toString();
        if (!relativeUrl.isEmpty()) {
            const QString resolved = resolveFilePath(relativeUrl, first, second);
            if (QFileInfo::exists(resolved))
                m_record.url = resolved;
        }
    }
    return true;
}
