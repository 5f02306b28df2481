#pragma once

#include "document/namecounts.h"
#include "document/surfacefield.h"
#include "document/surfacegeometry.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3d.h"
#include "surfaces/lines/linecontainersettings.h"
#include "surfaces/quad.h"
// Whole, not declared: the history is handed out as the guarded stack, and
// callers reach its QUndoStack side through it.
#include "undo/undostack.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QLineF>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointF>
#include <QtCore/QSet>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtGui/QPolygonF>
#include <QtGui/QVector3D>

#include <functional>
#include <memory>

class BackgroundFilePath;
class ControlNodeRegistry;
class Fixture;
class FixtureDefinition;
class KVVisual;
class Line;
class LineContainer;
class MappableControlNode;
class MediaModel;
class Mesh3DFileModel;
class Output;
class Preset;
class OutputModel;
class PresetModel;
class QAction;
class QIODevice;
class QItemSelectionModel;
class QMimeData;
class QPersistentMappingTable;
class KorMappingCommandHandler;
class QUndoCommand;
class Surface;
class Surface3D;
class SurfaceController;
class SurfaceGroup;
template <class T>
class FileListModel;

// The version of the project file being read or read last (5, the version
// written, until a file is read); the readers of outputs and presets read the
// older layouts by it.
extern int projectFileVersion;

// The project: every surface in one ordered list (row 0 is drawn on top), the
// groups they form, the stage, the media and output ratios, the resource
// lists, the selection and the undo history, and the models of outputs,
// presets and visuals it creates. Every edit goes through it: a public slot
// pushes an undo command, whose redo and undo call a direct setter (a name
// beginning with an underscore), which changes the model and emits the
// signal the views listen to. Direct setters push nothing; the project loader,
// the presets and the controllers call them too.
//
// One document lives as long as the main window; New and Open reuse it through
// clear(). It owns its surfaces (the pointers in surfaces()), the undo stack,
// the mapping table and the control node registry.
// Main thread only.
class Document : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool modified READ isModified)

