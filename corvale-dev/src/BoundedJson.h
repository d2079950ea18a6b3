#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale
{

struct JsonLimits
{
    int maxDepth = 32;
    /** Every value counts: objects, arrays, their members and items. */
    std::size_t maxValues = 20000;
    /** RFC 8259 leaves a repeated member name to the reader; a document someone relies on must not have one. */
    bool refuseDuplicateNames = false;
};

/** A top-level string member left in the body instead of being copied. */
struct RawMember
{
    std::string_view text; // between the quotes, escapes as sent
    bool escaped = false;
};

/** Reads a body that must be exactly one JSON object (RFC 8259: white space around it and nothing else,
    so no byte-order mark), without ever holding more than the body's own size again: depth and value
    count are bounded, and the strings of top-level members named in `rawNames` stay in `body` (given back
    in `raws`; the object holds an empty string in their place). On failure returns nothing and says why. */
std::optional<nlohmann::json> parseBoundedObject (std::string_view body, const JsonLimits& limits, std::string& error,
                                                  const std::vector<std::string_view>& rawNames = {},
                                                  std::map<std::string, RawMember>* raws = nullptr);

/** The text of a JSON string's inside with its escapes undone; nothing when they are not valid. */
std::optional<std::string> unescapeJson (std::string_view text);

} // namespace corvale
