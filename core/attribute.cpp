/*
 * Holds the enum attribute's selection rules and the release of an owned GL texture. Both setters
 * test before they assign, so the index stays within the list, or -1 when the list is empty.
 */
#include "core/attribute.h"

#include <GL/gl.h>

#include <algorithm>

Attribute::~Attribute() = default;

IdentifiedObject::~IdentifiedObject() = default;

// m_entries is declared before m_index and so is filled first; the emptiness test therefore sees
// the moved-in list.
EnumAttribute::EnumAttribute(std::vector<std::string> entries)
    : m_entries(std::move(entries)), m_index(m_entries.empty() ? -1 : 0)
{
}

EnumAttribute::~EnumAttribute() = default;

std::shared_ptr<EnumAttribute> EnumAttribute::create(std::vector<std::string> entries)
{
    return std::make_shared<EnumAttribute>(std::move(entries));
}

void EnumAttribute::setIndex(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
        throw std::runtime_error("the entry number " + std::to_string(index) + " doesn't exist in enum");
    m_index = index;
}

void EnumAttribute::setEntry(const std::string &name)
{
    // With duplicate names the first one is selected.
    const auto found = std::find(m_entries.begin(), m_entries.end(), name);
    if (found == m_entries.end())
        throw std::runtime_error("the entry: " + name + " doesn't exist in enum");
    m_index = static_cast<int>(found - m_entries.begin());
}

std::string EnumAttribute::entry() const
{
    return m_index < 0 ? std::string() : m_entries[static_cast<std::size_t>(m_index)];
}

Texture::Texture()
{
    kindName = "TEXTURE";
}

Texture::~Texture()
{
    // A texture that isn't owned is left to whoever created its name.
    if (owned && name != NoTexture) {
        const GLuint texture = name;
        glDeleteTextures(1, &texture);
    }
}