public:
    // Which kind of row the editors work on. A mode keeps its selection while
    // another one is active.
    enum SelectionMode { SurfacesSelectionMode = 0, OutputsSelectionMode = 1, FixturesSelectionMode = 2 };
    Q_ENUM(SelectionMode)

    // The data roles of the surface rows.
    enum Roles {
        VisibleRole = Qt::UserRole + 1,
        LockedRole = Qt::UserRole + 2,
        HiddenByIsolationRole = Qt::UserRole + 3,
        VisibleControlNodeRole = Qt::UserRole + 4,
        SelectControlNodeRole = Qt::UserRole + 5,
        IsFixtureRole = Qt::UserRole + 6,
        SurfacePointerRole = Qt::UserRole + 8,
        NameRole = Qt::UserRole + 9,
        EditModeRole = Qt::UserRole + 10,
        RowRole = Qt::UserRole + 11,
        OpacityRole = Qt::UserRole + 12,
        RedRole = Qt::UserRole + 13,
        GreenRole = Qt::UserRole + 14,
        BlueRole = Qt::UserRole + 15,
        TopLeftCornerRole = Qt::UserRole + 16,
        TopRightCornerRole = Qt::UserRole + 17,
        BottomRightCornerRole = Qt::UserRole + 18,
        RotationUvRole = Qt::UserRole + 19,
        BlendModeRole = Qt::UserRole + 20,
        UvFlipRole = Qt::UserRole + 21,
        PositionUvRole = Qt::UserRole + 22,
        Rotation3DRole = Qt::UserRole + 23,
        GroupDepthRole = Qt::UserRole + 24,
        FinalLockedRole = Qt::UserRole + 25,
        FinalVisibleRole = Qt::UserRole + 26,
        IsGroupRole = Qt::UserRole + 27,
        ExpandedRole = Qt::UserRole + 28,
        InCollapsedGroupRole = Qt::UserRole + 29,
        ParentGroupRole = Qt::UserRole + 30,
        ParentRowRole = Qt::UserRole + 31,
        VisualIdRole = Qt::UserRole + 32,
        RefreshRole = Qt::UserRole + 33
    };

    // The most commands the history keeps; the oldest go first.
    static const int UndoLimit = 1000;

    explicit Document(QObject *parent = nullptr);
    ~Document() override;

    // --- Item model -------------------------------------------------------

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Names, visibility and locking go through undo commands; a group's
    // expanded flag is view state, set directly.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Rows are dropped between rows, never onto one.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    // "application/x-surfaceindexes": a count and the dragged rows, 32-bit
    // big-endian; null for no index.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    // A move of dragged rows to a top-level position, under the group whose
    // row the view left in the property "dropParentGroupIdx" (negative: top
    // level), as one step. Refused (false, nothing changed): another format or
    // action, a drop onto a row, rows that are not this document's (out of
    // range, repeated, cut short), a target row without a group or not above
    // the drop row, a group put into itself or into one of its members.
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;

    // --- The project as a whole --------------------------------------------

    // Empties the project: history, mappings, surfaces, user files, presets,
    // outputs, ratios, selection groups. The built-in rows of the resource
    // lists stay; so do the stage size and opacities, the audio level, the
    // isolation, the selection mode and lock and the undo-bypass count.
    void clear();

    // True while the history is not at its clean index.
    bool isModified() const;
    // A change that has no step of its own (a control value reaching a
    // surface, a recall from a control) still makes the project differ from
    // its file: modified until the next save, load or clear.
    void markModified();

    // The project file. Loading reads and checks the whole file before it
    // touches the document: a file that cannot be opened, is no project, is
    // older than version 3 or is cut or damaged returns false and leaves the
    // document, its history and its modified mark as they were. A read file
    // replaces the document and empties the history. May show message boxes
    // and file dialogs (missing files). Main thread only.
    bool loadProject(const QString &path);
    // Writes the project (version 5) in place of the file only when every byte
    // reached the disk, then marks the history clean; on any failure the old
    // file stays, the history keeps its mark and false is returned.
    bool saveProject(const QString &path);
    // The project as it stands now, to be written as the file `path` (whose
    // folder the stored paths are relative to): the document is read here, on
    // the main thread, and the writer holds copies of values only, so that it
    // may run on another thread while the show goes on and the document
    // changes. It writes what saveProject writes and returns false when the
    // stream failed.
    std::function<bool(QIODevice *)> projectWriter(const QString &path);
    // Goes up with every change of the project: each step of the history
    // (done, undone, merged), each change outside it, a load and a clear.
    quint64 changeCount() const { return m_changeCount; }
    // The project as it stood at `changeCount` is safe on disk: the history is
    // marked clean when nothing changed since, and left as it is otherwise.
    void markSaved(quint64 changeCount);

    double audioInputLevel() const { return m_audioInputLevel; }
    // Stores, saves ("audioInputLevel") and announces a different level; an
    // equal level (exact comparison) changes and writes nothing.
    void _setAudioInputLevel(double level);

    int mediaRatioNumerator() const { return m_mediaRatioNumerator; }
    int mediaRatioDenominator() const { return m_mediaRatioDenominator; }
    bool isMediaRatioForced() const { return m_mediaRatioForced; }
    int outputRatioNumerator() const { return m_outputRatioNumerator; }
    int outputRatioDenominator() const { return m_outputRatioDenominator; }
    QSize stageSize() const { return m_stageSize; }
    const QString &stageBackgroundImage() const { return m_stageBackgroundImage; }
    double stageBackgroundOpacity() const { return m_stageBackgroundOpacity; }
    const QString &stageMaskImage() const { return m_stageMaskImage; }
    double stageMaskOpacity() const { return m_stageMaskOpacity; }

    // --- Owned and created objects -------------------------------------------

    UndoStack *undoStack() const { return m_undoStack; }
    // The selection of document rows ("DocumentSelectionModel").
    QItemSelectionModel *selectionModel() const { return m_selectionModel; }
    // The proxies of the surface and fixture lists and their selection models
    // ("SurfacesSelectionModel", "FixturesSelectionModel"), both linked to the
    // document selection model; they live as long as the document.
    QAbstractItemModel *surfacesProxy() const { return m_surfacesProxy; }
    QItemSelectionModel *surfacesSelectionModel() const { return m_surfacesSelectionModel; }
    QAbstractItemModel *fixturesProxy() const { return m_fixturesProxy; }
    QItemSelectionModel *fixturesSelectionModel() const { return m_fixturesSelectionModel; }
    PresetModel *presetModel() const { return m_presetModel; }
    OutputModel *outputModel() const { return m_outputModel; }
    MediaModel *mediaModel() const { return m_mediaModel; }
    QPersistentMappingTable *mappingTable() const { return m_mappingTable.get(); }
    ControlNodeRegistry *controlNodeRegistry() const { return m_controlNodeRegistry.get(); }
    FileListModel<BackgroundFilePath> *stageBackgrounds() const { return m_stageBackgrounds.get(); }
    FileListModel<BackgroundFilePath> *stageMasks() const { return m_stageMasks.get(); }
    Mesh3DFileModel *mesh3DFiles() const { return m_mesh3DFiles.get(); }

    // --- Surfaces --------------------------------------------------------------

    // In row order; the document owns them.
    const QVector<Surface *> &surfaces() const { return m_surfaces; }
    // The surface at a row, null outside 0..rowCount()-1.
    Surface *surfaceAt(int row) const;
    // Whether the row is a fixture item, as IsFixtureRole answers; false
    // outside the list.
    bool isFixtureItem(int row) const;
    // Each grouped surface and the group that holds it.
    const QMap<Surface *, SurfaceGroup *> &surfaceParents() const { return m_parents; }
    // Each calibrated 3D surface and the output its calibration uses.
    const QMap<Surface3D *, Output *> &calibrationOutputs() const { return m_calibrationOutputs; }

    // The first surface of that exact name in row order, or null; its row, or -1.
    Surface *surfaceByName(const QString &name) const;
    int surfaceIndexByName(const QString &name) const;
    // The same row, found without a search when the row given holds the only
    // surface of the name (any other row is searched for as above).
    int surfaceIndexByName(const QString &name, int row) const;
    // How many surfaces the name searches above have read since the document
    // was made: the measure of their cost, for tests and profiling.
    qint64 surfaceNameSearchReads() const { return m_nameSearchReads; }
    // Whether a stored preset surface carries the name (skipping one preset).
    bool isSurfaceNameInPresets(const QString &name) const;
    // The same, for the name of the surface at the row: a name whose text
    // the stored surface at that row of a preset holds (a recall gave it)
    // is answered without gathering every stored name.
    bool isSurfaceNameInPresets(const QString &name, int row) const;
    bool isSurfaceNameInOtherPresets(const QString &name, int index) const;
    // The group that holds a surface, null at the top level.
    SurfaceGroup *parentGroup(const Surface *surface) const;
    SurfaceGroup *parentGroup(int row) const;
    // The row of that group, -1 at the top level or when it is not listed.
    int parentRow(const Surface *surface) const;
    int parentRow(int row) const;
    int surfaceRow(const Surface *surface) const;
    int outputRow(const Output *output) const;

    // The group new, pasted or added surfaces join: the one selected group,
    // else the group all selected rows share; -1 for the top level.
    int insertionGroupRow() const;
    // Whether every row (or selected row) has the parent of the first one;
    // false when there is none.
    bool rowsShareParent(const QVector<int> &rows) const;
    bool selectedRowsShareParent() const;
    // The selected rows that no other selected group holds at any depth, in
    // selection order.
    QVector<int> selectedOuterRows() const;

    // Direct setters. The callers announce the row change to the item model
    // around them (beginSurfaceInsertion and the like).
    //
    // Puts the surface at row (0..rowCount()) under the group at parentRow
    // (counted before the insertion; -1, or any row that holds no group, puts
    // it at the top level) and takes ownership. An empty or taken name is
    // made unique first. A row outside the list is refused: the surface is
    // deleted and false returned.
    bool _insertSurface(int row, int parentRow, Surface *surface);
    // Takes the surface at row out of the list and out of its group. Deletes
    // it and returns null with deleteSurface, else hands it to the caller.
    // Members of a removed group that are still listed move to the top level.
    // Null for a row outside the list.
    Surface *_removeSurface(int row, bool deleteSurface);
    // Puts the surface at row into the group at newGroupIdx, or at the top
    // level for a negative index or a row that holds no group. Refuses to put
    // a group into itself or into one of its own descendants.
    void _setSurfaceParent(int row, int newGroupIdx);
    // The same for each row with the group row at its place in groupRows,
    // announced once for all the rows that changed (surfaceParentsChanged):
    // a thousand members joining or leaving a group are one change to the
    // views, not a thousand.
    void _setSurfaceParents(const QVector<int> &rows, const QVector<int> &groupRows);
    // Puts the members of the group at groupRow in the order of the rows
    // given, which must be exactly its members; false, with nothing changed,
    // otherwise. What undo uses to give a group back its own order.
    bool _setGroupMemberOrder(int groupRow, const QVector<int> &memberRows);
    // The rows of the group's members in the group's order; empty for a row
    // that holds no group.
    QVector<int> groupMemberRows(int groupRow) const;
    // Reorders the list: new row p takes the surface of old row newOrder[p];
    // persistent indexes follow their surfaces. Callers bracket it with
    // layoutAboutToBeChanged() and layoutChanged(). Refuses anything but a
    // permutation of all rows.
    bool _reorderSurfaces(const QVector<int> &newOrder);

    // Row change announcements for the commands that insert and remove rows:
    // one row, or a run of neighbouring rows that the views take in one pass.
    void beginSurfaceInsertion(int row);
    void beginSurfaceInsertion(int first, int last);
    void endSurfaceInsertion();
    void beginSurfaceRemoval(int row);
    void beginSurfaceRemoval(int first, int last);
    void endSurfaceRemoval();

    // --- Undo stack and macros ----------------------------------------------

    // Opens every queued macro, most recently queued first (so it becomes the
    // outer one), then pushes; the stack runs redo() at once and owns the
    // command from then on.
    void pushCommand(QUndoCommand *command);
    // Queues a macro text; the macro reaches the history only with the next push.
    void beginMacro(const QString &text);
    // Drops the last queued text when there is one (false); else closes the
    // innermost open macro, true when that was the last one; else false.
    bool endMacro();
    // Closes every open macro, then empties the history.
    void clearUndoStack();
    // One step back or forward. While a step runs the views only mirror the
    // model: the stack refuses whatever their change signals make them push
    // back, so the history is never edited under its feet. The edited visual
    // comes back as it was before the step, or after it.
    void undo();
    void redo();
    bool isStepRunning() const;
    // Takes the last step back and out of the history, so nothing is left to
    // redo: a shape abandoned while drawn leaves no trace.
    void discardLastStep();
    const QUndoCommand *undoCommand(int index) const;
    // Menu actions that step through undo() and redo(); the stack keeps their
    // enabled state and completes their texts.
    QAction *createUndoAction(QObject *parent, const QString &prefix);
    QAction *createRedoAction(QObject *parent, const QString &prefix);
    // Counts up for true, down for false; while above zero the geometry slots
    // apply their values directly instead of pushing commands. Not clamped:
    // callers pair their calls.
    void setUndoBypassed(bool bypassed);
    bool isUndoBypassed() const { return m_undoBypassCount != 0; }
    int undoBypassCount() const { return m_undoBypassCount; }
    int openMacroCount() const { return m_openMacroCount; }
    const QStringList &pendingMacroNames() const { return m_pendingMacroNames; }

    // A change that reaches many rows at once (the whole selection moved,
    // that step undone) is bracketed while its notices go out: a view that
    // rebuilds something over many rows at a row's notice (the frame around
    // the selection) waits for the end and rebuilds once. Brackets nest; the
    // signals come at the outermost ones.
    class ChangeBatch
    {
    public:
        explicit ChangeBatch(Document *document);
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch &) = delete;
        ChangeBatch &operator=(const ChangeBatch &) = delete;

    private:
        Document *m_document = nullptr;
    };
    bool isInChangeBatch() const { return m_changeBatchDepth != 0; }

    // --- Selection modes, groups and isolation ----------------------------------

    SelectionMode selectionMode() const { return m_selectionMode; }
    // Stores the mode; when it changed, saves the old mode's selection,
    // announces the change and restores the new mode's selection.
    void _setSelectionMode(SelectionMode newMode);
    // Fixtures, fixture lines and fixture groups belong to the fixtures mode,
    // every other surface to the surfaces mode, no row to the outputs mode.
    bool belongsToSelectionMode(int row, SelectionMode mode) const;
    // Keeps the mode's selection (the outputs' for mode 1, the document
    // rows' otherwise) and clears it; restoring selects it again.
    void saveSelection(SelectionMode mode);
    void restoreSelection(SelectionMode mode);

    // The selected document rows when `model` has a selection, groups
    // replaced by their members at every depth. A null model stands for the
    // document selection model.
    QModelIndexList selectedIndexesOf(QItemSelectionModel *model) const;
    void appendExpandedIndex(QModelIndexList &list, const QModelIndex &index) const;
    QModelIndexList selectedSurfaceIndexes() const;
    QModelIndexList selectedFixtureIndexes() const;
    QVector<int> selectedSurfaceRows() const;
    QVector<int> selectedFixtureRows() const;
    void updateOutputs();

    bool isObjectIsolationOn() const { return m_isolation; }
    // Named groups of rows; the selection group combo edits the map directly
    // and the document announces a new set with selectionGroupChanged().
    QMap<QString, QList<QPersistentModelIndex>> &selectionGroups() { return m_selectionGroups; }
    const QMap<QString, QList<QPersistentModelIndex>> &selectionGroups() const { return m_selectionGroups; }

