#pragma once

#include "control/mapping/controlnode.h"
#include "core/controlevents.h"
#include "core/namedobject.h"
#include "document/surfacefield.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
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
// mapped controls follow the project. The nodes are a view over the document:
// they hold no value of their own, and one table of mappable fields (in the
// source) says for each which surfaces have it, how a value reaching it is
// written and how the document's value is read back into it.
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
    // How many surface nodes the upkeep of the name index has compared by
    // name since the controller was made: the measure of its cost, for tests
    // and profiling.
    qint64 indexUpkeepVisits() const { return m_indexUpkeepVisits; }

    // Stage points and node coordinates on the document's stage. The stage
    // to node direction fails (false) on a stage side of 0.
    double nodeToStageX(double x) const;
    double nodeToStageY(double y) const;
    bool stageToNodeX(double stageX, double *x) const;
    bool stageToNodeY(double stageY, double *y) const;

    // The rows a recall kept in place, ascending: each shows its surface's
    // values again, as onSurfaceAdded does for a row that came in.
    void onSurfacesKept(const QVector<int> &rows);

public Q_SLOTS:
    void onSurfaceAdded(int row);
    void onSurfaceAboutToBeRemoved(int row);
    void onSurfaceRenamed(QString current, QString previous);
    void onPresetAdded(int index);
    void onPresetAboutToBeRemoved(int index);

    // A value of the row's surface changed: the nodes the field feeds show
    // the document's value, in the order of kFeedOrder, but for those a
    // write from one of the row's nodes (the sender) leaves alone.
    void onSurfaceChanged(int row, SurfaceField field, int member, const void *sender);

