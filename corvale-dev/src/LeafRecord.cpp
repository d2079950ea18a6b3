/*
 * Builds and checks the JSON leaf records of the Zint log. accountsOfRow gives each account a Zint
 * row names its roles from the row's own lists. contributorsOf adds what the service knows of each
 * account and serialises the result, which becomes the row's contributorsJson. leafRecord turns a
 * row into its compact record, and leafDifferences rebuilds that record to name every field where
 * a stored leaf disagrees with the row. Keys come out sorted and invalid UTF-8 is replaced rather
 * than thrown on, so the same row always dumps to the same text.
 */
#include "LeafRecord.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace corvale
{
using json = nlohmann::json;

namespace
{
json nullable (const std::optional<std::string>& s)
{
    return s ? json (*s) : json (nullptr);
}

// Missing keys, non-objects (including a failed non-throwing parse) and non-string items are
// skipped, so malformed input yields a short or empty list rather than an exception.
std::vector<std::string> stringsOf (const json& object, const char* key)
{
    std::vector<std::string> out;
    if (object.is_object() && object.contains (key) && object[key].is_array())
        for (const auto& v : object[key])
            if (v.is_string())
                out.push_back (v.get<std::string>());
    return out;
}

bool contains (const std::vector<std::string>& items, const std::string& item)
{
    return std::find (items.begin(), items.end(), item) != items.end();
}

/** The accounts the Zint row names, each with the roles the row itself gives it. */
std::vector<std::pair<std::string, json>> accountsOfRow (const ZintRecord& z)
{
    const auto accounts = json::parse (z.accountsJson, nullptr, false);
    auto ids = stringsOf (accounts, "accountIds");
    // The single accountId stands in only when the row's JSON lists no accountIds.
    if (ids.empty() && ! z.accountId.empty())
        ids.push_back (z.accountId);
    const auto owners = stringsOf (accounts, "ownerAccounts");
    const auto primaries = stringsOf (accounts, "primaryAccounts");
    std::vector<std::pair<std::string, json>> out;
    for (const auto& id : ids)
    {
        // The order is fixed: an id in both lists gets ["owner","primary"], and an id in neither
        // gets ["contributor"].
        json roles = json::array();
        if (contains (owners, id))
            roles.push_back ("owner");
        if (contains (primaries, id))
            roles.push_back ("primary");
        if (roles.empty())
            roles.push_back ("contributor");
        out.emplace_back (id, roles);
    }
    return out;
}

/** The leaf's contributors agree with the accounts the row names and with the list kept beside the row. */
bool sameContributors (const json& recorded, const ZintRecord& z)
{
    // Each recorded contributor must name the same account in the same position, and its roles
    // must begin with the row's roles. Member roles after them are allowed at this step; for
    // example, ["owner","editor"] passes against a row giving ["owner"]. When contributorsJson is
    // kept, the whole list must then equal it exactly.
    const auto named = accountsOfRow (z);
    if (! recorded.is_array() || recorded.size() != named.size())
        return false;
    for (std::size_t i = 0; i < named.size(); ++i)
    {
        const auto& c = recorded[i];
        if (! c.is_object() || c.value ("accountId", json()) != named[i].first || ! c.contains ("roles") ||
            ! c["roles"].is_array() || c["roles"].size() < named[i].second.size())
            return false;
        for (std::size_t r = 0; r < named[i].second.size(); ++r)
            if (c["roles"][r] != named[i].second[r])
                return false;
    }
    if (! z.contributorsJson)
        return true; // a Zint made before its contributors were kept beside the row
    return json::parse (*z.contributorsJson, nullptr, false) == recorded;
}

json recordOf (const ZintRecord& z, std::uint64_t index)
{
    // fileSize is null whenever fileSha256 is absent, whatever the row's size is, and a row
    // without contributorsJson records an empty contributors array.
    return json{ { "index", index },
                 { "time", z.receivedMs },
                 { "fingerprint", z.fingerprint },
                 { "manifestId", z.manifestId },
                 { "sessionHash", z.manifestHash },
                 { "fileSha256", nullable (z.fileSha256) },
                 { "fileSize", z.fileSha256 ? json (z.fileSize) : json (nullptr) },
                 { "sessionCode", nullable (z.sessionCode) },
                 { "sessionFileName", z.sessionFileName },
                 { "projectName", z.projectName },
                 { "projectPath", z.projectPath },
                 { "zintNumber", z.zintNumber },
                 { "contributors", json::parse (z.contributorsJson.value_or ("[]"), nullptr, false) } };
}
} // namespace

std::string contributorsOf (const ZintRecord& z,
                            const std::function<ContributorFacts (const std::string& accountId)>& facts)
{
    json contributors = json::array();
    for (auto& [id, roles] : accountsOfRow (z))
    {
        // Member roles are appended after the row's roles as they come, with no check for repeats.
        const auto known = facts (id);
        for (const auto& r : known.memberRoles)
            roles.push_back (r);
        contributors.push_back (json{ { "accountId", id }, { "alias", nullable (known.alias) }, { "roles", roles } });
    }
    return contributors.dump (-1, ' ', false, json::error_handler_t::replace);
}

std::string leafRecord (const ZintRecord& z, std::uint64_t index)
{
    // nlohmann keeps object keys sorted, and dump() without indent writes no spaces.
    return recordOf (z, index).dump (-1, ' ', false, json::error_handler_t::replace);
}

std::vector<std::string> leafDifferences (const std::string& recordText, std::uint64_t index, const ZintRecord& z)
{
    const auto recorded = json::parse (recordText, nullptr, false);
    if (! recorded.is_object())
        return { "record" };
    const auto expected = recordOf (z, index);
    // Fields a leaf may lack because it was written before they were recorded.
    static const std::set<std::string> addedLater{ "projectName", "projectPath" };

    std::set<std::string> keys;
    for (const auto& item : recorded.items())
        keys.insert (item.key());
    for (const auto& item : expected.items())
        if (addedLater.count (item.key()) == 0 || recorded.contains (item.key()))
            keys.insert (item.key());

    std::vector<std::string> out;
    for (const auto& key : keys)
    {
        if (! recorded.contains (key) || ! expected.contains (key))
            out.push_back (key);
        else if (key == "contributors" ? ! sameContributors (recorded[key], z) : recorded[key] != expected[key])
            out.push_back (key);
    }
    return out;
}

} // namespace corvale
