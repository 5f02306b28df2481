#include "document/document.h"

#include "control/controllers/presetmodel.h"
#include "control/controllers/surfacecontroller.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/filepath.h"
#include "core/log.h"
#include "core/resourcemodels.h"
#include "core/settingskeys.h"
#include "core/threadcheck.h"
#include "core/visualidtouse.h"
#include "document/fixturesproxymodel.h"
#include "document/outputmodel.h"
#include "document/qproxyitemselectionmodel.h"
#include "document/selectionmodel.h"
#include "document/surfacesproxymodel.h"
#include "fixtures/fixture.h"
#include "media/library/mediamodel.h"
#include "document/builtinmeshes.h"
#include "surface3d/mesh3d.h"
#include "surface3d/mesh3dfilepath.h"
#include "surfaces/surface.h"
#include "surfaces/surfacegroup.h"
#include "undo/mappingcommands.h"
#include "undo/undostack.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtGui/QVector3D>
#include <QtWidgets/QAction>

// --- Construction and destruction ---------------------------------------------

Document::Document(QObject *parent)
    : QAbstractListModel(parent)
{
    m_mappingTable = std::make_unique<QPersistentMappingTable>();
    m_controlNodeRegistry = std::make_unique<ControlNodeRegistry>(m_mappingTable.get());

    m_undoStack = new UndoStack(this);
    m_undoStack->setUndoLimit(UndoLimit);
    m_openMacroCount = 0;
    // A change outside the history keeps the project modified whatever the
    // stack says.
    connect(m_undoStack, &QUndoStack::cleanChanged, this, [this] { Q_EMIT cleanChanged(!isModified()); });
    // A step taken back or done again ends the geometry views wrote before
    // it or while it ran, however the history is walked (QUndoStack's own
    // slots skip the step guard): it belongs to the step or to none, never to
    // the handle step of the next gesture.
    connect(m_undoStack, &QUndoStack::indexChanged, this, [this] {
        m_gestureGeometry.clear();
        ++m_changeCount;
    });
    // The user's mapping edits (learn mode, the mapping menus and dialogs)
    // become steps of this document's history; a later document takes over.
    m_mappingCommandHandler = std::make_unique<KorMappingCommandHandler>(this);
    CFInstallable<MappingTableCommandHandler>::install(m_mappingCommandHandler.get());

    m_selectionModel = new SelectionModel(this);
    m_selectionModel->setObjectName(QStringLiteral("DocumentSelectionModel"));
    m_isolation = false;

    connect(this, &QAbstractItemModel::rowsInserted, this, &Document::rowsInsertedSlot);

    // The surface list's rows and its selection, linked to the document's.
    auto *surfacesProxy = new SurfacesProxyModel(this);
    surfacesProxy->setSourceModel(this);
    m_surfacesProxy = surfacesProxy;
    m_surfacesSelectionModel = new QProxyItemSelectionModel(m_surfacesProxy, m_selectionModel, this);
    m_surfacesSelectionModel->setObjectName(QStringLiteral("SurfacesSelectionModel"));
    // The fixture list's rows and its selection, linked the same way.
    auto *fixturesProxy = new FixturesProxyModel(this);
    fixturesProxy->setSourceModel(this);
    m_fixturesProxy = fixturesProxy;
    m_fixturesSelectionModel = new QProxyItemSelectionModel(m_fixturesProxy, m_selectionModel, this);
    m_fixturesSelectionModel->setObjectName(QStringLiteral("FixturesSelectionModel"));

    m_presetModel = new PresetModel(this, this);
    m_outputModel = new OutputModel(this, this);
    connectOutputModelSignals();
    // A Qt child as well, so that a document that is destroyed leaves no
    // visuals behind.
    m_mediaModel = new MediaModel(this, this);
    connect(m_mediaModel, &MediaModel::mediaAboutToBeRemoved, this, &Document::onMediaAboutToBeRemoved);
    connectMediaVisibility();

    m_mediaRatioNumerator = 1;
    m_mediaRatioDenominator = 1;
    m_mediaRatioForced = false;
    m_outputRatioNumerator = 1024;
    m_outputRatioDenominator = 768;
    m_stageSize = QSize(1024, 768);
    m_stageBackgroundOpacity = 1.0;
    m_stageMaskOpacity = 1.0;

    m_stageBackgrounds = std::make_unique<FileListModel<BackgroundFilePath>>();
    m_stageMasks = std::make_unique<FileListModel<BackgroundFilePath>>();
    m_stageBackgrounds->addBuiltInEntry(BackgroundFilePath(tr("None"), true));
    m_stageMasks->addBuiltInEntry(BackgroundFilePath(tr("None"), true));

    m_audioInputLevel = 1.0;
    m_alwaysShowFixtureGrid = false;

    m_mesh3DFiles = std::make_unique<Mesh3DFileModel>();
    buildBuiltInMeshes();

    m_undoBypassCount = 0;
    m_selectionMode = SurfacesSelectionMode;

    clear();
    // Built on the cleared document: no surface exists yet.
    m_surfaceController = std::make_unique<SurfaceController>(this);

    connect(m_undoStack, &QUndoStack::indexChanged, this, &Document::undoStackIndexChanged);

    _setAudioInputLevel(readSetting(QSettings(), SettingsKeys::AudioInputLevel));

    Q_EMIT documentCreated();
}

