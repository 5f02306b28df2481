// The composition inputs of the media controller: the nodes below
// "qtzParams", their values and feedback, and the conversions between
// attributes, control values and variants they need.

#include "control/controllers/mediacontroller.h"

#include "control/controllers/controller.h"
#include "control/controllers/mediapanel.h"
#include "control/mapping/controlnode.h"
#include "core/attribute.h"
#include "core/attributekeys.h"
#include "core/cfvalue.h"
#include "core/colorattribute.h"
#include "core/geometry.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/mediasource.h"
#include "media/quartzplayer.h"

#include <QtGui/QColor>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Keys of the attributes that every source, visual source and file source
// publishes, and of the composition player's own output size and rate: none
// of them is an input of the composition.
bool isSourceOwnKey(const std::string &key)
{
    // An attribute whose key is missing from this table passes for a composition input, gets a
    // node and takes up a position in the numbering, so a new key published by a source itself has
    // to be added here.
    static const char *const ownKeys[] = {AttributeKeys::NAME, AttributeKeys::URL, AttributeKeys::MEDIA_TYPE,
        AttributeKeys::STARTED, AttributeKeys::ONLINE_STATUS, AttributeKeys::PLAYER_NAME, AttributeKeys::FORMAT,
        AttributeKeys::FORMAT_DETAILS, AttributeKeys::MEMORY_SIZE, AttributeKeys::VISUAL_TYPE,
        AttributeKeys::VISUAL_FORMAT, AttributeKeys::WIDTH, AttributeKeys::HEIGHT, AttributeKeys::TEXTURE,
        AttributeKeys::FILE_PATH, AttributeKeys::DISK_SIZE, AttributeKeys::FPS};
    for (const char *own : ownKeys) {
        // Compares the characters, since one side is a std::string; the address of the key
        // constant plays no part.
        if (key == own)
            return true;
    }
    return false;
}

// Text order in which runs of digits compare as numbers: "in2" < "in10".
bool naturalLess(const std::string &a, const std::string &b)
{
    // The two positions advance separately because equal numbers may be written at different
    // lengths, as in "in02" and "in2".
    std::size_t i = 0;
    std::size_t j = 0;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros are skipped first, so that the count of remaining digits tells the
            // larger number without converting it; a run of digits of any length therefore cannot
            // overflow. For "in2" and "in10" the counts are 1 and 2, so "in2" comes first.
            std::size_t i0 = i;
            std::size_t j0 = j;
            while (i0 < a.size() && a[i0] == '0')
                ++i0;
            while (j0 < b.size() && b[j0] == '0')
                ++j0;
            std::size_t i1 = i0;
            std::size_t j1 = j0;
            while (i1 < a.size() && isDigit(a[i1]))
                ++i1;
            while (j1 < b.size() && isDigit(b[j1]))
                ++j1;
            // Fewer significant digits is the smaller number.
            if (i1 - i0 != j1 - j0)
                return i1 - i0 < j1 - j0;
            // With equally many significant digits, text order is number order: "17" sorts before
            // "23". A run of nothing but zeros has an empty significant part and so compares equal
            // to another such run.
            const int order = a.compare(i0, i1 - i0, b, j0, j1 - j0);
            if (order != 0)
                return order < 0;
            // The numbers are equal, so both positions move past their whole runs and the
            // comparison goes on with the text after them.
            i = i1;
            j = j1;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // When one text ran out first, it is the smaller: "in" sorts before "in2". When both ended
    // together the keys differ at most in leading zeros, and plain text order decides, which puts
    // "in02" before "in2".
    if ((i < a.size()) != (j < b.size()))
        return j < b.size();
    // Equal but for leading zeros: keep a total order.
    return a < b;
}

// Null both for a null attribute and for one of another class, so callers test the result instead
// of trusting the type tag alone.
template <class A>
const A *as(const std::shared_ptr<Attribute> &attribute)
{
    return dynamic_cast<const A *>(attribute.get());
}

// A number computed for a target of range min..max, brought into that range
// before it becomes an int: a plain cast of a value beyond int is undefined.
std::int32_t clampedToInt(double value, std::int32_t min, std::int32_t max)
{
    // The inner max keeps the bounds in the order std::clamp requires; a range whose maximum lies
    // below its minimum yields the minimum. A NaN would pass through the clamp into the cast, so
    // callers must reject it beforehand.
    return std::int32_t(std::clamp(value, double(min), double(std::max(min, max))));
}

} // namespace

