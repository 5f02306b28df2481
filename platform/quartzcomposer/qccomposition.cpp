/*
 * Turns the bytes of a property list into a read-only composition, and lets renderers lay their
 * own input values over it. Bytes pass a size check, then the shape check, then libplist; the
 * published ports of the resulting tree are copied into plain strings and values, so nothing of
 * the tree is kept once loading ends. A renderer shares the composition and stores only what was
 * set on it. Drawing goes through one engine slot shared by the whole program, with a fallback
 * that draws nothing.
 */
#include "platform/quartzcomposer/qccomposition.h"

#include "platform/quartzcomposer/plistshape.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

// External linkage comes from the extern declarations in the header: a const pointer defined
// without them would be local to this file.
const char *const QCPortTypeBoolean = "QCPortTypeBoolean";
const char *const QCPortTypeIndex = "QCPortTypeIndex";
const char *const QCPortTypeNumber = "QCPortTypeNumber";
const char *const QCPortTypeString = "QCPortTypeString";
const char *const QCPortTypeColor = "QCPortTypeColor";
const char *const QCPortTypeImage = "QCPortTypeImage";
const char *const QCPortTypeStructure = "QCPortTypeStructure";

namespace {

// Compositions are small; anything larger is not one.
constexpr std::size_t maximumFileSize = 64 * 1024 * 1024;
// A composition nests a few levels per macro patch and holds thousands of
// nodes; the parser recurses once per level and copies every object as often
// as it is named, so deeper or larger lists are refused before it sees them.
constexpr PlistLimits compositionLimits{512, std::size_t(1) << 20};

// Frees the root and with it the whole tree. Nodes obtained through child() belong to that tree,
// so they must be neither freed nor used after the root is gone.
struct PlistDeleter
{
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};

// Accepts null and nodes of another type, answering null for both, so lookups can be chained
// without a check at each step: a missing "rootPatch" simply makes the lookups of "state" and
// "publishedInputPorts" null too.
plist_t child(plist_t dictionary, const char *key)
{
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT)
        return nullptr;
    return plist_dict_get_item(dictionary, key);
}

// Every item of an array in order, in one walk: the list finds an item by
// its index from the first one, so a loop over indices grows with the square
// of the count.
template <class Visit>
void forEachItem(plist_t array, Visit visit)
{
    // libplist allocates the iterator and leaves freeing it to the caller, hence the free after
    // the loop.
    plist_array_iter iterator = nullptr;
    plist_array_new_iter(array, &iterator);
    if (!iterator)
        return;
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, iterator, &item);
        // A null item is how the library marks the end of the array.
        if (!item)
            break;
        visit(item);
    }
    std::free(iterator);
}

// Leaves *out untouched when the node is null or not a string, so a caller's default survives.
bool readString(plist_t node, std::string *out)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return false;
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    if (!text)
        return false;
    // Assigned by length rather than up to a terminator, so a zero byte inside the text does not
    // cut it short.
    out->assign(text, std::size_t(length));
    return true;
}

// Integers of the list are 64 bits, negative ones in two's complement.
bool readNumber(plist_t node, double *out)
{
    if (!node)
        return false;
    switch (plist_get_node_type(node)) {
    case PLIST_REAL: {
        double value = 0.0;
        plist_get_real_val(node, &value);
        *out = value;
        return true;
    }
    case PLIST_UINT: {
        // The bits come back unsigned: -1 arrives as 18446744073709551615, and the cast through
        // int64_t makes it -1 again before it becomes a double.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        *out = double(static_cast<int64_t>(value));
        return true;
    }
    default:
        return false;
    }
}

// Gives a value of kind None for a missing node and for types no port value has, such as arrays,
// dates or data; the loader then stores nothing for that key.
QCValue readValue(plist_t node)
{
    if (!node)
        return QCValue();
    double number = 0.0;
    std::string text;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return QCValue::boolean(flag != 0);
    }
    case PLIST_REAL:
    case PLIST_UINT:
        readNumber(node, &number);
        return QCValue::number(number);
    case PLIST_STRING:
        readString(node, &text);
        return QCValue::string(text);
    // Any dictionary is read as a colour. A component that is missing or not a number keeps its
    // QCColor default, so one holding only "red" = 0.5 becomes (0.5, 0, 0, 1).
    case PLIST_DICT: {
        QCColor color;
        double component = 0.0;
        if (readNumber(child(node, "red"), &component))
            color.red = float(component);
        if (readNumber(child(node, "green"), &component))
            color.green = float(component);
        if (readNumber(child(node, "blue"), &component))
            color.blue = float(component);
        if (readNumber(child(node, "alpha"), &component))
            color.alpha = float(component);
        return QCValue::color(color);
    }
    default:
        return QCValue();
    }
}