Document::~Document()
{
    // First: it listens to the document and holds handlers on the tree.
    m_surfaceController.reset();
    // Edits after this point must not reach a dead document's history.
    if (CFInstallable<MappingTableCommandHandler>::installed() == m_mappingCommandHandler.get())
        CFInstallable<MappingTableCommandHandler>::install(nullptr);
    clear();
    Q_EMIT documentAboutToBeDeleted();

    m_mappingTable->clear();
    // The history goes before the models its commands refer to.
    delete m_undoStack;
    m_undoStack = nullptr;

    // The preset controller unregisters from its nodes: the model (and with
    // it the controller) goes before the node registry.
    delete m_presetModel;
    m_presetModel = nullptr;

    m_controlNodeRegistry.reset();
    m_mappingTable.reset();
}

void Document::buildBuiltInMeshes()
{
    // The built-in meshes have no file behind them: their entries are named
    // and given their meshes here, and are never loaded or saved.
    auto builtIn = [this](const QString &name, gxl3d::Object *model) {
        Mesh3DFilePath entry(name);
        QSharedDataPointer<Mesh3D> mesh3D(new Mesh3D(model));
        QSharedDataPointer<Mesh2D> mesh2D;
        Mesh2D::create(mesh3D, &mesh2D);
        entry.setMeshes(mesh3D, mesh2D);
        m_mesh3DFiles->addBuiltInEntry(entry);
    };
    builtIn(QStringLiteral("Box"), builtInBoxModel());
    if (QSettings().value(QStringLiteral("showBasicGeometries"), false).toBool())
        builtIn(QStringLiteral("Sphere"), builtInSphereModel());
}

// --- Clearing --------------------------------------------------------------------

void Document::clear()
{
    qLogMsg() << "Clearing model";

    while (m_openMacroCount > 0)
        endMacro();
    m_undoStack->clear();
    ++m_changeCount;
    clearModifiedOutsideHistory();

    m_mappingTable->clear();

    m_savedSelections.clear();
    m_selectionGroups.clear();
    Q_EMIT selectionGroupChanged();

    if (!m_surfaces.isEmpty()) {
        // From the last row up, so that a group's members (listed below it)
        // leave before the group.
        beginRemoveRows(QModelIndex(), 0, m_surfaces.size() - 1);
        while (!m_surfaces.isEmpty())
            _removeSurface(m_surfaces.size() - 1, true);
        endRemoveRows();
    }

    m_mesh3DFiles->clearUserEntries();

    const int defaultVisualId = getDefaultVisualId();
    if (defaultVisualId != m_editedVisualId
        && (defaultVisualId == -1 || m_mediaModel->visualById(defaultVisualId, false))) {
        m_editedVisualId = defaultVisualId;
        Q_EMIT editedVisualChanged(defaultVisualId);
    }
    VisualIdToUseIfNoMediaOnSurface::instance()->visualId = defaultVisualId;

    m_mediaModel->clear(false);

    m_stageBackgrounds->clearUserEntries();
    m_stageMasks->clearUserEntries();

    m_presetModel->clear();
    m_outputModel->clear();

    if (m_mediaRatioForced || m_mediaRatioNumerator != 1 || m_mediaRatioDenominator != 1) {
        m_mediaRatioNumerator = 1;
        m_mediaRatioDenominator = 1;
        m_mediaRatioForced = false;
        Q_EMIT mediaRatioChanged();
    }
    if (m_outputRatioNumerator != 1024 || m_outputRatioDenominator != 768) {
        m_outputRatioNumerator = 1024;
        m_outputRatioDenominator = 768;
        Q_EMIT outputRatioChanged();
    }

    m_stageBackgroundImage.clear();
    Q_EMIT stageBackgroundChanged(QString());
}