// --- Conversions ----------------------------------------------------------------------------

CFValue cfValueFromAttribute(const std::shared_ptr<Attribute> &attribute)
{
    if (!attribute)
        return CFValue();
    // The type tag picks the classes to try and the cast confirms them. An attribute whose class
    // does not match its tag leaves the switch and ends as the empty value, like an unsupported
    // type.
    switch (attribute->type()) {
    case NA_BOOL:
        if (const auto *a = as<AttributeT<bool, NA_BOOL>>(attribute))
            return CFValue(bool(a->value()));
        break;
    case NA_INT:
        // The ranged class is tried first so that the attribute's own bounds win; the whole range
        // of the type is the fallback for a plain attribute.
        if (const auto *ranged = as<AttributeTWithRange<int, NA_INT>>(attribute))
            return CFValue(int(ranged->value()), int(ranged->minimum), int(ranged->maximum));
        if (const auto *a = as<AttributeT<int, NA_INT>>(attribute))
            return CFValue(int(a->value()), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        break;
    case NA_DOUBLE:
        if (const auto *ranged = as<AttributeTWithRange<double, NA_DOUBLE>>(attribute))
            return CFValue(double(ranged->value()), ranged->minimum, ranged->maximum);
        // The lower end is the negated maximum, because numeric_limits::min() of a floating type
        // is its smallest positive normal number, not its most negative one.
        if (const auto *a = as<AttributeT<double, NA_DOUBLE>>(attribute))
            return CFValue(double(a->value()), -std::numeric_limits<double>::max(),
                std::numeric_limits<double>::max());
        break;
    case NA_FLOAT:
        if (const auto *ranged = as<AttributeTWithRange<float, NA_FLOAT>>(attribute))
            return CFValue(double(ranged->value()), double(ranged->minimum), double(ranged->maximum));
        // The bounds are those of float although the control value holds doubles, so a number
        // within the range still fits the attribute.
        if (const auto *a = as<AttributeT<float, NA_FLOAT>>(attribute))
            return CFValue(double(a->value()), -double(std::numeric_limits<float>::max()),
                double(std::numeric_limits<float>::max()));
        break;
    case NA_STRING:
        if (const auto *a = as<AttributeT<std::string, NA_STRING>>(attribute))
            return CFValue(a->value());
        break;
    case NA_ENUM:
        if (const auto *a = as<EnumAttribute>(attribute))
            return CFValue(a->index(), a->entries());
        break;
    case NA_COLOR:
        if (const auto *a = as<ColorAttribute>(attribute)) {
            const ColorAttribute::ValueType c = a->value();
            return CFValue(double(c[0]), double(c[1]), double(c[2]), double(c[3]));
        }
        break;
    default:
        break;
    }
    return CFValue();
}

// An invalid variant is the signal for "change nothing": onQuartzParameter tests isValid() before
// it passes the result to the document.
QVariant cfValueToVariant(const CFValue &value)
{
    switch (value.type) {
    case CFValue::Double:
        if (!std::isfinite(value.doubleValue))
            return QVariant();
        return QVariant(value.doubleValue);
    case CFValue::Int:
        return QVariant(int(value.intValue));
    case CFValue::Bool:
        return QVariant(value.boolValue);
    case CFValue::Choice:
        // The entry at the index has priority. An index outside the entries falls back to the text
        // carried by the value itself, and the result is invalid if that text is empty too.
        if (value.intValue >= 0 && std::size_t(value.intValue) < value.entries.size())
            return QVariant(QString::fromUtf8(value.entries[std::size_t(value.intValue)].c_str()));
        if (!value.stringValue.empty())
            return QVariant(QString::fromUtf8(value.stringValue.c_str()));
        return QVariant();
    case CFValue::String:
        return QVariant(QString::fromUtf8(value.stringValue.c_str()));
    case CFValue::Color: {
        // All four components are checked before any is converted, so one infinite or NaN channel
        // rejects the whole colour.
        for (double component : {value.red, value.green, value.blue, value.alpha}) {
            if (!std::isfinite(component))
                return QVariant();
        }
        QColor color;
        color.setRgb(truncatedToInt(value.red, 0, 255), truncatedToInt(value.green, 0, 255),
            truncatedToInt(value.blue, 0, 255), truncatedToInt(value.alpha, 0, 255));
        return QVariant(color);
    }
    default:
        return QVariant();
    }
}

// The position in the result is the number of a parameter node less one. Both onQuartzParameter
// and quartzParameterFeedback call this function to translate between number and key, so they
// agree as long as the order is the same on each call.
std::vector<std::shared_ptr<Attribute>> quartzInputAttributes(const MediaSource &source)
{
    // A composition lists its own inputs, in its order.
    if (const auto *quartz = dynamic_cast<const QuartzPlayer *>(&source))
        return quartz->inputAttributes();
    std::vector<std::shared_ptr<Attribute>> inputs;
    for (const auto &entry : source.attributes()) {
        if (entry.second && !isSourceOwnKey(entry.first))
            inputs.push_back(entry.second);
    }
    // Keys are compared through naturalLess, whose final tie-break leaves no two different keys
    // equal, so the order does not depend on how the source stores its attributes.
    std::sort(inputs.begin(), inputs.end(),
        [](const std::shared_ptr<Attribute> &a, const std::shared_ptr<Attribute> &b) {
            return naturalLess(a->key, b->key);
        });
    return inputs;
}

// --- Nodes ----------------------------------------------------------------------------------

void MediaController::createQuartzParameterNodes(ControlNode *subtree, KVVisual *visual)
{
    ControlNode *parameters = subtree->addChildNode("qtzParams", "Quartz Parameters");
    if (!visual) {
        // No visual means the "selected" subtree. Its nodes exist before it is known which media
        // will be current, so they are numbered from 1 and start at 0 in a neutral range of 0 to
        // 1; onQuartzParameter rescales to the real input.
        for (int k = 1; k <= m_quartzParameterNodeCount; ++k) {
            const std::string number = std::to_string(k);
            observe(parameters->addMappableChildNode("qtzParam" + number, "Quartz Parameter " + number,
                        CFValue(0.0, 0.0, 1.0), false),
                &MediaController::onQuartzParameter);
        }
        return;
    }
    if (!visual->source())
        return;
    // Below a media the node is named by the input's key. onQuartzParameter passes that name back
    // to the document as the key, and quartzParameterFeedback finds the node by it, so the name
    // must stay equal to the key.
    for (const std::shared_ptr<Attribute> &input : quartzInputAttributes(*visual->source())) {
        observe(parameters->addMappableChildNode(input->key, input->label, cfValueFromAttribute(input), false),
            &MediaController::onQuartzParameter);
    }
}

// Handles both kinds of parameter node. One below a media's own subtree writes straight to the
// document; a numbered one below "selected" is translated into the matching node of the current
// media and passed on to that node.
void MediaController::onQuartzParameter(const MappableControlNode &node, const CFValue &value)
{
    const ControlNode *parameters = node.parent();
    if (!parameters || !parameters->parent())
        return;
    // The lookup goes by the parent of the node it is given. Passing "qtzParams" makes that parent
    // the media's subtree or "selected"; the parameter node itself would have "qtzParams" as its
    // parent and name no media.
    KVVisual *visual = visualOfNode(*parameters);
    if (!visual)
        return;

    if (parameters->parent() != m_selectedNode) {
        const QVariant variant = cfValueToVariant(value);
        if (variant.isValid())
            m_document->_setMediaInputValue(visual->id(), QString::fromUtf8(node.nodeName().c_str()), variant);
        return;
    }

    if (visual->category() != KVVisual::Quartz || !visual->source())
        return;
    // The number in the node's name is the input's position counted from 1: "qtzParam3" gives k =
    // 3 and so inputs[2]. If the composition has just two inputs, the bounds check below drops the
    // value.
    int k = 0;
    if (std::sscanf(node.nodeName().c_str(), "qtzParam%d", &k) != 1)
        return;
    const std::vector<std::shared_ptr<Attribute>> inputs = quartzInputAttributes(*visual->source());
    if (k - 1 < 0 || std::size_t(k - 1) >= inputs.size())
        return;
    ControlNode *target = childNamed(childNamed(mediaNode(visual->name()), "qtzParams"), inputs[std::size_t(k - 1)]->key);
    auto *targetNode = dynamic_cast<MappableControlNode *>(target);
    if (!targetNode)
        return;

    // Starts as a copy of the target's present value, so its type, range and entries stay and just
    // the number is replaced.
    CFValue result = targetNode->value();
    // The test goes by the order of the enumerators, so the number-like types must remain together
    // between Double and Choice. Rescaling needs both sides to be of such a type.
    const bool numeric = [](std::int32_t type) { return type >= CFValue::Double && type <= CFValue::Choice; }(result.type)
        && value.type >= CFValue::Double && value.type <= CFValue::Choice;
    if (numeric) {
        if (value.type == CFValue::Double && std::isnan(value.doubleValue))
            return;
        // g is the incoming value as a fraction of its own range, which lets source and target
        // have different ranges and types.
        const double g = controlNormalizedValue(value);
        if (std::isnan(g))
            return;
        switch (result.type) {
        case CFValue::Double: {
            // For a target range of -1 to 1 and g = 0.75 the span is 2 and the result -1 + 0.75 *
            // 2 = 0.5. Over the whole range of a double the span is infinite, and g = 0.5 blends
            // the two ends to 0.
            const double min = result.doubleMin;
            const double max = result.doubleMax;
            const double span = max - min;
            // An unranged real spans more than a double holds: blend the ends
            // instead of scaling the span.
            double v = std::isfinite(span) ? min + g * span : min * (1.0 - g) + max * g;
            // std::clamp is undefined when its bounds are reversed, so such a range is left
            // unclamped and runs downwards from min to max.
            if (max >= min)
                v = std::clamp(v, min, max);
            if (!std::isfinite(v))
                return;
            result.doubleValue = v;
            break;
        }
        case CFValue::Int:
        case CFValue::Choice: {
            // In double all through: the span of an unranged int does not fit
            // an int, and the result is clamped before it becomes one.
            const double span = double(result.intMax) - double(result.intMin);
            // Adding 0.5 before truncating rounds to the nearest step: in a range of 0 to 10, g =
            // 0.25 gives trunc(3.0) = 3 and g = 0.24 gives trunc(2.9) = 2.
            const double v = double(result.intMin) + std::trunc(g * span + 0.5);
            if (std::isnan(v))
                return;
            result.intValue = clampedToInt(v, result.intMin, result.intMax);
            break;
        }
        case CFValue::Bool:
            // Anything above the low end of the incoming range switches on, so a fader at 0.01
            // already counts as true.
            result.boolValue = g > 0.0;
            break;
        default:
            break;
        }
    } else {
        // Texts and colours have no fraction to scale and are passed on whole, replacing the
        // target's type as well.
        result = value;
    }
    targetNode->processValueChange(result);
}

// The way back from the document: reads the attribute's present value, shows it on the media's own
// node and then, for the panel's current media, on the numbered twin. The visual must not be null.
void MediaController::quartzParameterFeedback(KVVisual *visual, const QString &key)
{
    if (visual->category() != KVVisual::Quartz || !visual->source())
        return;
    const std::string attributeKey = utf8(key);
    const std::shared_ptr<Attribute> attribute = visual->source()->findAttribute(attributeKey);
    ControlNode *subtree = mediaNode(visual->name());
    if (!attribute || !subtree)
        return;
    const CFValue v = cfValueFromAttribute(attribute);
    auto *node = dynamic_cast<MappableControlNode *>(childNamed(childNamed(subtree, "qtzParams"), attributeKey));
    if (!node)
        return;
    node->setValue(v);

    // The numbered nodes mirror the current media alone; a change in another media must not show
    // up on them.
    if (!m_panel || m_panel->currentVisual() != visual)
        return;
    const std::vector<std::shared_ptr<Attribute>> inputs = quartzInputAttributes(*visual->source());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i]->key != attributeKey)
            continue;
        // Inputs beyond the configured count have no numbered node: with a count of 20, the input
        // at i = 19 updates "qtzParam20" and the next one is skipped.
        if (int(i) < m_quartzParameterNodeCount) {
            const std::string name = "qtzParam" + std::to_string(i + 1);
            if (auto *numbered =
                    dynamic_cast<MappableControlNode *>(childNamed(childNamed(m_selectedNode, "qtzParams"), name)))
                numbered->setValue(v);
        }
        break;
    }
}
