#pragma once

#include "Store.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvale
{

/** What the catalog shows of the Zint log: its size and root, each Zint's leaf and whether row, leaf and tree
    still agree. */
struct LogView
{
    struct Damage
    {
        std::uint64_t firstBadIndex = 0;
        std::string what;
    };
    std::uint64_t size = 0;
    std::string rootHex, publicKey;
    /** What no longer agrees with what the service signed; asked after the Zints are drawn, whose checks
        may find it. */
    std::function<std::optional<Damage>()> damage;
    std::function<std::optional<std::int64_t> (std::int64_t zintId)> indexOf;
    std::function<std::string (const ZintRecord&)> problemWith; // empty when all agrees
};

/** Where in the catalog's pages a request is: 0 means the newest. */
struct CatalogPlace
{
    std::int64_t sessionsBefore = 0; // a Session::order
    std::int64_t zintsBefore = 0;    // a Zint id
};

constexpr int catalogSessionsPerPage = 20;
constexpr int catalogZintsPerSessionInList = 10;
constexpr int catalogZintsPerPage = 50;
constexpr int catalogMembersShown = 200;

/** "Corvale Catalog": the sessions with their contributors and newest Zints, or the one session looked up
    with its Zints, both in pages, newest first, with links that keep naming the same page. Pairings still
    waiting for a phone are listed with a link to their phone page, so that a pairing can also be completed
    from a browser on this computer. */
std::string catalogPage (Store& store, const std::optional<std::string>& lookedUpCode,
                         const std::vector<Pairing>& waitingPairings, const CatalogPlace& place = {},
                         const LogView* log = nullptr);

struct ConnectPageState
{
    std::string code, pairingId;
    std::string problem; // shown instead of the form when not empty
    std::vector<Account> accounts;
};

/** The page a phone opens from a QR code: pick or create an account and connect it to the session. */
std::string connectPage (const ConnectPageState& state);

/** "Verify a file": the page hashes a file in the browser and checks the Zints that recorded it. */
std::string verifyPage (const LogView& log);
const char* verifyScript();

/** The script of the phone page (served as a file of its own so the page needs no inline script). */
const char* connectScript();

} // namespace corvale
