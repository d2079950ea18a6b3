/*
 * Helpers for reading request JSON: the Fields reader, whitespace trimming, and the parsers
 * declared for page markers and id lists. Fields holds a reference to one object, so that object
 * must outlive it. Each accessor records only the first failure, so a handler can read every field
 * and then check ok() once, with problem() giving the message to report.
 */
#pragma once

#include "Text.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale
{

/** Reads typed fields of a JSON object; the first problem is kept as the error message. */
class Fields
{
public:
    explicit Fields (const nlohmann::json& object)
        : obj (object)
    {
    }

    bool ok() const { return error.empty(); }
    const std::string& problem() const { return error; }
    void fail (const std::string& message)
    {
        if (error.empty())
            error = message;
    }
    // A key holding null counts as absent here, but text() still reports such a key as not being a
    // string.
    bool has (const char* key) const { return obj.contains (key) && ! obj.at (key).is_null(); }

    std::string text (const char* key, std::size_t maxBytes, bool allowEmpty = false)
    {
        if (! obj.contains (key))
        {
            fail (std::string ("Missing \"") + key + "\"");
            return {};
        }
        // On failure the result is either an empty string or the rejected string, so callers must
        // test ok() before using it.
        return checkedText (obj.at (key), key, maxBytes, allowEmpty);
    }

    std::optional<std::string> optionalText (const char* key, std::size_t maxBytes, bool allowEmpty = false)
    {
        if (! has (key))
            return std::nullopt;
        auto value = checkedText (obj.at (key), key, maxBytes, allowEmpty);
        // ok() also reflects earlier failures, so once any field has failed this returns nothing
        // even for a valid value.
        return ok() ? std::optional<std::string> (value) : std::nullopt;
    }

    std::optional<std::vector<std::string>> optionalTextArray (const char* key, std::size_t maxItems,
                                                               std::size_t maxBytes)
    {
        if (! has (key))
            return std::nullopt;
        const auto& value = obj.at (key);
        if (! value.is_array() || value.size() > maxItems)
        {
            fail (std::string ("\"") + key + "\" must be an array of at most " + std::to_string (maxItems) +
                  " strings");
            return std::nullopt;
        }
        std::vector<std::string> items;
        for (const auto& item : value)
        {
            // Array items may not be empty, and the first bad item fails the whole array.
            items.push_back (checkedText (item, key, maxBytes, false));
            if (! ok())
                return std::nullopt;
        }
        return items;
    }

private:
    std::string checkedText (const nlohmann::json& value, const char* key, std::size_t maxBytes, bool allowEmpty)
    {
        if (! value.is_string())
        {
            fail (std::string ("\"") + key + "\" must be a string");
            return {};
        }
        auto s = value.get<std::string>();
        // The checks run in order (empty, too long, unclean) and only the first that applies is
        // reported. The string is returned even when it failed.
        if (s.empty() && ! allowEmpty)
            fail (std::string ("\"") + key + "\" must not be empty");
        else if (s.size() > maxBytes)
            fail (std::string ("\"") + key + "\" is longer than " + std::to_string (maxBytes) + " bytes");
        else if (! isCleanText (s))
            fail (std::string ("\"") + key + "\" contains control characters");
        return s;
    }

    const nlohmann::json& obj;
    std::string error;
};

inline std::string trim (const std::string& s)
{
    // Only spaces and tabs are trimmed: " a b\t" gives "a b", and an all-blank string gives an
    // empty one.
    const auto first = s.find_first_not_of (" \t");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of (" \t");
    return s.substr (first, last - first + 1);
}

/** A page marker from a query string: a positive decimal number below 2^53, nothing for anything else. */
std::optional<std::int64_t> parsePageMarker (std::string_view text);

/** The account ids of a comma-separated list: distinct, non-empty, in order. Nothing (and why) when it
    names none or more than `maxIds`. */
std::optional<std::vector<std::string>> parseIdList (std::string_view list, std::size_t maxIds, std::string& error);

} // namespace corvale
