#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <memory>

class BackgroundFilePath;
class ControlNodeRegistry;
class Fixture;
class LineContainer;
class MappableControlNode;
class MediaModel;
class Mesh3DFileModel;
class Output;
class OutputModel;
class PresetModel;
class QAction;
class QItemSelectionModel;
class QPersistentMappingTable;
class QUndoCommand;
class QUndoStack;
class Surface;
class Surface3D;
class SurfaceGroup;
template <class T>
class FileListModel;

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

    // --- The project as a whole --------------------------------------------

    // Empties the project: history, mappings, surfaces, user files, presets,
    // outputs, ratios, selection groups. The built-in rows of the resource
    // lists stay; so do the stage size and opacities, the audio level, the
    // isolation, the selection mode and lock and the undo-bypass count.
    void clear();

    // True while the history is not at its clean index.
    bool isModified() const;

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

    QUndoStack *undoStack() const { return m_undoStack; }
    // The selection of document rows ("DocumentSelectionModel").
    QItemSelectionModel *selectionModel() const { return m_selectionModel; }
    // The proxies of the surface and fixture lists and their selection models
    // ("SurfacesSelectionModel", "FixturesSelectionModel"); null while the
    // list views' classes are not part of the program, in which case the
    // selection queries read the document selection model directly.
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
    // Each grouped surface and the group that holds it.
    const QMap<Surface *, SurfaceGroup *> &surfaceParents() const { return m_parents; }
    // Each calibrated 3D surface and the output its calibration uses.
    const QMap<Surface3D *, Output *> &calibrationOutputs() const { return m_calibrationOutputs; }

    // The first surface of that exact name in row order, or null; its row, or -1.
    Surface *surfaceByName(const QString &name) const;
    int surfaceIndexByName(const QString &name) const;
    // Whether a stored preset surface carries the name (skipping one preset).
    bool isSurfaceNameInPresets(const QString &name) const;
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
    // Reorders the list: new row p takes the surface of old row newOrder[p];
    // persistent indexes follow their surfaces. Callers bracket it with
    // layoutAboutToBeChanged() and layoutChanged(). Refuses anything but a
    // permutation of all rows.
    bool _reorderSurfaces(const QVector<int> &newOrder);

    // Row change announcements for the commands that insert and remove rows,
    // one row at a time.
    void beginSurfaceInsertion(int row);
    void endSurfaceInsertion();
    void beginSurfaceRemoval(int row);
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
    void undo();
    const QUndoCommand *undoCommand(int index) const;
    QAction *createUndoAction(QObject *parent, const QString &prefix) const;
    QAction *createRedoAction(QObject *parent, const QString &prefix) const;
    // Counts up for true, down for false; while above zero the geometry slots
    // apply their values directly instead of pushing commands. Not clamped:
    // callers pair their calls.
    void setUndoBypassed(bool bypassed);
    bool isUndoBypassed() const { return m_undoBypassCount != 0; }
    int undoBypassCount() const { return m_undoBypassCount; }
    int openMacroCount() const { return m_openMacroCount; }
    const QStringList &pendingMacroNames() const { return m_pendingMacroNames; }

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
    // The visual of the built-in test card ":4x4.png", -1 without one.
    int getDefaultVisualId() const;
    bool alwaysShowFixtureGrid() const { return m_alwaysShowFixtureGrid; }
    void setAlwaysShowFixtureGrid(bool show) { m_alwaysShowFixtureGrid = show; }
    bool isSelectionLocked() const;
    void setSelectionLocked(bool locked);

    // A name that no surface and no preset uses: the base itself (without
    // "/") when free, else the base with its trailing number replaced by the
    // first free one counting from 1.
    QString generateUniqueSurfaceName(QString base) const;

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

    void surfaceParentChanged(int surfaceIdx, int oldGroupIdx, int newGroupIdx);
    void selectionModeChanged(Document::SelectionMode oldMode, Document::SelectionMode newMode);
    void objectIsolationChanged();
    void modeChanged(int index, int oldMode, int newMode);

private:
    // The model and the proxy a selection edit works on.
    struct SelectionView {
        QItemSelectionModel *model = nullptr;
        QAbstractItemModel *proxy = nullptr;
    };
    SelectionView surfacesView() const;
    SelectionView fixturesView() const;
    bool isFixtureItem(int row) const;
    bool isNameTaken(const QString &name) const;
    // Pushes the add command of a surface named from base, with its text.
    void pushAddSurface(Surface *surface, const QString &nameBase, const QString &commandText,
        int parentRow, int row);
    void buildBuiltInMeshes();

    // Surfaces: owned, in row order.
    QVector<Surface *> m_surfaces;
    QMap<Surface *, SurfaceGroup *> m_parents;
    QMap<Surface3D *, Output *> m_calibrationOutputs;

    // Undo.
    QUndoStack *m_undoStack = nullptr;
    int m_openMacroCount = 0;
    QStringList m_pendingMacroNames;
    int m_undoBypassCount = 0;

    // Models and selection.
    std::unique_ptr<QPersistentMappingTable> m_mappingTable;
    std::unique_ptr<ControlNodeRegistry> m_controlNodeRegistry;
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