// A null node is fine: every lookup then fails and the description comes back with its defaults,
// with an empty type and all has flags false.
QCPortDescription readDescription(plist_t node)
{
    QCPortDescription description;
    readString(child(node, "type"), &description.type);
    description.hasName = readString(child(node, "name"), &description.name);
    description.hasMinimum = readNumber(child(node, "minimumValue"), &description.minimum);
    description.hasMaximum = readNumber(child(node, "maximumValue"), &description.maximum);
    plist_t items = child(node, "menuItems");
    if (items && plist_get_node_type(items) == PLIST_ARRAY) {
        description.hasMenuItems = true;
        forEachItem(items, [&description](plist_t node) {
            // An entry that is not a string is kept as an empty one, so the positions of the items
            // after it do not shift.
            std::string item;
            readString(node, &item);
            description.menuItems.push_back(item);
        });
    }
    return description;
}

void fail(std::string *error, const std::string &why)
{
    if (error)
        *error = why;
}

} // namespace

// --- Values ---------------------------------------------------------------------

QCValue QCValue::boolean(bool value)
{
    // As in the other factories, only the field belonging to the kind is set; the rest keep their
    // defaults, and readers must go by kind.
    QCValue v;
    v.kind = Boolean;
    v.flag = value;
    return v;
}

QCValue QCValue::number(double value)
{
    QCValue v;
    v.kind = Number;
    v.real = value;
    return v;
}

QCValue QCValue::string(std::string value)
{
    QCValue v;
    v.kind = String;
    v.text = std::move(value);
    return v;
}

QCValue QCValue::color(const QCColor &value)
{
    QCValue v;
    v.kind = Color;
    v.rgba = value;
    return v;
}

// A string counts by its leading number, not by its wording: "0.5" is true, while "0" and "true"
// are both false. Colours and None are false.
bool QCValue::boolValue() const
{
    switch (kind) {
    case Boolean: return flag;
    case Number: return real != 0.0;
    case String: return doubleValue() != 0.0;
    default: return false;
    }
}

double QCValue::doubleValue() const
{
    switch (kind) {
    case Boolean: return flag ? 1.0 : 0.0;
    case Number: return real;
    // strtod stops at the first character that does not fit and gives 0 when nothing does: "12abc"
    // is 12, "abc" is 0.
    case String: return std::strtod(text.c_str(), nullptr);
    default: return 0.0;
    }
}

std::string QCValue::stringValue() const
{
    switch (kind) {
    case Boolean: return flag ? "1" : "0";
    case Number: {
        char buffer[64];
        // 17 significant digits are enough to read back the same double: 3.0 gives "3", 0.1 gives
        // "0.10000000000000001". The longest results stay far below the 64 bytes.
        std::snprintf(buffer, sizeof buffer, "%.17g", real);
        return buffer;
    }
    case String: return text;
    default: return std::string();
    }
}

// --- Composition ----------------------------------------------------------------

std::shared_ptr<const QCComposition> QCComposition::compositionWithFile(const std::string &path, std::string *error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fail(error, "cannot open " + path + ": " + std::strerror(errno));
        return nullptr;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg answers -1 on failure, so the sign is tested before the cast to an unsigned type; an
    // empty file is refused here as well.
    if (size <= 0 || std::size_t(size) > maximumFileSize) {
        fail(error, path + " is not a composition (" + std::to_string(size) + " bytes)");
        return nullptr;
    }
    file.seekg(0, std::ios::beg);
    std::string bytes(std::size_t(size), '\0');
    if (!file.read(&bytes[0], size)) {
        fail(error, "cannot read " + path);
        return nullptr;
    }
    std::shared_ptr<const QCComposition> composition = compositionWithData(bytes.data(), bytes.size(), error);
    // compositionWithData sets *error on each of its failures, so there is a message here to put
    // the path in front of.
    if (!composition && error)
        *error = path + ": " + *error;
    return composition;
}

