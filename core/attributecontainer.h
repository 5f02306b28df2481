#pragma once

#include "core/attribute.h"
#include "core/observers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QVariant;

// What every media source and control device is: attributes published under
// upper-case keys (see core/attributekeys.h), which code that does not know the
// owner finds by key, lists, edits and saves. Main thread only.
//
// Adding an attribute notifies nobody; the item notifications of the base are
// there for owners that want them. Attributes are never removed.
class AttributeContainer : public CFObservableContainer<AttributeContainer, std::shared_ptr<Attribute>>
{
public:
    using AttributeMap = std::unordered_map<std::string, std::shared_ptr<Attribute>>;

    struct AttributeContainerData
    {
        AttributeContainerData();
        // Keys are unique and unordered: listings follow the map's iteration order.
        AttributeMap attributes;
    };

    AttributeContainer();
    AttributeContainer(const AttributeContainer &) = delete;
    AttributeContainer &operator=(const AttributeContainer &) = delete;
    ~AttributeContainer() override;

    // Applies the current attribute values (players, OSC and Art-Net devices).
    virtual void applyAttributes();
    // Acts on the attributes whose keys are listed, just changed by an editor.
    virtual void onAttributesChanged(const std::vector<std::string> &keys);

    // Stores the attribute under key, replacing whatever was there: its key
    // becomes key, flags are ored into its flags and its label becomes label, or
    // key when label is empty. Returns the attribute.
    template <class A>
    std::shared_ptr<A> addAttribute(std::string key, std::shared_ptr<A> attribute, std::string label,
                                    std::uint64_t flags)
    {
        store(std::move(key), attribute, std::move(label), flags);
        return attribute;
    }

    // New attributes whose value and default are value, stored as addAttribute does.
    std::shared_ptr<AttributeT<bool, NA_BOOL>> addBoolAttribute(std::string key, bool value, std::string label,
                                                                std::uint64_t flags);
    std::shared_ptr<AttributeT<int, NA_INT>> addIntAttribute(std::string key, int value, std::string label,
                                                             std::uint64_t flags);
    std::shared_ptr<AttributeT<double, NA_DOUBLE>> addDoubleAttribute(std::string key, double value,
                                                                      std::string label, std::uint64_t flags);
    std::shared_ptr<AttributeT<std::string, NA_STRING>> addStringAttribute(std::string key, std::string value,
                                                                          std::string label, std::uint64_t flags);

    // Throws std::out_of_range ("unordered_map::at: key not found") for a key
    // that holds nothing.
    std::shared_ptr<Attribute> attributeAt(const std::string &key) const;
    // The attribute under a key, or an empty pointer: for callers that ask
    // about keys a source may not publish.
    std::shared_ptr<Attribute> findAttribute(const std::string &key) const;

    // A copy of the map, for listing and saving.
    AttributeMap attributes() const;

private:
    void store(std::string key, const std::shared_ptr<Attribute> &attribute, std::string label,
               std::uint64_t flags);

    // Owned by this container alone.
    std::shared_ptr<AttributeContainerData> data;
};

// The attribute's value as a variant, by its type: bool, int, double, float,
// string (UTF-8), the current entry of an enumeration as a string, a colour as
// a QColor of the components truncated to ints; anything else gives int 0.
QVariant attributeToVariant(std::shared_ptr<Attribute> attribute);

// Sets the attribute from a variant of the matching kind (an enumeration by its
// entry text, a colour from a QColor's 0..255 components); other types are left
// alone. The std::runtime_error of a range check or of an unknown enumeration
// entry reaches the caller.
void setAttributeFromVariant(std::shared_ptr<Attribute> attribute, const QVariant &value);
