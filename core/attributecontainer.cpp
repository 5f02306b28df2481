/*
 * Keeps attributes under string keys and converts single attributes to and from QVariant. The
 * typed add functions build an attribute and pass it through the addAttribute template to store,
 * which names it and files it in the map. Lookups hand out shared pointers to those same objects,
 * so a value set by one holder is seen by the others. The two free functions at the end work on an
 * attribute whether or not a container holds it: they switch on its type code, then cast to the
 * concrete class before touching the value.
 */
#include "core/attributecontainer.h"

#include "core/colorattribute.h"
#include "core/geometry.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>

#include <stdexcept>

AttributeContainer::AttributeContainerData::AttributeContainerData()
{
    // Listings follow the iteration order, which depends on the bucket count, so another load
    // factor could reorder them.
    attributes.max_load_factor(1.0f);
}

AttributeContainer::AttributeContainer() : data(std::make_shared<AttributeContainerData>()) {}

AttributeContainer::~AttributeContainer() = default;

void AttributeContainer::applyAttributes() {}

void AttributeContainer::onAttributesChanged(const std::vector<std::string> &) {}

// The attribute must not be null: it is written to before it is filed. When a key is reused the
// map drops its pointer to the old attribute, but other holders keep that one alive, detached from
// the container.
void AttributeContainer::store(std::string key, const std::shared_ptr<Attribute> &attribute, std::string label,
                               std::uint64_t flags)
{
    attribute->key = key;
    attribute->flags |= flags;
    attribute->label = label.empty() ? key : std::move(label);
    // The key is moved only here because the lines above still read it: with key "WIDTH" and an
    // empty label, an earlier move could leave the label blank.
    data->attributes[std::move(key)] = attribute;
}

// addAttribute deduces the concrete class, so the caller gets a typed pointer to the object that
// the map holds as a plain Attribute.
std::shared_ptr<AttributeT<bool, NA_BOOL>> AttributeContainer::addBoolAttribute(std::string key, bool value,
                                                                                 std::string label,
                                                                                 std::uint64_t flags)
{
    return addAttribute(std::move(key), std::make_shared<AttributeT<bool, NA_BOOL>>(value), std::move(label), flags);
}

std::shared_ptr<AttributeT<int, NA_INT>> AttributeContainer::addIntAttribute(std::string key, int value,
                                                                              std::string label,
                                                                              std::uint64_t flags)
{
    return addAttribute(std::move(key), std::make_shared<AttributeT<int, NA_INT>>(value), std::move(label), flags);
}

std::shared_ptr<AttributeT<double, NA_DOUBLE>> AttributeContainer::addDoubleAttribute(std::string key, double value,
                                                                                       std::string label,
                                                                                       std::uint64_t flags)
{
    return addAttribute(std::move(key), std::make_shared<AttributeT<double, NA_DOUBLE>>(value), std::move(label),
                        flags);
}

std::shared_ptr<AttributeT<std::string, NA_STRING>>
AttributeContainer::addStringAttribute(std::string key, std::string value, std::string label, std::uint64_t flags)
{
    return addAttribute(std::move(key), std::make_shared<AttributeT<std::string, NA_STRING>>(std::move(value)),
                        std::move(label), flags);
}

std::shared_ptr<Attribute> AttributeContainer::attributeAt(const std::string &key) const
{
    const auto found = data->attributes.find(key);
    // Callers match this text, so it must not depend on the standard library's wording.
    if (found == data->attributes.end())
        throw std::out_of_range("unordered_map::at: key not found");
    return found->second;
}

std::shared_ptr<Attribute> AttributeContainer::findAttribute(const std::string &key) const
{
    // A miss leaves the map untouched, where operator[] would insert an empty pointer that later
    // listings would include.
    const auto found = data->attributes.find(key);
    return found == data->attributes.end() ? std::shared_ptr<Attribute>() : found->second;
}

AttributeContainer::AttributeMap AttributeContainer::attributes() const
{
    // The copy points to the same attribute objects: setting a value through it changes the
    // container's attribute, while adding or erasing entries does not.
    return data->attributes;
}