std::shared_ptr<const QCComposition> QCComposition::compositionWithData(const char *data, std::size_t size,
                                                                       std::string *error)
{
    // The size limit also keeps the uint32_t cast in the parser call below from losing bits.
    if (!data || size == 0 || size > maximumFileSize) {
        fail(error, "not a property list");
        return nullptr;
    }
    std::string why;
    if (!plistWithinLimits(data, size, compositionLimits, &why)) {
        fail(error, why);
        return nullptr;
    }
    plist_t parsed = nullptr;
    plist_from_memory(data, uint32_t(size), &parsed);
    // Owned before the type check, so a list whose root is not a dictionary is freed on the early
    // return too.
    std::unique_ptr<void, PlistDeleter> root(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT) {
        fail(error, "not a property list of a composition");
        return nullptr;
    }

    auto composition = std::make_shared<QCComposition>();
    // A list without this path still loads, as a composition with no inputs.
    plist_t published = child(child(child(parsed, "rootPatch"), "state"), "publishedInputPorts");
    plist_t attributes = child(parsed, "portAttributes");
    plist_t parameters = child(parsed, "inputParameters");
    if (published && plist_get_node_type(published) == PLIST_ARRAY) {
        forEachItem(published, [&](plist_t port) {
            std::string key;
            if (!readString(child(port, "key"), &key) || key.empty())
                return;
            // A key published twice is one input.
            if (composition->m_descriptions.count(key))
                return;
            // Only published keys get this far; entries of the other two dictionaries under
            // unpublished keys are ignored. Each accepted key gets a description, even an empty
            // one, because setValueForInputKey takes the presence of a description as proof that
            // the input exists.
            composition->m_inputKeys.push_back(key);
            composition->m_descriptions[key] = readDescription(child(attributes, key.c_str()));
            QCValue value = readValue(child(parameters, key.c_str()));
            if (value.kind != QCValue::None)
                composition->m_values[key] = value;
        });
    }
    return composition;
}

// An unknown key and an input without a value in the file both give None; portDescriptions() tells
// them apart.
QCValue QCComposition::inputValue(const std::string &key) const
{
    auto it = m_values.find(key);
    return it == m_values.end() ? QCValue() : it->second;
}

// --- Rendering --------------------------------------------------------------------

QCRenderEngine::~QCRenderEngine() = default;

namespace {

// No composition engine on this platform: nothing is drawn, the frame stays
// as the caller cleared it.
class NoRenderEngine : public QCRenderEngine
{
public:
    bool render(const QCRenderer &, double, int, int) override { return true; }
};

// The one slot for the installed engine, returned by reference so that the setter can assign to
// it. Being local to the function, it is constructed on first use, whatever the order in which
// other statics are initialised.
std::shared_ptr<QCRenderEngine> &installedEngine()
{
    static std::shared_ptr<QCRenderEngine> engine;
    return engine;
}

} // namespace

void setQCRenderEngine(std::shared_ptr<QCRenderEngine> engine)
{
    installedEngine() = std::move(engine);
}

// The composition must not be null: the lookups dereference it without a check.
QCRenderer::QCRenderer(std::shared_ptr<const QCComposition> composition)
    : m_composition(std::move(composition))
{
}

// A value set here wins over the file's. With 1 in the file and 2 set on this renderer, this one
// answers 2 and another renderer of the same composition still answers 1.
QCValue QCRenderer::valueForInputKey(const std::string &key) const
{
    auto it = m_values.find(key);
    return it != m_values.end() ? it->second : m_composition->inputValue(key);
}

bool QCRenderer::setValueForInputKey(const QCValue &value, const std::string &key)
{
    if (!m_composition->portDescriptions().count(key))
        return false;
    // Stored with whatever kind it has. Setting a None value hides the file's value rather than
    // bringing it back.
    m_values[key] = value;
    return true;
}

bool QCRenderer::renderAtTime(double seconds, int width, int height) const
{
    static NoRenderEngine none;
    // The copy keeps the engine alive until render returns, even if another one is installed
    // meanwhile.
    const std::shared_ptr<QCRenderEngine> engine = installedEngine();
    return engine ? engine->render(*this, seconds, width, height) : none.render(*this, seconds, width, height);
}
