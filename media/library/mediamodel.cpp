#include "media/library/mediamodel.h"

#include "core/dialogs.h"
#include "core/installable.h"
#include "core/log.h"
#include "core/probes.h"
#include "core/threadcheck.h"
#include "inputs/syphonsource.h"
#include "inputs/syphonsourceservice.h"
#include "media/avfoundationmovieplayer.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/camerasource.h"
#include "media/ffmpeg/ffmpegplayer.h"
#include "media/imagesources.h"
#include "media/mediasource.h"
#include "media/mediasuffixes.h"
#include "media/picturereaderprocess.h"
#include "media/quartzplayer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QThread>

#include <iterator>

Q_DECLARE_METATYPE(const KVVisual *)

int MediaModel::maxTextureSize = 30000;

namespace {

const char *const kTestCards[] = {":4x4.png", ":5x5.png", ":8x8.png", ":9x9.png", ":16x16.png"};

// The folders a located file shows to have moved: the missing path and the
// located one lose the trailing parts they share (at least the file name when
// it is the same), and what is left of each is the old and the new folder.
QPair<QString, QString> layoutMove(const QString &missing, const QString &located)
{
    QStringList from = QDir::cleanPath(QDir::fromNativeSeparators(missing)).split(QLatin1Char('/'));
    QStringList to = QDir::cleanPath(located).split(QLatin1Char('/'));
    from.removeLast();
    to.removeLast();
    const QString missingName = QFileInfo(missing).fileName();
    if (missingName == QFileInfo(located).fileName()) {
        while (!from.isEmpty() && !to.isEmpty() && from.last() == to.last() && !from.last().isEmpty()) {
            from.removeLast();
            to.removeLast();
        }
    }
    return qMakePair(from.join(QLatin1Char('/')), to.join(QLatin1Char('/')));
}

template <class Source>
std::shared_ptr<MediaSource> openTyped(const QString &url)
{
    std::shared_ptr<MediaSource> source = std::make_shared<Source>(url.toUtf8().toStdString());
    if (!source->start())
        return std::shared_ptr<MediaSource>();
    return source;
}

// The picture reader's read in the background; its answer becomes a started
// picture source, or none when the reader refused the file.
std::function<void()> readPictureLater(const QString &url, QObject *context, const MediaModel::Answer &answer)
{
    const std::string path = url.toUtf8().toStdString();
    const std::shared_ptr<PictureReaderProcess::PendingRead> read = PictureReaderProcess::readLater(
        url, false, context, [path, answer](PictureReaderProcess::Picture &picture) {
            std::shared_ptr<MediaSource> source;
            if (picture.bitmap) {
                source = std::make_shared<FreeImageSource>(path, std::move(picture));
                if (!source->start())
                    source.reset();
            }
            answer(source);
        });
    return [read] { read->cancel(); };
}

int attributeInt(const std::shared_ptr<MediaSource> &source, const char *key)
{
    const std::shared_ptr<Attribute> attribute = source->findAttribute(key);
    return attribute ? attributeToVariant(attribute).toInt() : 0;
}

} // namespace

MediaModel::MediaModel(Document *document, QObject *parent) : QAbstractListModel(parent), m_document(document)
{
    // Whatever changed, the lists are read again whole.
    CameraSourceServiceRegistry *registry = CameraSourceServiceRegistry::instance();
    auto camerasChanged = [this](const CameraSourceServiceRegistry &, CameraSourceInfo &) { captureDevicesChanged(); };
    registry->addObserver(this, camerasChanged, camerasChanged, camerasChanged);
    SyphonSourceService *syphon = SyphonSourceService::instance();
    auto serversChanged = [this](const SyphonSourceService &, SyphonSourceInfo &) { syphonServersChanged(); };
    syphon->addObserver(this, serversChanged, serversChanged, serversChanged);

    connect(&m_updateDevicesTimer, &QTimer::timeout, this, &MediaModel::onUpdateDevicesTimer);
    m_updateDevicesTimer.start(5000);
    // A file being copied over grows between looks; it is opened once two
    // looks in a row find it the same.
    m_changedFilesTimer.setInterval(500);
    connect(&m_changedFilesTimer, &QTimer::timeout, this, &MediaModel::checkChangedFiles);
    // Whatever is told of a visual may change what its row serves.
    connect(this, &MediaModel::mediaChanged, this, &MediaModel::rowChanged);
    connect(this, &MediaModel::mediaRefCountChanged, this, &MediaModel::rowChanged);

    importTestCards();
    syphonServersChanged();
    captureDevicesChanged();
}

