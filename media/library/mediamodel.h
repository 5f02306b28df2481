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
// left without a source, offline as a missing file is.
//
// Pictures are read by the picture reader, a child process. Asked from the
// running event loop (every import, open and control of the running
// program), the read goes on in the background and nothing waits for it:
// the visual is listed at once without a source and takes its source when
// the answer comes (isReading() meanwhile); a picture refused then leaves a
// visual of the show offline, and an imported one is removed again
// ("could not be loaded", mediaRefused) unless surfaces took it meanwhile.
// A file the picture reader found to be a damaged picture, or did not finish
// within its wall-clock limit (far above any sound picture's time), is
// offered to no other reader. A picture refused in the background is not read again until
// its file changes. Asked with no event loop running (before the program's
// loop starts, a tool or a test's own steps), nothing would hand the answer
// over later, and the read is waited for as every other candidate is. Main
// thread only.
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
    // The picture reader's candidate for a read in the background: starts it
    // and returns at once, with a function that drops it. answer runs later,
    // on context's thread, with a started source or none, unless dropped
    // first. An empty one reads with freeImage, waiting.
    using Answer = std::function<void(std::shared_ptr<MediaSource> source)>;
    using LaterOpener = std::function<std::function<void()>(const QString &path, QObject *context, Answer answer)>;
    struct Openers {
        Opener freeImage;
        Opener avFoundation;
        Opener ffmpeg;
        Opener quartz;
        Opener qImage;
        LaterOpener freeImageLater;
    };
    // FreeImage (waited for, and in the background), AVFoundation, FFmpeg and
    // QImage; no Quartz player yet.
    static Openers defaultOpeners();
    // Replaces the candidates (tests put recording ones in).
    void setOpeners(const Openers &openers) { m_openers = openers; }

    // What a row serves besides its name (Qt::DisplayRole): the visual's id,
    // its category (KVVisual::Category), whether its media is online, how
    // many users show it and its duration in seconds (0 for media without
    // a timeline). A change of any of them is told by dataChanged on the
    // row, beside mediaChanged and mediaRefCountChanged.
    static constexpr int IdRole = Qt::UserRole;
    static constexpr int CategoryRole = Qt::UserRole + 64;
    static constexpr int OnlineRole = Qt::UserRole + 67;
    static constexpr int UserCountRole = Qt::UserRole + 68;
    static constexpr int DurationRole = Qt::UserRole + 69;
    // The row's visual as "const KVVisual *".
    static constexpr int VisualPointerRole = Qt::UserRole + 8;

    // The document passes itself and no parent.
    MediaModel(Document *document, QObject *parent);
    ~MediaModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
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
    // Opens and attaches the media of a visual that has no source (in the
    // background for a picture, see above).
    void loadVisualSource(KVVisual *visual);
    // Whether the visual's media is being read in the background.
    bool isReading(const KVVisual *visual) const { return m_pendingOpens.contains(const_cast<KVVisual *>(visual)); }
    // Whether a picture asked for now is read in the background: from the
    // running event loop of the main thread.
    bool readsInBackground() const;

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
    // A read in the background for an import or a replacement ended in a
    // refusal: the file could not be loaded, or (textureLimit) it is larger
    // than the graphics card takes. Refusals of waited reads are told by
    // their callers' return values and textureSizeExceeded instead.
    void mediaRefused(QString url, bool textureLimit);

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
    // dataChanged for the visual's row, if it has one.
    void rowChanged(KVVisual *visual);

    // What an open in the background is for, and so what its end does.
    enum class OpenPurpose {
        Load,      // the visual's own media (a show's, a file opened again)
        Import,    // a visual made by the import for it: removed if refused
        Replace,   // another file for the visual, which keeps its own if refused
    };
    // A visual's open waiting for the picture reader's answer, and where the
    // candidates go on when it refuses.
    struct PendingOpen {
        std::function<void()> cancel;
        QString url;
        bool preferAVFoundation = false;
        int nextCandidate = 0;
        OpenPurpose purpose = OpenPurpose::Load;
        quint64 serial = 0;
    };
    struct Candidate {
        Opener opener;
        bool pictureReader = false;
    };
    // The typed candidates for url, in the order they are asked.
    QVector<Candidate> candidates(const QString &url, bool preferAVFoundation) const;
    // The open of url from candidate first on. With readAt, the picture
    // reader's turn stops there instead, *readAt set to its place (the file
    // is neither empty nor missing), and nothing is returned; without it,
    // or when the reader's turn does not come, a started source or none,
    // refused over the texture limit (*tooLarge) and logged.
    std::shared_ptr<MediaSource> openFrom(const QString &url, bool preferAVFoundation, int first, int *readAt,
                                          bool *tooLarge);
    // The source, unless the graphics card cannot hold it (*tooLarge,
    // textureSizeExceeded); logged either way.
    std::shared_ptr<MediaSource> accepted(const QString &url, std::shared_ptr<MediaSource> source, bool *tooLarge);
    // Opens url for visual in the background when the picture reader's turn
    // comes; true when the open is pending, else *source holds its result.
    bool beginOpen(KVVisual *visual, const QString &url, bool preferAVFoundation, OpenPurpose purpose,
                   std::shared_ptr<MediaSource> *source);
    void onPictureAnswer(KVVisual *visual, quint64 serial, std::shared_ptr<MediaSource> source);
    void finishOpen(KVVisual *visual, const PendingOpen &pending, std::shared_ptr<MediaSource> source,
                    bool tooLarge);
    // Drops a visual's pending open, if any.
    void cancelOpen(KVVisual *visual);
    // Gives a visual the replacement file's source (replaceVisualFile).
    void takeReplacement(KVVisual *visual, const QString &url, std::shared_ptr<MediaSource> source);
    void takeNameOf(KVVisual *visual, const QString &url);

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
    // Opens waiting for the picture reader, by visual.
    QHash<KVVisual *, PendingOpen> m_pendingOpens;
    quint64 m_openSerial = 0;
    // Visuals whose picture the reader refused in the background, with the
    // file and its state then: not read again while they stay the same.
    struct RefusedFile {
        QString url;
        FileState state;
    };
    QHash<KVVisual *, RefusedFile> m_refusedFiles;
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
