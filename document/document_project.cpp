// The project file: one variant map behind a magic number and a version, in a
// data stream of a fixed version.
#include "document/document.h"

#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/dialogs.h"
#include "core/filepath.h"
#include "core/log.h"
#include "core/probes.h"
#include "core/profiling.h"
#include "core/relinking.h"
#include "core/resourcemodels.h"
#include "core/savefile.h"
#include "core/variantstream.h"
#include "core/visualidtouse.h"
#include "document/outputmodel.h"
#include "document/projectopenprogress.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3d.h"
#include "surfaces/surface.h"
#include "surfaces/surfacegroup.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QUndoStack>

#include <memory>

int projectFileVersion = 5;

namespace {

const qint32 ProjectMagic = 0x0BADBABE;
const qint32 ProjectVersion = 5;
// Files of version 3 and later are read; later versions are read as 5.
const qint32 OldestReadableVersion = 3;

void setUpStream(QDataStream &stream)
{
    stream.setVersion(QDataStream::Qt_4_6);
    stream.setByteOrder(QDataStream::BigEndian);
}

bool contains(const QVariantMap &map, const char *key)
{
    return map.contains(QLatin1String(key));
}

QVariant value(const QVariantMap &map, const char *key, const QVariant &defaultValue = QVariant())
{
    return map.value(QLatin1String(key), defaultValue);
}

// Whether the model file of a 3D surface can be kept: a loaded mesh of that
// file, or the file itself. Without a mesh the surface is still saved back as
// it was read.
bool meshFileAvailable(const Mesh3DFileModel &meshes, const FilePath &file)
{
    for (int row = 0; row < meshes.rowCount(); ++row) {
        const Mesh3DFilePath &entry = meshes.entry(row);
        // Looked at through constData: testing the pointer handed out would
        // copy the meshes and their octree for every record asked about.
        if (entry == file && entry.mesh3D().constData())
            return true;
    }
    return file.exists();
}

} // namespace