MediaModel::Openers MediaModel::defaultOpeners()
{
    Openers openers;
    openers.freeImage = &openTyped<FreeImageSource>;
    openers.avFoundation = &openTyped<AVFoundationMoviePlayer>;
    openers.ffmpeg = &openTyped<FFMPEGPlayer>;
    openers.quartz = &openTyped<QuartzPlayer>;
    openers.qImage = &openTyped<QImageSource>;
    openers.freeImageLater = &readPictureLater;
    return openers;
}

MediaModel::~MediaModel()
{
    // No answer may come to a model that has gone.
    for (PendingOpen &pending : m_pendingOpens)
        pending.cancel();
    m_pendingOpens.clear();
    qDeleteAll(m_visuals);
    m_visuals.clear();
    m_visualsById.clear();
}

int MediaModel::rowCount(const QModelIndex &) const
{
    return m_visuals.size();
}

QVariant MediaModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= m_visuals.size())
        return QVariant();
    const KVVisual *visual = m_visuals.at(index.row());
    if (role == Qt::DisplayRole)
        return visual->name();
    switch (role) {
    case IdRole:
        return visual->id();
    case CategoryRole:
        return visual->category();
    case OnlineRole:
        return visual->isOnline();
    case UserCountRole:
        return visual->userCount();
    case DurationRole:
        return visual->duration();
    case VisualPointerRole:
        return QVariant::fromValue(visual);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> MediaModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(CategoryRole, "category");
    names.insert(OnlineRole, "online");
    names.insert(UserCountRole, "users");
    names.insert(DurationRole, "duration");
    return names;
}

void MediaModel::rowChanged(KVVisual *visual)
{
    const int row = m_visuals.indexOf(visual);
    if (row < 0)
        return;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
}

bool MediaModel::setData(const QModelIndex &, const QVariant &, int)
{
    return false;
}

KVVisual *MediaModel::visualById(int id, bool load)
{
    KOR_MAIN_THREAD_ONLY();
    KVVisual *found = nullptr;
    const auto range = m_visualsById.equal_range(id);
    if (range.first == range.second)
        return nullptr;
    if (std::next(range.first) == range.second) {
        found = range.first.value();
    } else {
        // Records may bring the same id twice: the first in the list wins.
        for (KVVisual *visual : qAsConst(m_visuals)) {
            if (visual->id() == id) {
                found = visual;
                break;
            }
        }
    }
    if (found && load)
        loadVisualSource(found);
    return found;
}

KVVisual *MediaModel::visualByUrl(const QString &url) const
{
    KOR_MAIN_THREAD_ONLY();
    for (KVVisual *visual : m_visuals) {
        if (visual->url() == url)
            return visual;
    }
    return nullptr;
}

KVVisual *MediaModel::visualByName(const QString &name) const
{
    KOR_MAIN_THREAD_ONLY();
    for (KVVisual *visual : m_visuals) {
        if (visual->name() == name)
            return visual;
    }
    return nullptr;
}

bool MediaModel::readsInBackground() const
{
    // Outside the event loop nothing would hand the answer over later.
    const QCoreApplication *application = QCoreApplication::instance();
    return m_openers.freeImageLater && application && QThread::currentThread() == application->thread()
        && QThread::currentThread()->loopLevel() > 0;
}

QVector<MediaModel::Candidate> MediaModel::candidates(const QString &url, bool preferAVFoundation) const
{
    QVector<Candidate> list;
    auto add = [&list](const Opener &opener, bool when, bool pictureReader) {
        if (when && opener)
            list.append(Candidate{opener, pictureReader});
    };
    // A built-in picture (":4x4.png", the test cards) lives in the program's
    // resources, which only the Qt image reader can open: the file readers
    // are not asked, and log no failure for it.
    const bool resource = url.startsWith(QLatin1Char(':'));
    // A file named as a movie or a composition goes to the players first, the
    // picture reader only when none of them takes it (never a GIF, which
    // plays as a movie). A file named as a picture goes to the picture
    // readers alone: one the picture reader refused as damaged must not open
    // as a broken movie.
    const QString suffix = MediaSuffixes::of(url);
    const bool namedAsPicture = MediaSuffixes::images().contains(suffix);
    const bool namedAsMovie = MediaSuffixes::movies().contains(suffix)
        || MediaSuffixes::quartzCompositions().contains(suffix);
    const bool players = !resource && !namedAsPicture;
    add(m_openers.freeImage, !resource && !namedAsMovie, true);
    add(m_openers.avFoundation, players && preferAVFoundation, false);
    add(m_openers.ffmpeg, players, false);
    add(m_openers.avFoundation, players && !preferAVFoundation && url.endsWith(QLatin1String(".mov")), false);
    add(m_openers.quartz, players, false);
    add(m_openers.freeImage, !resource && namedAsMovie && suffix != QLatin1String("gif"), true);
    add(m_openers.qImage, true, false);
    return list;
}

