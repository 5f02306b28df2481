#include "control/controllers/surfacecontroller.h"

#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingtable.h"
#include "core/cfvalue.h"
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
#include <QtCore/QScopedValueRollback>
#include <QtCore/QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <typeinfo>
#include <vector>

namespace {

// Surface kinds by dynamic type; a mask is a polygon too, so it is asked first.
enum class Kind { Group, Mask, Quad, Lines, Fixture, Surface3D, Other };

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

// While the nodes of an arriving surface are refreshed, a node that shows
// the value already is left as it is: a recall brings back hundreds of
// surfaces whose nodes mostly show their values still, and each write
// reports to every observer. Main thread only.
int g_refreshDepth = 0;

struct RefreshScope {
    RefreshScope() { ++g_refreshDepth; }
    ~RefreshScope() { --g_refreshDepth; }
    RefreshScope(const RefreshScope &) = delete;
    RefreshScope &operator=(const RefreshScope &) = delete;
};

bool showsTyped(const MappableControlNode *node, CFValue::Type type)
{
    return g_refreshDepth > 0 && node->value().type == type && node->currentValue().type == type;
}

// Every report of this controller into a node is announced to the node's
// watch, if it has one, so that the watch counts only the others. The
// writes below remember nothing: they serve the nodes whose shown value is
// not remembered (nested ones, colours, texts); an indexed number goes
// through report(), which keeps what it remembers true.
void announce(MappableControlNode *node)
{
    if (ControlNodeReportWatch *watch = node->reportWatch())
        watch->announced = node;
}

void writeDouble(MappableControlNode *node, double value)
{
    const CFValue &range = node->value();
    if (showsTyped(node, CFValue::Double)
        && node->currentValue().doubleValue == std::max(range.doubleMin, std::min(value, range.doubleMax)))
        return;
    announce(node);
    node->setDouble(value);
}

void writeBool(MappableControlNode *node, bool value)
{
    if (showsTyped(node, CFValue::Bool) && node->currentValue().boolValue == value)
        return;
    announce(node);
    node->setBool(value);
}

void writeInt(MappableControlNode *node, int value)
{
    const CFValue &range = node->value();
    if ((showsTyped(node, CFValue::Int) || showsTyped(node, CFValue::Choice))
        && node->currentValue().intValue == std::max(range.intMin, std::min(value, range.intMax)))
        return;
    announce(node);
    node->setInt(value);
}

// A colour is compared component by component, as equal colour values
// are, without building a value for a node that shows it already.
void writeColour(MappableControlNode *node, double red, double green, double blue, double alpha)
{
    const CFValue &shown = node->currentValue();
    if (g_refreshDepth > 0 && shown.type == CFValue::Color && shown.red == red && shown.green == green
        && shown.blue == blue && shown.alpha == alpha)
        return;
    announce(node);
    node->setValue(CFValue(red, green, blue, alpha));
}

void writeString(MappableControlNode *node, const std::string &text)
{
    announce(node);
    node->setString(text);
}

std::string utf8(const QString &text)
{
    return std::string(text.toUtf8().constData());
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.c_str());
}

// Equal texts; a copy of the same text is told without comparing characters.
bool sameText(const QString &a, const QString &b)
{
    return a.isSharedWith(b) || a == b;
}

CFValue real(double value, double min, double max)
{
    return CFValue(value, min, max);
}

CFValue integer(int value, int min, int max)
{
    return CFValue(value, min, max);
}

CFValue choice(const std::vector<std::string> &entries)
{
    return CFValue(0, entries);
}

CFValue colour(double r, double g, double b, double a)
{
    return CFValue(r, g, b, a);
}

// Raises a write guard for the length of one document call and lowers it on
// every way out, a throw included: a guard left up would mute the node's
// feedback for good.
class GuardRaised
{
public:
    explicit GuardRaised(bool &flag) : m_flag(flag) { m_flag = true; }
    ~GuardRaised() { m_flag = false; }
    GuardRaised(const GuardRaised &) = delete;
    GuardRaised &operator=(const GuardRaised &) = delete;

private:
    bool &m_flag;
};

