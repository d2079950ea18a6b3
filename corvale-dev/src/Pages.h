#pragma once

#include "Store.h"

#include <optional>
#include <string>
#include <vector>

namespace corvale
{

/** "Corvale Catalog": every session with its contributors and Zints, or the one session looked up. Pairings
    still waiting for a phone are listed with a link to their phone page, so that a pairing can also be
    completed from a browser on this computer. */
std::string catalogPage (Store& store, const std::optional<std::string>& lookedUpCode,
                         const std::vector<Pairing>& waitingPairings);

struct ConnectPageState
{
    std::string code, pairingId;
    std::string problem; // shown instead of the form when not empty
    std::vector<Account> accounts;
};

/** The page a phone opens from a QR code: pick or create an account and connect it to the session. */
std::string connectPage (const ConnectPageState& state);

/** The script of the phone page (served as a file of its own so the page needs no inline script). */
const char* connectScript();

} // namespace corvale
