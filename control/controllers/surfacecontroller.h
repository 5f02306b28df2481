#pragma once

#include "control/mapping/controlnode.h"
#include "core/controlevents.h"
#include "core/namedobject.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <string>
#include <unordered_map>
#include <vector>

class CFValue;
class ControlNode;
class Document;
class KVVisual;
class MappableControlNode;
class Surface;

// Publishes every surface of the project under /surfaces of the document's
// control tree, one node per surface plus "selected" for the one surface
// selected in the list, writes the values that reach those nodes into the
// document through its direct setters (no undo step, but for "select" and
// "3dModel"), and writes the document's changes back into the nodes so that
// mapped controls follow the project.
//
// Node coordinates: -1..1 spans the stage on each axis (y up); the stage is
// W x H pixels, in units of 300 pixels with its top-left corner at (-4/3, 1).
//
// Built by the document after its first clear, destroyed before the rest of
// it. Main thread only; every slot runs inside the document call that emitted
// its signal.
class SurfaceController : public QObject,
                          public CFControlEventObserver<MappableControlNode>,
                          public CFNamedObject
{
    Q_OBJECT

public:
    explicit SurfaceController(Document *document);
    // Unregisters from every node; the tree keeps (and owns) them.
    ~SurfaceController() override;

    std::string name() const override { return "SurfaceController"; }

    // Builds a surface node with the blocks of the surface's kind and its
    // handlers, then refreshes it; a null surface builds "selected". The row
    // the surface is known to be at, if any, spares the search for it.
    ControlNode *buildSurfaceNode(Surface *surface, const QString &nameOverride, int row = -1);
    // The node of the surface of that name, or null; never the selection
    // node, whatever the name.
    ControlNode *surfaceNode(const QString &name) const;
    // Names no surface may take: they belong to nodes of their own below
    // /surfaces. The document gives such a name the next free one.
    static bool isReservedName(const QString &name);
    ControlNode *surfacesNode() const { return m_surfacesNode; }
    // Reports the node's "visible" as false, unregisters from its subtree and
    // removes it (the registry drops its mappings).
    void removeSurfaceNode(const QString &name);
    // Maps the nodes below `to` as the corresponding nodes below `from` are.
    void copySurfaceMappings(const QString &from, const QString &to);
    // Writes the surface's current values into its nodes.
    void refreshSurfaceNodes(Surface *surface);
    // How many entries the upkeep of the indexes below has visited since the
    // controller was made (surface nodes compared by name, row entries
    // made): the measure of its cost, for tests and profiling.
    qint64 indexUpkeepVisits() const { return m_indexUpkeepVisits; }

    // Stage points and node coordinates on the document's stage. The stage
    // to node direction fails (false) on a stage side of 0.
    double nodeToStageX(double x) const;
    double nodeToStageY(double y) const;
    bool stageToNodeX(double stageX, double *x) const;
    bool stageToNodeY(double stageY, double *y) const;

public Q_SLOTS:
    void onSurfaceAdded(int row);
    void onSurfaceAboutToBeRemoved(int row);
    void onSurfaceRenamed(QString current, QString previous);
    void onPresetAdded(int index);
    void onPresetAboutToBeRemoved(int index);

    void onOpacityChanged(int row);
    void onVisualChanged(int row);
    void onVisibleChanged(int row);
    void onBlendModeChanged(int row);
    void onRedChanged(int row);
    void onGreenChanged(int row);
    void onBlueChanged(int row);
    void onColorChanged(int row);
    void onPositionChanged(int row);
    void onScaleChanged(int row);
    void onRotationChanged(int row);
    void onUvsChanged(int row);
    void onRotationUvChanged(int row);
    void onScaleUvChanged(int row);
    void onUvFlipChanged(int row);
    void onLinesSettingsChanged(int row);
    void onFixtureResponseCurveChanged(int row);
    void onFixtureSliderChanged(int row, int id);
    void onMaskSettingsChanged(int row);
    void onSurface3DRenderModeChanged(int row);
    void onSurface3DAmbientColorChanged(int row);
    void onSurface3DLightSettingsChanged(int row, int id);

private:
    // The children that a change of the document is written into; listed
    // with their names in the source.
    enum class Field : int;
    // A child of a surface node, with its mappable side when it has one.
    struct Child {
        ControlNode *node = nullptr;
        MappableControlNode *mappable = nullptr;
        // The number this controller reported into the mappable last (a flag
        // as 0 or 1), or read from it, good while shownEpoch is the
        // controller's: a recall compares the values of hundreds of surfaces
        // with what their nodes show, and reading the nodes themselves,
        // spread over the heap, was most of its cost.
        mutable double shown = 0.0;
        mutable quint64 shownEpoch = 0;
    };
    // How a child's value is reported: a real, an integer or choice, a flag.
    enum class Report { Real, Whole, Flag };
    // What the controller keeps per surface node, from its building to its
    // removal (a rename keeps it): its children by field (children keep
    // their names), built once it has them all, and the row its surface was
    // found at last, with the surface's name as found there. Rows move
    // without telling the nodes, so the hint is checked against the row's
    // surface before use; it is dropped when the node is renamed. The
    // handlers of the node's own children hold it, so that a value at
    // control rate looks up neither the node nor its name.
    // What a driven value reads leads, together.
    struct SurfaceEntry {
        ControlNode *node = nullptr;
        QString hintName;
        int hintRow = -1;
        // The name index (m_surfaceNodes) holds this entry under its node's
        // name: the surface of that name has its nodes here.
        bool named = false;
        std::vector<Child> children; // by Field
    };

    // The control-event handlers, registered with the nodes.
    void onSelectValue(const MappableControlNode &node, const CFValue &value);
    // For the mappable children of a surface node; field: the child's, or
    // Field::Count for a name that has none.
    void onNodeValue(SurfaceEntry &entry, Field field, const MappableControlNode &node, const CFValue &value);
    void onHandleValue(const MappableControlNode &node, const CFValue &value);
    void onAnimationSlotValue(const MappableControlNode &node, const CFValue &value);
    void onFixtureSliderValue(const MappableControlNode &node, const CFValue &value);
    void onRenderModeValue(const MappableControlNode &node, const CFValue &value);
    void onLightValue(const MappableControlNode &node, const CFValue &value);

    void on3DValue(int row, const std::string &name, const CFValue &value);
    // Writes the media of the surface of the row, not a group, into its nodes.
    void writeVisual(int row, const Surface *surface);
    // The document row a value for the surface node is meant for, or -1
    // (no such surface, "selected" without exactly one row, or locked unless
    // lockExempt).
    int targetRow(const ControlNode *surfaceNode, bool lockExempt) const;
    // The same with the node's entry, if known, and the row's surface put
    // where surface points, if it does.
    int targetRow(const ControlNode *surfaceNode, SurfaceEntry *entry, bool lockExempt,
        Surface **surface = nullptr) const;
    // The document row of the surface a surface node is named after, or -1;
    // the row's surface goes where surface points.
    int rowOfSurfaceNode(const ControlNode *surfaceNode, SurfaceEntry *entry, Surface **surface) const;
    void registerHandler(MappableControlNode *node,
        void (SurfaceController::*handler)(const MappableControlNode &, const CFValue &));
    void registerChildHandler(MappableControlNode *node, SurfaceEntry *entry);
    void unregisterSubtree(ControlNode *node);
    // The mappable child of the surface of the row, or null.
    MappableControlNode *nodeOf(int row, Field field) const;
    ControlNode *plainNodeOf(int row, Field field) const;
    // The entry is that of the surface's node, found by its name.
    void refreshSurfaceNodes(Surface *surface, int row, SurfaceEntry *entry);
    // The indexed child of the surface of the row, or null.
    const Child *childOf(int row, Field field) const;
    // The entry of the surface node of the row's surface, or null.
    const SurfaceEntry *entryOfRow(int row) const;
    static const Child *childIn(const SurfaceEntry *entry, Field field);

    // Reports a value into an indexed child unless a refresh finds the
    // child showing it already (told by what it was last known to show).
    void report(const Child *child, Report kind, double value) const;
    bool showsAlready(const Child &child, Report kind, double value) const;
    void remember(const Child &child, double number) const;
    // The indexed child of the surface of the row when it is mappable, or null.
    const Child *mappableChildOf(int row, Field field) const;
    // Starts a new epoch, forgetting what every child was known to show,
    // once anybody else has reported into one of them.
    void followWatch() const;

    // Indexes the children of a surface node once it has them all.
    void indexChildren(const ControlNode *surfaceNode);

    // Keeps the name index in step with a node that takes a new name.
    void renameSurfaceNode(ControlNode *node, const QString &name);
    // Drops the name index entry and the row hint of a node about to go or
    // take another name; a later child of the same name, if any, is found
    // from then on.
    void forgetSurfaceName(ControlNode *node);

    Document *m_document = nullptr;
    ControlNode *m_surfacesNode = nullptr;
    ControlNode *m_selectionNode = nullptr;
    // The surface nodes by surface name, so that a value for one surface or
    // a change of one among hundreds does not walk every child of /surfaces.
    // Only this controller adds, renames and removes those children.
    // Held by their entries, which a recall refreshing hundreds of surfaces
    // then finds without a second lookup.
    QHash<QString, SurfaceEntry *> m_surfaceNodes;
    // How many surface nodes carry each name: a node that goes looks for
    // another node of its name only when there is one.
    QHash<QString, int> m_surfaceNodeNameCounts;
    // The entry of each surface node, made with the node and dropped with
    // it (elements stay in place: handlers hold them). Refreshing a surface
    // writes some twenty children, and a value driven at control rate is
    // written back into its node, so scanning the children and comparing
    // their names each time was most of the cost of either.
    mutable std::unordered_map<const ControlNode *, SurfaceEntry> m_entries;
    // Per document row, the surface name found there last and its node's
    // entry, so that a write into the nodes of a row hashes no name. Dropped
    // whenever a surface node is added, renamed or removed, by a new
    // generation: entries of an earlier one are stale. Emptying the vector
    // instead had it refilled as long as the list for each of the thousands
    // of surfaces a project adds.
    // The name the row held before, with its entry, is kept beside it: a
    // show going back and forth between presets gives a quad kept in place
    // one of two names, and its arrival under either then hashes no name.
    struct RowChildren {
        QString name;
        SurfaceEntry *entry = nullptr;
        QString previousName;
        SurfaceEntry *previousEntry = nullptr;
        quint64 generation = 0;
    };
    mutable std::vector<RowChildren> m_rowChildren;
    quint64 m_rowChildrenGeneration = 1;
    // The entry of the name, as the row's cache knows it, or null.
    SurfaceEntry *rowEntryOfName(int row, const QString &name) const;
    // Notes the entry of the row's surface under its name; the row's cache
    // is as long as the list.
    void rememberRowEntry(int row, const QString &name, SurfaceEntry *entry) const;
    // The node entry of the name of the row after the surface that arrived
    // last, found while that one was told: surfaces arrive row after row,
    // and the next one then needs no search. Good for its generation.
    struct Coming {
        QString name;
        SurfaceEntry *entry = nullptr;
        quint64 generation = 0;
    };
    Coming m_coming;
    // The row a driven value is being written into, while it is: its
    // surface and the entry of the node the value came through, as the
    // handler found them. The document's answer (the change written back
    // into the nodes) finds that entry here rather than looking up the row
    // and its name again, when the entry is the one the name leads to and
    // no node came, went or took a name meanwhile.
    struct Driven {
        int row = -1;
        const Surface *surface = nullptr;
        SurfaceEntry *entry = nullptr;
        quint64 generation = 0;
    };
    Driven m_driven;
    mutable qint64 m_indexUpkeepVisits = 0;
    // Told of every report into the indexed children; what they were known
    // to show holds for the current epoch only.
    mutable ControlNodeReportWatch m_reportWatch;
    mutable quint64 m_shownEpoch = 1;

    // Raised only while one driven value is written into the document, so
    // that the change it causes does not echo into the nodes being driven.
    bool writingX = false;
    bool writingY = false;
    bool writingScale = false;
    bool writingUvX = false;
    bool writingUvY = false;
    bool writingUvScale = false;
    bool writingHandles = false;
    bool writingAnimation = false;
    bool writingLight = false;
};
