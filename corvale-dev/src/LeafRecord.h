#pragma once

#include "Records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvale
{

/** What the service knows of one account named by a Zint, for the Zint's leaf. */
struct ContributorFacts
{
    std::optional<std::string> alias;     // none when the account is unknown
    std::vector<std::string> memberRoles; // the roles it chose when it joined the session
};

/** The Zint's contributors as its leaf records them: the accounts it names in order, each with "owner",
    "primary" or "contributor" from the Zint and then the roles it chose as a member (JSON, keys sorted). */
std::string contributorsOf (const ZintRecord& zint,
                            const std::function<ContributorFacts (const std::string& accountId)>& facts);

/** The canonical leaf record (keys sorted, no spaces) of a Zint whose contributorsJson is set. */
std::string leafRecord (const ZintRecord& zint, std::uint64_t index);

/** Names every field where a Zint's row disagrees with the leaf record at `index`; empty when they agree.
    Leaves written before a field existed are compared on the fields they have. */
std::vector<std::string> leafDifferences (const std::string& record, std::uint64_t index, const ZintRecord& zint);

} // namespace corvale