public Q_SLOTS:
    QString name(int index) const;
    int editedVisualId() const { return m_editedVisualId; }
    // Nothing for the current id, or for an id (other than -1) that no
    // visual has; else stores it and announces editedVisualChanged.
    void setEditedVisualId(int visualId);
    // A visual leaving the project stops being the edited one: the default
    // visual takes its place.
    void onMediaAboutToBeRemoved(KVVisual *visual);
    // Width over height of the visual's source as shown (its width times its
    // pixel shape) unless the media ratio is forced or the visual has no
    // width (a height of 0 gives 1); else the forced ratio (1 with a
    // denominator of 0).
    double mediaRatioForVisual(const KVVisual *visual) const;
    double mediaRatioForSurface(const Surface *surface) const;
    // Locked itself or inside a locked group, at any depth.
    bool finalLocked(const Surface *surface) const;
    bool finalLocked(int row) const;
    // Visible itself and every group around it visible.
    bool finalVisible(const Surface *surface) const;
    bool finalVisible(int row) const;
    // Frees the GL objects of the surface at the row in the shared context
    // (made current first when the main window offers it). Nothing for a row
    // outside the list.
    void releaseSurfacesGLResources(int row);
    // The visual of the built-in test card ":4x4.png", -1 without one.
    int getDefaultVisualId() const;
    bool alwaysShowFixtureGrid() const { return m_alwaysShowFixtureGrid; }
    void setAlwaysShowFixtureGrid(bool show) { m_alwaysShowFixtureGrid = show; }
    bool isSelectionLocked() const;
    void setSelectionLocked(bool locked);

    // A name that no surface and no preset uses and that no control node
    // below /surfaces keeps for itself: the base itself (without "/") when
    // free, else the base with its trailing number replaced by the
    // first free one counting from 1.
    QString generateUniqueSurfaceName(QString base) const;
    // Names surfaces about to join the list in one step, in the order given:
    // each takes the name generateUniqueSurfaceName would give it were those
    // named before it in the list already.
    void nameNewSurfaces(const QVector<Surface *> &surfaces);

    // Creation: each names the surface, pushes one add command and lets its
    // redo insert a copy on top of the list or under the target group.
    void addSurface(Surface *surface);
    void addLines(LineContainer *lineContainer);
    void addFixture(Fixture *fixture, bool autoMap);
    void addFixture(Fixture *fixture);
    void addMask();
    void addPolygon();
    void addTriangle();
    void add3DSurface(Surface3D *surface3D);
    void addGroup(SelectionMode editionMode);
    void addGroup();

    // The clipboard form ("Korvalite/Surfaces") of the selected surfaces, the
    // members of selected groups included once each; empty without a
    // selection.
    QByteArray copySurfaces() const;
    // One step "Paste Surfaces" that adds the surfaces of clipboard bytes
    // under the insertion group, with names no surface or preset uses, their
    // groups rebuilt, and selects them. Damaged bytes add nothing. The step
    // is one command holding every pasted row, so a paste of N surfaces
    // costs about what opening them costs.
    void pasteSurfaces(const QByteArray &bytes);
    // One step "Duplicate Surface": each selected surface (outside another
    // selected group) is cloned, with its members, moved by (+0.05, -0.05)
    // and put at the top of its level; the duplicates are selected. One
    // command holds every duplicated row, as with a paste.
    void duplicateSurface();
    // The clone of the surface at idx (its members with it) goes to toIndex
    // under toGroupIndex (invalid indexes: its own parent group and the top
    // of that level), in one step "Duplicate Surface"; persistent indexes of
    // the duplicates are appended.
    void duplicateSurface(int idx, QList<QPersistentModelIndex> &duplicatesIndexList, QModelIndex toIndex,
        QModelIndex toGroupIndex);
    // Appends index unless held already, then the members of a group, at any depth.
    void collectSurfaceTree(QModelIndexList &list, const QModelIndex &index) const;

    void removeSelected();
    bool removeSelectedSurfaces();
    bool isSelectionMode(SelectionMode mode) const { return m_selectionMode == mode; }

    void changeSelectionMode(SelectionMode oldMode, SelectionMode newMode);
    void setObjectIsolation(bool isolate);
    bool isIsolated(int index) const;
    int editMode(int index) const;
    void setEditMode(int index, int editMode);
    QString typeName(int index) const;
    const MappableControlNode *getConrolNodeForSurfaceVisible(int index) const;
    const MappableControlNode *getConrolNodeForSurfaceSelect(int index) const;

    void rowsInsertedSlot(const QModelIndex &parent, int start, int end);

Q_SIGNALS:
    void documentCreated();
    void documentLoaded();
    void documentAboutToBeDeleted();
    void itemAdded(int row);
    void itemAboutToBeRemoved(int row);
    void itemRenamed(QString newName, QString oldName);
    void undoStackIndexChanged(int index);
    void cleanChanged(bool clean);
    void audioInputLevelChanged(double level);

    void selectionGroupChanged();
    void editedVisualChanged(int visualId);
    void mediaRatioChanged();
    void outputRatioChanged();
    void stageBackgroundChanged(QString fileName);

    // Rows that changed groups, each with the row of the group it left and
    // of the one it joined (-1: the top level), in one announcement.
    void surfaceParentsChanged(const QVector<int> &rows, const QVector<int> &oldGroupRows,
        const QVector<int> &newGroupRows);
    void selectionModeChanged(Document::SelectionMode oldMode, Document::SelectionMode newMode);
    void objectIsolationChanged();
    void modeChanged(int index, int oldMode, int newMode);

    // --- Surface geometry ------------------------------------------------------
    // Where surfaces lie: the transform handles, the output and input
    // polygons, a quad's embedded mask polygons, its perspective mode, its
    // reset, and the points and tangent links of its warping mesh.
public:
    // Direct setters. Polygons count as equal when every coordinate lies
    // within 1e-12; an equal polygon changes and announces nothing.
    //
    // The output polygon: a quad's four corners (it then takes its position
    // from their centre), a line container's outline, or a polygon's points
    // (the input points follow, padded with (0, 0) or cut to the new count).
    // Other kinds are left alone.
    void _setPositions(int row, const QPolygonF &positions, const void *sender = nullptr);
    // The input polygon, applied by the surface's own kind; not compared.
    void _setUvs(int row, const QPolygonF &uvs, const void *sender = nullptr);
    // A polygon's input points; its output follows when it can map them.
    void _setPolygonUvs(int row, const QPolygonF &uvs, const void *sender = nullptr);
    // The embedded mask of a quad, from the output or the input side; the
    // other side follows when the mask can map it. Other kinds: nothing.
    void _setMaskPositions(int row, const QPolygonF &positions);
    void _setMaskUvs(int row, const QPolygonF &uvs);
    // Leaving perspective mode makes the quad the rectangle, in its own
    // rotated frame, that bounds its corners.
    void _setPerspective(int row, bool perspective);
    // Upright corners in the media's proportions, rotations 0, the whole
    // medium as the input polygon.
    void _resetQuad(int row);
    // One point of a quad's warping mesh. In a bezier grid a vertex carries
    // its tangents and inner points along, and a tangent of a linked vertex
    // turns the opposite tangent (which stays in place when the tangent is
    // dropped onto its vertex); points outside the grid are left alone.
    void _setMeshPosition(int row, int x, int y, const QPointF &position);
    // Both tangent links of vertex (x, y) (vertex numbers, not point
    // indexes); linking makes each tangent pair collinear.
    void _setBezierLink(int row, int x, int y, bool linked);
    void _setMeshUv(int row, int x, int y, const QPointF &uv);
    // Puts output mesh points, by point index (y times the grid's point
    // columns plus x), exactly where an undo step recorded them, without the
    // tangent rules; announces each point that moves. Indexes outside the
    // grid are left out.
    void _restoreMeshPositions(int row, const QMap<int, QPointF> &points);
    // The input side of a polygon as recorded: its input points, its input
    // frame and its input handle, set as they are (the output side does not
    // follow). Other kinds: nothing.
    void _restorePolygonInput(int row, const QPolygonF &polygonUvs, const QPolygonF &uvs, const QPointF &positionUv);
    // A quad's corners as recorded, set as they are (the position handle
    // stays), after the mesh has framed them anew; announced when they move.
    void _restoreQuadCorners(int row, const QPolygonF &corners);
    // A line container's anchors and the anchors a save writes for them, as
    // recorded (not worked out from the map anew); announced when the anchors
    // move. Other kinds: nothing.
    void _restoreLineAnchors(int row, const QPolygonF &anchors, const QPolygonF &savedAnchors);
    // The whole geometry of a quad or polygon surface as recorded, every
    // number set as it is (nothing worked out from another), each side
    // announced when it moved. Other kinds, and a record of none: nothing.
    void _restoreGeometry(int row, const SurfaceGeometry &geometry);
    // The geometry a step that moves a surface's handle takes back: what the
    // row held before views wrote geometry for it outside any step in this
    // turn of the event loop, its turns and scales as they are (a gesture
    // turns or moves an item, which writes its geometry, then commits the
    // handle), else what it holds now.
    SurfaceGeometry geometryBeforeStep(int row);
    // Both tangent link lists of a quad's grid as recorded.
    void _restoreMeshLinks(int row, const QVector<bool> &horizontal, const QVector<bool> &vertical);
    // For the surface controller: store without comparing, then announce
    // with the undo bypass raised so that views answer without recording.
    // The writer given (a control node) travels in the change notice, and
    // in the notices of the geometry views write back meanwhile through the
    // polygon slots: they answer that writer's value.
    void _setPosition(int row, const QPointF &position, const void *sender = nullptr);
    void _setPositionUv(int row, const QPointF &position, const void *sender = nullptr);
    void _setRotation(int row, double rotation, const void *sender = nullptr);
    void _setRotationUv(int row, double rotation, const void *sender = nullptr);
    void _setScale(int row, double scale, const void *sender = nullptr);
    void _setScaleUv(int row, double scale, const void *sender = nullptr);

public Q_SLOTS:
    // The transform handles: a LOG line, then a command unless the value is
    // the current one (points within 1e-12, angles and scales exactly).
    void setPosition(int index, const QPointF &position);
    void setPositionUv(int index, const QPointF &position);
    void setRotation(int index, double rotation);
    void setRotationUv(int index, double rotation);
    void setScale(int index, double scale);
    void setScaleUv(int index, double scale);
    // The polygon slots apply their value at once while the undo bypass is
    // raised, and otherwise push a command.
    void setPositions(int index, const QPolygonF &p);
    void setUvs(int index, const QPolygonF &uv);
    void setPolygonUvs(int index, const QPolygonF &uv);
    void setMaskPositions(int index, const QPolygonF &pol);
    void setMaskUvs(int index, const QPolygonF &pol);
    void setPerspective(const QVector<int> &indexes, bool perspective);
    void resetQuad(const QVector<int> &indexes);
    void setMeshPosition(int quadIndex, int x, int y, const QPointF &position);
    void setBezierLink(int quadIndex, int x, int y, bool linked);
    void setMeshUv(int quadIndex, int x, int y, const QPointF &uv);

public:
    // One step for the geometry that views write for several surfaces at
    // once (the whole selection moved by a key or by the pointer). While it
    // is open the geometry slots above apply what they are given at once,
    // as with the undo bypass, inside a change batch, and each written row's
    // whole geometry is kept from before its first write; closing it pushes
    // one step that puts every such row's geometry back as it was, and on
    // redo as it is then, to the last bit (none when no row moved). The step
    // is named after the first slot written, as that slot's own step would
    // be ("Modify Vertices" for an outline). Openings nest: the outermost
    // closing pushes. A step that continues the previous one (the repeats
    // of a held key) joins a step of its kind on top of the history however
    // long after it comes, as the merge window would join it: a slow show
    // still makes one step of one held key.
    void beginGeometryStep(bool continuesPrevious = false);
    void endGeometryStep();
    bool isGeometryStepOpen() const { return m_geometryStep.depth != 0; }
    // A geometry step open for as long as it lives, when asked for and there
    // is a document.
    class GeometryStepScope
    {
    public:
        GeometryStepScope(Document *document, bool open, bool continuesPrevious = false);
        ~GeometryStepScope();
        GeometryStepScope(const GeometryStepScope &) = delete;
        GeometryStepScope &operator=(const GeometryStepScope &) = delete;

    private:
        Document *m_document = nullptr;
    };