std::shared_ptr<MediaSource> MediaModel::openMedia(const QString &url, bool preferAVFoundation)
{
    return openFrom(url, preferAVFoundation, 0, nullptr, nullptr);
}

std::shared_ptr<MediaSource> MediaModel::openFrom(const QString &url, bool preferAVFoundation, int first, int *readAt,
                                                  bool *tooLarge)
{
    if (readAt)
        *readAt = -1;
    if (tooLarge)
        *tooLarge = false;
    std::shared_ptr<MediaSource> source;
    if (first == 0) {
        qLogMsg() << "Opening media" << url;
        const std::string path = url.toUtf8().toStdString();
        source = CameraSourceServiceRegistry::instance()->openSource(path);
        if (source && !source->start())
            source.reset();
        if (!source) {
            source = SyphonSourceService::instance()->openSource(path);
            if (source && !source->start())
                source.reset();
        }
    }
    // Candidates in order; each runs only while no earlier one started. A
    // file the picture reader found to be a damaged picture, or did not
    // finish within its wall-clock limit, goes to no other reader: they
    // would read it in this process.
    const QVector<Candidate> list = candidates(url, preferAVFoundation);
    const auto readerStops = [&url](bool *damaged) {
        *damaged = PictureReaderProcess::refusedAsDamaged(url);
        return *damaged || PictureReaderProcess::endedUnread(url);
    };
    bool damaged = false;
    bool stops = first > 0 && first <= list.size() && list.at(first - 1).pictureReader && readerStops(&damaged);
    for (int i = first; !source && !stops && i < list.size(); ++i) {
        // An empty or missing file gives the reader nothing to read: its
        // refusal is known now.
        if (readAt && list.at(i).pictureReader && QFileInfo(url).size() > 0) {
            *readAt = i;
            return std::shared_ptr<MediaSource>();
        }
        source = list.at(i).opener(url);
        if (!source && list.at(i).pictureReader)
            stops = readerStops(&damaged);
    }
    if (!source) {
        if (damaged)
            qLogMsg() << "Media" << url << "is a damaged picture: no other reader is asked";
        else if (stops)
            qLogMsg() << "Media" << url << "was not read in time: no other reader is asked";
        qLogMsg() << "Media" << url << "could not be loaded";
        return source;
    }
    return accepted(url, std::move(source), tooLarge);
}

std::shared_ptr<MediaSource> MediaModel::accepted(const QString &url, std::shared_ptr<MediaSource> source,
                                                  bool *tooLarge)
{
    // A source the graphics card cannot hold is refused, and no later
    // candidate is asked instead.
    if (attributeInt(source, "WIDTH") > maxTextureSize
        || attributeInt(source, "HEIGHT") > maxTextureSize) {
        textureSizeExceeded = true;
        if (tooLarge)
            *tooLarge = true;
        qLogMsg() << "Media" << url << "refused: larger than the graphics card takes";
        return std::shared_ptr<MediaSource>();
    }
    qLogMsg() << "Media" << url << "loaded";
    if (auto *visualSource = dynamic_cast<VisualSource *>(source.get())) {
        if (BitmapToTextureHandler *handler = CFInstallable<BitmapToTextureHandler>::installed())
            visualSource->setAcceptedPixelFormats(handler->acceptedPixelFormats());
    }
    return source;
}

bool MediaModel::beginOpen(KVVisual *visual, const QString &url, bool preferAVFoundation, OpenPurpose purpose,
                           std::shared_ptr<MediaSource> *source)
{
    cancelOpen(visual);
    int readAt = -1;
    *source = openFrom(url, preferAVFoundation, 0, readsInBackground() ? &readAt : nullptr, nullptr);
    if (readAt < 0)
        return false;
    PendingOpen pending;
    pending.url = url;
    pending.preferAVFoundation = preferAVFoundation;
    pending.nextCandidate = readAt + 1;
    pending.purpose = purpose;
    pending.serial = ++m_openSerial;
    const quint64 serial = pending.serial;
    pending.cancel = m_openers.freeImageLater(url, this, [this, visual, serial](std::shared_ptr<MediaSource> read) {
        onPictureAnswer(visual, serial, std::move(read));
    });
    m_pendingOpens.insert(visual, pending);
    qLogMsg() << "Media" << url << "is being read in the background";
    return true;
}

void MediaModel::cancelOpen(KVVisual *visual)
{
    const auto pending = m_pendingOpens.find(visual);
    if (pending == m_pendingOpens.end())
        return;
    pending->cancel();
    m_pendingOpens.erase(pending);
}

