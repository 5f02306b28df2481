#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

// Attributes: the named, typed, shared values that media sources and control
// devices publish (name, URL, size, frame rate, port...). Code that does not
// know the owner lists them, edits them and saves them by asking each for its
// type code. They are always held through std::shared_ptr, take no locks and
// live on the main thread (a getter runs on whichever thread calls value()).

// Type codes. The numbers are stored in saved settings and compared across the
// program; codes not listed are unused.
enum NA_Type {
    NA_BOOL = 0,
    NA_INT = 1,
    NA_DOUBLE = 2,
    NA_FLOAT = 3,
    NA_TEXTURE = 7,
    NA_STRING = 13,
    NA_CONTAINER = 18,
    NA_ENUM = 19,
    NA_COLOR = 21
};

// Informational attribute: editors show it disabled (and only when asked to
// show everything); saved device settings are not written back into it.
constexpr std::uint64_t ATTRIBUTE_READ_ONLY = 1;

class Attribute
{
public:
    Attribute() = default;
    Attribute(const Attribute &) = default;
    Attribute &operator=(const Attribute &) = default;
    virtual ~Attribute();

    virtual NA_Type type() const = 0;

    // Set by the container when the attribute is added.
    std::string key;
    // Shown to the user.
    std::string label;
    // Bits such as ATTRIBUTE_READ_ONLY, ored in when the attribute is added.
    std::uint64_t flags = 0;
};

class IdentifiedObject
{
public:
    IdentifiedObject() = default;
    IdentifiedObject(const IdentifiedObject &) = default;
    IdentifiedObject &operator=(const IdentifiedObject &) = default;
    virtual ~IdentifiedObject();

    std::string identifier;
    std::string kindName;
};

namespace attribute_detail {
// The unread stored value of a getter attribute: zero, not indeterminate.
template <class T>
T blank()
{
    return T();
}
} // namespace attribute_detail

// A value of type T under code N, or a getter that supplies it (a source's
// started state, a file's size on disk). differs tells whether the last value
// set differs from the default; it is true until the first setValue.
template <class T, int N>
class AttributeT : public Attribute, public IdentifiedObject
{
public:
    using ValueType = T;

    explicit AttributeT(T value) : m_value(value), m_defaultValue(std::move(value)) {}

    // value() calls the getter from now on; the stored value and the default are
    // not read.
    explicit AttributeT(std::function<T()> getter)
        : m_value(blank()), m_defaultValue(blank()), m_getter(std::move(getter))
    {
    }

    NA_Type type() const override { return static_cast<NA_Type>(N); }

    virtual T value() const { return m_getter ? m_getter() : m_value; }

    // Stores even when a getter is set (value() still answers from the getter).
    virtual void setValue(const T &value)
    {
        m_value = value;
        // A NaN never equals the default, so it always differs.
        m_differs = value != m_defaultValue;
    }

    virtual bool hasRange() const { return false; }

    bool differs() const { return m_differs; }
    const T &defaultValue() const { return m_defaultValue; }

private:
    static T blank() { return attribute_detail::blank<T>(); }

    bool m_differs = true;
    T m_value;
    T m_defaultValue;
    std::function<T()> m_getter;
};

// A number that refuses values outside minimum..maximum with a
// std::runtime_error, leaving value and differs as they were. The range starts
// as the whole range of the type; the creator narrows it.
template <class T, int N>
class AttributeTWithRange : public AttributeT<T, N>
{
    static_assert(std::is_arithmetic_v<T>, "a range needs a number type");

public:
    explicit AttributeTWithRange(T value) : AttributeT<T, N>(value) {}

    void setValue(const T &value) override
    {
        if (!inRange(value)) {
            throw std::runtime_error("value of attr: " + this->label + " is out of range: [" + std::to_string(minimum)
                                     + " , " + std::to_string(maximum) + "]");
        }
        AttributeT<T, N>::setValue(value);
    }

    bool hasRange() const override { return true; }

    T minimum = std::numeric_limits<T>::lowest();
    T maximum = std::numeric_limits<T>::max();

private:
    bool inRange(T value) const
    {
        if constexpr (std::is_floating_point_v<T>) {
            // A value a rounding step away from a bound counts as the bound, so
            // that a computed 1.0000000000000002 still fits 0..1. A NaN fails
            // every comparison and is refused.
            const auto counts = [value](T bound) {
                const T diff = value > bound ? value - bound : bound - value;
                const T sum = value + bound;
                return diff < (sum < 0 ? -sum : sum) * std::numeric_limits<T>::epsilon()
                    || diff < std::numeric_limits<T>::min();
            };
            return (value >= minimum || counts(minimum)) && (value <= maximum || counts(maximum));
        } else {
            return minimum <= value && value <= maximum;
        }
    }
};

// One entry of a fixed list of names. Built with at least one entry, the first
// current; an empty list has no current entry (entry() is empty, index() -1).
class EnumAttribute : public Attribute
{
public:
    explicit EnumAttribute(std::vector<std::string> entries);
    ~EnumAttribute() override;

    static std::shared_ptr<EnumAttribute> create(std::vector<std::string> entries);

    NA_Type type() const override { return NA_ENUM; }

    // Both throw std::runtime_error for an entry that does not exist and keep
    // the current one. Names are compared exactly (case matters).
    void setIndex(int index);
    void setEntry(const std::string &name);

    std::string entry() const;
    int index() const { return m_index; }
    const std::vector<std::string> &entries() const { return m_entries; }

private:
    std::vector<std::string> m_entries;
    int m_index = -1;
};

// Names to shared attributes: the payload of a map-valued control value. It is
// the map itself; copies share the attributes.
template <class K, int N>
class ContainerAttribute : public Attribute, public std::unordered_map<K, std::shared_ptr<Attribute>>
{
public:
    NA_Type type() const override { return static_cast<NA_Type>(N); }
};

// Describes a GL texture for the scene. When owned, the destructor deletes the
// GL texture, so it must then run on a thread with the GL context current.
class Texture : public IdentifiedObject, public Attribute
{
public:
    static constexpr std::uint32_t NoTexture = 0xFFFFFFFFu;

    Texture();
    ~Texture() override;
    // Copies would delete an owned texture twice.
    Texture(const Texture &) = delete;
    Texture &operator=(const Texture &) = delete;

    NA_Type type() const override { return NA_TEXTURE; }

    // The GL texture name, NoTexture when there is none.
    std::uint32_t name = NoTexture;
    // In pixels; the owner sets them before the texture is bound.
    unsigned width = 0;
    unsigned height = 0;
    // The image is stored bottom-up.
    bool flipped = false;
    // 2: rectangle texture, addressed in pixels; anything else: 2D texture.
    int target = 0;
    // Every texel's alpha is 1: the pixels had no alpha channel, or their
    // source knows them all opaque. Only then may a surface drawn with it at
    // full opacity skip blending; unknown stays false.
    bool opaque = false;
    // The destructor deletes the GL texture.
    bool owned = false;
};
