#pragma once

#include "core/observers.h"
#include "media/mediatimeline.h"

#include <QtCore/QDir>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <memory>

class AudioTrackPlayer;
class MediaSource;
class Texture;

using LoopingMode = MediaWithTimeline::LoopingMode;

// The persistent description of a visual, kept apart from its source so that
// it survives a missing, replaced or re-created source.
struct VisualRecord {
    // Given by the media model; -1 for none.
    int id = -1;
    // 0 Movie, 1 Image, 2 Live, 3 Syphon, 4 Quartz; 5 none.
    int type = 5;
    QString url;
    QString name;
    QString syphonAppName;
    // The stored values, by attribute key.
    QVariantMap attributes;
};

// One media item of the project as the rest of the program sees it: wraps at
// most one media source and keeps the item's description and the values the
// user set for it, which are re-applied to every new source. The media model
// owns the visuals. Main thread only.
class KVVisual : public QObject, public CFObjectObserver<MediaSource>
{
    Q_OBJECT

public:
    enum Category { TestCard = 0, Image = 1, Movie = 2, Syphon = 3, Quartz = 4, LiveInput = 5 };

    KVVisual();
    explicit KVVisual(const VisualRecord &record);
    explicit KVVisual(std::shared_ptr<MediaSource> source);
    ~KVVisual() override;

    // Attaches a source (pushing the stored values into it) or detaches the
    // current one (empty pointer).
    void setSource(std::shared_ptr<MediaSource> source, bool notify);
    const std::shared_ptr<MediaSource> &source() const { return m_source; }

    const VisualRecord &record() const { return m_record; }
    int id() const { return m_record.id; }
    void setId(int id) { m_record.id = id; }
    int type() const { return m_record.type; }
    const QString &url() const { return m_record.url; }
    void setUrl(const QString &url) { m_record.url = url; }
    const QString &name() const { return m_record.name; }
    void setName(const QString &name) { m_record.name = name; }
    const QString &syphonAppName() const { return m_record.syphonAppName; }
    const QVariantMap &storedValues() const { return m_record.attributes; }

    // 0 test card, 1 image, 2 movie, 3 Syphon, 4 Quartz, 5 live input.
    int category() const;
    bool isMovie() const { return category() == Movie; }
    bool isFileBased() const;

    // The source has been started (opened).
    bool isStarted() const;
    bool isOnline() const;
    // The source exists and is in use (its user count is above 0).
    bool isRunning() const;
    int width() const;
    int height() const;
    // The shape of one pixel of the source's frames as shown, width over
    // height, in lowest terms (a movie's sample aspect ratio); 1:1 without a
    // visual source. The picture looks width x ratio by height.
    int pixelAspectNumerator() const;
    int pixelAspectDenominator() const;
    double pixelAspectRatio() const;

    // Frames. The source's current texture while the source is in use, else
    // empty; may upload the newest frame, so a context sharing the program's
    // textures must be current.
    std::shared_ptr<Texture> texture() const;
    // In use, and a frame has reached the texture.
    bool hasFrame() const;

    // Takes the visual's one acquisition of its source (nothing without a
    // source or when the visual holds it already) and gives it back. Called
    // by start/stop and attaching; public for the media model's relinking.
    void startSource();
    void stopSource();

    // Views showing the visual (start() calls not yet matched by stop()).
    int userCount() const { return m_userCount; }
    // playRequest() calls not yet matched by pauseRequest().
    int playRequestCount() const { return m_playRequestCount; }
    // startAudioRequest() calls not yet matched by stopAudioRequest().
    int audioRequestCount() const { return m_audioRequestCount; }
    // isAudioEnabled() and the "disableAudioPlayback" setting off.
    bool audioPlaybackWanted() const;

    // Unless forced, nothing when the map holds an equal value; else stores
    // the value and applies it to the source's attribute of that key.
    void setInputValue(const QString &key, const QVariant &value, bool force = false);
    // The source attribute's value; invalid without a source or attribute.
    QVariant sourceAttribute(const QString &key) const;
    void setStoredValue(const QString &key, const QVariant &value);
    bool preferAVFoundationPlayer() const;
    bool keepRunning() const;

