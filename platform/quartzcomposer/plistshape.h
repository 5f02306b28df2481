#pragma once

#include <cstddef>
#include <string>

// The shape a property list would take once parsed, measured on its bytes
// before the parser sees them: the list parser recurses once per level of
// nesting (when reading and again when freeing), and a binary list can name
// one object from many places, each of which the parser copies. A list that
// nests deeper than maximumDepth or would grow past maximumNodes nodes is
// refused, as is a binary list that contains itself or whose tables cannot be
// walked.
//
// Levels count elements in an XML list (the "plist" element included) and
// objects in a binary one (a leaf value included); nodes count every element
// or every object as the parser would copy it out.
struct PlistLimits
{
    std::size_t maximumDepth = 0;
    std::size_t maximumNodes = 0;
};

// True when the list stays within the limits; otherwise false, and *why says
// what was found. Linear in the size of the list.
bool plistWithinLimits(const char *data, std::size_t size, const PlistLimits &limits, std::string *why);