Q_SIGNALS:
    // The outermost change batch begins, and ends.
    void changeBatchStarted();
    void changeBatchFinished();
    void positionUvChanged(int row);
    void polygonSizeChanged(int row);
    void polygonUvsChanged(int row);
    void maskPositionsChanged(int row);
    void maskUvsChanged(int row);
    void perspectiveChanged(int row);
    void meshPositionChanged(int row, int x, int y);
    void meshUvChanged(int row, int x, int y);
    void bezierLinkChanged(int row, int x, int y);

private:
    // Inner points of the bezier patches around vertex point (x, y): each
    // completes the parallelogram of the two tangents beside it.
    void _updateMeshInnerPoints(int row, int x, int y);
    // --- End of surface geometry ------------------------------------------------

    // --- Surface properties ---------------------------------------------------
    // The non-geometric properties of surfaces: name, lock and visible flags,
    // blending, UV flip, the modulation colour, mask inversion, soft edges,
    // the visual shown, and a quad's warping-mesh and mask settings.
public:
    // Direct setters: no undo command. The flag, mode and colour setters
    // compare first (exactly) and announce nothing for an unchanged value; a
    // row outside the list, or holding a kind the setter does not handle,
    // changes nothing and is logged. Each change ends with dataChanged of the
    // row where the surface list shows the property.
    void _setSurfaceNames(int row, const QString &name);
    void _setLocked(int row, bool locked);
    void _setVisible(int row, bool visible, const void *sender = nullptr);
    void _setBlendMode(int row, Surface::BlendModes blend, const void *sender = nullptr);
    void _setUvFlip(int row, Surface::Flips uvFlip, const void *sender = nullptr);
    // Colour components in 0..1 (values outside are clamped); the colour keeps
    // 8 bits, each component being its value times 255, truncated.
    void _setOpacity(int row, double opacity, const void *sender = nullptr);
    void _setRed(int row, double red, const void *sender = nullptr);
    void _setGreen(int row, double green, const void *sender = nullptr);
    void _setBlue(int row, double blue, const void *sender = nullptr);
    // Mask surfaces only.
    void _setInvertMask(int row, bool inverted, const void *sender = nullptr);
    // Quads only, as are the mesh and mask setters below.
    void _setQuadMaskInverted(int row, bool inverted, const void *sender = nullptr);
    void _setSoftEdgeSettings(int row, bool active, double gamma, const SoftEdgePartSettings &left,
        const SoftEdgePartSettings &right, const SoftEdgePartSettings &top, const SoftEdgePartSettings &bottom);
    // A group passes the id on to each of its members, at any depth, and
    // changes nothing itself.
    void _setVisualId(int row, int visualId, const void *sender = nullptr);
    // A name that no visual has changes nothing.
    void _setVisualByName(int row, const QString &name, const void *sender = nullptr);
    void _setMeshSettings(int row, bool meshEnabled, bool bezierEnabled, bool showUvGrid, bool showMeshGrid,
        bool inputOutputLinked, const QSize &size, int subdivisionLevel);
    // Replace the whole output (input) point list of the warping mesh.
    void _notifyMeshPositions(int row, const QPolygonF &positions);
    void _notifyMeshUvs(int row, const QPolygonF &uvs);
    void _resetMesh(int row);
    void _spherizeMesh(int row);
    // maskUvs becomes the mask's input polygon only when the mask is switched
    // from off to on.
    void _setMaskSettings(int row, bool maskEnabled, bool invertedMask, Quad::Attachment attachTo,
        const QPolygonF &maskUvs);
    // Empty a quad's embedded mask (a mask surface's points). The first
    // selected row is deselected and selected again around it, so that the
    // stage editor rebuilds its items; without a selection none changes.
    void _resetQuadMask(int row);
    void _resetMask(int row);

public Q_SLOTS:
    // Each pushes one command (setVisible for a row list one per row; they
    // merge into one step). setName pushes nothing for an empty or unchanged
    // name and otherwise makes the name unique first.
    void setName(int index, QString name);
    void setLocked(QVector<int> indexes, bool locked);
    void setVisible(QVector<int> indexes, bool visible);
    void setVisible(int index, bool visible);
    void setBlendMode(QVector<int> indexes, Surface::BlendModes blend);
    void setUvFlip(QVector<int> indexes, Surface::Flips uvFlip);
    void setOpacity(QVector<int> indexes, double opacity);
    void setRed(QVector<int> indexes, double red);
    void setGreen(QVector<int> indexes, double green);
    void setBlue(QVector<int> indexes, double blue);
    void setInvertMask(QVector<int> indexes, bool inverted);
    void setSoftEdgeSettings(int index, bool active, double gamma, SoftEdgePartSettings left,
        SoftEdgePartSettings right, SoftEdgePartSettings top, SoftEdgePartSettings bottom);
    void modifyMeshSettings(QVector<int> indexes, bool meshEnabled, bool bezierEnabled, bool showUvGrid,
        bool showMeshGrid, bool inputOutputLinked, QSize size, int subdivisionLevel);
    void resetMesh(QVector<int> indexes);
    void spherizeMesh(QVector<int> indexes);
    // Turning on the mask of the quad at the first row opens the macro
    // "Create Quad Mask"; the two resets always open one ("Reset Quad Mask",
    // "Reset Mask"). Each stays open while the stage editor edits the mask,
    // which closes it when that editing ends.
    void modifyMaskSettings(QVector<int> indexes, bool maskEnabled, bool invertedMask, Quad::Attachment attachTo);
    void resetQuadMask(int index);
    void resetMask(int index);

    // The visual of a surface; a group answers the one all its members share,
    // -1 when they differ or it has none.
    int visualId(int index) const;
    // Looked up without loading; null when none.
    KVVisual *visual(int surface_index) const;
    KVVisual *editedVisual() const;
    // The visual a new surface shows: the default media, else -1.
    int getVisualIdForNewSurface() const;
    // The visual a mask, polygon or triangle drawn now shows: the edited
    // visual, or while none is edited (a selection of several media) the one
    // a new surface takes. A project keeps no surface without a visual (-1
    // reads back as the default one), so none is made.
    int visualIdForDrawnSurface() const;

Q_SIGNALS:
    // One value of the surface of the row changed: the field that names it,
    // the member it is of (a fixture slider's component, a light's index;
    // -1 for none) and who wrote it (null: nobody that said so). Sent by
    // the direct setters, which pass on the writer their caller names (a
    // control node gives itself), and by the steps that change a surface in
    // place. Views that show one property filter it by field.
    void surfaceChanged(int row, SurfaceField field, int member, const void *sender);
    void meshSettingsChanged(int row);
    void meshPositionsChanged(int row);
    void meshUvsChanged(int row);
    // --- End of surface properties ------------------------------------------------

    // --- Line containers and the stage ---------------------------------------
    // The lines of line containers (adding, removing, replacing, their points,
    // widths, styles and settings, the container's line selection) and the
    // document's stage: its size, background and mask pictures with their
    // opacities and lists, and the audio input level.
public:
    // The line at that index of the line container at row; null when the row
    // holds no line container or the index is outside its lines.
    Line *lineAt(int row, int lineID) const;

    // Direct setters of lines. Rows that hold no line container and line
    // indexes outside the container change nothing; an unchanged value is
    // not announced.
    //
    // Inserts the line at lineID (the lines from there on move up by one) and
    // hands it to the container; a line that cannot be placed is deleted.
    void _addLine(int row, int lineID, Line *line);
    // Takes the line out without deleting it (the caller fetched it first with
    // lineAt and now holds it); the selected line numbers follow.
    void _removeLine(int row, int lineID);
    // When line lineID's input points differ (beyond 1e-12), every line of the
    // container gets `pol`: they all share one input polygon.
    void _setLineUvs(int row, int lineID, const QPolygonF &pol);
    void _setLinePositions(int row, int lineID, const QPolygonF &pol);
    // Deletes every line and makes one per segment, with the input line from
    // (0, 0.5) to (1, 0.5); announced by lineRemoved per former line and one
    // lineAdded(row, 0).
    void _setLineContainerLines(int row, const QVector<QLineF> &lines);
    // A change of the textured flag also changes what the container shows.
    void _setLinesSettings(int row, const LineContainerSettings &settings, const void *sender = nullptr);
    void _setLineWidth(int row, int lineID, double width);
    // Any style but 0 is the round cap (32); 0 is the flat cap.
    void _setLineStyle(int row, int lineID, int style);

    // Stage. Each slot-like setter pushes one command unless the value is the
    // one held (sizes and paths exactly, opacities and level with ==, so a NaN
    // always counts as new); the direct setters announce only a change, but
    // for the two pictures, which are announced on every call.
    void setStageSize(int width, int height);
    void _setStageSize(int width, int height);
    void setStageBackgroundImage(const QString &file);
    void _setStageBackgroundImage(const QString &file);
    void setStageMaskImage(const QString &file);
    void _setStageMaskImage(const QString &file);
    void setStageBackgroundOpacity(double opacity);
    void _setStageBackgroundOpacity(double opacity);
    void setStageMaskOpacity(double opacity);
    void _setStageMaskOpacity(double opacity);
    void setAudioInputLevel(double level);
    // The media ratio forced on every visual: always one step, even for the
    // values held; the direct setter announces only a change.
    void setMediaRatio(bool forced, int numerator, int denominator);
    void _setMediaRatio(bool forced, int numerator, int denominator);

