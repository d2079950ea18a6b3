/*
 * Parses two query-string values: a positive page marker and a comma-separated list of distinct
 * account ids.
 */
#include "Requests.h"

#include <algorithm>

namespace corvale
{

std::optional<std::int64_t> parsePageMarker (std::string_view text)
{
    // A leading '0' rejects both "0" and zero-padded numbers, and the 15-digit limit keeps the
    // value below 2^53.
    if (text.empty() || text.size() > 15 || text.front() == '0')
        return std::nullopt;
    std::int64_t value = 0;
    for (auto c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::vector<std::string>> parseIdList (std::string_view list, std::size_t maxIds, std::string& error)
{
    std::vector<std::string> ids;
    std::size_t start = 0;
    while (start <= list.size())
    {
        auto end = list.find (',', start);
        if (end == std::string_view::npos)
            end = list.size();
        const auto id = std::string (list.substr (start, end - start));
        // Example: "a,,b,a" yields ["a","b"]. Empty pieces and repeats are skipped and do not
        // count toward maxIds, so the limit fails only when one more distinct id appears.
        if (! id.empty() && std::find (ids.begin(), ids.end(), id) == ids.end())
        {
            if (ids.size() == maxIds)
            {
                error = "\"ids\" names more than " + std::to_string (maxIds) + " accounts";
                return std::nullopt;
            }
            ids.push_back (id);
        }
        start = end + 1;
    }
    if (ids.empty())
    {
        error = "\"ids\" names no account";
        return std::nullopt;
    }
    return ids;
}

} // namespace corvale