void MediaModel::onPictureAnswer(KVVisual *visual, quint64 serial, std::shared_ptr<MediaSource> source)
{
    try {
        // A visual removed or opened anew meanwhile has dropped this read.
        const auto found = m_pendingOpens.find(visual);
        if (found == m_pendingOpens.end() || found->serial != serial)
            return;
        const PendingOpen pending = *found;
        m_pendingOpens.erase(found);
        bool tooLarge = false;
        if (source) {
            source = accepted(pending.url, std::move(source), &tooLarge);
        } else {
            // The reader refused the file: the candidates after it, waited
            // for as before (the players, the Qt image reader).
            source = openFrom(pending.url, pending.preferAVFoundation, pending.nextCandidate, nullptr, &tooLarge);
        }
        finishOpen(visual, pending, std::move(source), tooLarge);
    } catch (const std::exception &e) {
        qLogMsg() << "Exception trapped taking a picture read in the background" << e.what();
    } catch (...) {
        qLogMsg() << "Exception trapped taking a picture read in the background";
    }
}

void MediaModel::finishOpen(KVVisual *visual, const PendingOpen &pending, std::shared_ptr<MediaSource> source,
                            bool tooLarge)
{
    switch (pending.purpose) {
    case OpenPurpose::Load:
        if (source) {
            m_refusedFiles.remove(visual);
            visual->setSource(source, true);
        } else {
            // Offline, as a missing file; read again once the file changes.
            m_refusedFiles.insert(visual, RefusedFile{pending.url, fileState(pending.url)});
            Q_EMIT mediaChanged(visual);
        }
        return;
    case OpenPurpose::Import:
        if (source) {
            visual->setSource(source, true);
            return;
        }
        // Refused, as a waited import is: the visual made for it goes,
        // unless surfaces took it while it was read (a drop makes its quads
        // at once), which keep it offline as a show's refused picture.
        if (visual->mediaRefCount > 0) {
            m_refusedFiles.insert(visual, RefusedFile{pending.url, fileState(pending.url)});
            Q_EMIT mediaChanged(visual);
        } else {
            removeVisual(visual);
        }
        Q_EMIT mediaRefused(pending.url, tooLarge);
        return;
    case OpenPurpose::Replace:
        if (source) {
            takeReplacement(visual, pending.url, std::move(source));
            return;
        }
        qLogMsg() << "Media" << pending.url << "could not replace" << visual->url();
        // A read of its own file that the replacement dropped starts again.
        if (!visual->source())
            loadVisualSource(visual);
        Q_EMIT mediaRefused(pending.url, tooLarge);
        return;
    }
}

KVVisual *MediaModel::importVisual(const QString &url)
{
    KOR_MAIN_THREAD_ONLY();
    try {
        for (KVVisual *visual : qAsConst(m_visuals)) {
            if (visual->url() == url) {
                loadVisualSource(visual);
                return visual;
            }
        }
        return createVisual(url);
    } catch (...) {
        qLogMsg() << "Exception trapped importing visual" << url;
        return nullptr;
    }
}

KVVisual *MediaModel::createVisual(const QString &url)
{
    KOR_MAIN_THREAD_ONLY();
    // A picture read in the background gets its visual now, listed without
    // a source until the answer: a picture of the file's name.
    VisualRecord record;
    record.type = VisualSource::Image;
    record.url = url;
    record.name = QString::fromStdString(FileVisualSource::displayNameForPath(url.toUtf8().toStdString()));
    auto pendingVisual = std::make_unique<KVVisual>(record);
    std::shared_ptr<MediaSource> source;
    const bool pending = beginOpen(pendingVisual.get(), url, false, OpenPurpose::Import, &source);
    if (!pending && !source)
        return nullptr;
    KVVisual *visual = pending ? pendingVisual.release() : new KVVisual(source);
    visual->setName(uniqueName(visual->name(), visual));
    Q_EMIT visual->mediaSourceChanged();
    addVisual(visual);
    return visual;
}

void MediaModel::loadVisualSource(KVVisual *visual)
{
    KOR_MAIN_THREAD_ONLY();
    if (!visual || visual->source() || m_pendingOpens.contains(visual))
        return;
    if (readsInBackground()) {
        // A picture refused in the background stays offline while its file
        // stays the same: the views ask for it again and again.
        const auto refused = m_refusedFiles.constFind(visual);
        if (refused != m_refusedFiles.constEnd() && refused->url == visual->url()
            && refused->state == fileState(visual->url()))
            return;
    }
    m_refusedFiles.remove(visual);
    std::shared_ptr<MediaSource> source;
    if (!beginOpen(visual, visual->url(), visual->preferAVFoundationPlayer(), OpenPurpose::Load, &source) && source)
        visual->setSource(source, true);
}

