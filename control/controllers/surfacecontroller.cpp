/*
 * Keeps a tree of control nodes and the document's surfaces in step, in both directions. The
 * kFields table says which kinds of surface get which node, how a value reaching a node is
 * written, and how the document's value is read back. A node's observer finds the surface's row,
 * turns away locked surfaces for nearly every field, and writes through the document with the node
 * as sender. The document's change notice then returns to onSurfaceChanged, which feeds the nodes
 * and uses the sender to leave some of them alone. Both directions share the entries kept by node
 * and the index of nodes by surface name.
 */
#include "control/controllers/surfacecontroller.h"

#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingtable.h"
#include "core/cfvalue.h"
#include "core/threadcheck.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3d.h"
#include "surfaces/line.h"
#include "surfaces/lines/lineanimations.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <typeinfo>
#include <vector>

namespace {

// Surface kinds by dynamic type; a mask is a polygon too, so it is asked first.
enum class Kind { Group, Mask, Quad, Lines, Fixture, Surface3D, Other };

// The first match wins, so the order of the questions is part of the result. The pointer must not
// be null: typeid of a dereferenced null pointer throws. A surface of none of the named kinds
// comes out as Other, which kindBit treats as a plain polygon.
Kind kindOf(const Surface *surface)
{
    // Most surfaces are plain quads, told at once: each cast that fails
    // walks the class tree comparing names.
    if (typeid(*surface) == typeid(Quad))
        return Kind::Quad;
    if (dynamic_cast<const SurfaceGroup *>(surface))
        return Kind::Group;
    if (dynamic_cast<const Mask *>(surface))
        return Kind::Mask;
    // Reached by classes derived from Quad; an exact Quad has already returned above.
    if (dynamic_cast<const Quad *>(surface))
        return Kind::Quad;
    if (dynamic_cast<const LineContainer *>(surface))
        return Kind::Lines;
    if (dynamic_cast<const Fixture *>(surface))
        return Kind::Fixture;
    if (dynamic_cast<const Surface3D *>(surface))
        return Kind::Surface3D;
    return Kind::Other;
}

// Writers of a surface's value into a node. A refresh (a surface arriving,
// a recall bringing back hundreds) leaves a node that shows the value
// already as it is: each write reports to every mapping of the node.
enum class Tell { Always, IfDifferent };

// Whether a node shows a value of its definition's type, told from the
// line of its current value alone: a recall compares thousands of nodes,
// and reading each definition's line as well doubled the waits on memory.
// A current value set as a whole is told again, which the typed setter
// then leaves in the definition's shape.
bool shows(const MappableControlNode *node, CFValue::Type type, Tell tell)
{
    // With Tell::Always this is false at once, so the writer goes on to set the value and every
    // mapping of the node hears it.
    return tell == Tell::IfDifferent && node->currentIsDefinition() && node->currentValue().type == type;
}

// The value is brought into the node's range before it is compared, since that is what the node
// would show. With a range of 0 to 10, a value of 12 and a node showing 10, nothing is written;
// comparing 12 with 10 would tell the node again at every refresh.
void writeDouble(MappableControlNode *node, double value, Tell tell)
{
    // Bound before the type is known, but its numbers are only used after shows() has confirmed
    // that it holds a double.
    const CFValue &shown = node->currentValue();
    if (shows(node, CFValue::Double, tell)
        && shown.doubleValue == std::max(shown.doubleMin, std::min(value, shown.doubleMax)))
        return;
    node->setDouble(value);
}

// A boolean has no range, so the type and the value alone decide.
void writeBool(MappableControlNode *node, bool value, Tell tell)
{
    if (shows(node, CFValue::Bool, tell) && node->currentValue().boolValue == value)
        return;
    node->setBool(value);
}

// Serves plain integers and choices alike, as both keep their number in intValue: a blend mode
// node is a Choice, a media number an Int. As in writeDouble, the value is brought into the node's
// range before the comparison.
void writeInt(MappableControlNode *node, int value, Tell tell)
{
    const CFValue &shown = node->currentValue();
    if ((shows(node, CFValue::Int, tell) || shows(node, CFValue::Choice, tell))
        && shown.intValue == std::max(shown.intMin, std::min(value, shown.intMax)))
        return;
    node->setInt(value);
}

// A colour is compared component by component, as equal colour values
// are, without building a value for a node that shows it already.
void writeColour(MappableControlNode *node, double red, double green, double blue, double alpha, Tell tell)
{
    // Unlike shows(), this does not ask whether the current value is in the definition's shape. A
    // colour is set as a whole, so its type and four components are all there is to compare.
    const CFValue &shown = node->currentValue();
    if (tell == Tell::IfDifferent && shown.type == CFValue::Color && shown.red == red && shown.green == green
        && shown.blue == blue && shown.alpha == alpha)
        return;
    node->setValue(CFValue(red, green, blue, alpha));
}

// A text is compared as it stands; its node's definition has no range.
void writeText(MappableControlNode *node, const std::string &text, Tell tell)
{
    // The type is asked before the text, as for colours, so a node that holds something other than
    // a string is always written.
    const CFValue &shown = node->currentValue();
    if (tell == Tell::IfDifferent && shown.type == CFValue::String && shown.stringValue == text)
        return;
    node->setString(text);
}

// The temporary byte array lives until the end of the return expression, long enough for the
// string to copy its characters. Keeping the pointer from constData() in a variable instead would
// leave it dangling.
std::string utf8(const QString &text)
{
    return std::string(text.toUtf8().constData());
}

// Bytes that are not valid UTF-8 become replacement characters, so a name need not survive the way
// there and back unchanged. That is why buildSurfaceNode compares the result with the given name
// before it treats the two as one text.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.c_str());
}

// Equal texts; a copy of the same text is told without comparing characters.
bool sameText(const QString &a, const QString &b)
{
    return a.isSharedWith(b) || a == b;
}

// The parameters turn whole numbers into doubles, so a table row may write real(0, 0, 360) and
// still get a Double value. Passing those literals straight to CFValue would pick the constructor
// for integers. The order is initial value, minimum, maximum.
CFValue real(double value, double min, double max)
{
    return CFValue(value, min, max);
}

CFValue integer(int value, int min, int max)
{
    return CFValue(value, min, max);
}

// The initial value is index 0, the first entry. The setters receive the index, not the text, so
// the order of the entries carries meaning.
CFValue choice(const std::vector<std::string> &entries)
{
    return CFValue(0, entries);
}

CFValue colour(double r, double g, double b, double a)
{
    return CFValue(r, g, b, a);
}

// A value's position within its own range; what a slider component takes.
double normalised(const CFValue &value)
{
    // Maps the lower end of the range to 0 and the upper end to 1: 51 in 0 to 255 gives 0.2. A
    // range whose ends are equal divides by zero and gives a NaN or an infinity, so the caller has
    // to test the result.
    switch (value.type) {
    case CFValue::Double:
        return (value.doubleValue - value.doubleMin) / (value.doubleMax - value.doubleMin);
    case CFValue::Int:
    case CFValue::Choice:
        // Each number is made a double before the subtraction, so the difference of two far apart
        // integers cannot overflow and the division keeps its fraction.
        return (double(value.intValue) - double(value.intMin)) / (double(value.intMax) - double(value.intMin));
    case CFValue::Bool:
        return value.boolValue ? 1.0 : 0.0;
    // Colours and texts have no position in a range and count as 0.
    default:
        return 0.0;
    }
}

double clampUnit(double v)
{
    // The NaN has to be caught first: every comparison with it is false, so std::min(1.0, v) would
    // return 1.0 and a meaningless value would become full intensity.
    if (std::isnan(v))
        return 0.0;
    // Infinities end up at the nearer limit, as do all other values outside 0 to 1.
    return std::max(0.0, std::min(1.0, v));
}