public Q_SLOTS:
    // The new line is named "Line n", n being the number of lines before it;
    // it takes line 0's input points, or the middle of the input in an empty
    // container. A second or later line opens the macro "Add Line", left open
    // for the stage editor to close when the line is drawn.
    void addLine(int index);
    // Both apply at once while the undo bypass is raised.
    void setLineUvs(int index, int lineID, const QPolygonF &pol);
    // Nothing for the line's current points.
    void setLinePositions(int index, int lineID, const QPolygonF &pol);
    // Nothing for an empty list.
    void setLineContainerLines(int index, const QVector<QLineF> &lines);
    void removeLine(int index, int lineID);
    // With refIndex 0 or more, each container changes only the fields in which
    // `settings` differ from the current settings of the container at refIndex.
    void modifyLinesSettings(const QVector<int> &indexes, const LineContainerSettings &settings, int refIndex);
    void modifyLinesSettings(const QVector<int> &indexes, const LineContainerSettings &settings);
    // Per container its selected lines, or all of them when none is selected.
    void setLineWidth(const QVector<int> &indexes, double width);
    void setLineStyle(const QVector<int> &indexes, int style);
    // Replaces the lines of the container with the projected visible mesh
    // edges of the first 3D surface among `indexes` that has fewer of them
    // than the "maxLineCount" setting (2000 by default). False, with nothing
    // changed, when a row holds no 3D surface, every surface has too many
    // edges, or the first that fits has none.
    bool createLinesFromSurface3D(int lineContainerIndex, const QVector<int> &indexes);
    // The container's selection, without undo: true makes lineID the only
    // selected line; false deselects lineID (the others stay as they are).
    void selectLine(int idx, int lineID, bool selected);
    void clearLineSelection(int idx);

    // Removing a picture of a stage list is one step that also clears the
    // stage background (mask) when it shows that picture. Rows must be user
    // rows of the list.
    void removeBackgroundImage(int row);
    void removeMaskImage(int row);
    // Announces the background (mask) again when it is the picture of that
    // row, so that the views load the file afresh.
    void reloadBackgroundImage(int row);
    void reloadMaskImage(int row);
    // One step that removes every control mapping of the project. Pushed
    // straight onto the stack: queued macro names stay queued.
    void clearAllMappings();

Q_SIGNALS:
    void lineAdded(int row, int lineID);
    void lineRemoved(int row, int lineID);
    void lineUvsChanged(int row, int lineID);
    void linePositionsChanged(int row, int lineID);
    void linesGeometryChanged(int row);
    void lineSettingsChanged(int row, int lineID);
    void stageSizeChanged();
    void stageBackgroundOpacityChanged(double opacity);
    void stageMaskChanged(QString fileName);
    void stageMaskOpacityChanged(double opacity);
    // --- End of line containers and the stage -----------------------------------

    // --- Visual parameters -----------------------------------------------------
    // The playback parameters of a visual (speed, play state, looping mode,
    // loop range, audio track and level), any input attribute of a visual's
    // media source, and the slider components of LED fixtures. The looping
    // mode travels as its int index (MediaWithTimeline::LoopingMode: 0 loop,
    // 1 play once) so that this header need not pull in the media headers.
public:
    // The current value of a source input (the source attribute of that key);
    // invalid when the visual, its source or the attribute is missing.
    QVariant mediaInputValue(int visualId, const QString &key) const;

    // Direct setters: no undo command. Each compares first (exactly) and
    // announces nothing for an unchanged value; a visual id that no visual
    // has changes nothing. Speed, play state, looping mode and loop range act
    // on movies only; the audio setters act on any visual. The signal carries
    // the value passed.
    void _setVisualSpeed(int visualId, double speed);
    void _setVisualPlaying(int visualId, bool playing);
    void _setVisualLoopingMode(int visualId, int mode);
    void _setVisualLoopStart(int visualId, double seconds);
    void _setVisualLoopEnd(int visualId, double seconds);
    void _setVisualAudioEnabled(int visualId, bool enabled);
    void _setVisualAudioLevel(int visualId, double level);
    // Stores the value in the visual and applies it to its source's attribute
    // of that key, then announces mediaInputValueChanged and, for a playback
    // key, the matching playback signal. An invalid value (the old value of a
    // change made while the source lacked the attribute) changes nothing:
    // stored, it would later reach the source as 0.
    void _setMediaInputValue(int visualId, const QString &input, const QVariant &value);
    // A row that holds no fixture changes nothing (logged).
    void _setFixtureSliderValue(int index, uint componentID, float value, const void *sender = nullptr);

public Q_SLOTS:
    // Each pushes one command, unless no visual has the id or the value is
    // the current one; the movie parameters push nothing for other visuals.
    // Changes of one parameter of one visual in quick succession form one step.
    void setVisualSpeed(int visualId, double speed);
    void setVisualPlaying(int visualId, bool playing);
    void setVisualLoopingMode(int visualId, int mode);
    void setVisualLoopStart(int visualId, double seconds);
    void setVisualLoopEnd(int visualId, double seconds);
    void setVisualAudioEnabled(int visualId, bool enabled);
    void setVisualAudioLevel(int visualId, double level);
    // Nothing for the current value; without a visual the current value is
    // invalid, so a valid one still pushes a step that changes nothing.
    void setMediaInputValue(int visualId, QString attributeId, QVariant value);
    // One command per call; a slider gesture merges into one step.
    void setFixtureSliderValue(int index, uint componentID, float value);

Q_SIGNALS:
    void mediaInputValueChanged(int visualId, QString input, QVariant value);
    void visualSpeedChanged(int visualId, double value);
    void visualPlayingChanged(int visualId, bool value);
    void visualLoopingModeChanged(int visualId, int value);
    void visualLoopStartChanged(int visualId, double value);
    void visualLoopEndChanged(int visualId, double value);
    void visualAudioEnabledChanged(int visualId, bool value);
    void visualAudioLevelChanged(int visualId, double value);
    // --- End of visual parameters ----------------------------------------------

    // --- Outputs -----------------------------------------------------------------
    // The document's share of the outputs, which the output model edits
    // itself otherwise: a new output covering the stage, removing the selected
    // outputs, the output ratio, and keeping the 3D surfaces calibrated
    // against an output in step with it.
public:
    // Numerator over denominator; 1 when the denominator is 0.
    double outputRatio() const;
    // One step "Change Output Ratio", unless both values are the ones held.
    void setOutputRatio(int numerator, int denominator);
    // Stores and announces a ratio that differs in either value.
    void _setOutputRatio(int numerator, int denominator);
    // A new output ("Main Projector" in an empty model) the size of the stage
    // and centred on it, in the normalised units of the 800 x 600 reference
    // scene; added as one step "Add Output".
    void addOutput();

public Q_SLOTS:
    // One step "Remove Outputs" for the outputs selected in the output model;
    // nothing without a selection.
    void removeSelectedOutputs();
    // Resets the calibration of every 3D surface calibrated against the
    // output at that row; the output model calls it, inside its removal
    // macro, for each output it removes.
    void resetSurfaces3DUsingOutput(int m_outputID);
    // The output at that row moved, turned or changed scale (or size, from
    // oldSize to newSize): the 3D surfaces calibrated against it follow.
    void updateSurface3DOutputRelations(int outputIndex);
    void updateSurface3DOutputRelations(int outputIndex, QSizeF oldSize, QSizeF newSize);

private:
    // Connects the output model's position, rotation, scale and size signals
    // to updateSurface3DOutputRelations; the constructor calls it once.
    void connectOutputModelSignals();
    // The document rows of the 3D surfaces calibrated against the output, in
    // ascending order.
    QVector<int> surface3DRowsCalibratedAgainst(const Output *output) const;
    // --- End of outputs ------------------------------------------------------------

    // --- 3D surfaces ---------------------------------------------------------------
    // The calibration of 3D surfaces against an output (the 3D-surface-to-
    // output map and the links) and their 3D edit mode.
public:
    // The 3D surface at the row; null for other rows and kinds.
    Surface3D *surface3DAt(int row) const;
    // One step "Reset Calibration" (see ResetCalibrationCommand).
    void resetCalibration(int index);
    // Unlinks the surface from its output, resets its calibration, drops its
    // vertex edits and announces the new transform mode; nothing for a row
    // that is not a 3D surface.
    void _resetCalibration(int index);
    // Inserts the link at linkIndex when an output holds it, linking a
    // surface without calibration output to that output first.
    void _insertSurface3DLink(int index, int linkIndex, const Surface3DLink &link);
    // The output a new link of the surface belongs to, or null.
    Output *calibrationOutputForLink(Surface3D *surface, const Surface3DLink &link) const;
    // The first output, in output-model order, that contains every point.
    Output *outputContainingPoints(const QPolygonF &points) const;
    void _linkSurface3DToOutput(Surface3D *surface, Output *output);
    void _unlinkSurface3DFromOutput(Surface3D *surface);

public Q_SLOTS:
    // 0 for a row that is not a 3D surface.
    Surface3D::EditMode3D editMode3D(int index) const;
    // Stores the mode and announces it, also when it is the one held;
    // nothing for other rows.
    void _setEditMode3D(int index, Surface3D::EditMode3D editMode);

Q_SIGNALS:
    void mode3DChanged(int idx, Surface3D::EditMode3D oldMode, Surface3D::EditMode3D newMode);
    void insertSurface3DLink(int idx, int linkIndex);
    void updateSurface3DLinks(int idx);
    void transformModeChanged(int idx);
    void surface3DGeometryChanged(int index);

