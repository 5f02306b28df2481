/*
 * Keeps a media item as a stored record together with an optional live source. setInputValue
 * stores a value in the record first and then passes it to applyToSource; without a source the
 * value waits in the record until setSource pushes the stored values into the next one. Some
 * getters ask the source and give 0 without one, while others read the record and fall back to a
 * default. saveRecord and loadRecord turn the record into a map and back, and save and load add a
 * relative path for file-based media.
 */
#include "ui/media/visual.h"

#include "core/attributecontainer.h"
#include "core/log.h"
#include "core/probes.h"
#include "media/mediasource.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

namespace {

// A number a source publishes, or 0 when it publishes none.
double sourceNumber(const KVVisual &visual, const char *key)
{
    return visual.sourceAttribute(QString::fromLatin1(key)).toDouble();
}

// Takes type, address and name from the source but none of its other values, so attributes holds
// only what is set through the visual later. A null source gives a default record.
VisualRecord recordOf(const std::shared_ptr<MediaSource> &source)
{
    VisualRecord record;
    if (!source)
        return record;
    if (std::shared_ptr<Attribute> type = source->findAttribute("VISUAL_TYPE"))
        record.type = attributeToVariant(type).toInt();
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

// The record is built in the initialiser, before the body moves the source away; the order
// matters, as the pointer is empty after that.
KVVisual::KVVisual(std::shared_ptr<MediaSource> source) : m_record(recordOf(source))
{
    setSource(std::move(source), true);
}

KVVisual::~KVVisual()
{
    // The observer registered in setSource captures this, so it has to be removed before the
    // object goes. Nobody is notified of this last change.
    setSource(std::shared_ptr<MediaSource>(), false);
}

void KVVisual::setSource(std::shared_ptr<MediaSource> source, bool notify)
{
    // Setting the same source again does nothing, not even notify.
    if (source == m_source)
        return;
    // The old source may live on with other owners and would go on calling this visual.
    if (m_source)
        m_source->CFObservableObject<MediaSource>::removeObserver(this);
    m_source = std::move(source);
    if (m_source) {
        m_source->CFObservableObject<MediaSource>::addObserver(
            this, [this](MediaSource &changed) { onSourceChanged(changed); });
        // The stored values outlive any source: push them into the new one.
        const QVariantMap stored = m_record.attributes;
        // The loop runs over a copy because setInputValue writes to the record's own map. The
        // values are forced, since each equals the stored one and would otherwise be skipped as
        // unchanged.
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            setInputValue(it.key(), it.value(), true);
    }
    // Listeners are told last, when the stored values have already been passed to the new source.
    if (notify)
        Q_EMIT mediaSourceChanged();
}

void KVVisual::onSourceChanged(MediaSource &)
{
    Q_EMIT mediaSourceChanged();
}

int KVVisual::category() const
{
    switch (m_record.type) {
    case 0:
        return Movie;
    case 1:
        // A leading colon marks a path in Qt's resource system, so such an image is a test card
        // and not a file on disk.
        return m_record.url.startsWith(QLatin1Char(':')) ? TestCard : Image;
    case 2:
        return LiveInput;
    case 3:
        return Syphon;
    case 4:
        return Quartz;
    default:
        // Unknown types count as images, including the 5 that loadRecord gives for a name it does
        // not know.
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
    // Running means that the source has at least one user, which is separate from being started.
    return m_source && m_source->userCount() > 0;
}

int KVVisual::width() const
{
    return sourceAttribute(QStringLiteral("WIDTH")).toInt();
}

int KVVisual::height() const
{
    return sourceAttribute(QStringLiteral("HEIGHT")).toInt();
}

void KVVisual::setInputValue(const QString &key, const QVariant &value, bool force)
{
    // A value equal to the stored one is normally skipped. Forced calls go through anyway, because
    // the record tells what was last stored here, not what the source holds now.
    const bool always = force || key == QLatin1String("PREFER_AVFOUNDATION_PLAYER");
    if (!always && m_record.attributes.contains(key) && m_record.attributes.value(key) == value)
        return;
    m_record.attributes.insert(key, value);
    // If the source throws, the record still keeps the value, but no relink is requested. Without
    // a source applyToSource returns true, so the player preference asks for a relink in that case
    // too.
    if (!applyToSource(key, value))
        return;
    if (key == QLatin1String("PREFER_AVFOUNDATION_PLAYER"))
        Q_EMIT relinkSourceNeeded();
}

// False means only that an exception was caught. A missing source or an attribute the source does
// not have is no failure, as the value remains in the record.
bool KVVisual::applyToSource(const QString &key, const QVariant &value)
{
    if (!m_source)
        return true;
    try {
        const std::string attributeKey = key.toUtf8().toStdString();
        if (std::shared_ptr<Attribute> attribute = m_source->findAttribute(attributeKey)) {
            setAttributeFromVariant(attribute, value);
            // The source is told which key changed after the value is written, so that it reads
            // the new one.
            m_source->onAttributesChanged({attributeKey});
            // For live inputs the whole attribute map is saved in the application settings under
            // the device's address, apart from any project, each time a value reaches the source.
            if (category() == LiveInput)
                QSettings().setValue(QStringLiteral("cameraSetup/") + m_record.url, m_record.attributes);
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

// Changes the record alone: neither the source nor any listener hears of it.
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

// Kept in the record only, where keepRunning reads it; it reaches a source when setSource pushes
// the stored values.
void KVVisual::setKeepRunning(bool value)
{
    m_record.attributes.insert(QStringLiteral("KEEP_RUNNING"), value);
}

double KVVisual::speed() const
{
    return sourceNumber(*this, "SPEED");
}

double KVVisual::loopStart() const
{
    return sourceNumber(*this, "LOOP_START");
}

double KVVisual::loopEnd() const
{
    return sourceNumber(*this, "LOOP_END");
}

LoopingMode KVVisual::loopingMode() const
{
    const QString mode = m_record.attributes.value(QStringLiteral("LOOPING_MODE")).toString();
    // Anything but PLAY_ONCE means looping, a missing value included.
    return mode == QLatin1String("PLAY_ONCE") ? MediaWithTimeline::PlayOnce : MediaWithTimeline::Loop;
}

bool KVVisual::isPlaying() const
{
    // Read from the record and not from the source: an item that never had a value set counts as
    // playing.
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

void KVVisual::setSpeed(double speed)
{
    // Forced, like the other playback setters, so that setting speed 1 again still reaches a
    // source whose own value has moved since.
    setInputValue(QStringLiteral("SPEED"), speed, true);
}

void KVVisual::setPlaying(bool playing)
{
    setInputValue(QStringLiteral("IS_PLAYING"), playing, true);
}

void KVVisual::setLoopingMode(LoopingMode mode)
{
    setInputValue(QStringLiteral("LOOPING_MODE"),
        mode == MediaWithTimeline::PlayOnce ? QStringLiteral("PLAY_ONCE") : QStringLiteral("LOOP"), true);
}

void KVVisual::setLoopStart(double seconds)
{
    setInputValue(QStringLiteral("LOOP_START"), seconds, true);
}

void KVVisual::setLoopEnd(double seconds)
{
    setInputValue(QStringLiteral("LOOP_END"), seconds, true);
}

void KVVisual::setAudioEnabled(bool enabled)
{
    setInputValue(QStringLiteral("AUDIO_ENABLED"), enabled, true);
}

void KVVisual::setAudioLevel(double level)
{
    setInputValue(QStringLiteral("AUDIO_LEVEL"), level, true);
}

namespace {

// The position of a name is the type number, so the order must match the cases in category, and
// the count of 5 is repeated in saveRecord and loadRecord. The names are written to saved maps, so
// renaming one makes older maps load as an unknown type.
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
    // 5 lies just past the table and stays if no name matches; saveRecord then writes an empty
    // type, which loads as 5 again.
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
    // The record must be read first, since isFileBased depends on its type and address.
    loadRecord(m_record, map);
    if (isFileBased() && !QFileInfo::exists(m_record.url)) {
        const QString relativeUrl = map.value(QStringLiteral("relativeUrl")).toString();
        if (!relativeUrl.isEmpty()) {
            // The relative path is tried only when the stored address does not exist, and replaces
            // it only if the result does. Otherwise the old address stays, and load still returns
            // true.
            const QString resolved = resolveFilePath(relativeUrl, first, second);
            if (QFileInfo::exists(resolved))
                m_record.url = resolved;
        }
    }
    return true;
}