// The decimal number a node's name holds; -1 when it holds none.
int nameNumber(const std::string &name)
{
    // Six digits at most, so the largest number is 999999 and the sum below cannot overflow an
    // int.
    if (name.empty() || name.size() > 6)
        return -1;
    int n = 0;
    for (char c : name) {
        // Signs, blanks and points are refused as well, so the result is never negative except for
        // the -1 that means no number. Leading zeros are accepted: "07" gives 7.
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Whether the two diagonals of a quad (0 to 2, 1 to 3) cross at a point not
// absurdly far away: a quad whose diagonals are parallel has no perspective
// map.
bool cornersValid(const QPolygonF &corners)
{
    // Needed before the four corners are read by index; further points of a longer polygon are not
    // looked at.
    if (corners.size() < 4)
        return false;
    const QPointF p = corners.at(0);
    const QPointF r = corners.at(2) - p;
    const QPointF q = corners.at(1);
    const QPointF s = corners.at(3) - q;
    // The cross product of the two diagonals. It is 0 when they are parallel and also when one of
    // them has no length, that is, when two opposite corners coincide.
    const double denominator = r.x() * s.y() - r.y() * s.x();
    if (denominator == 0.0 || !std::isfinite(denominator))
        return false;
    // How far along the diagonal from corner 0 to corner 2 the crossing lies. For the corners
    // (0,0), (1,0), (1,1), (0,1) the denominator is 2, t is 0.5 and the crossing is (0.5, 0.5). t
    // is not held to 0 to 1, so diagonals that cross only when extended pass too.
    const double t = ((q.x() - p.x()) * s.y() - (q.y() - p.y()) * s.x()) / denominator;
    const QPointF crossing = p + t * r;
    if (!std::isfinite(crossing.x()) || !std::isfinite(crossing.y()))
        return false;
    // Nearly parallel diagonals give a tiny denominator and a crossing that is finite but very far
    // off; the limit refuses those too. It is measured in the units of the corners.
    return std::abs(crossing.x()) + std::abs(crossing.y()) <= 10000.0;
}

// The position in the list is the number cast to Surface::BlendModes in the setter and shown by
// the getter, so the order has to follow those values. The same holds for kUvFlips and
// Surface::Flips.
const std::vector<std::string> kBlendModes = {"IgnoreAlpha", "Add", "Over", "OverPremultiplied", "Multiply",
    "Subtract"};
const std::vector<std::string> kUvFlips = {"No", "X", "Y", "XY"};
// Index 1 is shown for every cap style other than 0; see the getter of "lineStyle".
const std::vector<std::string> kLineStyles = {"Normal", "Round"};

} // namespace

namespace {

// Surface kinds as the bits of a mask: a field's row names the kinds whose
// nodes hold it; the selection node holds the fields marked for it.
enum KindBit : unsigned {
    GroupBit = 1u << 0,
    MaskBit = 1u << 1,
    QuadBit = 1u << 2,
    PolygonBit = 1u << 3,
    LinesBit = 1u << 4,
    FixtureBit = 1u << 5,
    Surface3DBit = 1u << 6,
    SelectionBit = 1u << 7,
};

// The switch has no default, which lets a compiler point out a Kind added later without a case.
// Other leaves the switch and gets the nodes of a polygon, so no surface ends up without any.
unsigned kindBit(Kind kind)
{
    switch (kind) {
    case Kind::Group:
        return GroupBit;
    case Kind::Mask:
        return MaskBit;
    case Kind::Quad:
        return QuadBit;
    case Kind::Lines:
        return LinesBit;
    case Kind::Fixture:
        return FixtureBit;
    case Kind::Surface3D:
        return Surface3DBit;
    case Kind::Other:
        break;
    }
    return PolygonBit;
}

// The blocks of nodes, by the kinds that hold them.
constexpr unsigned kEvery = GroupBit | MaskBit | QuadBit | PolygonBit | LinesBit | FixtureBit | Surface3DBit
    | SelectionBit;
// Every kind but the group: a group's node has only the fields marked kEvery.
constexpr unsigned kPlaced = MaskBit | QuadBit | PolygonBit | LinesBit | FixtureBit | Surface3DBit | SelectionBit;
// Masks are placed but not tinted, so they have position, scale, rotation and opacity nodes but no
// colour, blend or UV nodes.
constexpr unsigned kTinted = QuadBit | PolygonBit | LinesBit | FixtureBit | Surface3DBit | SelectionBit;
constexpr unsigned kCornered = QuadBit | SelectionBit;
// Without SelectionBit, so "selected" has no node for inverting a mask. The same goes for kLined
// below: line settings and animation slots are reached only through the surface's own node.
constexpr unsigned kMasking = MaskBit | QuadBit;
constexpr unsigned kLined = LinesBit;
constexpr unsigned kFixtured = FixtureBit | SelectionBit;
// The selection holds these whatever is selected, so their setters must check that the row really
// is a 3D surface.
constexpr unsigned kModelled = Surface3DBit | SelectionBit;

// How a field's node is told the document's value.
enum class Report { None, Real, Whole, Flag, Colour, Text };

// Row flags: a trigger node; a value that reaches a locked surface too; a
// value that changes nothing saved; a node the document's changes tell but
// a refresh of the surface's node leaves as it is (every other row with a
// getter is told at each refresh).
enum RowFlag : unsigned { Trigger = 1u << 0, LockExempt = 1u << 1, Unsaved = 1u << 2, ChangesOnly = 1u << 3 };

// Node coordinates of rotations: fmod(r + 360, 360) folds -360 and above
// into 0..360.
double folded(double degrees)
{
    // -90 becomes 270 and 450 becomes 90. 360 becomes 0, so a full turn is shown at the lower end
    // of the node's range.
    return std::fmod(degrees + 360.0, 360.0);
}

} // namespace


// A scratch value between a getter and feed(). The row's report decides which member is read: text
// for Text, rgba for Colour, number for the rest. A getter must fill the member its row's report
// names; the others keep their empty defaults.
struct SurfaceController::Shown {
    double number = 0.0;
    double rgba[4] = {0.0, 0.0, 0.0, 0.0};
    std::string text;
};

// One mappable field. A mappable node has a definition (type, initial
// value, range), a setter that writes a value reaching it into the surface
// of the row, and, when the document's value is fed back into it, a getter
// reading that value in node units (false: nothing to show). A plain node
// (a group of nodes below it) has a builder instead, which registers the
// handlers of its children. The setter passes the sender (the node the
// value reached) on to the document, whose change notice carries it back.
// quiets: the fields (bits by Field) that the document's answer to a write
// of this field leaves alone. fedBy: the
// fields (bits by Field) whose change notice (Document::surfaceChanged)
// the node shows anew; none for a node the document's changes never reach.
struct SurfaceController::MappableField {
    using Definition = CFValue (*)();
    using Setter = void (*)(SurfaceController &, int row, Surface &, const CFValue &, const void *sender);
    using Getter = bool (*)(const SurfaceController &, const Surface &, Shown &);
    using Builder = void (*)(SurfaceController &, ControlNode *);

    // Equals the row's position in kFields, because the table is indexed by the field's number.
    // The constructor checks this at compile time.
    Field field;
    // The node's name in the tree and a step in the path by which copySurfaceMappings matches
    // nodes. removeSurfaceNode also looks "visible" up by name, so renaming that row would need a
    // change there.
    const char *name;
    const char *label;
    unsigned kinds;
    // Called once for each node built. Null marks a plain node, for which buildSurfaceNode calls
    // build instead, so a row sets one of the two.
    Definition definition;
    Setter set;
    Report report;
    Getter get;
    Builder build;
    // Looked at only when the sender of a change notice is this field's node or one below it.
    // Other writers and the document itself quiet nothing.
    std::uint64_t quiets;
    unsigned flags;
    std::uint64_t fedBy;
};

namespace {

// The one is widened before the shift, as an int shifted past its own width is undefined. The
// field number must stay below 64, which the constructor asserts.
constexpr std::uint64_t bit(int field)
{
    return std::uint64_t(1) << field;
}

} // namespace


namespace {

// The wireframe, solid and texture colours of a 3D surface. A component
// node starts from the stored colour: the colour as drawn is premultiplied
// at blend mode 3, and storing that back would darken it at every write.
enum class Paint { Wireframe, Solid, Texture };
// The first four change one component and take the value's double; Whole takes the four components
// of a colour value.
enum class Component { Red, Green, Blue, Opacity, Whole };

// Reads the stored colour, changes the part asked for and writes the whole colour back, so the
// other components keep their values.
void setPaint(Document *document, int row, Paint paint, Component component, const CFValue &value)
{
    Surface3D *surface = document->surface3DAt(row);
    // "selected" has these nodes even when the selected surface is of another kind; such a value
    // ends here.
    if (!surface)
        return;
    QColor color = paint == Paint::Wireframe ? surface->wireframeColor()
        : paint == Paint::Solid              ? surface->solidColor()
                                             : surface->textureColor();
    // Worked out for Whole as well, where it is not used: a colour value is read component by
    // component in its own case.
    const double c = clampUnit(value.doubleValue);
    switch (component) {
    case Component::Red:
        color.setRedF(c);
        break;
    case Component::Green:
        color.setGreenF(c);
        break;
    case Component::Blue:
        color.setBlueF(c);
        break;
    case Component::Opacity:
        color.setAlphaF(c);
        break;
    case Component::Whole:
        color = QColor::fromRgbF(clampUnit(value.red), clampUnit(value.green), clampUnit(value.blue),
            clampUnit(value.alpha));
        break;
    }
    // No sender is passed on. The rows that call this have no getter and are fed by no notice, so
    // there is no node an answer would have to leave alone.
    if (paint == Paint::Wireframe)
        document->_setSurface3DWireframeColor(row, color);
    else if (paint == Paint::Solid)
        document->_setSurface3DSolidColor(row, color);
    else
        document->_setSurface3DTextureColor(row, color);
}

// axis is 0, 1 or 2 for X, Y and Z. The document takes all three angles at once, so the other two
// are read first and written back as they were.
void setRotation3D(Document *document, int row, int axis, const CFValue &value)
{
    Surface3D *surface = document->surface3DAt(row);
    if (!surface)
        return;
    QVector3D rotation = surface->rotation3DEuler();
    rotation[axis] = float(value.doubleValue);
    document->_setRotation3D(row, rotation);
}

// Component 0 is red, 1 is green and anything else blue. The alpha of the stored colour is kept.
// Unlike setPaint, the sender goes along, because the ambient nodes are fed back from the
// document.
void setAmbient(Document *document, int row, int component, const CFValue &value, const void *sender)
{
    Surface3D *surface = document->surface3DAt(row);
    if (!surface)
        return;
    QColor color = surface->ambientColor();
    const double c = clampUnit(value.doubleValue);
    if (component == 0)
        color.setRedF(c);
    else if (component == 1)
        color.setGreenF(c);
    else
        color.setBlueF(c);
    document->_setSurface3DAmbiantColor(row, color, sender);
}

// The lines of a container, when it has any.
const LineContainer *linesOf(const Surface &surface)
{
    // Null also for a container without lines, so a caller that gets a pointer may read lineAt(0)
    // without asking again.
    const auto *lines = dynamic_cast<const LineContainer *>(&surface);
    return lines && lines->lineCount() > 0 ? lines : nullptr;
}

// Built at the first call and kept; the language makes this initialisation happen once, even with
// several threads. The reference stays valid for the rest of the program.
const std::vector<std::string> &lineAnimationNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        // One name for each type from 0 to 12, in that order, so an index in the list is the type
        // number itself. The "type" member of a slot stores the index without converting it.
        for (int type = 0; type <= 12; ++type)
            all.push_back(utf8(LineAnimation::typeName(type)));
        return all;
    }();
    return names;
}

} // namespace

// The table of mappable fields. Columns: field, node name, label, kinds of
// surface, definition, setter, report, getter, builder, quiets, flags,
// fedBy.
// Values reach the setters through deliver(); the document's changes reach
// the getters through feed(). Setters write through the document's direct
// setters (no undo step), but for "select" (the selection) and "3dModel"
// (an undoable mesh change).
namespace {

// A value read from the document, shown in a node as its report says: a
// number in v[0], or a colour in v[0..3].
void writeReport(MappableControlNode *node, Report report, const double *v, Tell tell)
{
    // v must hold one number, or four for a colour. The values come from getters that all fill
    // doubles, which lets one function serve the fields, the lights and the animation slots.
    switch (report) {
    case Report::Real:
        writeDouble(node, v[0], tell);
        break;
    case Report::Whole:
        // An int passes through a double without loss, so the cast gives back the number the
        // getter stored.
        writeInt(node, int(v[0]), tell);
        break;
    case Report::Flag:
        writeBool(node, v[0] != 0.0, tell);
        break;
    case Report::Colour:
        writeColour(node, v[0], v[1], v[2], v[3], tell);
        break;
    // A text does not fit into numbers; feed() writes it through writeText. None belongs to rows
    // that show nothing.
    case Report::Text:
    case Report::None:
        break;
    }
}

// Takes the vector by value and returns the changed copy, so a caller can replace one component of
// a light's position or colour in a single expression.
QVector3D withAxis(QVector3D vector, int axis, double value)
{
    vector[axis] = float(value);
    return vector;
}

} // namespace

// A member of a light node: its node, how a value reaching it moves the
// light, and how the light's value is read back into it.
struct SurfaceController::LightMember {
    const char *name;
    const char *label;
    CFValue (*definition)();
    Report report;
    // Fills v[0], or v[0] to v[3] when the report is Colour.
    void (*get)(const Surface3DLight &, double *v);
    // Receives the light as it is now, from which a member that stands for one component of a
    // vector takes the other two.
    void (*set)(Document &, int row, int index, const Surface3DLight &, const CFValue &, const void *sender);
};

// A member of an animation slot node: its node, how a value reaching it is
// written into the slot of the container's settings (false: nothing to
// write, a trigger acts by itself) and how the slot's value is read back
// (a trigger shows nothing).
struct SurfaceController::SlotMember {
    const char *name;
    const char *label;
    CFValue (*definition)();
    Report report;
    // Null for a trigger; feedLineSlot skips such a member. The slot must have passed slotHeld,
    // since the lists are read at that index.
    void (*get)(const LineContainerSettings &, int slot, double *v);
    // Changes the copy of the settings handed in, not the container. Only when it returns true
    // does the caller write that copy to the document.
    bool (*set)(LineContainer &, LineContainerSettings &, int slot, const CFValue &);
};

// A render flag of a 3D surface, on or off.
struct SurfaceController::RenderFlag {
    const char *name;
    const char *label;
    // What the node shows until the document first announces a change of the render mode; a
    // refresh of the surface does not touch it.
    bool initial;
    // The flag's bit within the surface's render mode.
    int flag;
};

// Registered under this controller, the key by which unregisterSubtree takes the observer off
// again. The callable is copied into the observer and lives as long as it does, so anything it
// holds by reference must last too; the callers in this file refer only to the controller and to
// static table rows.
template <typename Deliver>
void SurfaceController::observe(MappableControlNode *node, Deliver deliver)
{
    // The value goes to the surface directly, without a step, so the history
    // alone would leave the project looking saved.
    node->addValueObserver(this, [this, deliver](const MappableControlNode &source, const CFValue &value) {
        // The value is handed on first and the project marked afterwards, whatever the handler did
        // with the value.
        deliver(source, value);
        m_document->markModified();
    });
}