private:
    // The 3D surfaces calibrated against the output at that row, and those
    // the presets link to it, follow it: their links are rescaled from
    // oldSize to newSize when both are given, else re-placed on the stage.
    void followOutput(int outputIndex, const QSizeF *oldSize, const QSizeF *newSize);
    // --- End of 3D surfaces -----------------------------------------------------------

    // --- Editing of 3D surfaces --------------------------------------------------------
    // The undoable edits of 3D surfaces (document_surface3dedit.cpp): the
    // calibration links and transform mode, the Euler rotation, the material
    // colours and shininess, the render modes, the lights and their shadow
    // maps, the octree display and the vertex and UV handles. Each slot builds
    // one command and pushes it; the command's undo and redo come back through
    // the direct setters (names beginning with an underscore), which leave a
    // row without a 3D surface (or without that light, or link) alone. Rows
    // that hold no 3D surface, or not the light named, are left out of a
    // command; a command left without rows is not pushed.
public:
    // 0 for a row that is not a 3D surface.
    int transformMode(int index) const;
    // One step "Change Calibration Mode"; leaving mode 2 drops the vertex
    // edits, which the undo puts back.
    void setTransformMode(int index, int mode);

    // The links of the 3D surface; 0 and a shared empty link for other rows
    // and link indexes.
    int surface3DLinkCount(int index) const;
    const Surface3DLink &surface3DLink(int index, int linkIndex) const;
    // One step "Add a 3D2D link" appending a link from the vertex to the
    // stage point, when an output holds the point; else nothing.
    void addSurface3DLink(int index, int meshID, int vertexID, const QPointF &point2D);
    // One step "Update 3D2D link" moving the link's stage point. Updates
    // without full calibration merge with the next update of that link,
    // whatever the time between them.
    void pushUpdateSurface3DLink(int index, int linkIndex, const QPointF &point2D, bool fullCalibration);
    // One step "Remove a 3D2D link"; nothing for a link the surface lacks.
    void pushRemoveSurface3DLink(int index, int linkIndex);
    // Removes the link (the surface recalibrates), then removeSurface3DLink
    // and dataChanged; the later links move down by one.
    void _removeSurface3DLink(int index, int linkIndex);
    // Replaces the link and recalibrates (fully when fullCalibration), then
    // updateSurface3DLinks and dataChanged.
    void _setSurface3DLink(int index, int linkIndex, const Surface3DLink &link, bool fullCalibration);

    // The vertex and UV edits of the 3D surface; a shared empty map for
    // other rows.
    const Surface3D::MeshModifications &surface3DMeshModifications(int row) const;
    const Surface3D::UvsModifications &surface3DUvsModifications(int row) const;
    // Move one vertex (stage position with depth) or one vertex's UV and
    // record the edit; no signal: the handle commands announce each row once.
    void _setSurface3DVertexPosition(int index, int meshID, int vertexID, const QVector3D &position);
    void _setSurface3DVertexUv(int index, int meshID, int vertexID, const QPointF &uv);

    // Every bit of mode set (for 0: no bit set); false for other rows.
    bool surface3DRenderModeEnabled(int index, int mode) const;

    // The shadow map of a light: precision is the level (0 off, n on at
    // 32 * 2^(n-1) pixels). Then the change notice of the light (Lights).
    void _setSurface3DShadowMapPrecision(int index, int lightID, int precision);
    void _setSurface3DShadowMapEnabled(int index, int lightID, bool enable);
    void _setSurface3DShadowMapSize(int index, int lightID, int size);
    void _setSurface3DShadowMapSamples(int index, int lightID, int samples);
    void _setSurface3DShadowMapOffset(int index, int lightID, float offset);

public Q_SLOTS:
    // (0, 0, 0) for a row that is not a 3D surface.
    QVector3D rotation3D(int index) const;
    // The colours as drawn; an invalid colour for other rows.
    QColor surface3DWireframeColor(int index) const;
    QColor surface3DSolidColor(int index) const;
    QColor surface3DTextureColor(int index) const;

    // One step "Change the Mesh of the 3D Surface"; logged always, pushed only
    // for a 3D surface whose angles differ. Steps within 200 ms merge.
    void setRotation3D(int index, const QVector3D &rotation);

    // Material of the listed 3D surfaces; a drag over the same rows merges
    // into one step while its values follow within 200 ms.
    void setSurface3DWireframeColor(const QVector<int> &indexes, const QColor &val);
    void setSurface3DSolidColor(const QVector<int> &indexes, const QColor &val);
    void setSurface3DTextureColor(const QVector<int> &indexes, const QColor &val);
    void setSurface3DAmbiantColor(const QVector<int> &indexes, const QColor &color);
    void setSurface3DSpecularColor(const QVector<int> &indexes, const QColor &color);
    void setSurface3DShininess(const QVector<int> &indexes, float shininess);
    // Sets (enabled) or clears the bits of renderMode (Surface3D::RenderModeBits)
    // on the listed 3D surfaces; undo gives each its own former state.
    void setSurface3DRenderMode(const QVector<int> &index, int renderMode, bool enabled);

    // The octree display of one 3D surface; steps within 200 ms merge.
    void setShowOctree(int index, bool showOctree);
    void setShowOctreeDepth(int index, int depth);
    void setShowOctreeCell(int index, bool showCells);
    void setShowOctreeCellID(int index, const QVector3D &cellID);

    // One light (lightID) of the listed 3D surfaces; a drag over the same
    // rows and light merges into one step while its values follow within
    // 200 ms.
    void setSurface3DLightDistance(const QVector<int> &idx, int lightID, float distance);
    void setSurface3DLightLongitude(const QVector<int> &idx, int lightID, float longitude);
    void setSurface3DLightLatitude(const QVector<int> &idx, int lightID, float latitude);
    void setSurface3DLightColor(const QVector<int> &idx, int lightID, const QVector3D &color);
    void setSurface3DLightAttenuated(const QVector<int> &idx, int lightID, bool attenuated);
    void setSurface3DLightAttenuationType(const QVector<int> &idx, int lightID, int type);
    void setSurface3DLightAttenuation(const QVector<int> &idx, int lightID, float attenuation);
    void setSurface3DLightSpot(const QVector<int> &idx, int lightID, bool spot);
    void setSurface3DLightSpotExponent(const QVector<int> &idx, int lightID, float exponent);
    void setSurface3DLightSpotCutoff(const QVector<int> &idx, int lightID, float cutoff);
    void setSurface3DShadowMapPrecision(const QVector<int> &idx, int lightID, int precision);
    void setSurface3DShadowMapEnabled(const QVector<int> &idx, int lightID, bool enable);
    void setSurface3DShadowMapSize(const QVector<int> &idx, int lightID, int size);
    void setSurface3DShadowMapSamples(const QVector<int> &idx, int lightID, int samples);
    void setSurface3DShadowMapOffset(const QVector<int> &idx, int lightID, float offset);

    // A dragged vertex handle (stage position with depth) or UV handle of a
    // 3D surface; the handles moved within 200 ms of each other, on any
    // surfaces, form one step.
    void setSurface3DMeshHandlePosition(int index, int meshID, int vertexID, const QVector3D &normalizedPoint);
    void setSurface3DUVMeshHandlePosition(int index, int meshID, int vertexID, const QPointF &normalizedPoint);

Q_SIGNALS:
    void removeSurface3DLink(int idx, int linkIndex);
    void showOctreeChanged(int idx);
    void showOctreeDepthChanged(int idx);
    void showOctreeCellChanged(int idx);
    void showOctreeCellIDChanged(int idx);
    // --- End of editing of 3D surfaces --------------------------------------------------

    // --- 3D mesh files ---------------------------------------------------------------
    // The project's 3D model files (mesh3DFiles: built-in meshes first) and
    // the 3D surfaces made on them. A surface keeps only the name of its
    // file; the document gives it the model's meshes whenever it is added,
    // re-added, pasted, loaded or reset, or changes file.
public:
    // The row of the file, or -1; files compare by name.
    int mesh3DFileIndex(const FilePath &file) const;
    // The loaded meshes of the file's row; null when it is not listed.
    QSharedDataPointer<Mesh3D> mesh3DOfFile(const FilePath &file) const;
    QSharedDataPointer<Mesh2D> mesh2DOfFile(const FilePath &file) const;
    // The row of the file: the row it already has, or, when it loads, a new
    // row added as one step "Add 3D Mesh"; -1 when it is not listed and does
    // not load, Mesh3DLoadCancelled when the user cancelled its load. The load
    // goes through the installed Mesh3DLoadRunner when there is one.
    int addMesh3DFile(const QString &fileName);
    // Appends the entry (no test for a duplicate) and returns its row.
    int _addMesh3DFile(const Mesh3DFilePath &file);
    // Removes the last row listing that file; the built-in rows stay.
    void _removeMesh3DFile(const Mesh3DFilePath &file);
    // One step "Remove 3D Mesh" for the file of that row, used or not; nothing
    // for a built-in row or a row outside the model.
    void removeMesh3DFile(int meshRow);
    // Whether a 3D surface of the document, or one kept by a preset, shows
    // the file of that row.
    bool isMesh3DFileUsed(int meshRow) const;
    bool isMesh3DFileUsedInPresets(int meshRow) const;
    // A copy of the 3D surface's file (with its shared meshes); an empty one
    // for other rows.
    Mesh3DFilePath surface3DMeshFile(int row) const;
    // Gives the surface the model's meshes of its file and replays its
    // vertex and UV edits.
    void giveSurface3DMeshes(Surface3D *surface) const;
    // Drops the vertex edits of the 3D surface: its meshes again from the
    // model, the UV edits replayed, then surface3DGeometryChanged. Nothing
    // for other rows or when the model has no mesh for its file.
    void _reloadSurface3DMesh(int index);
    // addSurface3D, then the new surface named after the file (undoable
    // rename); nothing is renamed when nothing was added.
    void addSurface3DFromMeshFile(int meshRow);
    // Every dropped file with the suffix obj (any case) becomes a mesh file,
    // when it is not one already, and gets a new 3D surface; one step "Drop
    // mesh models". True when at least one file was taken.
    bool dropMeshModels(const QMimeData *data);