bool Document::loadProject(const QString &path)
{
    ProfilingScope loadScope(QStringLiteral("Load Document"));

    // Everything is read and checked before the document changes: a file that
    // fails leaves the open project, its history and its modified mark alone.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qLogMsg() << "Cannot open" << path << file.errorString();
        return false;
    }
    QDataStream in(&file);
    setUpStream(in);
    qint32 magic = 0;
    in >> magic;
    if (in.status() != QDataStream::Ok || magic != ProjectMagic) {
        qLogMsg() << path << "is no project file";
        return false;
    }
    qint32 version = 0;
    in >> version;
    if (in.status() != QDataStream::Ok)
        return false;
    projectFileVersion = version;
    if (version < OldestReadableVersion) {
        qLogMsg() << path << "is a project of version" << version << "which is no longer read";
        return false;
    }

    QVariantMap map;
    {
        ProfilingScope contentScope(QStringLiteral("Load Document Content"));
        if (!VariantStream::readMap(in, &map) || in.status() != QDataStream::Ok) {
            qLogMsg() << "The project file" << path << "is damaged or cut";
            return false;
        }
    }

    // Whoever opens the project is told how far the open has come: the
    // surfaces are made, then put into the list (where the controllers
    // build their nodes), each half of the document's share.
    const QVariantList storedSurfaces = value(map, "surfaces").toList();
    ProjectOpenProgress *progress = CFInstallable<ProjectOpenProgress>::installed();
    const int progressTotal = 2 * storedSurfaces.size();
    auto advance = [progress, progressTotal](int done) {
        if (progress)
            progress->openAdvanced(ProjectOpenProgress::Stage::Surfaces, done, progressTotal);
    };
    if (progress)
        progress->openStarted(storedSurfaces.size());

    clear();
    qLogMsg() << "Loading file " << path;
    // The list of model files, the 3D surfaces and the presets name the same
    // few files over and over: each is read once for the whole project.
    Mesh3DFileReading modelFiles;

    const QDir newFolder(QFileInfo(path).absolutePath());
    const QDir oldFolder(value(map, "projectPath").toString());
    DocumentResourcesRelinkingHandler::instance()->setProjectFolders(newFolder, oldFolder);

    _setOutputRatio(value(map, "outputRatioNumerator", 1024).toInt(),
        value(map, "outputRatioDenominator", 768).toInt());
    _setStageSize(value(map, "stageSizeWidth", 1024).toInt(), value(map, "stageSizeHeight", 768).toInt());

    m_mesh3DFiles->clearUserEntries();
    {
        ProfilingScope meshScope(QStringLiteral("Load 3D Meshes"));
        if (contains(map, "meshes3D"))
            m_mesh3DFiles->fromVariantList(value(map, "meshes3D").toList());
    }

    if (contains(map, "visuals")) {
        m_mediaModel->loadVisuals(newFolder, oldFolder, value(map, "visuals").toMap());
    } else if (contains(map, "medias")) {
        const QVariantMap medias = value(map, "medias").toMap();
        m_mediaModel->loadMediaLists(newFolder, oldFolder, medias);
        const QString active = medias.value(QStringLiteral("activemedianame")).toString();
        if (!active.isEmpty()) {
            const QString resolved = resolveFilePath(active, newFolder, oldFolder);
            if (KVVisual *visual = m_mediaModel->activeVisualFromLegacyMedias(medias, resolved))
                VisualIdToUseIfNoMediaOnSurface::instance()->visualId = visual->id();
        }
    }
    // clear() noted the default card it had, but a list of visuals is read
    // in place of the old one and the cards are made again after it, under
    // new ids: the fallback is the card now in the library.
    if (!m_mediaModel->visualById(VisualIdToUseIfNoMediaOnSurface::instance()->visualId, false))
        VisualIdToUseIfNoMediaOnSurface::instance()->visualId = getDefaultVisualId();

    // The surfaces, each with the position it had in the file: the relations
    // and the links count saved positions, and the factory leaves out what it
    // cannot build.
    QVector<Surface *> created;
    QVector<int> savedPositions;
    for (int saved = 0; saved < storedSurfaces.size(); ++saved) {
        for (Surface *surface : Surface::create(QVariantList{storedSurfaces.at(saved)})) {
            created.append(surface);
            savedPositions.append(saved);
        }
        advance(saved + 1);
    }
    const QVariantList relations = value(map, "surfacesRelations").toList();

    for (int i = created.size() - 1; i >= 0; --i) {
        auto *surface3D = dynamic_cast<Surface3D *>(created.at(i));
        if (!surface3D)
            continue;
        const FilePath meshFile(surface3D->meshPath().fileName());
        if (meshFileAvailable(*m_mesh3DFiles, meshFile))
            continue;
        Dialogs::warning(nullptr, tr("Missing 3D object file"),
            tr("The 3D object file %1 is missing. Surfaces using this file will not be loaded. If you save the "
               "file, those surfaces will be lost.")
                .arg(meshFile.displayName()),
            QMessageBox::Ok);
        delete created.takeAt(i);
        savedPositions.removeAt(i);
    }

    // The document row each saved position ended at, -1 when left out.
    QVector<int> savedToRow(storedSurfaces.size(), -1);
    for (int i = 0; i < savedPositions.size(); ++i)
        savedToRow[savedPositions.at(i)] = i;
    auto rowOfSaved = [&savedToRow](int saved) { return saved >= 0 && saved < savedToRow.size() ? savedToRow.at(saved) : -1; };

    const bool announceRows = !created.isEmpty();
    if (announceRows) {
        ProfilingScope buildScope(QStringLiteral("Build Surfaces"));
        beginInsertRows(QModelIndex(), 0, created.size() - 1);
        for (int i = 0; i < created.size(); ++i) {
            Surface *surface = created.at(i);
            if (projectFileVersion <= 3)
                surface->setName(generateUniqueSurfaceName(surface->name()));
            // A parent must be a group above the surface; any other relation
            // (a later row, a row out of range or left out, no group) leaves
            // the surface at the top level.
            const int saved = savedPositions.at(i);
            int parentRow = saved < relations.size() ? rowOfSaved(relations.at(saved).toInt()) : -1;
            if (parentRow >= i || !dynamic_cast<SurfaceGroup *>(surfaceAt(parentRow)))
                parentRow = -1;
            if (!m_mediaModel->visualById(surface->visualId(), false))
                surface->setVisualId(getDefaultVisualId());
            _insertSurface(i, parentRow, surface);
            advance(storedSurfaces.size() + savedPositions.at(i) + 1);
        }
    }

    m_stageBackgrounds->clearUserEntries();
    if (contains(map, "stageBackgrounds"))
        m_stageBackgrounds->fromVariantList(value(map, "stageBackgrounds").toList());
    m_stageMasks->clearUserEntries();
    if (contains(map, "stageMasks"))
        m_stageMasks->fromVariantList(value(map, "stageMasks").toList());

    if (contains(map, "stageBackgroundImage"))
        _setStageBackgroundImage(resolveFilePath(value(map, "stageBackgroundImage").toString(), newFolder, oldFolder));
    if (contains(map, "stageBackgroundOpacity"))
        _setStageBackgroundOpacity(value(map, "stageBackgroundOpacity").toDouble());
    if (contains(map, "stageMaskImage"))
        _setStageMaskImage(resolveFilePath(value(map, "stageMaskImage").toString(), newFolder, oldFolder));
    if (contains(map, "stageMaskOpacity"))
        _setStageMaskOpacity(value(map, "stageMaskOpacity").toDouble());
    if (contains(map, "audioInputLevel"))
        _setAudioInputLevel(value(map, "audioInputLevel").toDouble());

    clearUndoStack();

    if (contains(map, "mediaRatioForced") && contains(map, "mediaRatioNumerator")
        && contains(map, "mediaRatioDenominator"))
        _setMediaRatio(value(map, "mediaRatioForced").toBool(), value(map, "mediaRatioNumerator").toInt(),
            value(map, "mediaRatioDenominator").toInt());

    const QVariantMap outputs = value(map, "outputs").toMap();
    if (!outputs.isEmpty())
        m_outputModel->fromVariantMap(outputs, projectFileVersion);
    if (m_outputModel->rowCount() == 0)
        addOutput();

    m_presetModel->fromVariantList(value(map, "presets").toList(), m_mediaModel, projectFileVersion);
    const int selectedPreset = value(map, "selectedPreset", -1).toInt();
    if (selectedPreset >= 0 && selectedPreset < m_presetModel->rowCount()) {
        QItemSelectionModel *presetSelection = m_presetModel->selectionModel();
        const bool blocked = presetSelection->blockSignals(true);
        presetSelection->setCurrentIndex(m_presetModel->index(selectedPreset), QItemSelectionModel::ClearAndSelect);
        presetSelection->blockSignals(blocked);
    }

    const QVariantMap groups = value(map, "selectionGroups").toMap();
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        QList<QPersistentModelIndex> members;
        for (const QVariant &member : it.value().toList()) {
            const QString name = member.toString();
            for (int row = 0; row < m_surfaces.size(); ++row) {
                if (m_surfaces.at(row)->name() == name)
                    members.append(QPersistentModelIndex(index(row)));
            }
        }
        m_selectionGroups.insert(it.key(), members);
    }

    // A link counts saved positions too; one whose surface is no 3D surface or
    // whose output is missing, and entries without a partner, are dropped.
    if (contains(map, "linkedS3Ds")) {
        const QVariantList linkedSurfaces = value(map, "linkedS3Ds").toList();
        const QVariantList linkedOutputs = value(map, "linkedOutputs").toList();
        for (int i = 0; i < linkedSurfaces.size() && i < linkedOutputs.size(); ++i) {
            auto *surface3D = dynamic_cast<Surface3D *>(surfaceAt(rowOfSaved(linkedSurfaces.at(i).toInt())));
            const int outputIndex = linkedOutputs.at(i).toInt();
            Output *output =
                outputIndex >= 0 && outputIndex < m_outputModel->rowCount() ? m_outputModel->output(outputIndex) : nullptr;
            if (!surface3D || !output)
                continue;
            m_calibrationOutputs.insert(surface3D, output);
            // The camera comes from the links on the file's vertices; the
            // vertex edits, replayed through the hand placement when the
            // surface came in, are replayed through the camera again.
            surface3D->restoreCalibration(output, mesh3DOfFile(surface3D->meshPath()));
        }
    }

    // A preset's 3D surface whose model file is gone leaves the preset
    // silently; the others are calibrated against their outputs again.
    for (Preset &preset : m_presetModel->presets()) {
        for (int position = preset.surfaces.size() - 1; position >= 0; --position) {
            auto *surface3D = dynamic_cast<Surface3D *>(preset.surfaces.at(position));
            if (surface3D && !meshFileAvailable(*m_mesh3DFiles, FilePath(surface3D->meshPath().fileName())))
                preset.removeSurfaceAt(position);
        }
        for (auto it = preset.surface3DoutputRelations.constBegin(); it != preset.surface3DoutputRelations.constEnd();
             ++it) {
            auto *surface3D = dynamic_cast<Surface3D *>(preset.surfaces.value(it.key()));
            // The preset's copy holds no meshes: it is calibrated on its
            // file's, so that a recall places it as it was stored.
            if (surface3D && it.value() >= 0 && it.value() < m_outputModel->rowCount())
                surface3D->restoreCalibration(m_outputModel->output(it.value()), mesh3DOfFile(surface3D->meshPath()));
        }
    }

    if (announceRows)
        endInsertRows();

    // After the surfaces and the presets, whose nodes the mappings name. A
    // value that is no list (QVariant would make one of a string list) holds
    // no mappings.
    if (contains(map, "mappings")) {
        const QVariant mappings = value(map, "mappings");
        if (mappings.userType() == QMetaType::QVariantList) {
            loadMappingTable(*m_mappingTable, mappings.toList(), m_controlNodeRegistry.get(), true);
        } else {
            qLogMsg() << "Error restoring mapping table: the stored mappings are no list; none loaded";
            loadMappingTable(*m_mappingTable, QVariantList(), m_controlNodeRegistry.get(), true);
        }
    }

    Q_EMIT selectionGroupChanged();
    Q_EMIT documentLoaded();

    m_editedVisualId = -1;
    int editedId = -1;
    if (contains(map, "editedVisualId")) {
        editedId = value(map, "editedVisualId").toInt();
    } else {
        editedId = VisualIdToUseIfNoMediaOnSurface::instance()->visualId;
        if (editedId == -1)
            editedId = getDefaultVisualId();
    }
    if (editedId != -1 && m_mediaModel->visualById(editedId, false)) {
        m_editedVisualId = editedId;
        Q_EMIT editedVisualChanged(editedId);
    }

    clearUndoStack();
    qLogMsg() << "File " << path << "loaded";
    return true;
}