// A value's position within its own range; what a slider component takes.
double normalised(const CFValue &value)
{
    switch (value.type) {
    case CFValue::Double:
        return (value.doubleValue - value.doubleMin) / (value.doubleMax - value.doubleMin);
    case CFValue::Int:
    case CFValue::Choice:
        return (double(value.intValue) - double(value.intMin)) / (double(value.intMax) - double(value.intMin));
    case CFValue::Bool:
        return value.boolValue ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

double clampUnit(double v)
{
    if (std::isnan(v))
        return 0.0;
    return std::max(0.0, std::min(1.0, v));
}

// The decimal number a node's name holds; -1 when it holds none.
int nameNumber(const std::string &name)
{
    if (name.empty() || name.size() > 6)
        return -1;
    int n = 0;
    for (char c : name) {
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
    if (corners.size() < 4)
        return false;
    const QPointF p = corners.at(0);
    const QPointF r = corners.at(2) - p;
    const QPointF q = corners.at(1);
    const QPointF s = corners.at(3) - q;
    const double denominator = r.x() * s.y() - r.y() * s.x();
    if (denominator == 0.0 || !std::isfinite(denominator))
        return false;
    const double t = ((q.x() - p.x()) * s.y() - (q.y() - p.y()) * s.x()) / denominator;
    const QPointF crossing = p + t * r;
    if (!std::isfinite(crossing.x()) || !std::isfinite(crossing.y()))
        return false;
    return std::abs(crossing.x()) + std::abs(crossing.y()) <= 10000.0;
}

const std::vector<std::string> kBlendModes = {"IgnoreAlpha", "Add", "Over", "OverPremultiplied", "Multiply",
    "Subtract"};
const std::vector<std::string> kUvFlips = {"No", "X", "Y", "XY"};
const std::vector<std::string> kLineStyles = {"Normal", "Round"};

} // namespace

// The children that a change of the document is written into. The order is
// that of kFieldNames below.
enum class SurfaceController::Field : int {
    Visible,
    Opacity,
    FixtureLuminosity,
    MediaNumber,
    MediaName,
    X,
    Y,
    Scale,
    Rot,
    InvertMask,
    BlendMode,
    Red,
    Green,
    Blue,
    Color,
    UvX,
    UvY,
    UvRot,
    UvScale,
    UvFlip,
    LineThickness,
    LineStyle,
    LineTextured,
    LineBlur,
    AnimSlot1,
    AnimSlot2,
    AnimSlot3,
    FixtureResponse,
    FixtureSliders,
    RenderMode,
    AmbientColor,
    AmbientRed,
    AmbientGreen,
    AmbientBlue,
    Lights,
    Count
};

namespace {

const char *const kFieldNames[] = {
    "visible", "opacity", "fixtureLuminosity", "mediaNumber", "mediaName", "x", "y", "scale", "rot",
    "invertMask", "blendMode", "red", "green", "blue", "color", "uvX", "uvY", "uvRot", "uvScale", "uvFlip",
    "lineThickness", "lineStyle", "lineTextured", "lineBlur", "animSlot1", "animSlot2", "animSlot3",
    "fixtureResponse", "fixtureSliders", "renderMode", "ambientColor", "ambientRed", "ambientGreen",
    "ambientBlue", "lights"
};

} // namespace

// --- Construction ---------------------------------------------------------------------------

SurfaceController::SurfaceController(Document *document) : QObject(nullptr), m_document(document)
{
    m_surfacesNode = m_document->controlNodeRegistry()->root()->addChildNode("surfaces", "Surfaces");

    connect(m_document, &Document::opacityChanged, this, &SurfaceController::onOpacityChanged);
    connect(m_document, &Document::surfaceVisualChanged, this, [this](int row, KVVisual *) { onVisualChanged(row); });
    connect(m_document, &Document::visibleChanged, this, &SurfaceController::onVisibleChanged);
    connect(m_document, &Document::blendModeChanged, this, &SurfaceController::onBlendModeChanged);
    connect(m_document, &Document::redChanged, this, &SurfaceController::onRedChanged);
    connect(m_document, &Document::greenChanged, this, &SurfaceController::onGreenChanged);
    connect(m_document, &Document::blueChanged, this, &SurfaceController::onBlueChanged);
    connect(m_document, &Document::redChanged, this, &SurfaceController::onColorChanged);
    connect(m_document, &Document::greenChanged, this, &SurfaceController::onColorChanged);
    connect(m_document, &Document::blueChanged, this, &SurfaceController::onColorChanged);
    connect(m_document, &Document::positionChanged, this, &SurfaceController::onPositionChanged);
    connect(m_document, &Document::positionsChanged, this, &SurfaceController::onPositionChanged);
    connect(m_document, &Document::scaleChanged, this, &SurfaceController::onScaleChanged);
    connect(m_document, &Document::rotationChanged, this, &SurfaceController::onRotationChanged);
    connect(m_document, &Document::uvsChanged, this, &SurfaceController::onUvsChanged);
    connect(m_document, &Document::rotationUvChanged, this, &SurfaceController::onRotationUvChanged);
    connect(m_document, &Document::scaleUvChanged, this, &SurfaceController::onScaleUvChanged);
    connect(m_document, &Document::uvFlipChanged, this, &SurfaceController::onUvFlipChanged);
    connect(m_document, &Document::linesSettingsChanged, this, &SurfaceController::onLinesSettingsChanged);
    connect(m_document, &Document::fixtureResponseCurveChanged, this,
        &SurfaceController::onFixtureResponseCurveChanged);
    connect(m_document, &Document::fixtureSliderChanged, this,
        [this](int row, uint component) { onFixtureSliderChanged(row, int(component)); });
    connect(m_document, &Document::maskSettingsChanged, this, &SurfaceController::onMaskSettingsChanged);
    connect(m_document, &Document::surface3DRenderModeChanged, this, &SurfaceController::onSurface3DRenderModeChanged);
    connect(m_document, &Document::ambientColorChanged, this, &SurfaceController::onSurface3DAmbientColorChanged);
    connect(m_document, &Document::surface3DLightSettingsChanged, this,
        &SurfaceController::onSurface3DLightSettingsChanged);
    connect(m_document, &Document::itemAdded, this, &SurfaceController::onSurfaceAdded);
    connect(m_document, &Document::itemAboutToBeRemoved, this, &SurfaceController::onSurfaceAboutToBeRemoved);
    connect(m_document, &Document::itemRenamed, this, &SurfaceController::onSurfaceRenamed);
    connect(m_document->presetModel(), &PresetModel::itemInserted, this, &SurfaceController::onPresetAdded);
    connect(m_document->presetModel(), &PresetModel::itemAboutToBeRemoved, this,
        &SurfaceController::onPresetAboutToBeRemoved);

    buildSurfaceNode(nullptr, QString());
}

SurfaceController::~SurfaceController()
{
    // The observer base unregisters from every node; the nodes stay in the
    // tree, and forget the watch, which goes with the controller.
    for (const auto &entry : m_entries) {
        for (const Child &child : entry.second.children) {
            if (child.mappable)
                child.mappable->setReportWatch(nullptr);
        }
    }
    m_surfaceNodes.clear();
    m_surfaceNodeNameCounts.clear();
    m_rowChildren.clear();
    m_entries.clear();
    m_selectionNode = nullptr;
    m_surfacesNode = nullptr;
}

// --- Conversions ----------------------------------------------------------------------------

double SurfaceController::nodeToStageX(double x) const
{
    return (x + 1.0) * m_document->stageSize().width() / 600.0 - 4.0 / 3.0;
}

double SurfaceController::nodeToStageY(double y) const
{
    return (y - 1.0) * m_document->stageSize().height() / 600.0 + 1.0;
}

bool SurfaceController::stageToNodeX(double stageX, double *x) const
{
    const int width = m_document->stageSize().width();
    if (width == 0)
        return false;
    *x = (stageX + 4.0 / 3.0) / (width / 600.0) - 1.0;
    return true;
}

bool SurfaceController::stageToNodeY(double stageY, double *y) const
{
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
    // The value goes to the surface directly, without a step, so the history
    // alone would leave the project looking saved. Selecting changes nothing
    // that is saved. A child keeps its name, so that is settled here once.
    // Each callback holds no more than fits in place in the function object.
    if (node->nodeName() == "select") {
        node->addValueObserver(this, [this, handler](const MappableControlNode &source, const CFValue &value) {
            (this->*handler)(source, value);
        });
        return;
    }
    node->addValueObserver(this, [this, handler](const MappableControlNode &source, const CFValue &value) {
        (this->*handler)(source, value);
        m_document->markModified();
    });
}

void SurfaceController::registerChildHandler(MappableControlNode *node, SurfaceEntry *entry)
{
    const std::string &name = node->nodeName();
    if (name == "select") {
        registerHandler(node, &SurfaceController::onSelectValue);
        return;
    }
    // The child's field is settled once, so that a value finds its setter
    // without comparing names.
    Field field = Field::Count;
    for (std::size_t index = 0; index < std::size(kFieldNames); ++index) {
        if (name == kFieldNames[index]) {
            field = Field(index);
            break;
        }
    }
    node->addValueObserver(this, [this, entry, field](const MappableControlNode &source, const CFValue &value) {
        onNodeValue(*entry, field, source, value);
        m_document->markModified();
    });
}

ControlNode *SurfaceController::buildSurfaceNode(Surface *surface, const QString &nameOverride, int row)
{
    const std::string name =
        !surface ? std::string("selected") : utf8(nameOverride.isEmpty() ? surface->name() : nameOverride);
    ControlNode *node = m_surfacesNode->addChildNode(name, name);
    // A fresh entry, whatever a node gone from this address left behind.
    SurfaceEntry &entry = m_entries[node];
    entry = SurfaceEntry();
    entry.node = node;
    if (surface) {
        // Indexed under the surface's own text when the node's name spells
        // it: a surface that takes the name later (a recall renaming a quad
        // in place takes the text of the preset's surface) is then found
        // comparing a text with itself, whose characters are at hand.
        const QString &given = nameOverride.isEmpty() ? surface->name() : nameOverride;
        QString nodeName = fromUtf8(name);
        if (nodeName == given)
            nodeName = given;
        ++m_surfaceNodeNameCounts[nodeName];
        // A second node of a name is only found once the first has gone.
        if (!m_surfaceNodes.contains(nodeName)) {
            m_surfaceNodes.insert(nodeName, &entry);
            entry.named = true;
        }
    } else {
        m_selectionNode = node;
    }

    const Kind kind = surface ? kindOf(surface) : Kind::Other;
    const bool selected = !surface;
    bool a = true, b = false, c = false, d = false, e = false, f = false, g = false, h = false, i = false,
         j = false;
    if (selected) {
        b = c = d = e = g = i = j = true;
    } else {
        switch (kind) {
        case Kind::Group:
            break;
        case Kind::Mask:
            b = d = f = true;
            break;
        case Kind::Quad:
            b = c = d = e = f = g = true;
            break;
        case Kind::Other:
            b = c = d = g = true;
            break;
        case Kind::Lines:
            b = c = d = g = h = true;
            break;
        case Kind::Fixture:
            b = c = d = g = i = true;
            break;
        case Kind::Surface3D:
            b = c = d = g = j = true;
            break;
        }
    }

    auto add = [](ControlNode *parent, const char *childName, const char *label, const CFValue &value,
                   bool trigger = false) { return parent->addMappableChildNode(childName, label, value, trigger); };

    if (a) {
        add(node, "select", "Select", CFValue(false), true);
        add(node, "visible", "Visible", CFValue(false));
        add(node, "mediaNumber", "Media Number", integer(0, 0, 1024));
        add(node, "mediaName", "Media Name", CFValue("4x4.png"));
    }
    if (b)
        add(node, "opacity", "Opacity", real(1, 0, 1));
    if (c) {
        add(node, "red", "Red", real(1, 0, 1));
        add(node, "green", "Green", real(1, 0, 1));
        add(node, "blue", "Blue", real(1, 0, 1));
        add(node, "color", "RGB Color", colour(1, 1, 1, 1));
    }
    if (d) {
        add(node, "x", "X Position", real(0, -2, 2));
        add(node, "y", "Y Position", real(0, -2, 2));
        add(node, "scale", "Scale", real(0, 0, 10));
        add(node, "rot", "Rotation", real(0, 0, 360));
    }
    if (e) {
        ControlNode *handles = node->addChildNode("handles", "Handles");
        for (int corner = 0; corner < 4; ++corner) {
            const std::string cornerName = std::to_string(corner);
            ControlNode *cornerNode = handles->addChildNode(cornerName, cornerName);
            MappableControlNode *x = add(cornerNode, "x", "X Position", real(0, -2, 2));
            MappableControlNode *y = add(cornerNode, "y", "Y Position", real(0, -2, 2));
            registerHandler(x, &SurfaceController::onHandleValue);
            registerHandler(y, &SurfaceController::onHandleValue);
        }
    }
    if (f)
        add(node, "invertMask", "Invert Mask", CFValue(false));
    if (g) {
        add(node, "blendMode", "Blend Mode", choice(kBlendModes));
        add(node, "uvX", "UV X Position", real(0, -2, 2));
        add(node, "uvY", "UV Y Position", real(0, -2, 2));
        add(node, "uvScale", "UV Scale", real(0, 0, 4));
        add(node, "uvRot", "UV Rotation", real(0, 0, 360));
        add(node, "uvFlip", "UV Flip", choice(kUvFlips));
    }
    if (h) {
        add(node, "lineThickness", "Line Thickness", real(0, 0, 100));
        add(node, "lineStyle", "Line Style", choice(kLineStyles));
        add(node, "lineTextured", "Line Textured", CFValue(false));
        add(node, "lineBlur", "Line Blur", real(0, 0, 1));
        std::vector<std::string> animations;
        for (int type = 0; type <= 12; ++type)
            animations.push_back(utf8(LineAnimation::typeName(type)));
        for (int slot = 1; slot <= 3; ++slot) {
            ControlNode *slotNode =
                node->addChildNode("animSlot" + std::to_string(slot), "Animation Slot " + std::to_string(slot));
            add(slotNode, "type", "Type", choice(animations));
            add(slotNode, "speed", "Speed", real(0, 0, 1));
            add(slotNode, "reverse", "Reverse", CFValue(false));
            add(slotNode, "gotoBeginning", "Goto Beginning", CFValue(false));
            add(slotNode, "offset", "Offset", real(0, 0, 1));
            add(slotNode, "chained", "Chained", CFValue(true));
            add(slotNode, "repeat", "Repeat", integer(1, 1, 20));
            for (ControlNode *child : slotNode->children())
                registerHandler(static_cast<MappableControlNode *>(child), &SurfaceController::onAnimationSlotValue);
        }
    }
    if (i) {
        add(node, "fixtureLuminosity", "Luminosity", real(1, 0, 1));
        add(node, "fixtureResponse", "Response", real(4, 1, 4));
        ControlNode *sliders = node->addChildNode("fixtureSliders", "Sliders");
        for (int n = 1; n <= 64; ++n) {
            MappableControlNode *slider = add(sliders, QString::number(n).toUtf8().constData(),
                QStringLiteral("Fixture Slider %1").arg(n).toUtf8().constData(), integer(0, 0, 255));
            registerHandler(slider, &SurfaceController::onFixtureSliderValue);
        }
    }
    if (j) {
        add(node, "3dModel", "3D Model", integer(0, 0, 255));
        add(node, "3dRotX", "3D Rotation X", real(0, 0, 360));
        add(node, "3dRotY", "3D Rotation Y", real(0, 0, 360));
        add(node, "3dRotZ", "3D Rotation Z", real(0, 0, 360));
        add(node, "ambientRed", "Ambient Red", real(0, 0, 1));
        add(node, "ambientGreen", "Ambient Green", real(0, 0, 1));
        add(node, "ambientBlue", "Ambient Blue", real(0, 0, 1));
        add(node, "ambientColor", "Ambient Color", colour(0, 0, 0, 1));
        for (const char *part : {"wireframe", "solid", "texture"}) {
            const std::string prefix(part);
            std::string title = prefix;
            title[0] = char(std::toupper(title[0]));
            add(node, (prefix + "Red").c_str(), (title + " Red").c_str(), real(0, 0, 1));
            add(node, (prefix + "Green").c_str(), (title + " Green").c_str(), real(0, 0, 1));
            add(node, (prefix + "Blue").c_str(), (title + " Blue").c_str(), real(0, 0, 1));
            add(node, (prefix + "Opacity").c_str(), (title + " Opacity").c_str(), real(0, 0, 1));
            add(node, (prefix + "Color").c_str(), (title + " Color").c_str(), colour(0, 0, 0, 0));
        }
        ControlNode *renderMode = node->addChildNode("renderMode", "Render Mode");
        add(renderMode, "wireframe", "WireFrame", CFValue(true));
        add(renderMode, "solid", "Solid", CFValue(true));
        add(renderMode, "texture", "Texture", CFValue(false));
        add(renderMode, "lighting", "Lighting", CFValue(false));
        for (ControlNode *child : renderMode->children())
            registerHandler(static_cast<MappableControlNode *>(child), &SurfaceController::onRenderModeValue);
        ControlNode *lights = node->addChildNode("lights", "Lights");
        ControlNode *light = lights->addChildNode("0", "0");
        add(light, "posX", "Position X", real(1.5, -5, 5));
        add(light, "posY", "Position Y", real(1.5, -5, 5));
        add(light, "posZ", "Position Z", real(1.5, -5, 5));
        add(light, "distance", "Distance", real(1.5, 0, 5));
        add(light, "longitude", "Longitude", real(0, 0, 360));
        add(light, "latitude", "Latitude", real(0, 0, 360));
        add(light, "red", "Red", real(1, 0, 1));
        add(light, "green", "Green", real(1, 0, 1));
        add(light, "blue", "Blue", real(1, 0, 1));
        add(light, "color", "Color", colour(0, 0, 0, 1));
        add(light, "attenuated", "attenuated", CFValue(false));
        add(light, "attenuationType", "Attenuation Type", integer(4615, 4615, 4617));
        add(light, "attenuation", "Attenuation", real(1, 0, 10));
        add(light, "spot", "Spot", CFValue(false));
        add(light, "spotDirectionX", "Spot Direction X", real(0, -1, 1));
        add(light, "spotDirectionY", "Spot Direction Y", real(0, -1, 1));
        add(light, "spotDirectionZ", "Spot Direction Z", real(-1, -1, 1));
        add(light, "spotExponent", "Spot Exponent", real(4, 0, 128));
        add(light, "spotCutoff", "Spot Cutoff", real(20, 0, 90));
        for (ControlNode *child : light->children())
            registerHandler(static_cast<MappableControlNode *>(child), &SurfaceController::onLightValue);
    }

    for (ControlNode *child : node->children()) {
        if (auto *mappable = dynamic_cast<MappableControlNode *>(child))
            registerChildHandler(mappable, &entry);
    }

    indexChildren(node);
    if (surface) {
        const int at = m_document->surfaceIndexByName(surface->name(), row);
        if (at >= 0 && m_document->surfaceAt(at) == surface) {
            // The node of the surface's name, which is not this one when it
            // was built under another name.
            if (SurfaceEntry *named = m_surfaceNodes.value(surface->name(), nullptr))
                refreshSurfaceNodes(surface, at, named);
        }
    }
    return node;
}

ControlNode *SurfaceController::surfaceNode(const QString &name) const
{
    // By name, not by path: a name holding "/" is still one node.
    const SurfaceEntry *entry = m_surfaceNodes.value(name, nullptr);
    return entry ? entry->node : nullptr;
}

bool SurfaceController::isReservedName(const QString &name)
{
    return name == QLatin1String("selected");
}

void SurfaceController::renameSurfaceNode(ControlNode *node, const QString &name)
{
    // The node keeps its entry and its children.
    forgetSurfaceName(node);
    const std::string nodeName = utf8(name);
    node->rename(nodeName, nodeName);
    ++m_surfaceNodeNameCounts[name];
    // The node takes the name over from any other node of it.
    SurfaceEntry *&named = m_surfaceNodes[name];
    if (named)
        named->named = false;
    named = &m_entries[node];
    named->named = true;
}

void SurfaceController::forgetSurfaceName(ControlNode *node)
{
    const auto entry = m_entries.find(node);
    if (entry != m_entries.end()) {
        entry->second.hintRow = -1;
        entry->second.hintName.clear();
    }
    ++m_rowChildrenGeneration;
    const QString name = fromUtf8(node->nodeName());
    // The node leaves its name (renamed or removed); only a node that still
    // carries the name is looked for below.
    bool othersOfName = false;
    const auto count = m_surfaceNodeNameCounts.find(name);
    if (count != m_surfaceNodeNameCounts.end()) {
        othersOfName = --count.value() > 0;
        if (!othersOfName)
            m_surfaceNodeNameCounts.erase(count);
    }
    const auto found = m_surfaceNodes.find(name);
    if (found == m_surfaceNodes.end() || found.value()->node != node)
        return;
    found.value()->named = false;
    m_surfaceNodes.erase(found);
    if (!othersOfName)
        return;
    for (ControlNode *child : m_surfacesNode->children()) {
        ++m_indexUpkeepVisits;
        if (child != node && child != m_selectionNode && child->nodeName() == node->nodeName()) {
            SurfaceEntry *other = &m_entries[child];
            m_surfaceNodes.insert(name, other);
            other->named = true;
            break;
        }
    }
}

void SurfaceController::unregisterSubtree(ControlNode *node)
{
    if (auto *mappable = dynamic_cast<MappableControlNode *>(node))
        mappable->CFControlEventProducer<MappableControlNode>::removeObserver(this);
    for (ControlNode *child : node->children())
        unregisterSubtree(child);
}

void SurfaceController::removeSurfaceNode(const QString &name)
{
    ControlNode *node = surfaceNode(name);
    if (!node)
        return;
    const auto entry = m_entries.find(node);
    const Child *visible = entry != m_entries.end() ? childIn(&entry->second, Field::Visible) : nullptr;
    if (visible && visible->mappable)
        report(visible, Report::Flag, 0.0);
    else if (MappableControlNode *unindexed = node->findMappableNode("visible"))
        writeBool(unindexed, false);
    unregisterSubtree(node);
    forgetSurfaceName(node);
    m_entries.erase(node);
    m_surfacesNode->removeChildNode(node);
}

void SurfaceController::copySurfaceMappings(const QString &from, const QString &to)
{
    ControlNode *source = surfaceNode(from);
    ControlNode *target = surfaceNode(to);
    MappingTable *table = m_document->mappingTable();
    if (!source || !target || !table)
        return;
    // Settings are copied first: setting mappings may not disturb the walk.
    std::vector<std::pair<std::string, MappingSettings>> copies;
    for (const ControlNodeMapping *mapping : table->mappingsOfSubtree(source))
        copies.emplace_back(mapping->node()->relativePath(source), mapping->settings());
    for (const auto &copy : copies) {
        if (MappableControlNode *node = target->findMappableNode(copy.first))
            table->setMapping(node, copy.second);
    }
}

// --- Following the document -----------------------------------------------------------------

void SurfaceController::onSurfaceAdded(int row)
{
    Surface *surface = m_document->surfaceAt(row);
    if (!surface)
        return;
    // Found once: a recall brings back hundreds of surfaces, each name
    // hashed and compared against a node name out of the caches by then.
    // The entry was found ahead when the previous row arrived, unless a node
    // came, went or took a name since.
    const QString &name = surface->name();
    SurfaceEntry *entry = rowEntryOfName(row, name);
    if (!entry && m_coming.entry && m_coming.generation == m_rowChildrenGeneration && sameText(m_coming.name, name))
        entry = m_coming.entry;
    if (!entry)
        entry = m_surfaceNodes.value(name, nullptr);
    // Surfaces arrive row after row (a recall brings back hundreds): the
    // children of the next row's node are asked for now, so that waiting for
    // them overlaps this row's refresh instead of starting the next one. The
    // row's cache knows the node of a quad coming back under a name it had;
    // other names are searched.
    m_coming = Coming();
    if (const Surface *next = m_document->surfaceAt(row + 1)) {
        SurfaceEntry *coming = rowEntryOfName(row + 1, next->name());
        if (!coming) {
            coming = m_surfaceNodes.value(next->name(), nullptr);
            if (coming)
                m_coming = Coming{next->name(), coming, m_rowChildrenGeneration};
        }
        if (coming) {
            const char *first = reinterpret_cast<const char *>(coming->children.data());
            const char *last = first + coming->children.size() * sizeof(Child);
            for (const char *line = first; line < last; line += 64)
                __builtin_prefetch(line);
        }
    }
    if (entry)
        refreshSurfaceNodes(surface, row, entry);
    else
        buildSurfaceNode(surface, QString(), row);
}

void SurfaceController::onSurfaceAboutToBeRemoved(int row)
{
    Surface *surface = m_document->surfaceAt(row);
    if (!surface || m_document->isSurfaceNameInPresets(surface->name(), row))
        return;
    removeSurfaceNode(surface->name());
}

void SurfaceController::onSurfaceRenamed(QString current, QString previous)
{
    ControlNode *node = surfaceNode(previous);
    if (!node)
        return;
    if (m_document->isSurfaceNameInPresets(previous)) {
        renameSurfaceNode(node, current);
        if (Surface *surface = m_document->surfaceByName(current))
            buildSurfaceNode(surface, previous);
        copySurfaceMappings(current, previous);
        return;
    }
    if (m_document->isSurfaceNameInPresets(current))
        removeSurfaceNode(current);
    renameSurfaceNode(node, current);
}

void SurfaceController::onPresetAdded(int index)
{
    const QVector<Preset> &presets = m_document->presetModel()->presets();
    if (index < 0 || index >= presets.size())
        return;
    for (Surface *surface : presets.at(index).surfaces) {
        // A reserved name stands for another node; such a surface is renamed
        // when it enters the document and gets its node then.
        if (surface && !surfaceNode(surface->name()) && !isReservedName(surface->name()))
            buildSurfaceNode(surface, QString());
    }
}

void SurfaceController::onPresetAboutToBeRemoved(int index)
{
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
        if (!m_document->surfaceByName(name) && !m_document->isSurfaceNameInOtherPresets(name, index))
            removeSurfaceNode(name);
    }
}

// --- Handlers -------------------------------------------------------------------------------

int SurfaceController::targetRow(const ControlNode *surfaceNode, bool lockExempt) const
{
    return targetRow(surfaceNode, nullptr, lockExempt);
}

int SurfaceController::targetRow(const ControlNode *surfaceNode, SurfaceEntry *entry, bool lockExempt,
    Surface **surface) const
{
    if (!surfaceNode)
        return -1;
    int row = -1;
    Surface *found = nullptr;
    if (surfaceNode == m_selectionNode) {
        const QModelIndexList rows = m_document->selectionModel()->selectedRows(0);
        if (rows.size() == 1) {
            row = rows.first().row();
            found = m_document->surfaceAt(row);
        }
    } else {
        row = rowOfSurfaceNode(surfaceNode, entry, &found);
    }
    if (row < 0 || !found)
        return -1;
    if (!lockExempt && m_document->finalLocked(found))
        return -1;
    if (surface)
        *surface = found;
    return row;
}

int SurfaceController::rowOfSurfaceNode(const ControlNode *surfaceNode, SurfaceEntry *entry,
    Surface **surface) const
{
    if (!entry) {
        const auto found = m_entries.find(surfaceNode);
        if (found != m_entries.end())
            entry = &found->second;
    }
    // Surface names are unique, so a row whose surface has the name is the
    // row; only a stale hint costs the search through every surface.
    if (entry && entry->hintRow >= 0) {
        Surface *hinted = m_document->surfaceAt(entry->hintRow);
        if (hinted && sameText(hinted->name(), entry->hintName)) {
            *surface = hinted;
            return entry->hintRow;
        }
    }
    const int row = m_document->surfaceIndexByName(fromUtf8(surfaceNode->nodeName()));
    if (row < 0)
        return row;
    *surface = m_document->surfaceAt(row);
    if (entry) {
        // The surface's own text, so that the check above mostly finds it
        // shared and compares no characters.
        entry->hintName = (*surface)->name();
        entry->hintRow = row;
    }
    return row;
}

void SurfaceController::onSelectValue(const MappableControlNode &node, const CFValue &)
{
    const int row = targetRow(node.parent(), true);
    if (row < 0)
        return;
    m_document->selectionModel()->select(m_document->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

void SurfaceController::onNodeValue(SurfaceEntry &entry, Field field, const MappableControlNode &node,
    const CFValue &value)
{
    // The entry's node is the parent of each child it holds handlers of.
    Surface *surface = nullptr;
    const int row = targetRow(entry.node, &entry, false, &surface);
    if (row < 0)
        return;
    // Put back however the write ends: a write may drive another node.
    const QScopedValueRollback<Driven> driven(m_driven, Driven{row, surface, &entry, m_rowChildrenGeneration});
    // Asked only by the names that depend on it: a value at control rate
    // need not pay for the casts.
    auto kind = [surface] { return kindOf(surface); };

    if (field == Field::Opacity) {
        m_document->_setOpacity(row, value.doubleValue);
    } else if (field == Field::MediaNumber) {
        const int n = value.intValue;
        MediaModel *media = m_document->mediaModel();
        if (!media || n < 0 || n >= media->rowCount() || n >= media->visuals().size())
            return;
        const int id = media->visuals().at(n)->id();
        if (id >= 0)
            m_document->_setVisualId(row, id);
    } else if (field == Field::MediaName) {
        m_document->_setVisualByName(row, fromUtf8(value.stringValue));
    } else if (field == Field::Visible) {
        m_document->_setVisible(row, value.boolValue);
    } else if (field == Field::Red) {
        m_document->_setRed(row, value.doubleValue);
    } else if (field == Field::Green) {
        m_document->_setGreen(row, value.doubleValue);
    } else if (field == Field::Blue) {
        m_document->_setBlue(row, value.doubleValue);
    } else if (field == Field::Color) {
        m_document->_setRed(row, value.red);
        m_document->_setGreen(row, value.green);
        m_document->_setBlue(row, value.blue);
    } else if (field == Field::X || field == Field::Y) {
        const QPointF current = surface->position();
        QPointF point = current;
        // The untouched coordinate goes through the node unit and back, as
        // the node shows it; on a stage side of 0 that trip has no value and
        // the coordinate stays as it is.
        if (field == Field::X) {
            point.setX(nodeToStageX(value.doubleValue));
            double y = 0.0;
            if (stageToNodeY(current.y(), &y))
                point.setY(nodeToStageY(y));
            GuardRaised guard(writingX);
            m_document->_setPosition(row, point);
        } else {
            point.setY(nodeToStageY(value.doubleValue));
            double x = 0.0;
            if (stageToNodeX(current.x(), &x))
                point.setX(nodeToStageX(x));
            GuardRaised guard(writingY);
            m_document->_setPosition(row, point);
        }
    } else if (field == Field::Scale) {
        GuardRaised guard(writingScale);
        m_document->_setScale(row, std::max(0.0001, value.doubleValue));
    } else if (field == Field::Rot) {
        m_document->_setRotation(row, value.doubleValue);
    } else if (field == Field::UvX || field == Field::UvY) {
        const QPointF current = surface->positionUv();
        if (field == Field::UvX) {
            const QPointF point((value.doubleValue + 1.0) / 2.0, ((2.0 * current.y() - 1.0) + 1.0) / 2.0);
            GuardRaised guard(writingUvX);
            m_document->_setPositionUv(row, point);
        } else {
            const QPointF point(((2.0 * current.x() - 1.0) + 1.0) / 2.0, (value.doubleValue + 1.0) / 2.0);
            GuardRaised guard(writingUvY);
            m_document->_setPositionUv(row, point);
        }
    } else if (field == Field::UvScale) {
        GuardRaised guard(writingUvScale);
        m_document->_setScaleUv(row, std::max(0.0001, value.doubleValue));
    } else if (field == Field::UvRot) {
        m_document->_setRotationUv(row, value.doubleValue);
    } else if (field == Field::BlendMode) {
        m_document->_setBlendMode(row, Surface::BlendModes(value.intValue));
    } else if (field == Field::UvFlip) {
        m_document->_setUvFlip(row, Surface::Flips(value.intValue));
    } else if (field == Field::LineThickness || field == Field::LineStyle) {
        auto *lines = dynamic_cast<LineContainer *>(surface);
        if (!lines)
            return;
        const int count = lines->lineCount();
        for (int line = 0; line < count; ++line) {
            // One announcement for the whole container instead of one per line.
            const QSignalBlocker blocker(m_document);
            if (field == Field::LineThickness)
                m_document->_setLineWidth(row, line, value.doubleValue);
            else
                m_document->_setLineStyle(row, line, value.intValue);
        }
        Q_EMIT m_document->lineSettingsChanged(row, 0);
    } else if (field == Field::LineTextured || field == Field::LineBlur) {
        auto *lines = dynamic_cast<LineContainer *>(surface);
        if (!lines)
            return;
        LineContainerSettings settings = lines->settings();
        if (field == Field::LineTextured)
            settings.textured = value.boolValue;
        else
            settings.blur = float(value.doubleValue);
        m_document->_setLinesSettings(row, settings);
    } else if (field == Field::FixtureLuminosity) {
        if (kind() == Kind::Fixture)
            m_document->_setOpacity(row, value.doubleValue);
    } else if (field == Field::FixtureResponse) {
        if (kind() == Kind::Fixture)
            m_document->_setResponseCurveValue(row, value.doubleValue);
    } else if (field == Field::InvertMask) {
        const Kind surfaceKind = kind();
        if (surfaceKind == Kind::Mask)
            m_document->_setInvertMask(row, value.boolValue);
        else if (surfaceKind == Kind::Quad)
            m_document->_setQuadMaskInverted(row, !value.boolValue);
    } else if (kind() == Kind::Surface3D) {
        on3DValue(row, node.nodeName(), value);
    }
}

void SurfaceController::on3DValue(int row, const std::string &name, const CFValue &value)
{
    Surface3D *surface = m_document->surface3DAt(row);
    if (!surface)
        return;
    const float v = float(value.doubleValue);
    if (name == "3dModel") {
        const int n = value.intValue;
        if (n >= 0 && n < m_document->mesh3DFiles()->rowCount())
            m_document->setMeshFileToSurfaces(QVector<int>{row}, n);
    } else if (name == "3dRotX" || name == "3dRotY" || name == "3dRotZ") {
        QVector3D rotation = surface->rotation3DEuler();
        if (name == "3dRotX")
            rotation.setX(v);
        else if (name == "3dRotY")
            rotation.setY(v);
        else
            rotation.setZ(v);
        m_document->_setRotation3D(row, rotation);
    } else if (name == "ambientRed" || name == "ambientGreen" || name == "ambientBlue") {
        QColor color = surface->ambientColor();
        const double c = clampUnit(value.doubleValue);
        if (name == "ambientRed")
            color.setRedF(c);
        else if (name == "ambientGreen")
            color.setGreenF(c);
        else
            color.setBlueF(c);
        m_document->_setSurface3DAmbiantColor(row, color);
    } else if (name == "ambientColor") {
        m_document->_setSurface3DAmbiantColor(row, QColor::fromRgbF(clampUnit(value.red), clampUnit(value.green),
            clampUnit(value.blue), clampUnit(value.alpha)));
    } else {
        // The wireframe, solid and texture colours. A component node starts
        // from the stored colour: the colour as drawn is premultiplied at
        // blend mode 3, and storing that back would darken it at every write.
        const std::string families[3] = {"wireframe", "solid", "texture"};
        for (int family = 0; family < 3; ++family) {
            const std::string &prefix = families[family];
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string part = name.substr(prefix.size());
            const QColor stored = family == 0 ? surface->wireframeColor()
                : family == 1                 ? surface->solidColor()
                                              : surface->textureColor();
            QColor color = stored;
            const double c = clampUnit(value.doubleValue);
            if (part == "Red")
                color.setRedF(c);
            else if (part == "Green")
                color.setGreenF(c);
            else if (part == "Blue")
                color.setBlueF(c);
            else if (part == "Opacity")
                color.setAlphaF(c);
            else if (part == "Color")
                color = QColor::fromRgbF(clampUnit(value.red), clampUnit(value.green), clampUnit(value.blue),
                    clampUnit(value.alpha));
            else
                return;
            if (family == 0)
                m_document->_setSurface3DWireframeColor(row, color);
            else if (family == 1)
                m_document->_setSurface3DSolidColor(row, color);
            else
                m_document->_setSurface3DTextureColor(row, color);
            return;
        }
    }
}

void SurfaceController::onHandleValue(const MappableControlNode &node, const CFValue &value)
{
    const ControlNode *corner = node.parent();
    const ControlNode *handles = corner ? corner->parent() : nullptr;
    const int row = targetRow(handles ? handles->parent() : nullptr, false);
    if (row < 0)
        return;
    auto *quad = dynamic_cast<Quad *>(m_document->surfaceAt(row));
    if (!quad)
        return;
    QPolygonF corners = quad->positions();
    const int index = nameNumber(corner->nodeName());
    if (index < 0 || index >= corners.size())
        return;
    if (node.nodeName() == "x")
        corners[index].setX(nodeToStageX(value.doubleValue));
    else if (node.nodeName() == "y")
        corners[index].setY(nodeToStageY(value.doubleValue));
    else
        return;
    if (!cornersValid(corners))
        return;
    GuardRaised guard(writingHandles);
    m_document->_setPositions(row, corners);
}

void SurfaceController::onAnimationSlotValue(const MappableControlNode &node, const CFValue &value)
{
    const ControlNode *slotNode = node.parent();
    const int row = targetRow(slotNode ? slotNode->parent() : nullptr, false);
    if (row < 0)
        return;
    auto *lines = dynamic_cast<LineContainer *>(m_document->surfaceAt(row));
    if (!lines)
        return;
    const std::string &slotName = slotNode->nodeName();
    const int slot = slotName.empty() ? -1 : slotName.back() - '1';
    if (slot < 0 || slot >= LineContainer::SlotCount)
        return;
    LineContainerSettings settings = lines->settings();
    if (settings.animType.size() <= slot || settings.speed.size() <= slot || settings.reverse.size() <= slot
        || settings.offset.size() <= slot || settings.chained.size() <= slot || settings.subdivisions.size() <= slot)
        return;
    const std::string &name = node.nodeName();
    if (name == "type")
        settings.animType[slot] = value.intValue;
    else if (name == "speed")
        settings.speed[slot] = float(value.doubleValue);
    else if (name == "reverse")
        settings.reverse[slot] = value.boolValue;
    else if (name == "offset")
        settings.offset[slot] = float(value.doubleValue);
    else if (name == "chained")
        settings.chained[slot] = value.boolValue;
    else if (name == "repeat")
        settings.subdivisions[slot] = value.intValue;
    else if (name == "gotoBeginning") {
        if (value.boolValue)
            lines->restartAnimation(slot);
        return;
    }
    GuardRaised guard(writingAnimation);
    m_document->_setLinesSettings(row, settings);
}

void SurfaceController::onFixtureSliderValue(const MappableControlNode &node, const CFValue &value)
{
    const ControlNode *sliders = node.parent();
    const int row = targetRow(sliders ? sliders->parent() : nullptr, false);
    if (row < 0)
        return;
    auto *fixture = dynamic_cast<Fixture *>(m_document->surfaceAt(row));
    if (!fixture)
        return;
    const FixtureDefinition *definition = fixture->fixtureDefinition();
    const int n = nameNumber(node.nodeName());
    if (!definition || n <= 0 || n > definition->componentCount()
        || definition->components().at(n - 1).type != FixtureDefinition::Slider)
        return;
    double position = normalised(value);
    // A range of one value has no position within it: 0, not a NaN in the
    // fixture's slider table.
    if (!std::isfinite(position))
        position = 0.0;
    m_document->_setFixtureSliderValue(row, uint(n - 1), float(position));
}

void SurfaceController::onRenderModeValue(const MappableControlNode &node, const CFValue &value)
{
    const ControlNode *renderMode = node.parent();
    const int row = targetRow(renderMode ? renderMode->parent() : nullptr, false);
    if (row < 0 || !m_document->surface3DAt(row))
        return;
    const std::string &name = node.nodeName();
    int flag = 0;
    if (name == "wireframe")
        flag = Surface3D::Wireframe;
    else if (name == "solid")
        flag = Surface3D::Solid;
    else if (name == "texture")
        flag = Surface3D::Texture;
    else if (name == "lighting")
        flag = Surface3D::Lighting;
    else
        return;
    m_document->_setSurface3DRenderMode(row, flag, value.boolValue);
}

void SurfaceController::onLightValue(const MappableControlNode &node, const CFValue &value)
{
    const ControlNode *light = node.parent();
    const ControlNode *lights = light ? light->parent() : nullptr;
    const int row = targetRow(lights ? lights->parent() : nullptr, false);
    if (row < 0)
        return;
    GuardRaised guard(writingLight);
    Surface3D *surface = m_document->surface3DAt(row);
    const int index = nameNumber(light->nodeName());
    if (!surface || index < 0 || index >= surface->lightCount())
        return;
    const Surface3DLight &current = surface->lights().at(index);
    const std::string &name = node.nodeName();
    const float v = float(value.doubleValue);
    if (name == "posX" || name == "posY" || name == "posZ") {
        QVector3D position = current.position();
        if (name == "posX")
            position.setX(v);
        else if (name == "posY")
            position.setY(v);
        else
            position.setZ(v);
        m_document->_setSurface3DLightPosition(row, index, position);
    } else if (name == "distance") {
        m_document->_setSurface3DLightDistance(row, index, v);
    } else if (name == "longitude") {
        m_document->_setSurface3DLightLongitude(row, index, v);
    } else if (name == "latitude") {
        m_document->_setSurface3DLightLatitude(row, index, v);
    } else if (name == "red" || name == "green" || name == "blue") {
        QVector3D color = current.color();
        if (name == "red")
            color.setX(v);
        else if (name == "green")
            color.setY(v);
        else
            color.setZ(v);
        m_document->_setSurface3DLightColor(row, index, color);
    } else if (name == "color") {
        m_document->_setSurface3DLightColor(row, index,
            QVector3D(float(value.red), float(value.green), float(value.blue)));
    } else if (name == "attenuated") {
        m_document->_setSurface3DLightAttenuated(row, index, value.boolValue);
    } else if (name == "attenuationType") {
        m_document->_setSurface3DLightAttenuationType(row, index, value.intValue);
    } else if (name == "attenuation") {
        m_document->_setSurface3DLightAttenuation(row, index, v);
    } else if (name == "spot") {
        m_document->_setSurface3DLightSpot(row, index, value.boolValue);
    } else if (name == "spotDirectionX" || name == "spotDirectionY" || name == "spotDirectionZ") {
        QVector3D lookAt = current.spotLookAt();
        if (name == "spotDirectionX")
            lookAt.setX(v);
        else if (name == "spotDirectionY")
            lookAt.setY(v);
        else
            lookAt.setZ(v);
        m_document->_setSurface3DLightSpotLookAt(row, index, lookAt);
    } else if (name == "spotExponent") {
        m_document->_setSurface3DLightSpotExponent(row, index, v);
    } else if (name == "spotCutoff") {
        m_document->_setSurface3DLightSpotCutoff(row, index, v);
    }
}

// --- Feedback -------------------------------------------------------------------------------

MappableControlNode *SurfaceController::nodeOf(int row, Field field) const
{
    const Child *found = childOf(row, field);
    return found ? found->mappable : nullptr;
}

ControlNode *SurfaceController::plainNodeOf(int row, Field field) const
{
    const Child *found = childOf(row, field);
    return found ? found->node : nullptr;
}

const SurfaceController::Child *SurfaceController::childOf(int row, Field field) const
{
    return childIn(entryOfRow(row), field);
}

const SurfaceController::SurfaceEntry *SurfaceController::entryOfRow(int row) const
{
    const Surface *surface = m_document->surfaceAt(row);
    if (!surface)
        return nullptr;
    const QString &name = surface->name();
    if (std::size_t(row) >= m_rowChildren.size()) {
        const std::size_t size = std::size_t(std::max(row + 1, m_document->rowCount()));
        m_indexUpkeepVisits += qint64(size - m_rowChildren.size());
        m_rowChildren.resize(size);
    }
    // The row a driven value is being written into: the handler found its
    // surface through the entry's hint, so the surface carries the entry's
    // node's name, which leads to the entry while the entry is the one
    // indexed under it and the index has not changed.
    if (surface == m_driven.surface && row == m_driven.row && m_driven.generation == m_rowChildrenGeneration
        && m_driven.entry->named && sameText(name, m_driven.entry->hintName))
        return m_driven.entry;
    // Rows move without telling the nodes, but a name always leads to the
    // same node until the index changes, which starts a new generation.
    if (SurfaceEntry *known = rowEntryOfName(row, name))
        return known;
    const ControlNode *node = surfaceNode(name);
    const auto found = node ? m_entries.find(node) : m_entries.end();
    if (found == m_entries.end())
        return nullptr;
    rememberRowEntry(row, name, &found->second);
    return &found->second;
}

void SurfaceController::rememberRowEntry(int row, const QString &name, SurfaceEntry *entry) const
{
    RowChildren &cached = m_rowChildren[std::size_t(row)];
    if (cached.generation != m_rowChildrenGeneration) {
        cached = RowChildren{name, entry, QString(), nullptr, m_rowChildrenGeneration};
    } else if (cached.entry != entry) {
        // The name the row held stays known beside the new one.
        std::swap(cached.previousName, cached.name);
        cached.previousEntry = cached.entry;
        cached.name = name;
        cached.entry = entry;
    }
}

SurfaceController::SurfaceEntry *SurfaceController::rowEntryOfName(int row, const QString &name) const
{
    if (row < 0 || std::size_t(row) >= m_rowChildren.size())
        return nullptr;
    const RowChildren &cached = m_rowChildren[std::size_t(row)];
    if (cached.generation != m_rowChildrenGeneration)
        return nullptr;
    if (cached.entry && sameText(cached.name, name))
        return cached.entry;
    if (cached.previousEntry && sameText(cached.previousName, name))
        return cached.previousEntry;
    return nullptr;
}

const SurfaceController::Child *SurfaceController::childIn(const SurfaceEntry *entry, Field field)
{
    // Empty until the node has all its children.
    if (!entry || entry->children.empty())
        return nullptr;
    const Child &found = entry->children[std::size_t(field)];
    return found.node ? &found : nullptr;
}

void SurfaceController::indexChildren(const ControlNode *surfaceNode)
{
    static_assert(std::size(kFieldNames) == std::size_t(Field::Count), "a name for every field");
    ++m_rowChildrenGeneration;
    std::vector<Child> &index = m_entries[surfaceNode].children;
    index.assign(std::size_t(Field::Count), Child());
    for (std::size_t field = 0; field < index.size(); ++field) {
        // The first child of a name, as a walk through the children found it.
        for (ControlNode *child : surfaceNode->children()) {
            if (child->nodeName() == kFieldNames[field]) {
                Child &indexed = index[field];
                indexed.node = child;
                indexed.mappable = dynamic_cast<MappableControlNode *>(child);
                if (indexed.mappable)
                    indexed.mappable->setReportWatch(&m_reportWatch);
                break;
            }
        }
    }
}

const SurfaceController::Child *SurfaceController::mappableChildOf(int row, Field field) const
{
    const Child *found = childOf(row, field);
    return found && found->mappable ? found : nullptr;
}

void SurfaceController::followWatch() const
{
    if (m_reportWatch.unannounced == 0)
        return;
    m_reportWatch.unannounced = 0;
    ++m_shownEpoch;
}

void SurfaceController::remember(const Child &child, double number) const
{
    child.shown = number;
    child.shownEpoch = m_shownEpoch;
}

namespace {

// Whether the node's definition is of the kind reported: 0 a real, 1 an
// integer or choice, 2 a flag.
bool takesKind(const MappableControlNode *node, int kind)
{
    const int type = node->value().type;
    switch (kind) {
    case 0:
        return type == CFValue::Double;
    case 1:
        return type == CFValue::Int || type == CFValue::Choice;
    default:
        return type == CFValue::Bool;
    }
}

// The number the node shows once the value is reported: clamped to its range.
double takenNumber(const MappableControlNode *node, double value, int kind)
{
    const CFValue &range = node->value();
    switch (kind) {
    case 0:
        return std::max(range.doubleMin, std::min(value, range.doubleMax));
    case 1:
        return double(std::max(range.intMin, std::min(int(value), range.intMax)));
    default:
        return value != 0.0 ? 1.0 : 0.0;
    }
}

} // namespace

bool SurfaceController::showsAlready(const Child &child, Report kind, double value) const
{
    followWatch();
    const MappableControlNode *node = child.mappable;
    if (child.shownEpoch == m_shownEpoch) {
        // A number shown lies within the range, so a value equal to it is
        // its own clamp: the node need not be read at all.
        if (child.shown == value)
            return true;
        return takenNumber(node, value, int(kind)) == child.shown;
    }
    // Not known in this epoch: the node itself tells, and is remembered.
    if (!takesKind(node, int(kind)))
        return false;
    const CFValue &current = node->currentValue();
    if (current.type != node->value().type)
        return false;
    const double shown = kind == Report::Real ? current.doubleValue
        : kind == Report::Whole              ? double(current.intValue)
                                             : (current.boolValue ? 1.0 : 0.0);
    remember(child, shown);
    return shown == takenNumber(node, value, int(kind));
}

void SurfaceController::report(const Child *child, Report kind, double value) const
{
    if (g_refreshDepth > 0 && showsAlready(*child, kind, value))
        return;
    followWatch();
    MappableControlNode *node = child->mappable;
    // Remembered before the report: should it lead to another report into
    // the same node, the later one is what the node shows, and what is
    // remembered. A report of anybody else meanwhile ends the epoch.
    if (takesKind(node, int(kind)))
        remember(*child, takenNumber(node, value, int(kind)));
    else
        child->shownEpoch = 0;
    m_reportWatch.announced = node;
    switch (kind) {
    case Report::Real:
        node->setDouble(value);
        break;
    case Report::Whole:
        node->setInt(int(value));
        break;
    case Report::Flag:
        node->setBool(value != 0.0);
        break;
    }
}

void SurfaceController::onVisibleChanged(int row)
{
    if (const Child *child = mappableChildOf(row, Field::Visible))
        report(child, Report::Flag, m_document->surfaceAt(row)->isVisible());
}

void SurfaceController::onOpacityChanged(int row)
{
    const Surface *surface = m_document->surfaceAt(row);
    if (!surface)
        return;
    const double alpha = surface->modulationColor().alphaF();
    if (const Child *child = mappableChildOf(row, Field::Opacity))
        report(child, Report::Real, alpha);
    if (const Child *child = mappableChildOf(row, Field::FixtureLuminosity))
        report(child, Report::Real, alpha);
}

void SurfaceController::onVisualChanged(int row)
{
    const Surface *surface = m_document->surfaceAt(row);
    if (!surface || kindOf(surface) == Kind::Group)
        return;
    writeVisual(row, surface);
}

void SurfaceController::writeVisual(int row, const Surface *surface)
{
    const int id = surface->visualId();
    MediaModel *media = m_document->mediaModel();
    KVVisual *visual = id >= 0 && media ? media->visualById(id, false) : nullptr;
    if (!visual)
        return;
    if (const Child *child = mappableChildOf(row, Field::MediaNumber)) {
        const QList<KVVisual *> &visuals = media->visuals();
        for (int mediaRow = 0; mediaRow < visuals.size(); ++mediaRow) {
            if (visuals.at(mediaRow)->id() == id) {
                report(child, Report::Whole, mediaRow);
                break;
            }
        }
    }
    if (MappableControlNode *node = nodeOf(row, Field::MediaName))
        writeString(node, utf8(visual->name()));
}

void SurfaceController::onPositionChanged(int row)
{
    if (writingScale || writingHandles)
        return;
    const Surface *surface = m_document->surfaceAt(row);
    if (!surface)
        return;
    const QPointF position = surface->position();
    double value = 0.0;
    // A stage side of 0 has no child coordinate: the child keeps its value.
    if (!writingY && stageToNodeX(position.x(), &value)) {
        if (const Child *child = mappableChildOf(row, Field::X))
            report(child, Report::Real, value);
    }
    if (!writingX && stageToNodeY(position.y(), &value)) {
        if (const Child *child = mappableChildOf(row, Field::Y))
            report(child, Report::Real, value);
    }
}

void SurfaceController::onScaleChanged(int row)
{
    if (const Child *child = mappableChildOf(row, Field::Scale))
        report(child, Report::Real, m_document->surfaceAt(row)->scale());
}

void SurfaceController::onRotationChanged(int row)
{
    if (const Child *child = mappableChildOf(row, Field::Rot))
        report(child, Report::Real, std::fmod(m_document->surfaceAt(row)->rotation() + 360.0, 360.0));
}

void SurfaceController::onMaskSettingsChanged(int row)
{
    Surface *surface = m_document->surfaceAt(row);
    const Child *child = mappableChildOf(row, Field::InvertMask);
    if (!child)
        return;
    if (auto *mask = dynamic_cast<Mask *>(surface))
        report(child, Report::Flag, mask->isInverted());
    else if (auto *quad = dynamic_cast<Quad *>(surface))
        report(child, Report::Flag, !quad->isMaskInverted());
}

void SurfaceController::onBlendModeChanged(int row)
{
    if (const Child *child = mappableChildOf(row, Field::BlendMode))
        report(child, Report::Whole, int(m_document->surfaceAt(row)->blendMode()));
}

void SurfaceController::onRedChanged(int row)
{
    if (const Child *child = mappableChildOf(row, Field::Red))
        report(child, Report::Real, m_document->surfaceAt(row)->modulationColor().redF());
}

void SurfaceController::onGreenChanged(int row)
{
    if (const Child *child = mappableChildOf(row, Field::Green))
        report(child, Report::Real, m_document->surfaceAt(row)->modulationColor().greenF());
}

void SurfaceController::onBlueChanged(int row)
{
    if (const Child *child = mappableChildOf(row, Field::Blue))
        report(child, Report::Real, m_document->surfaceAt(row)->modulationColor().blueF());
}

void SurfaceController::onColorChanged(int row)
{
    if (MappableControlNode *node = nodeOf(row, Field::Color)) {
        const QColor color = m_document->surfaceAt(row)->modulationColor();
        writeColour(node, color.redF(), color.greenF(), color.blueF(), 1.0);
    }
}

void SurfaceController::onUvsChanged(int row)
{
    if (writingUvScale)
        return;
    const Surface *surface = m_document->surfaceAt(row);
    if (!surface)
        return;
    const QPointF uv = surface->positionUv();
    if (!writingUvY) {
        if (const Child *child = mappableChildOf(row, Field::UvX))
            report(child, Report::Real, 2.0 * uv.x() - 1.0);
    }
    if (!writingUvX) {
        if (const Child *child = mappableChildOf(row, Field::UvY))
            report(child, Report::Real, 2.0 * uv.y() - 1.0);
    }
}

void SurfaceController::onRotationUvChanged(int row)
{
    if (const Child *child = mappableChildOf(row, Field::UvRot))
        report(child, Report::Real, std::fmod(m_document->surfaceAt(row)->rotationUv() + 360.0, 360.0));
}

void SurfaceController::onScaleUvChanged(int row)
{
    if (const Child *child = mappableChildOf(row, Field::UvScale))
        report(child, Report::Real, m_document->surfaceAt(row)->scaleUv());
}

void SurfaceController::onUvFlipChanged(int row)
{
    if (const Child *child = mappableChildOf(row, Field::UvFlip))
        report(child, Report::Whole, int(m_document->surfaceAt(row)->uvFlip()));
}

void SurfaceController::onLinesSettingsChanged(int row)
{
    if (writingAnimation)
        return;
    auto *lines = dynamic_cast<LineContainer *>(m_document->surfaceAt(row));
    if (!lines || lines->lineCount() == 0)
        return;
    const Child *thickness = mappableChildOf(row, Field::LineThickness);
    if (!thickness)
        return;
    const Line *first = lines->lineAt(0);
    if (lines->hasUniformLineWidth())
        report(thickness, Report::Real, first->width());
    if (lines->hasUniformLineStyle()) {
        if (const Child *style = mappableChildOf(row, Field::LineStyle))
            report(style, Report::Whole, first->capStyle() != 0 ? 1 : 0);
    }
    const LineContainerSettings &settings = lines->settings();
    if (const Child *child = mappableChildOf(row, Field::LineTextured))
        report(child, Report::Flag, settings.textured);
    if (const Child *child = mappableChildOf(row, Field::LineBlur))
        report(child, Report::Real, settings.blur);
    for (int slot = 0; slot < LineContainer::SlotCount; ++slot) {
        ControlNode *slotNode = plainNodeOf(row, Field(int(Field::AnimSlot1) + slot));
        if (!slotNode || settings.animType.size() <= slot || settings.speed.size() <= slot
            || settings.reverse.size() <= slot || settings.offset.size() <= slot || settings.chained.size() <= slot
            || settings.subdivisions.size() <= slot)
            continue;
        if (MappableControlNode *node = slotNode->findMappableNode("type"))
            writeInt(node, settings.animType.at(slot));
        if (MappableControlNode *node = slotNode->findMappableNode("speed"))
            writeDouble(node, settings.speed.at(slot));
        if (MappableControlNode *node = slotNode->findMappableNode("reverse"))
            writeBool(node, settings.reverse.at(slot));
        if (MappableControlNode *node = slotNode->findMappableNode("offset"))
            writeDouble(node, settings.offset.at(slot));
        if (MappableControlNode *node = slotNode->findMappableNode("chained"))
            writeBool(node, settings.chained.at(slot));
        if (MappableControlNode *node = slotNode->findMappableNode("repeat"))
            writeInt(node, settings.subdivisions.at(slot));
    }
}

void SurfaceController::onFixtureResponseCurveChanged(int row)
{
    auto *fixture = dynamic_cast<Fixture *>(m_document->surfaceAt(row));
    if (!fixture)
        return;
    if (const Child *child = mappableChildOf(row, Field::FixtureResponse))
        report(child, Report::Real, fixture->responsePower());
}

void SurfaceController::onFixtureSliderChanged(int row, int id)
{
    auto *fixture = dynamic_cast<Fixture *>(m_document->surfaceAt(row));
    if (!fixture || id < 0 || id > 63)
        return;
    // The fixture holds a slider value per component of its definition.
    const FixtureDefinition *definition = fixture->fixtureDefinition();
    const int held = definition ? definition->componentCount() : int(fixture->sliders().size());
    if (id > held)
        return;
    ControlNode *sliders = plainNodeOf(row, Field::FixtureSliders);
    MappableControlNode *node = sliders ? sliders->findMappableNode(std::to_string(id + 1)) : nullptr;
    if (node)
        writeInt(node, int(fixture->sliderValue(id) * 255.0f));
}

void SurfaceController::onSurface3DRenderModeChanged(int row)
{
    Surface3D *surface = m_document->surface3DAt(row);
    ControlNode *renderMode = surface ? plainNodeOf(row, Field::RenderMode) : nullptr;
    if (!renderMode)
        return;
    const int mode = surface->renderMode();
    const std::pair<const char *, int> bits[] = {{"wireframe", Surface3D::Wireframe}, {"solid", Surface3D::Solid},
        {"texture", Surface3D::Texture}, {"lighting", Surface3D::Lighting}};
    for (const auto &bit : bits) {
        if (MappableControlNode *node = renderMode->findMappableNode(bit.first))
            writeBool(node, (mode & bit.second) != 0);
    }
}

void SurfaceController::onSurface3DAmbientColorChanged(int row)
{
    Surface3D *surface = m_document->surface3DAt(row);
    if (!surface)
        return;
    const QColor color = surface->ambientColor();
    if (MappableControlNode *node = nodeOf(row, Field::AmbientColor))
        writeColour(node, color.redF(), color.greenF(), color.blueF(), color.alphaF());
    if (const Child *child = mappableChildOf(row, Field::AmbientRed))
        report(child, Report::Real, color.redF());
    if (const Child *child = mappableChildOf(row, Field::AmbientGreen))
        report(child, Report::Real, color.greenF());
    if (const Child *child = mappableChildOf(row, Field::AmbientBlue))
        report(child, Report::Real, color.blueF());
}

void SurfaceController::onSurface3DLightSettingsChanged(int row, int id)
{
    if (writingLight)
        return;
    Surface3D *surface = m_document->surface3DAt(row);
    if (!surface || id < 0 || id >= surface->lightCount())
        return;
    ControlNode *lights = plainNodeOf(row, Field::Lights);
    ControlNode *lightNode = lights ? lights->findChildNode(std::to_string(id)) : nullptr;
    if (!lightNode)
        return;
    const Surface3DLight &light = surface->lights().at(id);
    auto set = [lightNode](const char *name, double value) {
        if (MappableControlNode *node = lightNode->findMappableNode(name))
            writeDouble(node, value);
    };
    set("distance", light.distance());
    set("longitude", light.longitude());
    set("latitude", light.latitude());
    set("red", light.color().x());
    set("green", light.color().y());
    set("blue", light.color().z());
    if (MappableControlNode *node = lightNode->findMappableNode("color"))
        writeColour(node, light.color().x(), light.color().y(), light.color().z(), 1.0);
    if (MappableControlNode *node = lightNode->findMappableNode("attenuated"))
        writeBool(node, light.isAttenuated());
    if (MappableControlNode *node = lightNode->findMappableNode("attenuationType"))
        writeInt(node, light.attenuationType());
    set("attenuation", light.attenuation());
    if (MappableControlNode *node = lightNode->findMappableNode("spot"))
        writeBool(node, light.isSpot());
    set("spotDirectionX", light.spotLookAt().x());
    set("spotDirectionY", light.spotLookAt().y());
    set("spotDirectionZ", light.spotLookAt().z());
    set("spotExponent", light.spotExponent());
    set("spotCutoff", light.spotCutoff());
}

void SurfaceController::refreshSurfaceNodes(Surface *surface)
{
    if (!surface)
        return;
    const int row = m_document->surfaceIndexByName(surface->name());
    if (row < 0 || m_document->surfaceAt(row) != surface)
        return;
    if (SurfaceEntry *entry = m_surfaceNodes.value(surface->name(), nullptr))
        refreshSurfaceNodes(surface, row, entry);
}

void SurfaceController::refreshSurfaceNodes(Surface *surface, int row, SurfaceEntry *entry)
{
    // What the first read of the row would look up by name.
    if (std::size_t(row) >= m_rowChildren.size()) {
        const std::size_t size = std::size_t(std::max(row + 1, m_document->rowCount()));
        m_indexUpkeepVisits += qint64(size - m_rowChildren.size());
        m_rowChildren.resize(size);
    }
    rememberRowEntry(row, surface->name(), entry);
    const Kind kind = kindOf(surface);
    // The children of a surface arriving were last read when it, or another
    // of its name, left: out of the caches by now (a recall brings hundreds).
    // Asked for all at once, with the nodes not known to show their values,
    // they arrive together instead of one wait per read below. A polygon
    // (quad, mask or other) is told only the fields up to the UV flip: the
    // children past them, which it does not have, are not read at all.
    followWatch();
    const bool polygon = kind == Kind::Quad || kind == Kind::Mask || kind == Kind::Other;
    const std::size_t told = std::min(entry->children.size(),
        polygon ? std::size_t(Field::UvFlip) + 1 : entry->children.size());
    for (std::size_t field = 0; field < told; ++field) {
        const Child &child = entry->children[field];
        if (child.mappable && child.shownEpoch != m_shownEpoch)
            __builtin_prefetch(&child.mappable->currentValue());
    }
    const RefreshScope refreshing;
    // The row's entry is this one (noted above), so each field is told
    // through it, as the handlers of the document's changes would tell it
    // after finding it through the row, with the same values and guards.
    const auto tell = [entry, this](Field field, Report kind, double value) {
        const Child *child = childIn(entry, field);
        if (child && child->mappable)
            report(child, kind, value);
    };
    tell(Field::Visible, Report::Flag, surface->isVisible());
    const double alpha = surface->modulationColor().alphaF();
    tell(Field::Opacity, Report::Real, alpha);
    tell(Field::FixtureLuminosity, Report::Real, alpha);
    if (kind != Kind::Group)
        writeVisual(row, surface);
    if (!writingScale && !writingHandles) {
        const QPointF position = surface->position();
        double value = 0.0;
        // A stage side of 0 has no child coordinate: the child keeps its value.
        if (!writingY && stageToNodeX(position.x(), &value))
            tell(Field::X, Report::Real, value);
        if (!writingX && stageToNodeY(position.y(), &value))
            tell(Field::Y, Report::Real, value);
    }
    tell(Field::Scale, Report::Real, surface->scale());
    tell(Field::Rot, Report::Real, std::fmod(surface->rotation() + 360.0, 360.0));
    // The kind is known: the mask node is written without asking again.
    if (kind == Kind::Mask || kind == Kind::Quad) {
        tell(Field::InvertMask, Report::Flag,
            kind == Kind::Mask ? static_cast<Mask *>(surface)->isInverted()
                               : !static_cast<Quad *>(surface)->isMaskInverted());
    }
    if (kind != Kind::Mask) {
        tell(Field::BlendMode, Report::Whole, int(surface->blendMode()));
        tell(Field::Red, Report::Real, surface->modulationColor().redF());
        tell(Field::Green, Report::Real, surface->modulationColor().greenF());
        tell(Field::Blue, Report::Real, surface->modulationColor().blueF());
        if (const Child *child = childIn(entry, Field::Color)) {
            if (child->mappable) {
                const QColor color = surface->modulationColor();
                writeColour(child->mappable, color.redF(), color.greenF(), color.blueF(), 1.0);
            }
        }
        if (!writingUvScale) {
            const QPointF uv = surface->positionUv();
            if (!writingUvY)
                tell(Field::UvX, Report::Real, 2.0 * uv.x() - 1.0);
            if (!writingUvX)
                tell(Field::UvY, Report::Real, 2.0 * uv.y() - 1.0);
        }
        tell(Field::UvRot, Report::Real, std::fmod(surface->rotationUv() + 360.0, 360.0));
        tell(Field::UvScale, Report::Real, surface->scaleUv());
        tell(Field::UvFlip, Report::Whole, int(surface->uvFlip()));
    }
    if (kind == Kind::Lines)
        onLinesSettingsChanged(row);
    if (kind == Kind::Fixture) {
        onFixtureResponseCurveChanged(row);
        for (int id = 0; id < 64; ++id)
            onFixtureSliderChanged(row, id);
    }
}