public Q_SLOTS:
    // A 3D surface on the file of that row, centred in the visible part of
    // the main window's preview, as one step "Add 3D Surface". Nothing for a
    // row without mesh or without preview ("No preview window !!!").
    void addSurface3D(int currentModel);
    // --- End of 3D mesh files ----------------------------------------------------------

    // --- Fixtures ----------------------------------------------------------------------
    // Art-Net addressing of fixtures entering the document, and the undoable
    // edits of the values a fixture keeps: its Art-Net address, filtering,
    // response curve and definition. (The response curve's direct setter sits
    // with the controls; the sliders with the visual parameters.)
public:
    // Gives a fixture about to be added the address just after the highest
    // one in use (largest subnet, then universe, then last channel), moving
    // on to the next universe or subnet when it would end past channel 512.
    // When no subnet up to 15 has room, it goes to subnet 0, universe 0,
    // channel 1 with a log line and false is returned. Nothing for null.
    bool assignFixtureAddress(Fixture *fixture);
    // The same, for one of several fixtures joining the list in one step:
    // those placed before it count as in use.
    bool assignFixtureAddress(Fixture *fixture, const QVector<const Fixture *> &placed);
    // Attaches the fixture at the row to the definition (not owned: the
    // fixture definitions library keeps it; null detaches), then announces
    // fixtureChanged and dataChanged for the row, even when it had that
    // definition already. A row that holds no fixture changes nothing
    // (logged).
    void _setFixtureDefinition(int index, const FixtureDefinition *definition);

public Q_SLOTS:
    // Each pushes one step for the fixture at the row. The fixture's setters
    // decide what is stored: a subnet or universe past 15 becomes 0 and a
    // negative one 15; a start channel at which the fixture would end past
    // channel 512 becomes 1, and one of 0 or less the last start at which it
    // still ends on 512. Changes of one of these values made at most 200 ms
    // apart form one step. A row that holds no fixture leaves no step.
    void setArtNetSubnet(int index, int subnet);
    void setArtNetUniverse(int index, int universe);
    void setArtNetChannel(int index, int channel);
    void setFixtureFiltering(int index, bool value);
    // One step "Change Fixture Response Curve" over the fixture rows given;
    // such steps made at most 200 ms apart form one, whatever their rows.
    void setResponseCurveValue(QVector<int> index, double responseValue);
    // One step (no text) giving the fixture rows the definition; undo gives
    // each fixture its own former one.
    void setFixture(QVector<int> index, const FixtureDefinition *f);
    // Announces selectedElementChanged, then dataChanged for each index the
    // document selection model holds, one row at a time in its order, so that
    // every view of the selection reads its fixture afresh.
    void selectedElementNeedsUpdate();

Q_SIGNALS:
    void artNetChanged(int idx);
    void fixtureFilteringChanged(int idx);
    void fixtureChanged(int idx);
    void selectedElementChanged();
    // --- End of fixtures ---------------------------------------------------------------

    // --- Fixture definitions -----------------------------------------------------------
    // The undoable edits of the program's fixture definitions library and of
    // its definitions (the definition editor and the library's drops call
    // them). The definitions are shared by every project, their undo steps
    // are this document's. The slots that need the library take the
    // installed one and, when none is, log a line and push nothing.
public Q_SLOTS:
    // Nothing when the library already holds a definition of the full name
    // the change would make (also the definition's own current name).
    void fixtureGroupChanged(FixtureDefinition *i_f, QString i_group);
    void fixtureProductNameChanged(FixtureDefinition *i_f, QString i_productName);
    // An index of the pixel type table.
    void fixturePixelTypeChanged(FixtureDefinition *i_f, int i_pixelType);
    void fixtureComponentNameChanged(FixtureDefinition *i_f, int i_componentID, QString i_name);
    void fixtureComponentTypeChanged(FixtureDefinition *i_f, int i_componentID, int i_componentType);
    void fixtureComponentSizeChanged(FixtureDefinition *i_f, int i_componentID, int i_componentSize);
    void fixtureComponentExpressionChanged(FixtureDefinition *i_f, int i_componentID, QString i_expression);
    void fixtureMappingWidthChanged(FixtureDefinition *i_f, int i_width);
    void fixtureMappingHeightChanged(FixtureDefinition *i_f, int i_height);
    void fixturePixelSizeChanged(FixtureDefinition *i_f, int i_size);
    // An automatic fill order, 2 .. 17.
    void fixtureAutoMappingChanged(FixtureDefinition *i_f, int i_method);
    void fixtureResetMapping(FixtureDefinition *i_f);
    // i_value: the zero-based start channel of the pixel the cell takes, -1
    // for none.
    void fixtureSetChannel(FixtureDefinition *i_f, int i_col, int i_row, int i_value);
    // A definition not yet in the library; it stays the library's for good.
    void addFixtureDefinition(FixtureDefinition *definition);
    // One step "Remove Fixture Definitions"; definitions not in the library
    // (or listed twice) are left out, and a list of none pushes nothing.
    void removeFixtureDefinition(QVector<FixtureDefinition *> definitions);
    // Moves the definition at row origin of the library's list after row
    // destination (rows before the move); nothing when origin holds none.
    void fixtureChangeOrder(int origin, int destination);
    // --- End of fixture definitions ----------------------------------------------------

    // --- Presets ------------------------------------------------------------------------
    // Capturing the document into a preset and replacing the document's state
    // by a preset's, and the three ways a preset is recalled: from the preset
    // list (one undo step), from a control (steps collapsed) and from the DMX
    // router (no step).
public:
    // The surfaces (cloned, with their groups), selection groups by name,
    // media values, 3D-surface-to-output links and the edited visual.
    Preset createPreset() const;
    // All createPreset captures but the surfaces: their group positions are
    // kept and the list is left empty, for the surfaces of the same rows.
    Preset createPresetWithoutSurfaces() const;
    // Gives the project clones of the preset's surfaces (a quad that holds its
    // row's stored state stays, renamed if need be: see PresetPlan), then
    // takes the links, selection groups, media values and edited visual. Only
    // the rows taken out and put in are announced as such; a kept row is
    // announced only when renamed, as a change of its data. A group link to a
    // later position, outside the list or to no group leaves the surface at
    // the top level; links to outputs or values of visuals gone are dropped.
    void applyPreset(const Preset &preset);
    // As above; the surfaces taken out are handed over at their rows (null at
    // a row kept in place) instead of being deleted (the caller owns them).
    // keptNames, when given, gets at each row kept in place the name it had
    // before (a rename in place changes it), and an empty name at the others.
    void applyPreset(const Preset &preset, QVector<Surface *> *removed, QVector<QString> *keptNames = nullptr);
    // Applies the preset model's preset at index at once while the undo
    // bypass is raised; else one step "Use Preset". Nothing outside the list.
    void usePreset(int index, int previousIndex);
    // A control chose a preset: the first recall after an edit (or with redo
    // steps pending) is one step, further recalls from controls add none.
    void changePresetFromController(int index);
    // Each selection group's name and the names of its surfaces, rows that no
    // longer exist left out.
    QMap<QString, QStringList> selectionGroupsByName() const;
    // Every surface of a listed name joins the group; announced once.
    void setSelectionGroupsByName(const QMap<QString, QStringList> &groups);
    // Each visual's id and its stored values, the source set-up keys left out.
    QMap<int, QVariantMap> mediaPropertyValues() const;
    // The calibration links as document row to output row (-1 when either
    // is missing).
    QMap<int, int> calibrationOutputRows() const;
    // The links of those rows that hold a 3D surface and name an output.
    QMap<Surface3D *, Output *> calibrationOutputLinksFromRows(const QMap<int, int> &rows) const;

public Q_SLOTS:
    // The preset at index, at once and without undo; nothing outside the list.
    void dmxRouterSelectPreset(int index);

Q_SIGNALS:
    // The preset panel makes that row current, which recalls the preset.
    void changePreset(int idx);
    // --- End of presets ---------------------------------------------------------------

    // --- Visuals of the project ------------------------------------------------------
    // Choosing, importing, removing and relinking visuals, and which surfaces
    // lie wholly outside their medium (drawn black at their opacity).
public Q_SLOTS:
    // One step "Change surface media" for the rows; finally locked rows keep
    // their visual.
    void setVisualId(QVector<int> indexes, int visualId);
    // A surface whose input polygon misses the medium (centred, of its
    // ratio) is out of media. Nothing for a row outside the list.
    void updateOutOfMedia(int idx);
    void updateSurfaceMediaVisibility();
    // One step "Add Media"; URLs already in the media model are left out.
    void importVisuals(QStringList urls);
    // One step "Remove Media" after the checks and the user's confirmation:
    // test cards, started inputs and media shown by a locked surface stay
    // (false). Surfaces and presets showing it get the default visual.
    bool removeVisual(KVVisual *visual);
    // Points the visual at another file, undoably; nothing for an unknown id.
    void replaceVisualFile(int visualId, QString url);

private:
    // Connects the signals after which out-of-media flags are recomputed.
    void connectMediaVisibility();
    // --- End of visuals of the project -------------------------------------------------

    // --- Controls of 3D surfaces and fixtures ------------------------------------------
    // The direct setters the surface controller drives 3D surfaces and fixture
    // response curves with (no undo step), the signals it follows, and the
    // undoable choice of a 3D surface's mesh file.