bool Document::saveProject(const QString &path)
{
    qLogMsg() << "Saving file " << path;
    const quint64 saved = m_changeCount;
    QString reason;
    if (!SaveFile::write(path, projectWriter(path), &reason)) {
        qLogMsg() << "Saving file " << path << "failed:" << reason;
        return false;
    }
    markSaved(saved);
    qLogMsg() << "Finished saving file " << path;
    return true;
}

std::function<bool(QIODevice *)> Document::projectWriter(const QString &path)
{
    const QDir projectFolder(QFileInfo(path).absolutePath());
    QVariantMap map;
    map.insert(QStringLiteral("projectPath"), projectFolder.absolutePath());

    QVariantList surfaces;
    QVariantList relations;
    for (int row = 0; row < m_surfaces.size(); ++row) {
        surfaces.append(m_surfaces.at(row)->toVariantMap());
        relations.append(parentRow(row));
    }
    map.insert(QStringLiteral("surfaces"), surfaces);
    map.insert(QStringLiteral("surfacesRelations"), relations);
    map.insert(QStringLiteral("presets"), m_presetModel->toVariantList());

    // Only the model files in use, each once, document surfaces first.
    {
        Mesh3DFileModel used;
        auto collect = [&used](const Surface *surface) {
            const auto *surface3D = dynamic_cast<const Surface3D *>(surface);
            if (!surface3D)
                return;
            // Only the name is listed: the file is not read again.
            Mesh3DFilePath file;
            file.setFileName(surface3D->meshPath().fileName());
            if (file.exists() && used.indexOf(file) < 0)
                used.appendEntry(file);
        };
        for (const Surface *surface : qAsConst(m_surfaces))
            collect(surface);
        for (const Preset &preset : m_presetModel->presets()) {
            for (const Surface *surface : preset.surfaces)
                collect(surface);
        }
        map.insert(QStringLiteral("meshes3D"), used.toVariantList());
    }

    map.insert(QStringLiteral("stageBackgrounds"), m_stageBackgrounds->toVariantList());
    map.insert(QStringLiteral("stageMasks"), m_stageMasks->toVariantList());
    auto relative = [&projectFolder](const QString &image) {
        return image.isEmpty() ? QString() : projectFolder.relativeFilePath(image);
    };
    map.insert(QStringLiteral("stageBackgroundImage"), relative(m_stageBackgroundImage));
    map.insert(QStringLiteral("stageMaskImage"), relative(m_stageMaskImage));
    map.insert(QStringLiteral("stageBackgroundOpacity"), m_stageBackgroundOpacity);
    map.insert(QStringLiteral("stageMaskOpacity"), m_stageMaskOpacity);
    map.insert(QStringLiteral("audioInputLevel"), m_audioInputLevel);
    map.insert(QStringLiteral("visuals"), m_mediaModel->saveVisuals(projectFolder));
    map.insert(QStringLiteral("editedVisualId"), m_editedVisualId);
    map.insert(QStringLiteral("mediaRatioForced"), m_mediaRatioForced);
    map.insert(QStringLiteral("mediaRatioNumerator"), m_mediaRatioNumerator);
    map.insert(QStringLiteral("mediaRatioDenominator"), m_mediaRatioDenominator);
    map.insert(QStringLiteral("outputRatioNumerator"), m_outputRatioNumerator);
    map.insert(QStringLiteral("outputRatioDenominator"), m_outputRatioDenominator);
    map.insert(QStringLiteral("stageSizeWidth"), m_stageSize.width());
    map.insert(QStringLiteral("stageSizeHeight"), m_stageSize.height());

    QVariantMap groups;
    for (auto it = m_selectionGroups.constBegin(); it != m_selectionGroups.constEnd(); ++it) {
        QVariantList names;
        for (const QPersistentModelIndex &member : it.value()) {
            // A member whose surface is gone has no name to store.
            if (const Surface *surface = member.isValid() ? surfaceAt(member.row()) : nullptr)
                names.append(surface->name());
        }
        groups.insert(it.key(), names);
    }
    map.insert(QStringLiteral("selectionGroups"), groups);

    const QItemSelectionModel *presetSelection = m_presetModel->selectionModel();
    map.insert(QStringLiteral("selectedPreset"),
        presetSelection->selectedRows().size() == 1 ? presetSelection->currentIndex().row() : -1);
    map.insert(QStringLiteral("outputs"), m_outputModel->toVariantMap());
    map.insert(QStringLiteral("mappings"), saveMappingTable(*m_mappingTable));

    QVariantList linkedSurfaces;
    QVariantList linkedOutputs;
    for (auto it = m_calibrationOutputs.constBegin(); it != m_calibrationOutputs.constEnd(); ++it) {
        linkedSurfaces.append(surfaceRow(it.key()));
        linkedOutputs.append(outputRow(it.value()));
    }
    map.insert(QStringLiteral("linkedS3Ds"), linkedSurfaces);
    map.insert(QStringLiteral("linkedOutputs"), linkedOutputs);

    // The map holds values only (strings, numbers, lists and maps of them,
    // value types of ours), shared with the document copy-on-write: a
    // change on the main thread detaches its own copy, so that the stream
    // may read this one on any thread.
    return [map = std::move(map)](QIODevice *device) {
        QDataStream out(device);
        setUpStream(out);
        out << ProjectMagic << ProjectVersion << map;
        return out.status() == QDataStream::Ok;
    };
}