// --- The project as a whole ----------------------------------------------------

bool Document::isModified() const
{
    return m_modifiedOutsideHistory || !m_undoStack->isClean();
}

void Document::markModified()
{
    ++m_changeCount;
    if (m_modifiedOutsideHistory)
        return;
    const bool wasModified = isModified();
    m_modifiedOutsideHistory = true;
    if (!wasModified)
        Q_EMIT cleanChanged(false);
}

void Document::markSaved(quint64 changeCount)
{
    if (changeCount != m_changeCount)
        return;
    m_undoStack->setClean();
    clearModifiedOutsideHistory();
}

void Document::clearModifiedOutsideHistory()
{
    if (!m_modifiedOutsideHistory)
        return;
    m_modifiedOutsideHistory = false;
    if (!isModified())
        Q_EMIT cleanChanged(true);
}

void Document::_setAudioInputLevel(double level)
{
    KOR_MAIN_THREAD_ONLY();
    if (level == m_audioInputLevel)
        return;
    m_audioInputLevel = level;
    QSettings().setValue(QStringLiteral("audioInputLevel"), level);
    Q_EMIT audioInputLevelChanged(level);
}

QString Document::name(int index) const
{
    const Surface *surface = surfaceAt(index);
    return surface ? surface->name() : QString();
}

int Document::getDefaultVisualId() const
{
    const KVVisual *visual = m_mediaModel ? m_mediaModel->visualByUrl(QStringLiteral(":4x4.png")) : nullptr;
    return visual ? visual->id() : -1;
}

bool Document::isSelectionLocked() const
{
    return static_cast<const SelectionModel *>(m_selectionModel)->isLocked();
}

void Document::setSelectionLocked(bool locked)
{
    static_cast<SelectionModel *>(m_selectionModel)->setLocked(locked);
}

// --- Item model --------------------------------------------------------------------

namespace {

// Rich text: the name in bold, then the kind, or a fixture's address.
QString displayText(const Surface *surface)
{
    QString detail;
    if (const auto *fixture = dynamic_cast<const Fixture *>(surface)) {
        detail = QStringLiteral("(%1|%2|%3-%4)")
                     .arg(fixture->subnet())
                     .arg(fixture->universe())
                     .arg(fixture->startChannel())
                     .arg(fixture->lastChannel());
    } else {
        detail = QStringLiteral("(%1)").arg(surface->typeName());
    }
    return QStringLiteral("<b>") + surface->name() + QStringLiteral("</b> ") + detail;
}

} // namespace

int Document::rowCount(const QModelIndex &parent) const
{
    Q_UNUSED(parent)
    return m_surfaces.size();
}