// Used three times: building the nodes of a light, writing a value into the light and reading the
// light back. Node units are the light's own units, so nothing is converted. "red", "green",
// "blue" and "color" are four views of the same vector.
constexpr SurfaceController::LightMember SurfaceController::kLightMembers[] = {
    {"posX", "Position X", [] { return real(1.5, -5, 5); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.position().x(); },
        [](Document &d, int row, int index, const Surface3DLight &l, const CFValue &value,
            const void *sender) {
            // The document takes the position as a whole, so the vector is rebuilt from the
            // light's present one with this axis replaced.
            d._setSurface3DLightPosition(row, index, withAxis(l.position(), 0, value.doubleValue), sender);
        }},
    {"posY", "Position Y", [] { return real(1.5, -5, 5); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.position().y(); },
        [](Document &d, int row, int index, const Surface3DLight &l, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightPosition(row, index, withAxis(l.position(), 1, value.doubleValue), sender);
        }},
    {"posZ", "Position Z", [] { return real(1.5, -5, 5); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.position().z(); },
        [](Document &d, int row, int index, const Surface3DLight &l, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightPosition(row, index, withAxis(l.position(), 2, value.doubleValue), sender);
        }},
    {"distance", "Distance", [] { return real(1.5, 0, 5); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.distance(); },
        [](Document &d, int row, int index, const Surface3DLight &, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightDistance(row, index, float(value.doubleValue), sender);
        }},
    {"longitude", "Longitude", [] { return real(0, 0, 360); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.longitude(); },
        [](Document &d, int row, int index, const Surface3DLight &, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightLongitude(row, index, float(value.doubleValue), sender);
        }},
    {"latitude", "Latitude", [] { return real(0, 0, 360); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.latitude(); },
        [](Document &d, int row, int index, const Surface3DLight &, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightLatitude(row, index, float(value.doubleValue), sender);
        }},
    {"red", "Red", [] { return real(1, 0, 1); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.color().x(); },
        [](Document &d, int row, int index, const Surface3DLight &l, const CFValue &value,
            const void *sender) {
            // As with the position, the other two components come from the light as it stands at
            // the moment of the write.
            d._setSurface3DLightColor(row, index, withAxis(l.color(), 0, value.doubleValue), sender);
        }},
    {"green", "Green", [] { return real(1, 0, 1); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.color().y(); },
        [](Document &d, int row, int index, const Surface3DLight &l, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightColor(row, index, withAxis(l.color(), 1, value.doubleValue), sender);
        }},
    {"blue", "Blue", [] { return real(1, 0, 1); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.color().z(); },
        [](Document &d, int row, int index, const Surface3DLight &l, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightColor(row, index, withAxis(l.color(), 2, value.doubleValue), sender);
        }},
    {"color", "Color", [] { return colour(0, 0, 0, 1); }, Report::Colour,
        [](const Surface3DLight &l, double *v) {
            v[0] = l.color().x();
            v[1] = l.color().y();
            v[2] = l.color().z();
            // A light's colour has three components; the node is a four component colour and is
            // shown opaque.
            v[3] = 1.0;
        },
        [](Document &d, int row, int index, const Surface3DLight &, const CFValue &value,
            const void *sender) {
            // The alpha of the value is dropped, as the light has nowhere to keep it.
            d._setSurface3DLightColor(row, index, QVector3D(float(value.red), float(value.green), float(value.blue)),
                sender);
        }},
    {"attenuated", "attenuated", [] { return CFValue(false); }, Report::Flag,
        [](const Surface3DLight &l, double *v) { v[0] = l.isAttenuated() ? 1.0 : 0.0; },
        [](Document &d, int row, int index, const Surface3DLight &, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightAttenuated(row, index, value.boolValue, sender);
        }},
    {"attenuationType", "Attenuation Type", [] { return integer(4615, 4615, 4617); }, Report::Whole,
        [](const Surface3DLight &l, double *v) { v[0] = l.attenuationType(); },
        [](Document &d, int row, int index, const Surface3DLight &, const CFValue &value,
            const void *sender) {
            // Goes to the light unconverted; the definition's range of 4615 to 4617 is the only
            // limit put on it here.
            d._setSurface3DLightAttenuationType(row, index, value.intValue, sender);
        }},
    {"attenuation", "Attenuation", [] { return real(1, 0, 10); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.attenuation(); },
        [](Document &d, int row, int index, const Surface3DLight &, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightAttenuation(row, index, float(value.doubleValue), sender);
        }},
    {"spot", "Spot", [] { return CFValue(false); }, Report::Flag,
        [](const Surface3DLight &l, double *v) { v[0] = l.isSpot() ? 1.0 : 0.0; },
        [](Document &d, int row, int index, const Surface3DLight &, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightSpot(row, index, value.boolValue, sender);
        }},
    {"spotDirectionX", "Spot Direction X", [] { return real(0, -1, 1); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.spotLookAt().x(); },
        [](Document &d, int row, int index, const Surface3DLight &l, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightSpotLookAt(row, index, withAxis(l.spotLookAt(), 0, value.doubleValue), sender);
        }},
    {"spotDirectionY", "Spot Direction Y", [] { return real(0, -1, 1); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.spotLookAt().y(); },
        [](Document &d, int row, int index, const Surface3DLight &l, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightSpotLookAt(row, index, withAxis(l.spotLookAt(), 1, value.doubleValue), sender);
        }},
    {"spotDirectionZ", "Spot Direction Z", [] { return real(-1, -1, 1); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.spotLookAt().z(); },
        [](Document &d, int row, int index, const Surface3DLight &l, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightSpotLookAt(row, index, withAxis(l.spotLookAt(), 2, value.doubleValue), sender);
        }},
    {"spotExponent", "Spot Exponent", [] { return real(4, 0, 128); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.spotExponent(); },
        [](Document &d, int row, int index, const Surface3DLight &, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightSpotExponent(row, index, float(value.doubleValue), sender);
        }},
    {"spotCutoff", "Spot Cutoff", [] { return real(20, 0, 90); }, Report::Real,
        [](const Surface3DLight &l, double *v) { v[0] = l.spotCutoff(); },
        [](Document &d, int row, int index, const Surface3DLight &, const CFValue &value,
            const void *sender) {
            d._setSurface3DLightSpotCutoff(row, index, float(value.doubleValue), sender);
        }},
};

// The getters and setters use the slot as an index into parallel lists and do not check it
// themselves; both callers ask slotHeld first.
constexpr SurfaceController::SlotMember SurfaceController::kSlotMembers[] = {
    {"type", "Type", [] { return CFValue(0, lineAnimationNames()); }, Report::Whole,
        [](const LineContainerSettings &s, int slot, double *v) { v[0] = s.animType.at(slot); },
        [](LineContainer &, LineContainerSettings &s, int slot, const CFValue &value) {
            // The index chosen from lineAnimationNames() is the type number, so it is stored as it
            // is.
            s.animType[slot] = value.intValue;
            return true;
        }},
    {"speed", "Speed", [] { return real(0, 0, 1); }, Report::Real,
        [](const LineContainerSettings &s, int slot, double *v) { v[0] = s.speed.at(slot); },
        [](LineContainer &, LineContainerSettings &s, int slot, const CFValue &value) {
            s.speed[slot] = float(value.doubleValue);
            return true;
        }},
    {"reverse", "Reverse", [] { return CFValue(false); }, Report::Flag,
        [](const LineContainerSettings &s, int slot, double *v) { v[0] = s.reverse.at(slot) ? 1.0 : 0.0; },
        [](LineContainer &, LineContainerSettings &s, int slot, const CFValue &value) {
            s.reverse[slot] = value.boolValue;
            return true;
        }},
    {"gotoBeginning", "Goto Beginning", [] { return CFValue(false); }, Report::None, nullptr,
        [](LineContainer &lines, LineContainerSettings &, int slot, const CFValue &value) {
            // Only a true value restarts, so a control that sends true on press and false on
            // release starts the animation once.
            if (value.boolValue)
                lines.restartAnimation(slot);
            // The settings are unchanged, and returning true would have them written and announced
            // for nothing.
            return false;
        }},
    {"offset", "Offset", [] { return real(0, 0, 1); }, Report::Real,
        [](const LineContainerSettings &s, int slot, double *v) { v[0] = s.offset.at(slot); },
        [](LineContainer &, LineContainerSettings &s, int slot, const CFValue &value) {
            s.offset[slot] = float(value.doubleValue);
            return true;
        }},
    {"chained", "Chained", [] { return CFValue(true); }, Report::Flag,
        [](const LineContainerSettings &s, int slot, double *v) { v[0] = s.chained.at(slot) ? 1.0 : 0.0; },
        [](LineContainer &, LineContainerSettings &s, int slot, const CFValue &value) {
            s.chained[slot] = value.boolValue;
            return true;
        }},
    {"repeat", "Repeat", [] { return integer(1, 1, 20); }, Report::Whole,
        [](const LineContainerSettings &s, int slot, double *v) { v[0] = s.subdivisions.at(slot); },
        [](LineContainer &, LineContainerSettings &s, int slot, const CFValue &value) {
            s.subdivisions[slot] = value.intValue;
            return true;
        }},
};

// Each node stands for one bit, and the bits combine freely: solid and wireframe may both be on.
// The handlers built for "renderMode" keep references to these rows, which is sound because the
// table is static.
constexpr SurfaceController::RenderFlag SurfaceController::kRenderFlags[] = {
    {"wireframe", "WireFrame", true, Surface3D::Wireframe},
    {"solid", "Solid", true, Surface3D::Solid},
    {"texture", "Texture", false, Surface3D::Texture},
    {"lighting", "Lighting", false, Surface3D::Lighting},
};

namespace {

// Whether the container's settings hold every value of the slot.
bool slotHeld(const LineContainerSettings &s, int slot)
{
    // The lists are parallel but separate, and settings may arrive with some of them short, so
    // each is measured. The tests run from left to right: a negative slot, as an empty node name
    // gives, is refused before any size is compared.
    return slot >= 0 && slot < LineContainer::SlotCount && s.animType.size() > slot && s.speed.size() > slot
        && s.reverse.size() > slot && s.offset.size() > slot && s.chained.size() > slot
        && s.subdivisions.size() > slot;
}

} // namespace