void MediaModel::addVisual(KVVisual *visual)
{
    KOR_MAIN_THREAD_ONLY();
    loadVisualSource(visual);
    if (visual->id() == -1)
        visual->setId(nextVisualId(visual->category()));
    const int row = m_visuals.size();
    beginInsertRows(QModelIndex(), row, row);
    connect(visual, &KVVisual::mediaSourceChanged, this, [this, visual] {
        onVisualSourceChanged(visual);
        Q_EMIT mediaChanged(visual);
    });
    connect(visual, &KVVisual::mediaRefCountChanged, this, [this, visual] { Q_EMIT mediaRefCountChanged(visual); });
    // The media list's row shows the users of the visual: each change of
    // them is told as one of its counts, or the row shows the number it had
    // when last told of something else.
    connect(visual, &KVVisual::userCountChanged, this, [this, visual] { Q_EMIT mediaRefCountChanged(visual); });
    connect(visual, &KVVisual::relinkSourceNeeded, this, [this, visual] { onRelinkSourceNeeded(visual); });
    m_visuals.append(visual);
    m_visualsById.insert(visual->id(), visual);
    endInsertRows();
    Q_EMIT mediaAdded(visual);
}

KVVisual *MediaModel::addVisualFromRecord(const VisualRecord &record)
{
    KOR_MAIN_THREAD_ONLY();
    KVVisual *visual = new KVVisual(record);
    addVisual(visual);
    return visual;
}

void MediaModel::removeVisual(KVVisual *visual)
{
    KOR_MAIN_THREAD_ONLY();
    const int row = m_visuals.indexOf(visual);
    if (row < 0)
        return;
    Q_EMIT mediaAboutToBeRemoved(visual);
    m_changedFiles.remove(visual);
    cancelOpen(visual);
    m_refusedFiles.remove(visual);
    beginRemoveRows(QModelIndex(), row, row);
    if (visual->isRunning())
        visual->setSource(std::shared_ptr<MediaSource>(), true);
    m_visuals.removeAt(row);
    m_visualsById.remove(visual->id(), visual);
    // An id that came with its record (never issued) is free again: the
    // search must not start past it.
    const int id = visual->id();
    if (!m_issuedIds.contains(id)) {
        for (auto hint = m_firstFreeIdHint.begin(); hint != m_firstFreeIdHint.end(); ++hint) {
            if (id >= hint.key() * 65536 + 1 && id < hint.value())
                hint.value() = id;
        }
    }
    endRemoveRows();
    delete visual;
}

void MediaModel::removeVisualById(int id)
{
    KOR_MAIN_THREAD_ONLY();
    if (KVVisual *visual = visualById(id, false))
        removeVisual(visual);
}

void MediaModel::clear(bool all)
{
    KOR_MAIN_THREAD_ONLY();
    for (int row = m_visuals.size() - 1; row >= 0; --row) {
        KVVisual *visual = m_visuals.at(row);
        bool keep = false;
        if (!all) {
            if (visual->type() == 2) {
                keep = visual->source() && visual->isOnline();
                if (keep)
                    visual->setKeepRunning(false);
            } else if (visual->type() == 3) {
                keep = visual->source() && visual->isOnline();
            } else {
                keep = visual->category() == KVVisual::TestCard;
            }
        }
        if (!keep)
            removeVisual(visual);
    }
}

void MediaModel::replaceVisualFile(int id, const QString &url)
{
    KOR_MAIN_THREAD_ONLY();
    KVVisual *visual = visualById(id, false);
    if (!visual)
        return;
    const auto pending = m_pendingOpens.constFind(visual);
    const bool replacing = pending != m_pendingOpens.constEnd() && pending->purpose == OpenPurpose::Replace;
    if (url == visual->url()) {
        // A replacement still being read is dropped (an undo): the visual
        // stays on its file.
        if (replacing) {
            cancelOpen(visual);
            loadVisualSource(visual);
        }
        return;
    }
    const QString oldUrl = visual->url();
    if (readsInBackground()) {
        // The visual keeps its own file until the other one is read; a file
        // that does not open then changes nothing.
        std::shared_ptr<MediaSource> source;
        if (beginOpen(visual, url, visual->preferAVFoundationPlayer(), OpenPurpose::Replace, &source))
            return;
        if (!source) {
            qLogMsg() << "Media" << url << "could not replace" << oldUrl;
            loadVisualSource(visual);
            Q_EMIT mediaRefused(url, false);
            return;
        }
        takeReplacement(visual, url, std::move(source));
        return;
    }
    cancelOpen(visual);
    visual->setSource(std::shared_ptr<MediaSource>(), true);
    visual->setUrl(url);
    loadVisualSource(visual);
    if (!visual->source()) {
        // A file that does not open changes nothing: the visual keeps showing
        // its old file, under the name of that file.
        qLogMsg() << "Media" << url << "could not replace" << oldUrl;
        visual->setUrl(oldUrl);
        loadVisualSource(visual);
        return;
    }
    takeNameOf(visual, url);
}