QVariant Document::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.column() != 0)
        return QVariant();
    const Surface *surface = surfaceAt(index.row());
    if (!surface)
        return QVariant();

    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return displayText(surface);
    case Qt::EditRole:
    case NameRole:
        return surface->name();
    case VisibleControlNodeRole:
        return QVariant::fromValue(getConrolNodeForSurfaceVisible(index.row()));
    case SelectControlNodeRole:
        return QVariant::fromValue(getConrolNodeForSurfaceSelect(index.row()));
    case SurfacePointerRole:
        return QVariant::fromValue(surface);
    case OpacityRole:
        return surface->modulationColor().alphaF();
    case RedRole:
        return surface->modulationColor().redF();
    case GreenRole:
        return surface->modulationColor().greenF();
    case BlueRole:
        return surface->modulationColor().blueF();
    // Points 3, 2 and 1 of the input polygon.
    case TopLeftCornerRole:
        return surface->uvBottomLeft();
    case TopRightCornerRole:
        return surface->uvBottomRight();
    case BottomRightCornerRole:
        return surface->uvTopRight();
    case RotationUvRole:
        return surface->rotationUv();
    case BlendModeRole:
        return int(surface->blendMode());
    case UvFlipRole:
        return int(surface->uvFlip());
    case PositionUvRole:
        return surface->positionUv();
    case Rotation3DRole: {
        const auto *surface3D = dynamic_cast<const Surface3D *>(surface);
        return surface3D ? surface3D->rotation3DEuler() : QVector3D();
    }
    case GroupDepthRole: {
        int depth = 0;
        for (const Surface *s = parentGroup(surface); s; s = parentGroup(s))
            ++depth;
        return depth;
    }
    case ExpandedRole: {
        const auto *group = dynamic_cast<const SurfaceGroup *>(surface);
        return group && group->isExpanded();
    }
    case InCollapsedGroupRole:
        for (const SurfaceGroup *group = parentGroup(surface); group; group = parentGroup(group)) {
            if (!group->isExpanded())
                return true;
        }
        return false;
    case ParentGroupRole:
        return QVariant::fromValue(static_cast<void *>(parentGroup(surface)));
    case VisibleRole:
        return surface->isVisible();
    case LockedRole:
        return surface->isLocked();
    case HiddenByIsolationRole:
        return m_isolation && !isIsolated(index.row());
    case IsFixtureRole:
        return isFixtureItem(index.row());
    case EditModeRole:
        return surface->editMode();
    case RowRole:
        return index.row();
    case IsGroupRole:
        return dynamic_cast<const SurfaceGroup *>(surface) != nullptr;
    case ParentRowRole:
        return parentRow(index.row());
    case VisualIdRole:
        return surface->visualId();
    case FinalLockedRole:
        return finalLocked(surface);
    case FinalVisibleRole:
        return finalVisible(surface);
    default:
        return QVariant();
    }
}

// --- Undo stack and macros ---------------------------------------------------------

void Document::pushCommand(QUndoCommand *command)
{
    if (!command)
        return;
    // A view answering a step's change signals would edit the history while
    // the stack walks it; the step itself is the whole change. The stack
    // refuses the command, and the queued macros stay queued rather than
    // open around nothing.
    if (m_undoStack->isStepRunning()) {
        m_undoStack->push(command);
        return;
    }
    // The most recently queued name opens first and so becomes the outer macro.
    while (!m_pendingMacroNames.isEmpty()) {
        m_undoStack->beginMacro(m_pendingMacroNames.takeLast());
        ++m_openMacroCount;
    }
    const int editedBefore = m_editedVisualId;
    m_undoStack->push(command);
    // What views wrote before this command belongs to it or to none.
    m_gestureGeometry.clear();
    noteStepEditedVisual(editedBefore);
}

void Document::noteStepEditedVisual(int before)
{
    // Entries of commands the stack has deleted (cut, merged, over its
    // limit) go first: a new command may sit at a freed one's address.
    QSet<const QUndoCommand *> held;
    for (int i = 0; i < m_undoStack->count(); ++i)
        held.insert(m_undoStack->command(i));
    for (auto it = m_stepEditedVisuals.begin(); it != m_stepEditedVisuals.end();) {
        if (held.contains(it.key()))
            ++it;
        else
            it = m_stepEditedVisuals.erase(it);
    }
    // An open macro stands at the index until it closes.
    const int index = m_undoStack->index();
    const QUndoCommand *step = m_openMacroCount > 0 ? m_undoStack->command(index) : m_undoStack->command(index - 1);
    if (!step)
        return;
    auto found = m_stepEditedVisuals.find(step);
    if (found == m_stepEditedVisuals.end())
        m_stepEditedVisuals.insert(step, StepEditedVisual{before, m_editedVisualId});
    else
        found->after = m_editedVisualId;
}