// Indexed directly by field number in feed() and kRefreshed, so a new row goes where its Field
// stands in the enumeration. Nodes are created in this order too. A row that is fed back also
// needs a place in kFeedOrder; the constructor's assertions catch a missing one.
constexpr SurfaceController::MappableField SurfaceController::kFields[] = {
    // Block A
    {Field::Select, "select", "Select", kEvery, [] { return CFValue(false); },
        [](SurfaceController &c, int row, Surface &, const CFValue &, const void *) { c.onSelectValue(row); },
        Report::None, nullptr, nullptr, 0, Trigger | LockExempt | Unsaved, 0},
    {Field::Visible, "visible", "Visible", kEvery, [] { return CFValue(false); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            c.m_document->_setVisible(row, v.boolValue, from);
        },
        Report::Flag,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            out.number = s.isVisible() ? 1.0 : 0.0;
            return true;
        },
        nullptr, 0, 0, bit(int(Field::Visible))},
    {Field::MediaNumber, "mediaNumber", "Media Number", kEvery, [] { return integer(0, 0, 1024); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            const int n = v.intValue;
            MediaModel *media = c.m_document->mediaModel();
            // The number is a row of the media list, so it must exist both in the model and in the
            // list that is read next. The node's range reaches 1024 whatever the project holds,
            // and a number past the end changes nothing.
            if (!media || n < 0 || n >= media->rowCount() || n >= media->visuals().size())
                return;
            // A surface refers to its media by id, not by row, so it keeps the same media when
            // rows move. A negative id stands for no media, as in the getter, and is not assigned.
            const int id = media->visuals().at(n)->id();
            if (id >= 0)
                c.m_document->_setVisualId(row, id, from);
        },
        Report::Whole,
        // The first media row of the surface's visual, when the media model
        // has it (not loading its media); a group shows none.
        [](const SurfaceController &c, const Surface &s, Shown &out) {
            const int id = s.visualId();
            MediaModel *media = c.m_document->mediaModel();
            if (id < 0 || !media || kindOf(&s) == Kind::Group || !media->visualById(id, false))
                return false;
            const QList<KVVisual *> &visuals = media->visuals();
            // Turns the id back into a row by searching the list. With the ids 7, 9 and 4 in the
            // model and a surface showing 9, the node shows 1.
            for (int mediaRow = 0; mediaRow < visuals.size(); ++mediaRow) {
                if (visuals.at(mediaRow)->id() == id) {
                    out.number = mediaRow;
                    return true;
                }
            }
            return false;
        },
        nullptr, 0, 0, bit(int(Field::MediaNumber))},
    {Field::MediaName, "mediaName", "Media Name", kEvery, [] { return CFValue("4x4.png"); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            c.m_document->_setVisualByName(row, fromUtf8(v.stringValue), from);
        },
        Report::Text,
        [](const SurfaceController &c, const Surface &s, Shown &out) {
            const int id = s.visualId();
            MediaModel *media = c.m_document->mediaModel();
            KVVisual *visual = id >= 0 && media && kindOf(&s) != Kind::Group ? media->visualById(id, false) : nullptr;
            if (!visual)
                return false;
            // Fed by the notice for the media number: a change of media is one event, and it tells
            // both the number and the name.
            out.text = utf8(visual->name());
            return true;
        },
        nullptr, 0, 0, bit(int(Field::MediaNumber))},
    // Block B
    {Field::Opacity, "opacity", "Opacity", kPlaced, [] { return real(1, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            c.m_document->_setOpacity(row, v.doubleValue, from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            // The opacity is the alpha of the modulation colour, whose other three components are
            // the colour fields below.
            out.number = s.modulationColor().alphaF();
            return true;
        },
        nullptr, 0, 0, bit(int(Field::Opacity))},
    // Block C
    {Field::Red, "red", "Red", kTinted, [] { return real(1, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            c.m_document->_setRed(row, v.doubleValue, from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            out.number = s.modulationColor().redF();
            return true;
        },
        nullptr, 0, 0, bit(int(Field::Red))},
    {Field::Green, "green", "Green", kTinted, [] { return real(1, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            c.m_document->_setGreen(row, v.doubleValue, from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            out.number = s.modulationColor().greenF();
            return true;
        },
        nullptr, 0, 0, bit(int(Field::Green))},
    {Field::Blue, "blue", "Blue", kTinted, [] { return real(1, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            c.m_document->_setBlue(row, v.doubleValue, from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            out.number = s.modulationColor().blueF();
            return true;
        },
        nullptr, 0, 0, bit(int(Field::Blue))},
    // Alpha not used: the opacity stays.
    {Field::Color, "color", "RGB Color", kTinted, [] { return colour(1, 1, 1, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            c.m_document->_setRed(row, v.red, from);
            c.m_document->_setGreen(row, v.green, from);
            c.m_document->_setBlue(row, v.blue, from);
        },
        Report::Colour,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            const QColor color = s.modulationColor();
            out.rgba[0] = color.redF();
            out.rgba[1] = color.greenF();
            out.rgba[2] = color.blueF();
            // Always shown opaque, so the colour node does not move when the opacity changes; it
            // is fed by red, green and blue only.
            out.rgba[3] = 1.0;
            return true;
        },
        nullptr, 0, 0, bit(int(Field::Red)) | bit(int(Field::Green)) | bit(int(Field::Blue))},
    // Block D. The untouched coordinate goes through the node unit and back,
    // as the node shows it, and its node is left alone; on a stage side of 0
    // that trip has no value and the coordinate stays as it is (nor has the
    // stage position a node coordinate: the node keeps its value).
    {Field::X, "x", "X Position", kPlaced, [] { return real(0, -2, 2); },
        [](SurfaceController &c, int row, Surface &s, const CFValue &v, const void *from) {
            // The document takes the position as a point, so writing one coordinate means writing
            // both.
            const QPointF current = s.position();
            QPointF point(c.nodeToStageX(v.doubleValue), current.y());
            double y = 0.0;
            // On failure y is not used and the point keeps the coordinate it was built with.
            if (c.stageToNodeY(current.y(), &y))
                point.setY(c.nodeToStageY(y));
            c.m_document->_setPosition(row, point, from);
        },
        Report::Real,
        [](const SurfaceController &c, const Surface &s, Shown &out) {
            // False for a stage without width, in which case feed() leaves the node as it is.
            return c.stageToNodeX(s.position().x(), &out.number);
        },
        nullptr, bit(int(Field::Y)), 0, bit(int(Field::X)) | bit(int(Field::Handles))},
    {Field::Y, "y", "Y Position", kPlaced, [] { return real(0, -2, 2); },
        [](SurfaceController &c, int row, Surface &s, const CFValue &v, const void *from) {
            const QPointF current = s.position();
            QPointF point(current.x(), c.nodeToStageY(v.doubleValue));
            double x = 0.0;
            if (c.stageToNodeX(current.x(), &x))
                point.setX(c.nodeToStageX(x));
            c.m_document->_setPosition(row, point, from);
        },
        Report::Real,
        [](const SurfaceController &c, const Surface &s, Shown &out) {
            // Fed by the notices for X and for the handles, not by one of its own: a position
            // changes as a whole and tells both coordinates. When the x node wrote it, the quiets
            // of that row keep this node from being told.
            return c.stageToNodeY(s.position().y(), &out.number);
        },
        nullptr, bit(int(Field::X)), 0, bit(int(Field::X)) | bit(int(Field::Handles))},
    {Field::Scale, "scale", "Scale", kPlaced, [] { return real(0, 0, 10); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            // The node's range starts at 0, and the floor keeps a surface from being scaled to
            // nothing: a node at 0 stores 0.0001. The answer to this write leaves the position
            // nodes alone.
            c.m_document->_setScale(row, std::max(0.0001, v.doubleValue), from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            out.number = s.scale();
            return true;
        },
        nullptr, bit(int(Field::X)) | bit(int(Field::Y)), 0, bit(int(Field::Scale))},
    {Field::Rot, "rot", "Rotation", kPlaced, [] { return real(0, 0, 360); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            c.m_document->_setRotation(row, v.doubleValue, from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            // The stored rotation is written unfolded and may lie outside a single turn, while the
            // node spans 0 to 360. Only the shown value is folded; the document keeps its own.
            out.number = folded(s.rotation());
            return true;
        },
        nullptr, 0, 0, bit(int(Field::Rot))},
    // Block E: four corners, each with "x" and "y". A corner move leaves the
    // position nodes alone.
    {Field::Handles, "handles", "Handles", kCornered, nullptr, nullptr, Report::None, nullptr,
        [](SurfaceController &c, ControlNode *handles) {
            // The node's name is the index of the corner in the quad's polygon; onHandleValue
            // reads it back from there.
            for (int corner = 0; corner < 4; ++corner) {
                const std::string cornerName = std::to_string(corner);
                ControlNode *cornerNode = handles->addChildNode(cornerName, cornerName);
                // Children of a plain node have no row in the table. They share one handler, which
                // finds the surface, the corner and the axis by walking up from the node.
                c.registerHandler(cornerNode->addMappableChildNode("x", "X Position", real(0, -2, 2), false),
                    &SurfaceController::onHandleValue);
                c.registerHandler(cornerNode->addMappableChildNode("y", "Y Position", real(0, -2, 2), false),
                    &SurfaceController::onHandleValue);
            }
        },
        bit(int(Field::X)) | bit(int(Field::Y)), 0, 0},
    // Block F. A quad's node shows whether its embedded mask is not inverted.
    {Field::InvertMask, "invertMask", "Invert Mask", kMasking, [] { return CFValue(false); },
        [](SurfaceController &c, int row, Surface &s, const CFValue &v, const void *from) {
            // The same node means opposite things for the two kinds: true inverts a mask, but sets
            // a quad's embedded mask to not inverted. The getter turns the value the same way, so
            // a value written comes back unchanged.
            const Kind kind = kindOf(&s);
            if (kind == Kind::Mask)
                c.m_document->_setInvertMask(row, v.boolValue, from);
            else if (kind == Kind::Quad)
                c.m_document->_setQuadMaskInverted(row, !v.boolValue, from);
        },
        Report::Flag,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            const Kind kind = kindOf(&s);
            if (kind == Kind::Mask)
                out.number = static_cast<const Mask &>(s).isInverted() ? 1.0 : 0.0;
            else if (kind == Kind::Quad)
                out.number = static_cast<const Quad &>(s).isMaskInverted() ? 0.0 : 1.0;
            else
                return false;
            return true;
        },
        nullptr, 0, 0, bit(int(Field::InvertMask))},
    // Block G. UV nodes span 0..1 of the media as -1..1.
    {Field::BlendMode, "blendMode", "Blend Mode", kTinted, [] { return choice(kBlendModes); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            c.m_document->_setBlendMode(row, Surface::BlendModes(v.intValue), from);
        },
        Report::Whole,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            out.number = int(s.blendMode());
            return true;
        },
        nullptr, 0, 0, bit(int(Field::BlendMode))},
    {Field::UvX, "uvX", "UV X Position", kTinted, [] { return real(0, -2, 2); },
        [](SurfaceController &c, int row, Surface &s, const CFValue &v, const void *from) {
            // The getter's formula solved for the stored value: a node at 0.5 stands for 0.75 of
            // the media, and 0.75 is shown as 0.5. The other coordinate makes the trip to the node
            // unit and back, so both are rounded alike, and its node is left alone.
            const QPointF current = s.positionUv();
            c.m_document->_setPositionUv(row,
                QPointF((v.doubleValue + 1.0) / 2.0, ((2.0 * current.y() - 1.0) + 1.0) / 2.0), from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            out.number = 2.0 * s.positionUv().x() - 1.0;
            return true;
        },
        nullptr, bit(int(Field::UvY)), 0, bit(int(Field::UvX))},
    {Field::UvY, "uvY", "UV Y Position", kTinted, [] { return real(0, -2, 2); },
        [](SurfaceController &c, int row, Surface &s, const CFValue &v, const void *from) {
            const QPointF current = s.positionUv();
            c.m_document->_setPositionUv(row,
                QPointF(((2.0 * current.x() - 1.0) + 1.0) / 2.0, (v.doubleValue + 1.0) / 2.0), from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            // As with the position, one notice covers both coordinates, so this node is fed by the
            // notice for UvX.
            out.number = 2.0 * s.positionUv().y() - 1.0;
            return true;
        },
        nullptr, bit(int(Field::UvX)), 0, bit(int(Field::UvX))},
    {Field::UvScale, "uvScale", "UV Scale", kTinted, [] { return real(0, 0, 4); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            // The same floor as for the surface's own scale, for the same reason: the node's range
            // begins at 0.
            c.m_document->_setScaleUv(row, std::max(0.0001, v.doubleValue), from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            out.number = s.scaleUv();
            return true;
        },
        nullptr, bit(int(Field::UvX)) | bit(int(Field::UvY)), 0, bit(int(Field::UvScale))},
    {Field::UvRot, "uvRot", "UV Rotation", kTinted, [] { return real(0, 0, 360); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            c.m_document->_setRotationUv(row, v.doubleValue, from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            out.number = folded(s.rotationUv());
            return true;
        },
        nullptr, 0, 0, bit(int(Field::UvRot))},
    {Field::UvFlip, "uvFlip", "UV Flip", kTinted, [] { return choice(kUvFlips); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            c.m_document->_setUvFlip(row, Surface::Flips(v.intValue), from);
        },
        Report::Whole,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            out.number = int(s.uvFlip());
            return true;
        },
        nullptr, 0, 0, bit(int(Field::UvFlip))},
    // Block H. Thickness and style are shown while every line has the first
    // line's; a value for either is written into every line, announced once.
    {Field::LineThickness, "lineThickness", "Line Thickness", kLined, [] { return real(0, 0, 100); },
        [](SurfaceController &c, int row, Surface &s, const CFValue &v, const void *) { c.setLines(row, s, false, v); },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            const LineContainer *lines = linesOf(s);
            if (!lines || !lines->hasUniformLineWidth())
                return false;
            // The first line speaks for all of them, which the uniformity test has just confirmed.
            // Lines of different widths have no single value to show, and the node then keeps the
            // last one.
            out.number = lines->lineAt(0)->width();
            return true;
        },
        nullptr, 0, 0, bit(int(Field::LineThickness))},
    {Field::LineStyle, "lineStyle", "Line Style", kLined, [] { return choice(kLineStyles); },
        [](SurfaceController &c, int row, Surface &s, const CFValue &v, const void *) { c.setLines(row, s, true, v); },
        Report::Whole,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            const LineContainer *lines = linesOf(s);
            if (!lines || !lines->hasUniformLineStyle())
                return false;
            // Any cap style other than 0 is shown as "Round", since the node has two entries.
            out.number = lines->lineAt(0)->capStyle() != 0 ? 1 : 0;
            return true;
        },
        nullptr, 0, 0, bit(int(Field::LineThickness))},
    {Field::LineTextured, "lineTextured", "Line Textured", kLined, [] { return CFValue(false); },
        [](SurfaceController &c, int row, Surface &s, const CFValue &v, const void *from) {
            // Asks for the container itself rather than through linesOf, so the setting can be
            // written even while the container has no lines. The getter shows it only when there
            // are some.
            auto *lines = dynamic_cast<LineContainer *>(&s);
            if (!lines)
                return;
            // A copy of all the settings: the document takes them together, so the one value is
            // changed in the copy and the rest go back as they were.
            LineContainerSettings settings = lines->settings();
            settings.textured = v.boolValue;
            c.m_document->_setLinesSettings(row, settings, from);
        },
        Report::Flag,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            const LineContainer *lines = linesOf(s);
            if (!lines)
                return false;
            out.number = lines->settings().textured ? 1.0 : 0.0;
            return true;
        },
        nullptr, 0, 0, bit(int(Field::LineThickness))},
    {Field::LineBlur, "lineBlur", "Line Blur", kLined, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &s, const CFValue &v, const void *from) {
            auto *lines = dynamic_cast<LineContainer *>(&s);
            if (!lines)
                return;
            LineContainerSettings settings = lines->settings();
            settings.blur = float(v.doubleValue);
            c.m_document->_setLinesSettings(row, settings, from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            const LineContainer *lines = linesOf(s);
            // An empty container shows no blur, and the node keeps its value until there are
            // lines.
            if (!lines)
                return false;
            out.number = lines->settings().blur;
            return true;
        },
        nullptr, 0, 0, bit(int(Field::LineThickness))},
    // An animation value leaves every line node alone.
    {Field::AnimSlot1, "animSlot1", "Animation Slot 1", kLined, nullptr, nullptr, Report::None, nullptr,
        &SurfaceController::buildAnimationSlot, bit(int(Field::LineThickness)) | bit(int(Field::LineStyle)) | bit(int(Field::LineTextured))
            | bit(int(Field::LineBlur)) | bit(int(Field::AnimSlot1)) | bit(int(Field::AnimSlot2))
            | bit(int(Field::AnimSlot3)), 0, bit(int(Field::LineThickness))},
    {Field::AnimSlot2, "animSlot2", "Animation Slot 2", kLined, nullptr, nullptr, Report::None, nullptr,
        &SurfaceController::buildAnimationSlot, bit(int(Field::LineThickness)) | bit(int(Field::LineStyle)) | bit(int(Field::LineTextured))
            | bit(int(Field::LineBlur)) | bit(int(Field::AnimSlot1)) | bit(int(Field::AnimSlot2))
            | bit(int(Field::AnimSlot3)), 0, bit(int(Field::LineThickness))},
    {Field::AnimSlot3, "animSlot3", "Animation Slot 3", kLined, nullptr, nullptr, Report::None, nullptr,
        &SurfaceController::buildAnimationSlot, bit(int(Field::LineThickness)) | bit(int(Field::LineStyle)) | bit(int(Field::LineTextured))
            | bit(int(Field::LineBlur)) | bit(int(Field::AnimSlot1)) | bit(int(Field::AnimSlot2))
            | bit(int(Field::AnimSlot3)), 0, bit(int(Field::LineThickness))},
    // Block I. The luminosity is the opacity of a fixture.
    {Field::FixtureLuminosity, "fixtureLuminosity", "Luminosity", kFixtured, [] { return real(1, 0, 1); },
        [](SurfaceController &c, int row, Surface &s, const CFValue &v, const void *from) {
            // "selected" has this node whatever is selected. Without the question, the luminosity
            // would change the opacity of any selected surface.
            if (kindOf(&s) == Kind::Fixture)
                c.m_document->_setOpacity(row, v.doubleValue, from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            out.number = s.modulationColor().alphaF();
            return true;
        },
        nullptr, 0, 0, bit(int(Field::Opacity))},
    {Field::FixtureResponse, "fixtureResponse", "Response", kFixtured, [] { return real(4, 1, 4); },
        [](SurfaceController &c, int row, Surface &s, const CFValue &v, const void *from) {
            if (kindOf(&s) == Kind::Fixture)
                c.m_document->_setResponseCurveValue(row, v.doubleValue, from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            const auto *fixture = dynamic_cast<const Fixture *>(&s);
            if (!fixture)
                return false;
            // Shown in the document's own unit; the range of 1 to 4 in the definition is that of
            // the power itself.
            out.number = fixture->responsePower();
            return true;
        },
        nullptr, 0, 0, bit(int(Field::FixtureResponse))},
    // Slider n stands for component n - 1 of the fixture's definition.
    {Field::FixtureSliders, "fixtureSliders", "Sliders", kFixtured, nullptr, nullptr, Report::None, nullptr,
        [](SurfaceController &c, ControlNode *sliders) {
            // Every fixture gets all 64 nodes, whatever its definition holds, so mappings survive
            // a change of definition. Names count from 1 and components from 0.
            // onFixtureSliderValue turns away the numbers the fixture has no slider for.
            for (int n = 1; n <= 64; ++n) {
                MappableControlNode *slider = sliders->addMappableChildNode(std::to_string(n),
                    QStringLiteral("Fixture Slider %1").arg(n).toUtf8().constData(), integer(0, 0, 255), false);
                c.registerHandler(slider, &SurfaceController::onFixtureSliderValue);
            }
        },
        0, 0, bit(int(Field::FixtureSliders))},
    // Block J. The 3D nodes are driven only; the ambient colour is fed back.
    {Field::Model3D, "3dModel", "3D Model", kModelled, [] { return integer(0, 0, 255); },
        [](SurfaceController &c, int row, Surface &s, const CFValue &v, const void *) {
            // The number is a row of the list of mesh files. The range of the node reaches 255
            // whatever that list holds, so the row must be checked before it is used.
            const int n = v.intValue;
            if (kindOf(&s) == Kind::Surface3D && n >= 0 && n < c.m_document->mesh3DFiles()->rowCount())
                c.m_document->setMeshFileToSurfaces(QVector<int>{row}, n);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::Rot3DX, "3dRotX", "3D Rotation X", kModelled, [] { return real(0, 0, 360); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setRotation3D(c.m_document, row, 0, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::Rot3DY, "3dRotY", "3D Rotation Y", kModelled, [] { return real(0, 0, 360); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setRotation3D(c.m_document, row, 1, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::Rot3DZ, "3dRotZ", "3D Rotation Z", kModelled, [] { return real(0, 0, 360); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setRotation3D(c.m_document, row, 2, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::AmbientRed, "ambientRed", "Ambient Red", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            setAmbient(c.m_document, row, 0, v, from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            const auto *surface = dynamic_cast<const Surface3D *>(&s);
            // The number is filled only for a 3D surface, and the result says whether it was.
            if (surface)
                out.number = surface->ambientColor().redF();
            return surface != nullptr;
        },
        nullptr, 0, ChangesOnly, bit(int(Field::AmbientColor))},
    {Field::AmbientGreen, "ambientGreen", "Ambient Green", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            setAmbient(c.m_document, row, 1, v, from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            const auto *surface = dynamic_cast<const Surface3D *>(&s);
            if (surface)
                out.number = surface->ambientColor().greenF();
            return surface != nullptr;
        },
        nullptr, 0, ChangesOnly, bit(int(Field::AmbientColor))},
    {Field::AmbientBlue, "ambientBlue", "Ambient Blue", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            setAmbient(c.m_document, row, 2, v, from);
        },
        Report::Real,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            const auto *surface = dynamic_cast<const Surface3D *>(&s);
            if (surface)
                out.number = surface->ambientColor().blueF();
            return surface != nullptr;
        },
        nullptr, 0, ChangesOnly, bit(int(Field::AmbientColor))},
    {Field::AmbientColor, "ambientColor", "Ambient Color", kModelled, [] { return colour(0, 0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *from) {
            // Guards against a selected surface of another kind. The alpha of the value is taken
            // here, while the three component nodes keep the stored one.
            if (c.m_document->surface3DAt(row))
                c.m_document->_setSurface3DAmbiantColor(row, QColor::fromRgbF(clampUnit(v.red), clampUnit(v.green),
                    clampUnit(v.blue), clampUnit(v.alpha)), from);
        },
        Report::Colour,
        [](const SurfaceController &, const Surface &s, Shown &out) {
            const auto *surface = dynamic_cast<const Surface3D *>(&s);
            if (!surface)
                return false;
            const QColor color = surface->ambientColor();
            out.rgba[0] = color.redF();
            out.rgba[1] = color.greenF();
            out.rgba[2] = color.blueF();
            out.rgba[3] = color.alphaF();
            return true;
        },
        nullptr, 0, ChangesOnly, bit(int(Field::AmbientColor))},
    {Field::WireframeRed, "wireframeRed", "Wireframe Red", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Wireframe, Component::Red, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::WireframeGreen, "wireframeGreen", "Wireframe Green", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Wireframe, Component::Green, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::WireframeBlue, "wireframeBlue", "Wireframe Blue", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Wireframe, Component::Blue, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::WireframeOpacity, "wireframeOpacity", "Wireframe Opacity", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Wireframe, Component::Opacity, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::WireframeColor, "wireframeColor", "Wireframe Color", kModelled, [] { return colour(0, 0, 0, 0); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            // Replaces the stored colour completely, opacity included; what was stored before
            // plays no part.
            setPaint(c.m_document, row, Paint::Wireframe, Component::Whole, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::SolidRed, "solidRed", "Solid Red", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Solid, Component::Red, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::SolidGreen, "solidGreen", "Solid Green", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Solid, Component::Green, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::SolidBlue, "solidBlue", "Solid Blue", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Solid, Component::Blue, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::SolidOpacity, "solidOpacity", "Solid Opacity", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Solid, Component::Opacity, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::SolidColor, "solidColor", "Solid Color", kModelled, [] { return colour(0, 0, 0, 0); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Solid, Component::Whole, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::TextureRed, "textureRed", "Texture Red", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Texture, Component::Red, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::TextureGreen, "textureGreen", "Texture Green", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Texture, Component::Green, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::TextureBlue, "textureBlue", "Texture Blue", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Texture, Component::Blue, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::TextureOpacity, "textureOpacity", "Texture Opacity", kModelled, [] { return real(0, 0, 1); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Texture, Component::Opacity, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::TextureColor, "textureColor", "Texture Color", kModelled, [] { return colour(0, 0, 0, 0); },
        [](SurfaceController &c, int row, Surface &, const CFValue &v, const void *) {
            setPaint(c.m_document, row, Paint::Texture, Component::Whole, v);
        },
        Report::None, nullptr, nullptr, 0, 0, 0},
    {Field::RenderMode, "renderMode", "Render Mode", kModelled, nullptr, nullptr, Report::None, nullptr,
        [](SurfaceController &c, ControlNode *renderMode) {
            // The loop variable refers to a row of the static table, so the observer may keep the
            // reference after the loop has ended.
            for (const RenderFlag &flag : kRenderFlags) {
                c.observe(renderMode->addMappableChildNode(flag.name, flag.label, CFValue(flag.initial), false),
                    [&c, &flag](const MappableControlNode &node, const CFValue &value) {
                        c.onRenderModeValue(flag, node, value);
                    });
            }
        },
        0, 0, bit(int(Field::RenderMode))},
    // Light 0 alone has nodes. A light value leaves every light node alone.
    {Field::Lights, "lights", "Lights", kModelled, nullptr, nullptr, Report::None, nullptr,
        [](SurfaceController &c, ControlNode *lights) {
            // The name is the index of the light, which onLightValue and feedLight translate back.
            // Values for other lights find no node and end there.
            ControlNode *light = lights->addChildNode("0", "0");
            for (const LightMember &member : kLightMembers) {
                c.observe(light->addMappableChildNode(member.name, member.label, member.definition(), false),
                    [&c, &member](const MappableControlNode &node, const CFValue &value) {
                        c.onLightValue(member, node, value);
                    });
            }
        },
        bit(int(Field::Lights)), 0, bit(int(Field::Lights))},
};

// The fields the document's changes reach, in the order they are told
// (a change of red tells "red" before "color", the ambient colour tells
// "ambientColor" before its components). A refresh of a surface's node
// tells those of them that have a getter, but for the rows marked
// ChangesOnly (the 3D nodes are told only when the document changes them);
// a field the surface's kind has no value for (a mask's colour, a quad's
// line width) is skipped by its getter or absent from the node.
constexpr SurfaceController::Field SurfaceController::kFeedOrder[] = {Field::Visible, Field::Opacity,
    Field::FixtureLuminosity, Field::MediaNumber, Field::MediaName, Field::X, Field::Y, Field::Scale, Field::Rot,
    Field::InvertMask, Field::BlendMode, Field::Red, Field::Green, Field::Blue, Field::Color, Field::UvX, Field::UvY,
    Field::UvRot, Field::UvScale, Field::UvFlip, Field::LineThickness, Field::LineStyle, Field::LineTextured,
    Field::LineBlur, Field::FixtureResponse, Field::AnimSlot1, Field::AnimSlot2, Field::AnimSlot3,
    Field::FixtureSliders, Field::AmbientColor, Field::AmbientRed, Field::AmbientGreen, Field::AmbientBlue,
    Field::RenderMode, Field::Lights};

// Worked out at compile time, so a refresh walks a short list instead of testing every row. It
// keeps the order of kFeedOrder. Every field in it has a getter and is therefore a mappable node,
// which prefetchShown relies on for its cast.
constexpr SurfaceController::Refreshed SurfaceController::kRefreshed = [] {
    Refreshed refreshed;
    for (Field field : kFeedOrder) {
        const MappableField &row = kFields[int(field)];
        // Plain nodes such as the animation slots and the sliders have no getter and drop out
        // here; refreshSurfaceNodes handles those two separately.
        if (row.get && !(row.flags & ChangesOnly))
            refreshed.fields[refreshed.count++] = field;
    }
    return refreshed;
}();

// --- Construction ---------------------------------------------------------------------------

SurfaceController::SurfaceController(Document *document) : QObject(nullptr), m_document(document)
{
    // Checked by the compiler, at no cost when running. A Field added without its row would
    // otherwise leave direct indexing reading past the table.
    static_assert(std::size(kFields) == std::size_t(Field::Count), "a row for every field");
    static_assert(
        [] {
            // Compares each row's field with its position, which is what makes kFields[int(field)]
            // the right row.
            for (std::size_t index = 0; index < std::size(kFields); ++index) {
                if (kFields[index].field != Field(index))
                    return false;
            }
            return true;
        }(),
        "the rows of kFields in the order of Field");
    static_assert(std::size_t(Field::Count) <= 64, "quiets hold a bit per field");
    static_assert(
        [] {
            std::uint64_t ordered = 0;
            for (Field field : kFeedOrder) {
                // A field listed twice would have its node told twice for one change.
                if (ordered & bit(int(field)))
                    return false;
                ordered |= bit(int(field));
            }
            for (const MappableField &row : kFields) {
                // Tested both ways: a field with fedBy but no place in the order would never be
                // told, and one in the order without fedBy would stand there for nothing.
                if ((row.fedBy != 0) != ((ordered & bit(int(row.field))) != 0))
                    return false;
            }
            return true;
        }(),
        "every field the document's changes reach told once, in the order of kFeedOrder");
    static_assert(
        [] {
            // A getter on a row fed by nothing could never run, since both the feed and the
            // refresh go through kFeedOrder.
            for (const MappableField &row : kFields) {
                if (row.get && row.fedBy == 0)
                    return false;
            }
            return true;
        }(),
        "a field read back from the document is told its changes (and so its refreshes)");

    // The common parent of every surface's node and of "selected".
    m_surfacesNode = m_document->controlNodeRegistry()->root()->addChildNode("surfaces", "Surfaces");

    connect(m_document, &Document::surfaceChanged, this, &SurfaceController::onSurfaceChanged);
    connect(m_document, &Document::itemAdded, this, &SurfaceController::onSurfaceAdded);
    // The notice that comes before the removal, because the handler still reads the surface at the
    // row. The presets are followed in the same way below.
    connect(m_document, &Document::itemAboutToBeRemoved, this, &SurfaceController::onSurfaceAboutToBeRemoved);
    connect(m_document, &Document::itemRenamed, this, &SurfaceController::onSurfaceRenamed);
    connect(m_document->presetModel(), &PresetModel::itemInserted, this, &SurfaceController::onPresetAdded);
    connect(m_document->presetModel(), &PresetModel::itemAboutToBeRemoved, this,
        &SurfaceController::onPresetAboutToBeRemoved);

    buildSurfaceNode(nullptr, QString());
}

// The observer base unregisters from every node; the nodes stay in the tree.
SurfaceController::~SurfaceController() = default;

// --- Conversions ----------------------------------------------------------------------------

double SurfaceController::nodeToStageX(double x) const
{
    // Node -1 is tied to stage -4/3 at every width, and the width sets the scale. On a stage 800
    // wide node 0 is stage 0 and node 1 is 4/3; at 1200 node 0 is about 0.667. The sum is a double
    // before the width comes in, so there is no integer division.
    return (x + 1.0) * m_document->stageSize().width() / 600.0 - 4.0 / 3.0;
}

double SurfaceController::nodeToStageY(double y) const
{
    // Here node 1 is tied to stage 1 at every height. At a height of 600 both units agree; at 1200
    // node 0 lies at stage -1.
    return (y - 1.0) * m_document->stageSize().height() / 600.0 + 1.0;
}

bool SurfaceController::stageToNodeX(double stageX, double *x) const
{
    // The inverse of nodeToStageX. A stage of width 0 puts every node value on the same point, so
    // there is no way back: the result is false and the output is left untouched.
    const int width = m_document->stageSize().width();
    if (width == 0)
        return false;
    *x = (stageX + 4.0 / 3.0) / (width / 600.0) - 1.0;
    return true;
}

bool SurfaceController::stageToNodeY(double stageY, double *y) const
{
    // The inverse of nodeToStageY, with the same rule for a height of 0. At a height of 1200,
    // stage -1 gives -2 / 2 + 1, which is node 0.
    const int height = m_document->stageSize().height();
    if (height == 0)
        return false;
    *y = (stageY - 1.0) / (height / 600.0) + 1.0;
    return true;
}

// --- The tree -------------------------------------------------------------------------------

void SurfaceController::registerHandler(MappableControlNode *node,
    void (SurfaceController::*handler)(const MappableControlNode &, const CFValue &))
{
    // Turns a member function into an observer. One handler serves many nodes and learns which of
    // them spoke from the source it is given.
    observe(node, [this, handler](const MappableControlNode &source, const CFValue &value) {
        (this->*handler)(source, value);
    });
}


// One builder for all three slots. The slot is not stored with the observers: onAnimationSlotValue
// reads it from the name of the parent node.
void SurfaceController::buildAnimationSlot(SurfaceController &controller, ControlNode *slotNode)
{
    for (const SlotMember &member : kSlotMembers) {
        controller.observe(slotNode->addMappableChildNode(member.name, member.label, member.definition(), false),
            [&controller, &member](const MappableControlNode &node, const CFValue &value) {
                controller.onAnimationSlotValue(member, node, value);
            });
    }
}

// Creates the node of a surface, or "selected" when the surface is null, with a child for every
// field its kind has. A name override builds a node under another name than the surface's present
// one, as a rename needs. The row is passed on to the search for the surface.
ControlNode *SurfaceController::buildSurfaceNode(Surface *surface, const QString &nameOverride, int row)
{
    const std::string name =
        !surface ? std::string("selected") : utf8(nameOverride.isEmpty() ? surface->name() : nameOverride);
    ControlNode *node = m_surfacesNode->addChildNode(name, name);
    // A fresh entry, whatever a node gone from this address left behind.
    SurfaceEntry &entry = m_entries[node];
    entry = SurfaceEntry();
    entry.node = node;
    // One place per field, null where the kind has no such node. Everything that reads the list
    // tests for null first.
    entry.children.assign(std::size_t(Field::Count), nullptr);
    if (surface) {
        // Indexed under the surface's own text when the node's name spells
        // it: a lookup by the surface's name then compares a text with
        // itself, whose characters are at hand, rather than reading a copy
        // of them elsewhere (feedback looks a row's node up for every change).
        const QString &given = nameOverride.isEmpty() ? surface->name() : nameOverride;
        QString nodeName = fromUtf8(name);
        if (nodeName == given)
            nodeName = given;
        // Nodes of the same name are counted, so that forgetSurfaceName needs to search the tree
        // only when another one really exists.
        ++m_surfaceNodeNameCounts[nodeName];
        // A second node of a name is only found once the first has gone.
        if (!m_surfaceNodes.contains(nodeName))
            m_surfaceNodes.insert(nodeName, &entry);
    } else {
        // The selection is kept out of the index by name. Feedback finds entries through that
        // index, so it never writes into the nodes of "selected", and surfaceNode("selected") does
        // not find this one.
        m_selectionNode = node;
    }

    const unsigned kinds = surface ? kindBit(kindOf(surface)) : unsigned(SelectionBit);
    for (const MappableField &field : kFields) {
        // Skipped fields keep the null put into the entry above.
        if (!(field.kinds & kinds))
            continue;
        ControlNode *child = nullptr;
        if (field.definition) {
            MappableControlNode *mappable =
                node->addMappableChildNode(field.name, field.label, field.definition(), field.flags & Trigger);
            // The observer below keeps this pointer for as long as the node has it, and the index
            // by name points to the entry too. The container of entries must therefore leave its
            // elements where they are as others come and go, and an entry may only be erased after
            // its observers are off.
            SurfaceEntry *held = &entry;
            const MappableField *row = &field;
            // Registered directly and not through observe(): deliver() marks the project itself,
            // since it has to leave out the fields flagged Unsaved.
            mappable->addValueObserver(this,
                [this, held, row](const MappableControlNode &source, const CFValue &value) {
                    deliver(*held, *row, source, value);
                });
            child = mappable;
        } else {
            child = node->addChildNode(field.name, field.label);
            // Creates the children of the plain node and registers their handlers.
            field.build(*this, child);
        }
        entry.children[std::size_t(field.field)] = child;
    }

    if (surface) {
        const int at = m_document->surfaceIndexByName(surface->name(), row);
        // A surface that only a preset holds is not in the document, and the document may have a
        // different surface of the same name. In both cases the values are not this surface's to
        // show, and the nodes keep their initial ones.
        if (at >= 0 && m_document->surfaceAt(at) == surface) {
            // The node of the surface's name, which is not this one when it
            // was built under another name.
            if (const SurfaceEntry *named = m_surfaceNodes.value(surface->name(), nullptr))
                refreshSurfaceNodes(surface, at, *named);
        }
    }
    return node;
}

ControlNode *SurfaceController::surfaceNode(const QString &name) const
{
    // By name, not by path: a name holding "/" is still one node.
    const SurfaceEntry *entry = m_surfaceNodes.value(name, nullptr);
    // Null when no surface node has the name.
    return entry ? entry->node : nullptr;
}

bool SurfaceController::isReservedName(const QString &name)
{
    // The selection's node has this name among the surface nodes, so a surface may not take it.
    // The comparison is by case: "Selected" is an ordinary name.
    return name == QLatin1String("selected");
}

void SurfaceController::renameSurfaceNode(ControlNode *node, const QString &name)
{
    // The node keeps its entry and its children.
    forgetSurfaceName(node);
    // Converted only after the old name has been forgotten, a step that reads the old name from
    // the node and so has to come before the rename.
    const std::string nodeName = utf8(name);
    node->rename(nodeName, nodeName);
    ++m_surfaceNodeNameCounts[name];
    // The node takes the name over from any other node of it.
    m_surfaceNodes[name] = &m_entries[node];
}

// Takes the node out of the index under its present name. If it was the one found by that name and
// others share it, another node steps in. Callers must do this while the node still carries the
// name and still has its entry.
void SurfaceController::forgetSurfaceName(ControlNode *node)
{
    const auto entry = m_entries.find(node);
    if (entry != m_entries.end()) {
        // The hint belongs to the name it was found under. A node about to take another name must
        // search for its row again.
        entry->second.hintRow = -1;
        entry->second.hintName.clear();
    }
    const QString name = fromUtf8(node->nodeName());
    // The node leaves its name (renamed or removed); only a node that still
    // carries the name is looked for below.
    bool othersOfName = false;
    const auto count = m_surfaceNodeNameCounts.find(name);
    if (count != m_surfaceNodeNameCounts.end()) {
        othersOfName = --count.value() > 0;
        // A count that reaches 0 is dropped, so the table does not fill up with names no longer
        // used.
        if (!othersOfName)
            m_surfaceNodeNameCounts.erase(count);
    }
    const auto found = m_surfaceNodes.find(name);
    // The index points to another node of this name, or to none. It stays as it is.
    if (found == m_surfaceNodes.end() || found.value()->node != node)
        return;
    m_surfaceNodes.erase(found);
    if (!othersOfName)
        return;
    for (ControlNode *child : m_surfacesNode->children()) {
        // A tally of the nodes this walk looks at; no decision here depends on it.
        ++m_indexUpkeepVisits;
        // The leaving node still has the name and the selection is no surface, so both are passed
        // over. The first other node of the name takes its place.
        if (child != node && child != m_selectionNode && child->nodeName() == node->nodeName()) {
            m_surfaceNodes.insert(name, &m_entries[child]);
            break;
        }
    }
}

void SurfaceController::unregisterSubtree(ControlNode *node)
{
    // Only mappable nodes have observers. The plain ones in between are passed through to reach
    // their children.
    if (auto *mappable = dynamic_cast<MappableControlNode *>(node))
        mappable->CFControlEventProducer<MappableControlNode>::removeObserver(this);
    for (ControlNode *child : node->children())
        unregisterSubtree(child);
}

// Order matters throughout: the observers hold pointers to the entry, and the index by name may
// point to it too. Both have to let go before the entry is erased, and the node itself goes last.
void SurfaceController::removeSurfaceNode(const QString &name)
{
    ControlNode *node = surfaceNode(name);
    if (!node)
        return;
    // Told while the node is still in the tree, and with Tell::Always even if it shows false
    // already, so that every mapping of the node hears that the surface is gone.
    if (MappableControlNode *visible = node->findMappableNode("visible"))
        writeBool(visible, false, Tell::Always);
    unregisterSubtree(node);
    forgetSurfaceName(node);
    // After forgetSurfaceName, which still looks the entry up and removes the pointer to it from
    // the index.
    m_entries.erase(node);
    m_surfacesNode->removeChildNode(node);
}

void SurfaceController::copySurfaceMappings(const QString &from, const QString &to)
{
    // Without both nodes and a mapping table there is nothing to copy; the caller need not check
    // first.
    ControlNode *source = surfaceNode(from);
    ControlNode *target = surfaceNode(to);
    MappingTable *table = m_document->mappingTable();
    if (!source || !target || !table)
        return;
    // Settings are copied first: setting mappings may not disturb the walk.
    std::vector<std::pair<std::string, MappingSettings>> copies;
    // The path below the surface's node names the same field in another surface's tree, for
    // example the x node of a corner under "handles".
    for (const ControlNodeMapping *mapping : table->mappingsOfSubtree(source))
        copies.emplace_back(mapping->node()->relativePath(source), mapping->settings());
    for (const auto &copy : copies) {
        // A surface of another kind may lack the node; that mapping is then left out.
        if (MappableControlNode *node = target->findMappableNode(copy.first))
            table->setMapping(node, copy.second);
    }
}

// --- Following the document -----------------------------------------------------------------

void SurfaceController::onSurfaceAdded(int row)
{
    KOR_MAIN_THREAD_ONLY();
    showSurface(row, false);
}

void SurfaceController::showSurface(int row, bool fetched)
{
    // The row may hold no surface, in which case nothing is shown.
    Surface *surface = m_document->surfaceAt(row);
    if (!surface)
        return;
    // A node of the name may already be there, kept because a preset holds the surface or because
    // the row stayed through a recall. It is brought up to date and so keeps its mappings.
    // Otherwise a new node is built, which shows the values itself.
    if (const SurfaceEntry *entry = m_surfaceNodes.value(surface->name(), nullptr))
        refreshSurfaceNodes(surface, row, *entry, fetched);
    else
        buildSurfaceNode(surface, QString(), row);
}

void SurfaceController::onSurfacesKept(const QVector<int> &rows)
{
    KOR_MAIN_THREAD_ONLY();
    // A recall keeps hundreds of rows, and each refresh waits on memory for
    // its entry, the entry's children and then each child. The entries and
    // their children are fetched for all rows first, their waits overlapping;
    // then, while a row's nodes are told, the next row's nodes are on their
    // way. No entry is held while a node is told (telling a node reaches its
    // observers, which may change the nodes): each is found again when used,
    // from the caches by then.
    for (int row : rows) {
        // A prefetch is only a hint to the processor: dropping it would change the time taken,
        // never what the nodes show.
        if (const SurfaceEntry *entry = entryOfRow(row))
            __builtin_prefetch(entry->children.data());
    }
    if (const SurfaceEntry *first = rows.isEmpty() ? nullptr : entryOfRow(rows.first()))
        prefetchShown(*first);
    for (int i = 0; i < rows.size(); ++i) {
        // Asks for one row ahead, so the next row's nodes travel while this row's are compared.
        // The last row has no successor.
        if (const SurfaceEntry *next = i + 1 < rows.size() ? entryOfRow(rows.at(i + 1)) : nullptr)
            prefetchShown(*next);
        // Says that the nodes are already on their way, so refreshSurfaceNodes does not ask for
        // them a second time.
        showSurface(rows.at(i), true);
    }
}

void SurfaceController::onSurfaceAboutToBeRemoved(int row)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = m_document->surfaceAt(row);
    // While a preset still holds the name the node stays, with its mappings, and showSurface finds
    // it again when the surface comes back.
    if (!surface || m_document->isSurfaceNameInPresets(surface->name(), row))
        return;
    removeSurfaceNode(surface->name());
}

void SurfaceController::onSurfaceRenamed(QString current, QString previous)
{
    KOR_MAIN_THREAD_ONLY();
    ControlNode *node = surfaceNode(previous);
    // A surface without a node under its old name has nothing to rename.
    if (!node)
        return;
    // When "A" becomes "B" while a preset still holds "A", both names need a node. The existing
    // one follows the surface to "B", a new one is built under "A", and the mappings are copied to
    // it, so a recall of the preset finds them.
    if (m_document->isSurfaceNameInPresets(previous)) {
        renameSurfaceNode(node, current);
        // Built from the renamed surface, which has the right kind, but under the previous name.
        // The rename above has to come first, or the old name would still be taken.
        if (Surface *surface = m_document->surfaceByName(current))
            buildSurfaceNode(surface, previous);
        copySurfaceMappings(current, previous);
        return;
    }
    // The new name already has a node on behalf of a preset. It gives way to the renamed one,
    // which brings the surface's own mappings along.
    if (m_document->isSurfaceNameInPresets(current))
        removeSurfaceNode(current);
    renameSurfaceNode(node, current);
}

void SurfaceController::onPresetAdded(int index)
{
    KOR_MAIN_THREAD_ONLY();
    const QVector<Preset> &presets = m_document->presetModel()->presets();
    if (index < 0 || index >= presets.size())
        return;
    // Only names without a node get one, so a preset made from surfaces in the document usually
    // adds nothing. Null entries are passed over.
    for (Surface *surface : presets.at(index).surfaces) {
        // A reserved name stands for another node; such a surface is renamed
        // when it enters the document and gets its node then.
        if (surface && !surfaceNode(surface->name()) && !isReservedName(surface->name()))
            buildSurfaceNode(surface, QString());
    }
}

void SurfaceController::onPresetAboutToBeRemoved(int index)
{
    KOR_MAIN_THREAD_ONLY();
    const QVector<Preset> &presets = m_document->presetModel()->presets();
    if (index < 0 || index >= presets.size())
        return;
    // Names first: removing nodes must not walk a list that could change.
    QStringList names;
    for (const Surface *surface : presets.at(index).surfaces) {
        if (surface)
            names << surface->name();
    }
    for (const QString &name : qAsConst(names)) {
        // A node goes only when neither the document nor another preset has the name. The preset
        // being removed is still in the list, so its own index is left out of the question. A name
        // that occurs twice is harmless: the second time no node is found.
        if (!m_document->surfaceByName(name) && !m_document->isSurfaceNameInOtherPresets(name, index))
            removeSurfaceNode(name);
    }
}

// --- Delivery -------------------------------------------------------------------------------

int SurfaceController::targetRow(const ControlNode *surfaceNode, SurfaceEntry *entry, bool lockExempt,
    Surface **surface)
{
    // Finds the row a value is meant for, or -1 when it should go nowhere. Handlers of nested
    // nodes pass null when the chain of parents ends early, which lets them leave the test to this
    // method.
    if (!surfaceNode)
        return -1;
    int row = -1;
    Surface *found = nullptr;
    if (surfaceNode == m_selectionNode) {
        const QModelIndexList rows = m_document->selectionModel()->selectedRows(0);
        // "selected" acts on exactly one surface. With none or several selected the value goes
        // nowhere.
        if (rows.size() == 1) {
            row = rows.first().row();
            found = m_document->surfaceAt(row);
        }
    } else {
        row = rowOfSurfaceNode(surfaceNode, entry, &found);
    }
    if (row < 0 || !found)
        return -1;
    // A locked surface takes no values, except for fields that are exempt, such as being selected.
    if (!lockExempt && m_document->finalLocked(found))
        return -1;
    // The surface is optional; some callers want only the row.
    if (surface)
        *surface = found;
    return row;
}

int SurfaceController::rowOfSurfaceNode(const ControlNode *surfaceNode, SurfaceEntry *entry, Surface **surface)
{
    // Handlers of nested nodes have no entry at hand. Looking it up here gives them the use of the
    // hint as well.
    if (!entry) {
        const auto found = m_entries.find(surfaceNode);
        if (found != m_entries.end())
            entry = &found->second;
    }
    // Surface names are unique, so a row whose surface has the name is the
    // row; only a stale hint costs the search through every surface.
    if (entry && entry->hintRow >= 0) {
        // Rows shift when surfaces are added or removed, so the hinted row may be gone or hold
        // another surface. The name decides whether the hint still holds.
        Surface *hinted = m_document->surfaceAt(entry->hintRow);
        if (hinted && sameText(hinted->name(), entry->hintName)) {
            *surface = hinted;
            return entry->hintRow;
        }
    }
    const int row = m_document->surfaceIndexByName(fromUtf8(surfaceNode->nodeName()));
    // Happens for a node kept for a preset whose surface is not in the document. The output is
    // left untouched.
    if (row < 0)
        return row;
    *surface = m_document->surfaceAt(row);
    if (entry) {
        // The surface's own text, so that the check above mostly finds it
        // shared and compares no characters.
        entry->hintName = (*surface)->name();
        // Remembered for the next value: a slider being moved sends many in a row to the same
        // surface.
        entry->hintRow = row;
    }
    return row;
}

void SurfaceController::deliver(SurfaceEntry &entry, const MappableField &field, const MappableControlNode &node,
    const CFValue &value)
{
    // Every field with a definition comes through here, with its entry and table row bound when
    // the node was built. The node's address goes along as the sender, by which quietsOfWriter
    // later recognises this write in the answer.
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = nullptr;
    const int row = targetRow(entry.node, &entry, field.flags & LockExempt, &surface);
    if (row >= 0)
        field.set(*this, row, *surface, value, &node);
    // Selecting changes nothing that is saved.
    if (!(field.flags & Unsaved))
        m_document->markModified();
}

// The value is not looked at: whatever reaches the trigger selects the surface, in place of any
// earlier selection.
void SurfaceController::onSelectValue(int row)
{
    KOR_MAIN_THREAD_ONLY();
    m_document->selectionModel()->select(m_document->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

void SurfaceController::setLines(int row, Surface &surface, bool style, const CFValue &value)
{
    auto *lines = dynamic_cast<LineContainer *>(&surface);
    if (!lines)
        return;
    // Read once; writing widths and styles does not change the number of lines.
    const int count = lines->lineCount();
    for (int line = 0; line < count; ++line) {
        // One announcement for the whole container instead of one per line.
        const QSignalBlocker blocker(m_document);
        // The style is a whole number and the width a double, so each is read from its own member
        // of the value.
        if (style)
            m_document->_setLineStyle(row, line, value.intValue);
        else
            m_document->_setLineWidth(row, line, value.doubleValue);
    }
    Q_EMIT m_document->lineSettingsChanged(row, 0);
}

void SurfaceController::onHandleValue(const MappableControlNode &node, const CFValue &value)
{
    KOR_MAIN_THREAD_ONLY();
    // The node lies three levels below its surface: "handles", the corner, then the axis.
    const ControlNode *corner = node.parent();
    const ControlNode *handles = corner ? corner->parent() : nullptr;
    const int row = targetRow(handles ? handles->parent() : nullptr, nullptr, false);
    if (row < 0)
        return;
    auto *quad = dynamic_cast<Quad *>(m_document->surfaceAt(row));
    // Reached when the selection is a surface of another kind.
    if (!quad)
        return;
    // A copy, so a move that turns out invalid leaves the surface untouched.
    QPolygonF corners = quad->positions();
    const int index = nameNumber(corner->nodeName());
    if (index < 0 || index >= corners.size())
        return;
    // One axis of one corner changes; the other seven numbers are written back as read, without a
    // trip through node units.
    if (node.nodeName() == "x")
        corners[index].setX(nodeToStageX(value.doubleValue));
    else if (node.nodeName() == "y")
        corners[index].setY(nodeToStageY(value.doubleValue));
    else
        return;
    // Refuses the whole move when the diagonals no longer meet. With the corners (0,0), (1,0),
    // (1,1), (0,1), moving corner 1 to x = -1 makes both diagonals run along (1,1), and the quad
    // stays as it was.
    if (!cornersValid(corners))
        return;
    m_document->_setPositions(row, corners, &node);
}

void SurfaceController::onAnimationSlotValue(const SlotMember &member, const MappableControlNode &node,
    const CFValue &value)
{
    KOR_MAIN_THREAD_ONLY();
    const ControlNode *slotNode = node.parent();
    const int row = targetRow(slotNode ? slotNode->parent() : nullptr, nullptr, false);
    if (row < 0)
        return;
    // Asked again here because the selection's row or the name may belong to a surface of another
    // kind.
    auto *lines = dynamic_cast<LineContainer *>(m_document->surfaceAt(row));
    if (!lines)
        return;
    const std::string &slotName = slotNode->nodeName();
    // The slot is the last character of the name counted from '1': "animSlot1" gives 0 and
    // "animSlot3" gives 2.
    const int slot = slotName.empty() ? -1 : slotName.back() - '1';
    LineContainerSettings settings = lines->settings();
    // The order of the two tests counts: the member's setter writes by index and must not run on a
    // slot the lists do not hold. A trigger returns false and ends here, its work already done.
    if (!slotHeld(settings, slot) || !member.set(*lines, settings, slot, value))
        return;
    m_document->_setLinesSettings(row, settings, &node);
}

void SurfaceController::onFixtureSliderValue(const MappableControlNode &node, const CFValue &value)
{
    KOR_MAIN_THREAD_ONLY();
    const ControlNode *sliders = node.parent();
    const int row = targetRow(sliders ? sliders->parent() : nullptr, nullptr, false);
    if (row < 0)
        return;
    auto *fixture = dynamic_cast<Fixture *>(m_document->surfaceAt(row));
    if (!fixture)
        return;
    const FixtureDefinition *definition = fixture->fixtureDefinition();
    // Node "1" stands for component 0, hence the n - 1 below.
    const int n = nameNumber(node.nodeName());
    if (!definition || n <= 0 || n > definition->componentCount()
        || definition->components().at(n - 1).type != FixtureDefinition::Slider)
        return;
    // The node's 0 to 255 becomes the fixture's 0 to 1: 51 gives 0.2.
    double position = normalised(value);
    // A range of one value has no position within it: 0, not a NaN in the
    // fixture's slider table.
    if (!std::isfinite(position))
        position = 0.0;
    m_document->_setFixtureSliderValue(row, uint(n - 1), float(position), &node);
}

void SurfaceController::onRenderModeValue(const RenderFlag &flag, const MappableControlNode &node,
    const CFValue &value)
{
    KOR_MAIN_THREAD_ONLY();
    const ControlNode *renderMode = node.parent();
    const int row = targetRow(renderMode ? renderMode->parent() : nullptr, nullptr, false);
    // The flag is written only to a 3D surface; the selection may well be something else.
    if (row < 0 || !m_document->surface3DAt(row))
        return;
    // One flag is switched, and the other flags of the mode are not mentioned.
    m_document->_setSurface3DRenderMode(row, flag.flag, value.boolValue, &node);
}

void SurfaceController::onLightValue(const LightMember &member, const MappableControlNode &node,
    const CFValue &value)
{
    KOR_MAIN_THREAD_ONLY();
    const ControlNode *light = node.parent();
    const ControlNode *lights = light ? light->parent() : nullptr;
    const int row = targetRow(lights ? lights->parent() : nullptr, nullptr, false);
    if (row < 0)
        return;
    Surface3D *surface = m_document->surface3DAt(row);
    // The light's node is named by its index. The parent cannot be null here, as targetRow would
    // have returned -1.
    const int index = nameNumber(light->nodeName());
    if (!surface || index < 0 || index >= surface->lightCount())
        return;
    // The light is read at this moment, so a member for one axis builds on the latest position or
    // colour.
    member.set(*m_document, row, index, surface->lights().at(index), value, &node);
}

// --- Feedback -------------------------------------------------------------------------------

const SurfaceController::SurfaceEntry *SurfaceController::entryOfRow(int row) const
{
    // Null when the row holds no surface or the surface has no node. The pointer is good only
    // until nodes are added or removed.
    const Surface *surface = m_document->surfaceAt(row);
    return surface ? m_surfaceNodes.value(surface->name(), nullptr) : nullptr;
}

namespace {

// Whether the sender is the node or a node below it: a plain node's
// children (an animation slot's members) or theirs (a corner's coordinate,
// a light's member).
bool holds(const ControlNode *node, const void *sender)
{
    // Compares addresses and never looks into the sender, which may be some other object
    // altogether. Two levels below the node are enough for the trees built here; a deeper one
    // would need a further loop.
    if (node == sender)
        return true;
    for (const ControlNode *child : node->children()) {
        if (child == sender)
            return true;
        for (const ControlNode *grandchild : child->children()) {
            if (grandchild == sender)
                return true;
        }
    }
    return false;
}

} // namespace

// Finds the field the sender belongs to and returns what that field quiets. When the x node moves
// a surface, the notice feeds x and y, the row of x quiets y, and the result is the bit of y: the
// y node is not told, the x node is.
std::uint64_t SurfaceController::quietsOfWriter(const SurfaceEntry &entry, const void *sender, std::uint64_t fed)
{
    for (const MappableField &field : kFields) {
        // Leaves out rows whose quiets would change nothing for this notice, before any nodes are
        // compared.
        if (!(field.quiets & fed))
            continue;
        if (const ControlNode *node = entry.children[std::size_t(field.field)]; node && holds(node, sender))
            return field.quiets;
    }
    // The sender is none of the fields that quiet something here, so every fed node is told.
    return 0;
}

std::uint64_t SurfaceController::quietedBy(int row, const SurfaceEntry &entry, const void *sender,
    std::uint64_t fed) const
{
    if (const std::uint64_t quiets = quietsOfWriter(entry, sender, fed))
        return quiets;
    // "selected" writes into the row it selects alone.
    const auto selection = m_entries.find(m_selectionNode);
    // The surface's own entry has been searched already, and searching it again would find nothing
    // new.
    if (selection == m_entries.end() || &selection->second == &entry)
        return 0;
    const std::uint64_t quiets = quietsOfWriter(selection->second, sender, fed);
    if (!quiets)
        return 0;
    // The selection is asked again because the notice may concern another row than the one
    // "selected" stands for; its quiets then have no say.
    const QModelIndexList rows = m_document->selectionModel()->selectedRows(0);
    return rows.size() == 1 && rows.first().row() == row ? quiets : 0;
}

void SurfaceController::feed(const SurfaceEntry &entry, int row, const Surface &surface, Field field, bool refresh,
    std::uint64_t quieted)
{
    const MappableField &row_ = kFields[int(field)];
    ControlNode *child = entry.children[std::size_t(field)];
    // Three reasons to tell nothing: the kind has no such node, the field is driven only and never
    // read back, or the writer of the change asked for it to be left alone.
    if (!child || !row_.get || (quieted & bit(int(field))))
        return;
    Shown shown;
    // False means that the surface has no value for the field now; the node keeps what it shows.
    if (!row_.get(*this, surface, shown))
        return;
    // Table rows with a getter are mappable nodes.
    auto *node = static_cast<MappableControlNode *>(child);
    // A refresh compares first and writes only differences. A change in the document is told even
    // if the node shows the value already.
    const Tell tell = refresh ? Tell::IfDifferent : Tell::Always;
    if (row_.report == Report::Text) {
        writeText(node, shown.text, tell);
        return;
    }
    // A single number is passed as an array of one, which is all writeReport reads for the reports
    // other than Colour.
    writeReport(node, row_.report, row_.report == Report::Colour ? shown.rgba : &shown.number, tell);
}

ControlNode *SurfaceController::subtreeOf(int row, Field field, std::uint64_t quieted) const
{
    const SurfaceEntry *entry = entryOfRow(row);
    // Null also when the field is quieted, so the callers need a single test for having nothing to
    // tell.
    return entry && !(quieted & bit(int(field))) ? entry->children[std::size_t(field)] : nullptr;
}

namespace {

// The fields whose nodes a change notice of each field feeds (bits by
// Field), and the fields some write leaves alone.
struct Feeds {
    // Indexed by the field a notice names.
    std::uint64_t by[std::size_t(SurfaceField::Count)] = {};
    // Lets most notices skip the search for their writer.
    std::uint64_t quietable = 0;
};

} // namespace

void SurfaceController::onSurfaceChanged(int row, SurfaceField changed, int member, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    // Turns the fedBy column round, from the notices a field listens to into the fields a notice
    // feeds, once and at compile time. The notice for red, for example, feeds "red" and "color".
    static constexpr Feeds kFeeds = [] {
        Feeds feeds;
        for (const MappableField &field : kFields) {
            for (std::size_t by = 0; by < std::size_t(Field::Count); ++by) {
                if (field.fedBy & bit(int(by)))
                    feeds.by[by] |= bit(int(field.field));
            }
            feeds.quietable |= field.quiets;
        }
        return feeds;
    }();
    const SurfaceEntry *entry = entryOfRow(row);
    if (!entry)
        return;
    const Surface *surface = m_document->surfaceAt(row);
    const std::uint64_t fed = kFeeds.by[std::size_t(changed)];
    // A node's own write: its answer leaves alone what the writing field
    // says. Asked only when the notice feeds a field some write quiets.
    const std::uint64_t quieted = sender && (fed & kFeeds.quietable) ? quietedBy(row, *entry, sender, fed) : 0;
    // The order comes from the table and not from the bits, so nodes are told in the same sequence
    // whatever was changed.
    for (Field field : kFeedOrder) {
        if (!(fed & bit(int(field))))
            continue;
        // These fields are groups of nodes and need their own functions. For sliders and lights,
        // member says which one changed.
        switch (field) {
        case Field::AnimSlot1:
        case Field::AnimSlot2:
        case Field::AnimSlot3:
            // The three slots follow one another in Field, so the difference is the slot number 0,
            // 1 or 2.
            feedLineSlot(row, int(field) - int(Field::AnimSlot1), false, quieted);
            break;
        case Field::FixtureSliders:
            feedFixtureSlider(row, member, false, quieted);
            break;
        case Field::RenderMode:
            feedRenderMode(row, quieted);
            break;
        case Field::Lights:
            feedLight(row, member, quieted);
            break;
        default:
            feed(*entry, row, *surface, field, false, quieted);
            break;
        }
    }
}

void SurfaceController::feedLineSlot(int row, int slot, bool refresh, std::uint64_t quieted)
{
    const Surface *surface = m_document->surfaceAt(row);
    // A container without lines shows no slot values, as with the other line fields.
    const LineContainer *lines = surface ? linesOf(*surface) : nullptr;
    if (!lines)
        return;
    const Tell tell = refresh ? Tell::IfDifferent : Tell::Always;
    const LineContainerSettings &settings = lines->settings();
    ControlNode *slotNode = subtreeOf(row, Field(int(Field::AnimSlot1) + slot), quieted);
    if (!slotNode || !slotHeld(settings, slot))
        return;
    for (const SlotMember &member : kSlotMembers) {
        // "gotoBeginning" has no getter and is skipped: it is a trigger and has nothing to show.
        MappableControlNode *node = member.get ? slotNode->findMappableNode(member.name) : nullptr;
        if (!node)
            continue;
        // Four places, as writeReport reads that many for a colour; the slots use the first one
        // only.
        double v[4] = {};
        member.get(settings, slot, v);
        writeReport(node, member.report, v, tell);
    }
}

void SurfaceController::feedFixtureSlider(int row, int id, bool refresh, std::uint64_t quieted)
{
    auto *fixture = dynamic_cast<Fixture *>(m_document->surfaceAt(row));
    // The nodes go up to 64, so higher components have none. A negative id names no component.
    if (!fixture || id < 0 || id > 63)
        return;
    // The fixture holds a slider value per component of its definition.
    const FixtureDefinition *definition = fixture->fixtureDefinition();
    const int held = definition ? definition->componentCount() : int(fixture->sliders().size());
    if (id > held)
        return;
    ControlNode *sliders = subtreeOf(row, Field::FixtureSliders, quieted);
    // Component 0 is shown by the node named "1".
    MappableControlNode *node = sliders ? sliders->findMappableNode(std::to_string(id + 1)) : nullptr;
    // From the fixture's 0 to 1 back to the node's 0 to 255, with the fraction cut off: 0.5 is
    // shown as 127.
    if (node)
        writeInt(node, int(fixture->sliderValue(id) * 255.0f), refresh ? Tell::IfDifferent : Tell::Always);
}

void SurfaceController::feedRenderMode(int row, std::uint64_t quieted)
{
    Surface3D *surface = m_document->surface3DAt(row);
    ControlNode *renderMode = surface ? subtreeOf(row, Field::RenderMode, quieted) : nullptr;
    if (!renderMode)
        return;
    const int mode = surface->renderMode();
    // The notice says only that the mode changed, not which flag, so all of them are told.
    for (const RenderFlag &flag : kRenderFlags) {
        if (MappableControlNode *node = renderMode->findMappableNode(flag.name))
            writeBool(node, (mode & flag.flag) != 0, Tell::Always);
    }
}

void SurfaceController::feedLight(int row, int id, std::uint64_t quieted)
{
    Surface3D *surface = m_document->surface3DAt(row);
    if (!surface || id < 0 || id >= surface->lightCount())
        return;
    ControlNode *lights = subtreeOf(row, Field::Lights, quieted);
    // Only light 0 has a node; a change of any other light ends here.
    ControlNode *lightNode = lights ? lights->findChildNode(std::to_string(id)) : nullptr;
    if (!lightNode)
        return;
    const Surface3DLight &light = surface->lights().at(id);
    // Every member is told, since the notice names the light but not what changed about it. "red"
    // and "color" stay in agreement this way, both being read from the same light.
    for (const LightMember &member : kLightMembers) {
        if (MappableControlNode *node = lightNode->findMappableNode(member.name)) {
            double v[4] = {};
            member.get(light, v);
            writeReport(node, member.report, v, Tell::Always);
        }
    }
}

void SurfaceController::refreshSurfaceNodes(Surface *surface)
{
    KOR_MAIN_THREAD_ONLY();
    if (!surface)
        return;
    // Brings the nodes of a surface up to date when only the surface is known, so its row is found
    // by name first.
    const int row = m_document->surfaceIndexByName(surface->name());
    // A surface held by a preset may share its name with one in the document. Only the document's
    // own surface may speak for the nodes.
    if (row < 0 || m_document->surfaceAt(row) != surface)
        return;
    if (const SurfaceEntry *entry = m_surfaceNodes.value(surface->name(), nullptr))
        refreshSurfaceNodes(surface, row, *entry);
}

void SurfaceController::prefetchShown(const SurfaceEntry &entry)
{
    for (std::size_t index = 0; index < kRefreshed.count; ++index) {
        if (const ControlNode *child = entry.children[std::size_t(kRefreshed.fields[index])]) {
            // Sound because kRefreshed holds only rows with a getter, and those are built as
            // mappable nodes.
            const auto *node = static_cast<const MappableControlNode *>(child);
            // Takes only the address of the value and does not read it, so there is no wait here.
            __builtin_prefetch(&node->currentValue());
        }
    }
}

void SurfaceController::refreshSurfaceNodes(Surface *surface, int row, const SurfaceEntry &entry, bool fetched)
{
    // The nodes of a surface arriving were last read when it, or another of
    // its name, left: out of the caches by now (a recall brings hundreds).
    // Asked for all at once, what each compares arrives together instead of
    // one wait per node below.
    if (!fetched)
        prefetchShown(entry);
    // No sender stands behind a refresh, so nothing is quieted, and nodes that already show the
    // value are not written.
    for (std::size_t index = 0; index < kRefreshed.count; ++index)
        feed(entry, row, *surface, kRefreshed.fields[index], true, 0);
    // The animation slots and the sliders are groups of nodes and not part of kRefreshed. They are
    // refreshed here for the kinds that have them; render mode and lights wait for a change in the
    // document.
    const Kind kind = kindOf(surface);
    if (kind == Kind::Lines) {
        for (int slot = 0; slot < LineContainer::SlotCount; ++slot)
            feedLineSlot(row, slot, true, 0);
    }
    if (kind == Kind::Fixture) {
        // Asks for every slider node there can be; feedFixtureSlider passes over those beyond the
        // fixture's definition.
        for (int id = 0; id < 64; ++id)
            feedFixtureSlider(row, id, true, 0);
    }
}