// The visual named after its new file, unique in the model; the rename is
// announced when the name changes.
void MediaModel::takeNameOf(KVVisual *visual, const QString &url)
{
    const QString oldName = visual->name();
    const QString newName = uniqueName(QFileInfo(url).fileName(), visual);
    if (newName != oldName) {
        Q_EMIT mediaRenamed(oldName, newName);
        visual->setName(newName);
        Q_EMIT visual->mediaSourceChanged();
    }
}

void MediaModel::takeReplacement(KVVisual *visual, const QString &url, std::shared_ptr<MediaSource> source)
{
    m_refusedFiles.remove(visual);
    visual->setSource(std::shared_ptr<MediaSource>(), true);
    visual->setUrl(url);
    visual->setSource(std::move(source), true);
    takeNameOf(visual, url);
}

QString MediaModel::uniqueName(const QString &name, KVVisual *visual) const
{
    QString cleaned = name;
    cleaned.remove(QLatin1Char('/'));
    const KVVisual *holder = visualByName(cleaned);
    if (!holder || holder == visual)
        return cleaned;
    QString base = cleaned;
    static const QRegularExpression numbered(QStringLiteral("^.* ((\\d+))$"));
    const QRegularExpressionMatch match = numbered.match(cleaned);
    if (match.hasMatch()) {
        bool ok = false;
        match.captured(1).toInt(&ok);
        if (ok)
            base = cleaned.left(cleaned.size() - match.captured(1).size() - 1);
    }
    auto takenByOther = [this, visual](const QString &candidate) {
        for (const KVVisual *other : m_visuals) {
            if (other != visual && other->name() == candidate)
                return true;
        }
        return false;
    };
    QString candidate = base + QStringLiteral(" (%1)").arg(1);
    for (int k = 2; takenByOther(candidate); ++k)
        candidate = base + QStringLiteral(" (%1)").arg(k);
    return candidate;
}

int MediaModel::nextVisualId(int category)
{
    KOR_MAIN_THREAD_ONLY();
    int id = qMax(category * 65536 + 1, m_firstFreeIdHint.value(category));
    while (m_issuedIds.contains(id) || m_visualsById.contains(id))
        ++id;
    m_issuedIds.insert(id);
    m_firstFreeIdHint.insert(category, id + 1);
    return id;
}

bool MediaModel::isSourceSetupKey(const QString &key)
{
    static const char *const excluded[] = {
        "FPS", "WIDTH", "HEIGHT", "VIDEO_FORMAT", "PREFER_AVFOUNDATION_PLAYER", "KEEP_RUNNING"};
    for (const char *name : excluded) {
        if (key == QLatin1String(name))
            return true;
    }
    return false;
}

void MediaModel::importTestCards()
{
    KOR_MAIN_THREAD_ONLY();
    for (const char *url : kTestCards)
        importVisual(QString::fromLatin1(url));
}

void MediaModel::captureDevicesChanged()
{
    KOR_MAIN_THREAD_ONLY();
    const std::vector<CameraSourceInfo> inputs = CameraSourceServiceRegistry::instance()->sources();
    for (const CameraSourceInfo &input : inputs) {
        if (KVVisual *visual = importVisual(QString::fromStdString(input.url)))
            loadVisualSource(visual);
    }
}

void MediaModel::syphonServersChanged()
{
    KOR_MAIN_THREAD_ONLY();
    const bool showSelf = QSettings().value(QStringLiteral("syphon_show_self"), false).toBool();
    const QString ownName = QCoreApplication::applicationName();
    const std::vector<SyphonSourceInfo> servers = SyphonSourceService::instance()->servers();
    for (const SyphonSourceInfo &server : servers) {
        const QString appName = QString::fromStdString(server.appName);
        const QString name = QString::fromStdString(server.name);
        if (!showSelf && appName == ownName)
            continue;
        const QString url = QString::fromStdString(server.url());
        // A loaded project's visual finds its server again by application
        // and server name.
        for (KVVisual *visual : qAsConst(m_visuals)) {
            if (visual->type() == 3 && visual->syphonAppName() == appName && visual->name() == name)
                visual->setUrl(url);
        }
        importVisual(url);
    }
}