namespace {

// Gives null when the object is not an A. The raw pointer owns nothing and is valid only while a
// shared pointer keeps the attribute alive.
template <class A>
A *as(const std::shared_ptr<Attribute> &attribute)
{
    return dynamic_cast<A *>(attribute.get());
}

using BoolAttribute = AttributeT<bool, NA_BOOL>;
using IntAttribute = AttributeT<int, NA_INT>;
using DoubleAttribute = AttributeT<double, NA_DOUBLE>;
using FloatAttribute = AttributeT<float, NA_FLOAT>;
using StringAttribute = AttributeT<std::string, NA_STRING>;

} // namespace

QVariant attributeToVariant(std::shared_ptr<Attribute> attribute)
{
    // A class that reports a type code without being of the matching class falls
    // through to the catch-all, like any unknown type.
    switch (attribute->type()) {
    case NA_BOOL:
        if (const auto *a = as<BoolAttribute>(attribute))
            return QVariant(a->value());
        break;
    case NA_INT:
        if (const auto *a = as<IntAttribute>(attribute))
            return QVariant(a->value());
        break;
    case NA_DOUBLE:
        if (const auto *a = as<DoubleAttribute>(attribute))
            return QVariant(a->value());
        break;
    case NA_FLOAT:
        if (const auto *a = as<FloatAttribute>(attribute))
            return QVariant(a->value());
        break;
    case NA_STRING:
        if (const auto *a = as<StringAttribute>(attribute))
            return QVariant(QString::fromStdString(a->value()));
        break;
    case NA_ENUM:
        if (const auto *a = as<EnumAttribute>(attribute))
            return QVariant(QString::fromStdString(a->entry()));
        break;
    case NA_COLOR:
        if (const auto *a = as<ColorAttribute>(attribute)) {
            const ColorAttribute::ValueType c = a->value();
            // Components set from outside may lie beyond a channel or be NaN.
            auto channel = [](float value) { return truncatedToInt(double(value), 0, 255); };
            QColor color;
            // setRgb takes channels within 0..255 and makes the colour invalid otherwise, hence
            // the bounds above. A component of 127.9 becomes 127.
            color.setRgb(channel(c[0]), channel(c[1]), channel(c[2]), channel(c[3]));
            return QVariant(color);
        }
        break;
    default:
        break;
    }
    // This is a valid int variant, not a null one, so callers cannot tell an unsupported type from
    // an integer attribute holding 0.
    return QVariant(0);
}

void setAttributeFromVariant(std::shared_ptr<Attribute> attribute, const QVariant &value)
{
    switch (attribute->type()) {
    case NA_BOOL:
        if (auto *a = as<BoolAttribute>(attribute))
            a->setValue(value.toBool());
        break;
    case NA_INT:
        // QVariant gives 0 when it cannot convert, so the text "abc" passes 0 to setValue instead
        // of leaving the attribute alone.
        if (auto *a = as<IntAttribute>(attribute))
            a->setValue(value.toInt());
        break;
    case NA_DOUBLE:
        if (auto *a = as<DoubleAttribute>(attribute))
            a->setValue(value.toDouble());
        break;
    case NA_FLOAT:
        if (auto *a = as<FloatAttribute>(attribute))
            a->setValue(value.toFloat());
        break;
    case NA_STRING:
        if (auto *a = as<StringAttribute>(attribute)) {
            // Read as a C string: the text ends at the first zero byte.
            const QByteArray utf8 = value.toString().toUtf8();
            a->setValue(std::string(utf8.constData()));
        }
        break;
    case NA_ENUM:
        if (auto *a = as<EnumAttribute>(attribute)) {
            const QByteArray utf8 = value.toString().toUtf8();
            a->setEntry(std::string(utf8.constData()));
        }
        break;
    case NA_COLOR:
        if (auto *a = as<ColorAttribute>(attribute)) {
            const QColor color = value.value<QColor>();
            // Components stay on the 0..255 scale that attributeToVariant reads. A round trip
            // drops fractions: 127.9 comes back as 127.0.
            a->setValue(ColorAttribute::ValueType(static_cast<float>(color.red()), static_cast<float>(color.green()),
                                                  static_cast<float>(color.blue()),
                                                  static_cast<float>(color.alpha())));
        }
        break;
    default:
        break;
    }
}
