/*
 * Collects the pairs in a local map and commits path and parameters together at the end, so every
 * early return leaves the whole text as path.
 */
#include "control/devices/pathwithquery.h"

PathWithQuery::PathWithQuery(const std::string &text) : path(text)
{
    // The last mark splits: "/a?b?min=0" gives the path "/a?b".
    const std::size_t mark = text.rfind('?');
    if (mark == std::string::npos)
        return;
    std::string query = text.substr(mark + 1);
    if (query.empty())
        return;
    std::map<std::string, std::string> pairs;
    while (!query.empty()) {
        const std::size_t equals = query.find('=');
        if (equals == std::string::npos || equals == 0)
            return;
        const std::string key = query.substr(0, equals);
        const std::string rest = query.substr(equals + 1);
        const std::size_t amp = rest.find('&');
        if (amp == std::string::npos) {
            pairs[key] = rest;
            query.clear();
        } else {
            pairs[key] = rest.substr(0, amp);
            // Empty after a trailing "&", which ends the loop: "min=0&" still parses.
            query = rest.substr(amp + 1);
        }
    }
    path = text.substr(0, mark);
    parameters = std::move(pairs);
}