void MediaModel::onUpdateDevicesTimer()
{
    try {
        CameraSourceServiceRegistry::instance()->refreshSources();
    } catch (const std::exception &e) {
        qLogMsg() << "Exception trapped refreshing live inputs" << e.what();
    } catch (...) {
        qLogMsg() << "Exception trapped refreshing live inputs";
    }
}

void MediaModel::onRelinkSourceNeeded(KVVisual *visual)
{
    visual->setSource(std::shared_ptr<MediaSource>(), true);
    loadVisualSource(visual);
}

MediaModel::FileState MediaModel::fileState(const QString &path)
{
    const QFileInfo info(path);
    FileState state;
    state.exists = info.exists();
    if (state.exists) {
        state.size = info.size();
        state.modified = info.lastModified();
    }
    return state;
}

void MediaModel::onVisualSourceChanged(KVVisual *visual)
{
    if (!visual->isFileBased() || !visual->source() || !visual->isStarted() || visual->isOnline()
        || m_changedFiles.contains(visual))
        return;
    m_changedFiles.insert(visual, fileState(visual->url()));
    qLogMsg() << "Media" << visual->url() << "changed on disk; it is opened again once the file stays the same";
    if (!m_changedFilesTimer.isActive())
        m_changedFilesTimer.start();
}

void MediaModel::checkChangedFiles()
{
    try {
        const QList<KVVisual *> changed = m_changedFiles.keys();
        for (KVVisual *visual : changed) {
            // Removed meanwhile by a slot of an earlier one's signals.
            if (!m_changedFiles.contains(visual))
                continue;
            const FileState now = fileState(visual->url());
            FileState &before = m_changedFiles[visual];
            if (!(now == before) || (now.exists && now.size == 0)) {
                // Still being written.
                before = now;
                continue;
            }
            // The old source goes; a file that no longer opens leaves the
            // visual without one, as a missing file does. The old source
            // reports its release on the way: the visual stays listed until
            // the new one is there, so that the report is not taken for a
            // new change.
            visual->setSource(std::shared_ptr<MediaSource>(), true);
            loadVisualSource(visual);
            m_changedFiles.remove(visual);
            if (visual->source())
                qLogMsg() << "Media" << visual->url() << "opened again after it changed on disk";
            else if (isReading(visual))
                qLogMsg() << "Media" << visual->url() << "changed on disk is being read again";
            else
                qLogMsg() << "Media" << visual->url() << "could not be opened again after it changed on disk; offline";
        }
    } catch (const std::exception &e) {
        qLogMsg() << "Exception trapped opening changed media again" << e.what();
    } catch (...) {
        qLogMsg() << "Exception trapped opening changed media again";
    }
    if (m_changedFiles.isEmpty())
        m_changedFilesTimer.stop();
}

QVariantMap MediaModel::saveVisuals(const QDir &projectFolder)
{
    QVariantList list;
    for (const KVVisual *visual : qAsConst(m_visuals))
        list.append(visual->save(projectFolder));
    QVariantMap map;
    map.insert(QStringLiteral("visuals"), list);
    return map;
}

bool MediaModel::loadVisuals(const QDir &newFolder, const QDir &oldFolder, const QVariantMap &visuals)
{
    KOR_MAIN_THREAD_ONLY();
    clear(true);
    const QVariantList list = visuals.value(QStringLiteral("visuals")).toList();
    for (const QVariant &entry : list) {
        KVVisual *visual = new KVVisual;
        visual->load(newFolder, oldFolder, entry.toMap());
        if (visualByName(visual->name())) {
            visual->setName(uniqueName(visual->name(), visual));
            Q_EMIT visual->mediaSourceChanged();
        }
        addVisual(visual);
    }
    importTestCards();
    syphonServersChanged();
    captureDevicesChanged();

    startRelinking(newFolder);
    bool noToAll = false;
    const QList<KVVisual *> visualsNow = m_visuals;
    for (KVVisual *visual : visualsNow) {
        if (visual->isFileBased() && !visual->source() && !QFileInfo::exists(visual->url()))
            relinkVisual(visual, &noToAll, newFolder.absolutePath());
    }
    return true;
}

void MediaModel::relinkVisual(KVVisual *visual, bool *noToAll, const QString &folder)
{
    const QString newPath = locateMissingFile(visual->url(), noToAll, folder);
    if (newPath.isEmpty())
        return;
    visual->setUrl(newPath);
    const QString newName = uniqueName(QFileInfo(newPath).fileName(), visual);
    if (newName != visual->name()) {
        const QString oldName = visual->name();
        Q_EMIT mediaRenamed(oldName, newName);
        visual->setName(newName);
        Q_EMIT visual->mediaSourceChanged();
    }
    loadVisualSource(visual);
}