void Document::beginMacro(const QString &text)
{
    m_pendingMacroNames.append(text);
}

bool Document::endMacro()
{
    if (!m_pendingMacroNames.isEmpty()) {
        // Never opened: nothing reached the stack.
        m_pendingMacroNames.removeLast();
        return false;
    }
    if (m_openMacroCount > 0) {
        m_undoStack->endMacro();
        --m_openMacroCount;
        if (m_openMacroCount == 0)
            noteStepEditedVisual(m_editedVisualId);
        return m_openMacroCount == 0;
    }
    return false;
}

void Document::clearUndoStack()
{
    while (m_openMacroCount > 0)
        endMacro();
    m_undoStack->clear();
    // Whether or not the stack had steps: a save begun before belongs to
    // another history.
    ++m_changeCount;
    m_stepEditedVisuals.clear();
    clearModifiedOutsideHistory();
}

namespace {

// The stack's texts completed as its own actions complete them.
QString prefixedText(const QString &prefix, const QString &text)
{
    if (prefix.isEmpty() || text.isEmpty())
        return prefix + text;
    return prefix + QLatin1Char(' ') + text;
}

} // namespace

void Document::undo()
{
    const QUndoCommand *step = m_undoStack->command(m_undoStack->index() - 1);
    // The media edited now is what the redo of this step gives back: a
    // choice made since the step without one of its own (a media chosen
    // while no surface is selected) belongs to it.
    const int editedNow = m_editedVisualId;
    m_undoStack->undo();
    const auto found = m_stepEditedVisuals.find(step);
    if (step && found != m_stepEditedVisuals.end() && m_undoStack->command(m_undoStack->index()) == step) {
        found->after = editedNow;
        setEditedVisualId(found->before);
    }
}

void Document::redo()
{
    const QUndoCommand *step = m_undoStack->command(m_undoStack->index());
    m_undoStack->redo();
    const auto found = m_stepEditedVisuals.constFind(step);
    if (step && found != m_stepEditedVisuals.constEnd() && m_undoStack->command(m_undoStack->index() - 1) == step)
        setEditedVisualId(found->after);
}

bool Document::isStepRunning() const
{
    return m_undoStack && m_undoStack->isStepRunning();
}

void Document::discardLastStep()
{
    if (m_openMacroCount > 0)
        return;
    m_undoStack->discardLastStep();
}

const QUndoCommand *Document::undoCommand(int index) const
{
    return m_undoStack->command(index);
}

QAction *Document::createUndoAction(QObject *parent, const QString &prefix)
{
    auto *action = new QAction(prefixedText(prefix, m_undoStack->undoText()), parent);
    action->setEnabled(m_undoStack->canUndo());
    connect(m_undoStack, &QUndoStack::canUndoChanged, action, &QAction::setEnabled);
    connect(m_undoStack, &QUndoStack::undoTextChanged, action,
        [action, prefix](const QString &text) { action->setText(prefixedText(prefix, text)); });
    connect(action, &QAction::triggered, this, &Document::undo);
    return action;
}

QAction *Document::createRedoAction(QObject *parent, const QString &prefix)
{
    auto *action = new QAction(prefixedText(prefix, m_undoStack->redoText()), parent);
    action->setEnabled(m_undoStack->canRedo());
    connect(m_undoStack, &QUndoStack::canRedoChanged, action, &QAction::setEnabled);
    connect(m_undoStack, &QUndoStack::redoTextChanged, action,
        [action, prefix](const QString &text) { action->setText(prefixedText(prefix, text)); });
    connect(action, &QAction::triggered, this, &Document::redo);
    return action;
}

void Document::setUndoBypassed(bool bypassed)
{
    m_undoBypassCount += bypassed ? 1 : -1;
}

Document::ChangeBatch::ChangeBatch(Document *document)
    : m_document(document)
{
    if (m_document && m_document->m_changeBatchDepth++ == 0)
        Q_EMIT m_document->changeBatchStarted();
}

Document::ChangeBatch::~ChangeBatch()
{
    if (m_document && --m_document->m_changeBatchDepth == 0)
        Q_EMIT m_document->changeBatchFinished();
}