public:
    // The controller that publishes the surfaces under /surfaces of the
    // control tree; null only while the document is being built or destroyed.
    SurfaceController *surfaceController() const { return m_surfaceController.get(); }

    // Each acts on the 3D surface of the row and emits its signal with the
    // row; other rows change nothing. Light setters ignore a light index
    // outside the surface's lights.
    void _setRotation3D(int index, const QVector3D &rotation);
    // Stored and announced only when the colour differs from the colour as
    // drawn (premultiplied at blend mode 3).
    void _setSurface3DWireframeColor(int index, const QColor &color);
    void _setSurface3DSolidColor(int index, const QColor &color);
    void _setSurface3DTextureColor(int index, const QColor &color);
    // Stored and announced always.
    void _setSurface3DAmbiantColor(int index, const QColor &color, const void *sender = nullptr);
    void _setSurface3DSpecularColor(int index, const QColor &color);
    void _setSurface3DShininess(int index, float shininess);
    // Sets (enabled) or clears the bits of the mode.
    void _setSurface3DRenderMode(int index, int renderMode, bool enabled, const void *sender = nullptr);
    void _setSurface3DLightPosition(int index, int lightID, const QVector3D &position, const void *sender = nullptr);
    void _setSurface3DLightDistance(int index, int lightID, float distance, const void *sender = nullptr);
    void _setSurface3DLightLongitude(int index, int lightID, float longitude, const void *sender = nullptr);
    void _setSurface3DLightLatitude(int index, int lightID, float latitude, const void *sender = nullptr);
    void _setSurface3DLightColor(int index, int lightID, const QVector3D &color, const void *sender = nullptr);
    void _setSurface3DLightAttenuated(int index, int lightID, bool attenuated, const void *sender = nullptr);
    void _setSurface3DLightAttenuationType(int index, int lightID, int type, const void *sender = nullptr);
    void _setSurface3DLightAttenuation(int index, int lightID, float attenuation, const void *sender = nullptr);
    void _setSurface3DLightSpot(int index, int lightID, bool spot, const void *sender = nullptr);
    void _setSurface3DLightSpotLookAt(int index, int lightID, const QVector3D &lookAt, const void *sender = nullptr);
    void _setSurface3DLightSpotExponent(int index, int lightID, float exponent, const void *sender = nullptr);
    void _setSurface3DLightSpotCutoff(int index, int lightID, float cutoff, const void *sender = nullptr);
    // A fixture's response exponent (stored as float); other rows: nothing.
    void _setResponseCurveValue(int index, double value, const void *sender = nullptr);
    // Gives the listed 3D surfaces the mesh file of meshRow as one step "Set
    // Mesh to Surface" (their calibrations reset first); nothing when every
    // listed 3D surface shows that file already or the row is not a mesh row.
    void setMeshFileToSurfaces(const QVector<int> &indexes, int meshRow);
    // The direct form the step uses: the file, with the vertex and UV edits
    // given, then meshInSurface3DChanged.
    void _setSurface3DMeshFile(int index, const QString &fileName, const Surface3D::MeshModifications &meshEdits,
        const Surface3D::UvsModifications &uvEdits);

Q_SIGNALS:
    void rotation3DChanged(int idx);
    void wireframeColorChanged(int idx);
    void solidColorChanged(int idx);
    void textureColorChanged(int idx);
    void specularColorChanged(int idx);
    void shininessChanged(int idx);
    void meshInSurface3DChanged(int idx);
    // --- End of controls of 3D surfaces and fixtures ------------------------------------

private:
    // Back to what the history says, after a save, a load or a clear.
    void clearModifiedOutsideHistory();

    // The model and the proxy a selection edit works on.
    struct SelectionView {
        QItemSelectionModel *model = nullptr;
        QAbstractItemModel *proxy = nullptr;
    };
    SelectionView surfacesView() const;
    SelectionView fixturesView() const;
    bool isNameTaken(const QString &name) const;
    // Pushes the add command of a surface named from base, with its text.
    void pushAddSurface(Surface *surface, const QString &nameBase, const QString &commandText,
        int parentRow, int row);
    void buildBuiltInMeshes();
    // The surface names the presets hold, gathered while one application of
    // a preset runs, at its first question that needs them all (the
    // outermost scope drops them); the preset list does not change meanwhile.
    class PresetNamesScope
    {
    public:
        explicit PresetNamesScope(Document *document);
        ~PresetNamesScope();
        PresetNamesScope(const PresetNamesScope &) = delete;
        PresetNamesScope &operator=(const PresetNamesScope &) = delete;

    private:
        Document *m_document = nullptr;
        bool m_owner = false;
    };
    mutable std::unique_ptr<QSet<QString>> m_presetNames;
    bool m_presetNamesScoped = false;

    // Surfaces: owned, in row order.
    QVector<Surface *> m_surfaces;
    // How many surfaces of the list carry each name, kept in step wherever a
    // surface enters or leaves the list or is renamed in it: a name no surface
    // carries is answered without reading the list, which a project of
    // thousands of surfaces would otherwise read once for each surface it
    // adds. Names are unique but for old projects, hence a count.
    NameCounts m_surfaceNameCounts;
    // The numbers the names "<base> <number>" of the list carry, by "<base> ",
    // for the next free name of a base: reading every surface for it cost
    // each of thousands of surfaces of one name a pass over the list. Every
    // number below firstUnknown is carried by a surface of the list.
    struct NumberedNames {
        QHash<qint64, int> counts;
        qint64 firstUnknown = 1;
    };
    mutable QHash<QString, NumberedNames> m_numberedNames;
    mutable qint64 m_nameSearchReads = 0;
    void countSurfaceName(const QString &name, int change);
    // The numbered part of the count, alone for the names of a step still
    // being named.
    void countNumberedName(const QString &name, int change);
    // The base with its trailing number replaced by the first number that no
    // counted name and no preset carries.
    QString numberedSurfaceName(QString base) const;
    QMap<Surface *, SurfaceGroup *> m_parents;
    QMap<Surface3D *, Output *> m_calibrationOutputs;

    // Undo.
    UndoStack *m_undoStack = nullptr;
    int m_openMacroCount = 0;
    QStringList m_pendingMacroNames;
    int m_undoBypassCount = 0;
    // The writer whose value a direct transform setter is announcing, while
    // it does: geometry views write back meanwhile is written for it.
    const void *m_answeredWriter = nullptr;
    // Geometry that views wrote outside any step, bypassing the history, in
    // this turn of the event loop: each row's geometry before the first
    // write, for the handle step the gesture commits next. Emptied when a
    // command is pushed, when the history's index moves, and on the next turn.
    struct GestureGeometry {
        const Surface *surface = nullptr;
        SurfaceGeometry geometry;
    };
    QMap<int, GestureGeometry> m_gestureGeometry;
    void noteGeometryWrite(int row);
    int m_changeBatchDepth = 0;
    // The geometry step being gathered: how deep it is open, its text, and
    // each written row's geometry before its first write.
    struct GeometryStep {
        int depth = 0;
        QString text;
        QMap<int, SurfaceGeometry> before;
        bool continuesPrevious = false;
        std::unique_ptr<ChangeBatch> batch;
    };
    GeometryStep m_geometryStep;
    // True when a geometry step is open: the row's geometry is kept (before
    // its first write) and the slot applies its value at once.
    bool noteGeometryStepWrite(int row, const QString &text);
    // The edited visual before and after each step of the history, by the
    // step's top command: it follows the selection, which no step records,
    // and the project keeps it, so a step taken back or done again puts it
    // back as it was then.
    struct StepEditedVisual {
        int before = -1;
        int after = -1;
    };
    QHash<const QUndoCommand *, StepEditedVisual> m_stepEditedVisuals;
    void noteStepEditedVisual(int before);
    // Changed outside the history since the last save, load or clear.
    bool m_modifiedOutsideHistory = false;
    // See changeCount().
    quint64 m_changeCount = 0;

    // Models and selection.
    std::unique_ptr<QPersistentMappingTable> m_mappingTable;
    std::unique_ptr<ControlNodeRegistry> m_controlNodeRegistry;
    // Installed as the process's mapping command handler while the document lives.
    std::unique_ptr<KorMappingCommandHandler> m_mappingCommandHandler;
    // Built after the first clear(), destroyed before everything else.
    std::unique_ptr<SurfaceController> m_surfaceController;
    QItemSelectionModel *m_selectionModel = nullptr;
    PresetModel *m_presetModel = nullptr;
    OutputModel *m_outputModel = nullptr;
    MediaModel *m_mediaModel = nullptr;
    QAbstractItemModel *m_surfacesProxy = nullptr;
    QItemSelectionModel *m_surfacesSelectionModel = nullptr;
    QAbstractItemModel *m_fixturesProxy = nullptr;
    QItemSelectionModel *m_fixturesSelectionModel = nullptr;
    std::unique_ptr<FileListModel<BackgroundFilePath>> m_stageBackgrounds;
    std::unique_ptr<FileListModel<BackgroundFilePath>> m_stageMasks;
    std::unique_ptr<Mesh3DFileModel> m_mesh3DFiles;

    // Selection modes, groups, isolation.
    SelectionMode m_selectionMode = SurfacesSelectionMode;
    QHash<int, QList<QPersistentModelIndex>> m_savedSelections;
    QMap<QString, QList<QPersistentModelIndex>> m_selectionGroups;
    bool m_isolation = false;
    // A list, not a hashed set: a persistent index's hash changes when its row
    // moves, which would lose it inside a hash.
    QList<QPersistentModelIndex> m_isolatedRows;

    // Project settings.
    int m_editedVisualId = -1;
    int m_mediaRatioNumerator = 1;
    int m_mediaRatioDenominator = 1;
    bool m_mediaRatioForced = false;
    int m_outputRatioNumerator = 1024;
    int m_outputRatioDenominator = 768;
    QSize m_stageSize = QSize(1024, 768);
    QString m_stageBackgroundImage;
    double m_stageBackgroundOpacity = 1.0;
    QString m_stageMaskImage;
    double m_stageMaskOpacity = 1.0;
    double m_audioInputLevel = 1.0;
    bool m_alwaysShowFixtureGrid = false;
};

// The pointer roles of the surface rows carry these types.
Q_DECLARE_OPAQUE_POINTER(const MappableControlNode *)
Q_DECLARE_METATYPE(const MappableControlNode *)
