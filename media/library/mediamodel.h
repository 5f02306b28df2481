#pragma once

#include "core/observers.h"
#include "media/library/visual.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtCore/QVector>

#include <functional>

class CameraSourceServiceRegistry;
class Document;
class SyphonSourceService;
struct CameraSourceInfo;
struct SyphonSourceInfo;

// The list of every visual of the project, one row per visual in insertion
// order. Owns the visuals, gives each a unique id (the category in the upper
// 16 bits) and a unique name, and keeps in the list by itself the test cards,
// one visual per live input the camera services report (polled every 5 s)
// and one per Syphon server announced. A file whose source goes offline
// while open (the file changed on disk under a movie) is opened again once it
// has stayed the same for a moment; when it no longer opens, the visual is
// left without a source, offline as a missing file is. Main thread only.
class MediaModel : public QAbstractListModel,
                   public CFContainerObserver<CameraSourceServiceRegistry, CameraSourceInfo>,
                   public CFContainerObserver<SyphonSourceService, SyphonSourceInfo>
{
    Q_OBJECT

public:
    // The typed candidates of openMedia, each making and starting a source
    // for a path, or returning an empty pointer. An empty function is a
    // player this build does not have.
    using Opener = std::function<std::shared_ptr<MediaSource>(const QString &path)>;
    struct Openers {
        Opener freeImage;
        Opener avFoundation;
        Opener ffmpeg;
        Opener quartz;
        Opener qImage;
    };
    // FreeImage, AVFoundation, FFmpeg and QImage; no Quartz player yet.
    static Openers defaultOpeners();
    // Replaces the candidates (tests put recording ones in).
    void setOpeners(const Openers &openers) { m_openers = openers; }

    // The row's visual as "const KVVisual *".
    static constexpr int VisualPointerRole = Qt::UserRole + 8;

    // The document passes itself and no parent.
    MediaModel(Document *document, QObject *parent);
    ~MediaModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    const QList<KVVisual *> &visuals() const { return m_visuals; }
    // With load, a visual without a source has its media opened first.
    KVVisual *visualById(int id, bool load = true);
    KVVisual *visualByUrl(const QString &url) const;
    KVVisual *visualByName(const QString &name) const;

    // The visual for a URL, created when the list has none.
    KVVisual *importVisual(const QString &url);
    // Takes ownership.
    void addVisual(KVVisual *visual);
    KVVisual *addVisualFromRecord(const VisualRecord &record);
    void removeVisual(KVVisual *visual);
    void removeVisualById(int id);
    // all: every visual; else only the project's own media (test cards and
    // devices that are present stay).
    void clear(bool all);
    void replaceVisualFile(int id, const QString &url);

    QString uniqueName(const QString &name, KVVisual *visual) const;
    int nextVisualId(int category);
    // Keys that set up a source rather than its playback; presets leave
    // them out.
    static bool isSourceSetupKey(const QString &key);

    // A started source for the URL, or none; sources larger than the texture
    // limit are refused and flag textureSizeExceeded.
    std::shared_ptr<MediaSource> openMedia(const QString &url, bool preferAVFoundation);
    KVVisual *createVisual(const QString &url);
    // Opens and attaches the media of a visual that has no source.
    void loadVisualSource(KVVisual *visual);

    // The project's "visuals" entry.
    virtual QVariantMap saveVisuals(const QDir &projectFolder);
    // Replaces every visual by the saved ones; missing files are looked for
    // in both folders, then asked for. Always true.
    virtual bool loadVisuals(const QDir &newFolder, const QDir &oldFolder, const QVariantMap &visuals);
    // Imports the path lists of older projects. Always true.
    virtual bool loadMediaLists(const QDir &newFolder, const QDir &oldFolder, const QVariantMap &medias);
    // The visual that was active in a project of the older form, or null.
    KVVisual *activeVisualFromLegacyMedias(const QVariantMap &medias, const QString &path);

    bool textureSizeExceeded = false;

    // The largest texture side the graphics card accepts, for every model of
    // the process: 30000 until the first GL initialisation of the views lowers
    // it to the driver's limit.
    static int maxTextureSize;

Q_SIGNALS:
    void mediaAdded(KVVisual *visual);
    void mediaChanged(KVVisual *visual);
    // A visual's count of stage surfaces or of users changed.
    void mediaRefCountChanged(KVVisual *visual);
    void mediaAboutToBeRemoved(KVVisual *visual);
    void mediaRenamed(QString oldName, QString newName);

public Q_SLOTS:
    void importTestCards();
    // A visual for every live input the camera registry lists.
    void captureDevicesChanged();
    // A visual for every Syphon server (this program's own only with
    // "syphon_show_self").
    void syphonServersChanged();
    // Asks the camera registry to list its inputs again.
    void onUpdateDevicesTimer();

private:
    // Opens the media again, after its player preference changed.
    void onRelinkSourceNeeded(KVVisual *visual);
    // A started file-based source that went offline: its file is watched
    // until it stays the same, then opened again.
    void onVisualSourceChanged(KVVisual *visual);
    void checkChangedFiles();
    void relinkVisual(KVVisual *visual, bool *noToAll, const QString &folder);
    void importPathList(const QDir &newFolder, const QDir &oldFolder, const QVariantList &paths);
    QString locateMissingFile(const QString &path, bool *noToAll, const QString &folder);
    // Starts what one project load learns about its missing media.
    void startRelinking(const QDir &projectFolder);

    Document *m_document = nullptr;
    QList<KVVisual *> m_visuals;
    // The visuals of m_visuals by id, kept beside the list so that looking up
    // an id (each added row does, and so does every new id) does not walk the
    // list: a project of thousands of media was added in quadratic time.
    QMultiHash<int, KVVisual *> m_visualsById;
    QTimer m_updateDevicesTimer;
    // Ids handed out, never handed out again.
    QSet<int> m_issuedIds;
    // Per category, an id below which every id of the category's range is
    // taken (issued or held by a visual of the list): where the search for a
    // free id starts.
    QHash<int, int> m_firstFreeIdHint;
    Openers m_openers = defaultOpeners();

    // The state of a changed file at the last look.
    struct FileState {
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const FileState &other) const
        {
            return exists == other.exists && size == other.size && modified == other.modified;
        }
    };
    static FileState fileState(const QString &path);
    // Visuals whose file changed under their source, with the file's state.
    QHash<KVVisual *, FileState> m_changedFiles;
    QTimer m_changedFilesTimer;
    // What the load of the project being opened has learnt about its
    // missing media; started again by each load, so that one project's
    // answers never place another's files.
    struct Relinking {
        // Searched by file name, in order: the project's folder, then the
        // folder of each file the user located.
        QStringList folders;
        // For each file the user located, the folder the missing file's
        // layout stood under and the one it stands under now
        // (/show/media -> /moved for /show/media/cam1/take.mp4 located at
        // /moved/cam1/take.mp4), latest last.
        QVector<QPair<QString, QString>> moves;
        // Each file that stands in for a missing one, by absolute path, with
        // the missing path it stands in for.
        QHash<QString, QString> standsInFor;
    };
    Relinking m_relinking;
};