private:
    // The mappable fields of a surface node, in the order of the node's
    // children; one row of kFields each (the source lists them).
    using Field = SurfaceField;
    // One row of the table of mappable fields: its node, which kinds of
    // surface hold it, how a value reaching it is written into the document
    // and how the document's value is read back into it.
    struct MappableField;
    static const MappableField kFields[];
    // What a getter reads for a node: a number in node units, a colour or
    // a text, as the field's report says.
    struct Shown;

    // What the controller keeps per surface node, from its building to its
    // removal (a rename keeps it): its children by field, and the row its
    // surface was found at last, with the surface's name as found there.
    // Rows move without telling the nodes, so the hint is checked against
    // the row's surface before use; it is dropped when the node is renamed.
    // The handlers of the node's children hold the entry, so that a value at
    // control rate looks up neither the node nor its name.
    struct SurfaceEntry {
        ControlNode *node = nullptr;
        QString hintName;
        int hintRow = -1;
        std::vector<ControlNode *> children; // by Field, null where the node has none
    };

    // Delivery: a value that reached a node is written into the document,
    // the node named as the writer.
    void deliver(SurfaceEntry &entry, const MappableField &field, const MappableControlNode &node,
        const CFValue &value);
    void onSelectValue(int row);
    // Writes the width (or the style) of every line of the container,
    // announced once for line 0.
    void setLines(int row, Surface &surface, bool style, const CFValue &value);
    // The members of the nodes that repeat below a surface node: a light's
    // (below lights/<index>), an animation slot's (below animSlot<n>) and
    // the render flags (below renderMode). One row each (the source lists
    // them) gives the member's node, how a value reaching it is written
    // into the document and how the document's value is read back into it.
    struct LightMember;
    struct SlotMember;
    struct RenderFlag;
    static const LightMember kLightMembers[];
    static const SlotMember kSlotMembers[];
    static const RenderFlag kRenderFlags[];
    static void buildAnimationSlot(SurfaceController &controller, ControlNode *slotNode);
    void onHandleValue(const MappableControlNode &node, const CFValue &value);
    void onAnimationSlotValue(const SlotMember &member, const MappableControlNode &node, const CFValue &value);
    void onFixtureSliderValue(const MappableControlNode &node, const CFValue &value);
    void onRenderModeValue(const RenderFlag &flag, const MappableControlNode &node, const CFValue &value);
    void onLightValue(const LightMember &member, const MappableControlNode &node, const CFValue &value);
    void registerHandler(MappableControlNode *node,
        void (SurfaceController::*handler)(const MappableControlNode &, const CFValue &));
    // Registers deliver(node, value) for the values reaching the node, which
    // go into the document without a step.
    template <typename Deliver>
    void observe(MappableControlNode *node, Deliver deliver);
    void unregisterSubtree(ControlNode *node);
    // The document row a value for the surface node is meant for, or -1
    // (no such surface, "selected" without exactly one row, or locked unless
    // lockExempt); the row's surface goes where surface points, if it does.
    // The entry, when known, keeps the row found as a hint.
    int targetRow(const ControlNode *surfaceNode, SurfaceEntry *entry, bool lockExempt,
        Surface **surface = nullptr);
    int rowOfSurfaceNode(const ControlNode *surfaceNode, SurfaceEntry *entry, Surface **surface);

    // Feedback: the document's value is written into the nodes.
    // The entry of the surface node of the row's surface, or null.
    const SurfaceEntry *entryOfRow(int row) const;
    // Writes the field's value into its node of the surface of the row,
    // unless the field is among the quieted (bits by Field). A refresh
    // leaves a node that shows the value already as it is.
    void feed(const SurfaceEntry &entry, int row, const Surface &surface, Field field, bool refresh,
        std::uint64_t quieted);
    // The fields of the row's nodes that the document's answer to the
    // sender's write leaves alone (the other coordinate, which the write
    // stored after a trip through node units; the line or light nodes under
    // a value of their own): those the writing field names when the sender
    // is a node of the row's surface, or of "selected" while it selects that
    // row alone. Only writers of fields among fed are looked for.
    std::uint64_t quietedBy(int row, const SurfaceEntry &entry, const void *sender, std::uint64_t fed) const;
    // The quiets of the entry's field whose node is the sender or holds it.
    static std::uint64_t quietsOfWriter(const SurfaceEntry &entry, const void *sender, std::uint64_t fed);
    // The plain node of the field of the surface of the row, unless quieted.
    ControlNode *subtreeOf(int row, Field field, std::uint64_t quieted) const;
    void feedLineSlot(int row, int slot, bool refresh, std::uint64_t quieted);
    void feedFixtureSlider(int row, int id, bool refresh, std::uint64_t quieted);
    void feedRenderMode(int row, std::uint64_t quieted);
    void feedLight(int row, int id, std::uint64_t quieted);
    // The row's surface node shows its values: refreshed when its name has a
    // node (its nodes fetched already when `fetched`), built otherwise.
    void showSurface(int row, bool fetched);
    // The entry is that of the surface's node, found by its name. Its nodes
    // are fetched first unless the caller has started that already.
    void refreshSurfaceNodes(Surface *surface, int row, const SurfaceEntry &entry, bool fetched = false);
    // The fields the document's changes reach, in the order they are told.
    static const Field kFeedOrder[];
    // The fields a refresh tells, in the order of kFeedOrder: those whose
    // rows read the document's value (a getter) and are not told on a
    // change alone. Worked out from the table when the program is built.
    struct Refreshed {
        Field fields[std::size_t(Field::Count)] = {};
        std::size_t count = 0;
    };
    static const Refreshed kRefreshed;
    // Starts fetching what a refresh of the entry's nodes compares.
    static void prefetchShown(const SurfaceEntry &entry);

    // Keeps the name index in step with a node that takes a new name.
    void renameSurfaceNode(ControlNode *node, const QString &name);
    // Drops the name index entry and the row hint of a node about to go or
    // take another name; a later child of the same name, if any, is found
    // from then on.
    void forgetSurfaceName(ControlNode *node);

    Document *m_document = nullptr;
    ControlNode *m_surfacesNode = nullptr;
    ControlNode *m_selectionNode = nullptr;
    // The entry of each surface node, made with the node and dropped with
    // it (elements stay in place: handlers hold them).
    std::unordered_map<const ControlNode *, SurfaceEntry> m_entries;
    // The surface nodes by surface name, so that a value for one surface or
    // a change of one among hundreds does not walk every child of /surfaces.
    // Only this controller adds, renames and removes those children.
    QHash<QString, SurfaceEntry *> m_surfaceNodes;
    // How many surface nodes carry each name: a node that goes looks for
    // another node of its name only when there is one.
    QHash<QString, int> m_surfaceNodeNameCounts;
    qint64 m_indexUpkeepVisits = 0;
};