void MediaModel::startRelinking(const QDir &projectFolder)
{
    m_relinking = Relinking();
    m_relinking.folders.append(projectFolder.absolutePath());
}

QString MediaModel::locateMissingFile(const QString &path, bool *noToAll, const QString &folder)
{
    if (m_relinking.folders.isEmpty())
        m_relinking.folders.append(folder);
    // A file that stands in for another missing file of this load is never
    // taken for this one without asking: two clips of one name in two
    // folders must not end up as one.
    const auto takeFound = [this, &path](const QString &found) -> QString {
        const auto standing = m_relinking.standsInFor.constFind(found);
        if (standing != m_relinking.standsInFor.constEnd() && standing.value() != path)
            return QString();
        m_relinking.standsInFor.insert(found, path);
        return found;
    };
    // Where the files located before show the layout moved, latest first.
    const QString missing = QDir::cleanPath(QDir::fromNativeSeparators(path));
    for (auto move = m_relinking.moves.crbegin(); move != m_relinking.moves.crend(); ++move) {
        const QString &from = move->first;
        if (from.isEmpty() || !missing.startsWith(from + QLatin1Char('/')))
            continue;
        const QFileInfo candidate(move->second + missing.mid(from.size()));
        if (candidate.isFile()) {
            const QString taken = takeFound(candidate.absoluteFilePath());
            if (!taken.isEmpty())
                return taken;
        }
    }
    const QString fileName = QFileInfo(path).fileName();
    for (const QString &searched : qAsConst(m_relinking.folders)) {
        const QFileInfo candidate(QDir(searched), fileName);
        if (!fileName.isEmpty() && candidate.isFile()) {
            const QString taken = takeFound(candidate.absoluteFilePath());
            if (!taken.isEmpty())
                return taken;
        }
    }
    if (*noToAll)
        return QString();

    const QMessageBox::StandardButton answer = Dialogs::warning(nullptr, tr("Media file missing"),
        tr("The file %1 is missing. Do you want to locate it ?").arg(path),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::NoToAll, QMessageBox::Yes);
    if (answer == QMessageBox::NoToAll) {
        *noToAll = true;
        return QString();
    }
    if (answer != QMessageBox::Yes)
        return QString();
    QSettings settings;
    const QString lastDir = settings.value(QStringLiteral("filedialog/lastdir"), QStringLiteral(".")).toString();
    const QString picked = Dialogs::getOpenFileName(
        nullptr, tr("Locate Media File \"%1\"").arg(fileName), lastDir, tr("Media File (*.*)"));
    if (picked.isEmpty())
        return QString();
    const QFileInfo pickedInfo(picked);
    if (!pickedInfo.exists())
        return QString();
    // The user's own choice stands, even a file another missing one took.
    m_relinking.folders.append(pickedInfo.absolutePath());
    m_relinking.moves.append(layoutMove(path, pickedInfo.absoluteFilePath()));
    m_relinking.standsInFor.insert(pickedInfo.absoluteFilePath(), path);
    settings.setValue(QStringLiteral("filedialog/lastdir"), pickedInfo.absolutePath());
    return picked;
}

bool MediaModel::loadMediaLists(const QDir &newFolder, const QDir &oldFolder, const QVariantMap &medias)
{
    KOR_MAIN_THREAD_ONLY();
    startRelinking(newFolder);
    importPathList(newFolder, oldFolder, medias.value(QStringLiteral("images")).toList());
    importPathList(newFolder, oldFolder, medias.value(QStringLiteral("movies")).toList());
    importPathList(newFolder, oldFolder, medias.value(QStringLiteral("quartz")).toList());
    return true;
}

void MediaModel::importPathList(const QDir &newFolder, const QDir &oldFolder, const QVariantList &paths)
{
    bool noToAll = false;
    for (const QVariant &entry : paths) {
        const QString path = resolveFilePath(entry.toString(), newFolder, oldFolder);
        if (QFileInfo::exists(path)) {
            importVisual(path);
            continue;
        }
        const QString located = locateMissingFile(path, &noToAll, newFolder.absolutePath());
        if (!located.isEmpty())
            importVisual(located);
    }
}

KVVisual *MediaModel::activeVisualFromLegacyMedias(const QVariantMap &medias, const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    // The older lists imported each file under its path.
    if (medias.value(QStringLiteral("activemedia")).toInt() != 3)
        return visualByUrl(path);
    const QVariantList servers = medias.value(QStringLiteral("syphon")).toList();
    if (servers.isEmpty())
        return nullptr;
    const QVariantMap server = servers.first().toMap();
    return importVisual(QStringLiteral("/syphon/") + server.value(QStringLiteral("appname")).toString()
        + QLatin1Char('/') + server.value(QStringLiteral("name")).toString());
}
