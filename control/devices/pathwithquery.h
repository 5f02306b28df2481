#pragma once

#include <map>
#include <string>

// A text of the form path?key=value&key=value split into the path and its
// named parameters (an OSC address with "?min=0&max=127"). Only "?", "=" and
// "&" are special: no percent-decoding, trimming or case folding. A text whose
// query does not parse stays whole as the path, with no parameters.
class PathWithQuery
{
public:
    explicit PathWithQuery(const std::string &text);

    std::string path;
    // Keys in byte order; a later pair of the same key wins.
    std::map<std::string, std::string> parameters;
};