    // The source's Player attribute; "Media not loaded" without a source.
    QString playerName() const;
    // The frame rate of a movie player source, else 0.
    double fps() const;

    // The timeline's values (seconds); 0 and Loop without a timeline source.
    double speed() const;
    double loopStart() const;
    double loopEnd() const;
    double duration() const;
    LoopingMode loopingMode() const;
    // Stored values.
    bool isPlaying() const;
    bool audioEnabled() const;
    bool isAudioEnabled() const { return audioEnabled(); }
    double audioLevel() const;

    static QVariantMap saveRecord(const VisualRecord &record);
    static void loadRecord(VisualRecord &record, const QVariantMap &map);
    // The record's map; file-based visuals add their URL relative to the
    // project folder.
    QVariantMap save(const QDir &projectFolder) const;
    // Reads the record; a missing file found again through its relative URL
    // in either folder takes that place. Always true.
    bool load(const QDir &first, const QDir &second, const QVariantMap &map);

    int mediaRefCount = 0;
    bool flipX = false;
    bool flipY = false;

Q_SIGNALS:
    void mediaSourceChanged();
    void mediaRefCountChanged();
    // start() or stop() changed userCount().
    void userCountChanged();
    // A new frame reached the texture during trigger (once per frame).
    void newImageAvailable();
    // Playback position in milliseconds (timeline sources only).
    void currentTimeChanged(quint64 milliseconds);
    // Playback position as a frame number (movie players only).
    void currentFrameChanged(quint64 frame);
    void relinkSourceNeeded();

public Q_SLOTS:
    // Users: the first start() acquires the source, the last stop() releases
    // it unless the visual is kept running (forceStop overrides that). An
    // unmatched stop() is logged and ignored.
    void start();
    void stop(bool forceStop);
    void stop() { stop(false); }

    // Advances a source in use to the frame time.
    void trigger(const boost::posix_time::ptime &time);

    // Views on screen ask for playback and sound; the media plays when asked
    // and IS_PLAYING holds. An unmatched release is logged and ignored.
    void playRequest();
    void pauseRequest();
    void startAudioRequest();
    void stopAudioRequest();

    // Timeline navigation; nothing for sources without a timeline (frame
    // steps: movie players with a frame rate above 0 only).
    void gotoBeginning();
    void gotoPreviousFrame();
    void gotoNextFrame();
    void seek(int milliseconds);
    void seek(double seconds);

    void setKeepRunning(bool value);
    // Timeline commands: act on and are stored for timeline sources only.
    void setSpeed(double speed);
    void setPlaying(bool playing);
    void setLoopingMode(LoopingMode mode);
    void setLoopStart(double seconds);
    void setLoopEnd(double seconds);
    void setAudioEnabled(bool enabled);
    void setAudioLevel(double level);

private:
    // False when the source refused the value.
    bool applyToSource(const QString &key, const QVariant &value);
    void onSourceChanged(MediaSource &source);
    void applyPlayState();
    void updateAudioTrack();
    // The source as a timeline, or null.
    MediaWithTimeline *timeline() const;
    void stepFrames(int frames);
    void seekToLoopPointWhilePaused(double seconds);
    // The setting holding a live input's stored values.
    QString cameraSetupKey() const;

    VisualRecord m_record;
    std::shared_ptr<MediaSource> m_source;
    int m_userCount = 0;
    int m_playRequestCount = 0;
    int m_audioRequestCount = 0;
    // The player of the source's sound while it is wanted; owned.
    AudioTrackPlayer *m_audioTrackPlayer = nullptr;
    // The visual's one acquisition of m_source.
    bool m_sourceAcquired = false;
    // Stamp of the last frame announced; not-a-date-time at first.
    boost::posix_time::ptime m_lastFrameStamp;
};
