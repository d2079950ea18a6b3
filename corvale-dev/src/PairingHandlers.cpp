/*
 * Handles the HTTP side of pairing a phone with a session and of managing a session's contributor
 * accounts. Each handler reads its input from a JSON body (through readJsonObject and Fields),
 * from route captures or from query parameters. It checks the session code and id formats first,
 * asks ctx.store, and answers once through sendJson or sendError. A pairing made by initiate is
 * the one that status, qrPairing and a connect carrying a pairingId later look up. connect turns
 * every Store::ConnectOutcome into a distinct HTTP status.
 */
#include "PairingHandlers.h"

#include "Http.h"
#include "QrImage.h"
#include "Requests.h"
#include "Text.h"

namespace corvale
{
using json = nlohmann::json;

namespace
{
// A failed render throws rather than answering with sendError, so this error leaves the handler as
// an exception.
void sendQr (httplib::Response& res, const std::string& text)
{
    const auto png = renderQrPng (text);
    if (! png)
        throw std::runtime_error ("cannot draw a QR code");
    sendText (res, *png, "image/png");
}

// The fields each entry of sessionWallets' "accounts" array carries.
json memberJson (const Member& m)
{
    return json{ { "accountId", m.accountId },
                 { "role", m.role },
                 { "alias", m.alias },
                 { "displayName", m.displayName },
                 { "contributorRoles", m.contributorRoles } };
}
} // namespace

// Only the session code's form is checked here, not whether the session exists. The reply gives
// both the PNG QR code URL served by qrPairing and the plain connect page URL, so a client can
// show either.
void PairingHandlers::initiate (const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader)
{
    const auto body = readJsonObject (req, res, reader, ctx.options.maxJsonBytes);
    if (! body)
        return;
    Fields f (*body);
    const auto deviceName = f.text ("deviceName", 256);
    const auto code = f.text ("sessionCode", 6);
    if (! f.ok())
        return sendError (res, 400, f.problem());
    if (! isSessionCode (code))
        return sendError (res, 400, "\"sessionCode\" is not a session code");

    // The lifetime is converted by integer division, so it is cut down to whole seconds: 300000 ms
    // gives 300, and 90500 ms gives 90.
    const auto pairing = ctx.store.createPairing (code, deviceName, nowMs());
    sendJson (res, 200,
              json{ { "success", true },
                    { "pairingId", pairing.id },
                    { "sessionCode", code },
                    { "qrCodeUrl", ctx.publicBase + "/api/qr/pair/" + pairing.id + ".png" },
                    { "connectUrl", ctx.connectPageUrl (code, pairing.id) },
                    { "expiresInSeconds", ctx.options.pairingLifetimeMs / 1000 } });
}

void PairingHandlers::status (const httplib::Request& req, httplib::Response& res)
{
    // The id comes from the route's first capture and goes to the store as it is, with no
    // isLowerHex check as in qrConnect.
    const auto pairing = ctx.store.findPairing (req.matches[1]);
    if (! pairing)
        return sendError (res, 404, "Unknown pairing id");
    json answer{ { "success", true },
                 { "pairingId", pairing->id },
                 { "sessionCode", pairing->sessionCode },
                 { "status", ctx.pairingStatus (*pairing) } };
    // If the account can no longer be found, accountId is still reported, but alias and
    // displayName go out as empty strings.
    if (pairing->accountId)
    {
        const auto account = ctx.store.findAccount (*pairing->accountId);
        answer["accountId"] = *pairing->accountId;
        answer["alias"] = account ? account->alias : std::string();
        answer["displayName"] = account ? account->displayName : std::string();
    }
    sendJson (res, 200, answer);
}

// An absent or empty "pair" gives a QR code of the session's connect page with no pairing in it.
void PairingHandlers::qrConnect (const httplib::Request& req, httplib::Response& res)
{
    if (! req.has_param ("code"))
        return sendError (res, 400, "Missing \"code\"");
    const auto code = req.get_param_value ("code");
    if (! isSessionCode (code))
        return sendError (res, 400, "\"code\" is not a session code");
    std::string pairingId;
    if (req.has_param ("pair") && ! req.get_param_value ("pair").empty())
    {
        pairingId = req.get_param_value ("pair");
        // A malformed id is answered as unknown (404) without querying the store.
        const auto pairing = isLowerHex (pairingId, 32) ? ctx.store.findPairing (pairingId) : std::nullopt;
        if (! pairing)
            return sendError (res, 404, "Unknown pairing id");
        // Keeps a QR code for one session from carrying a pairing that belongs to another session.
        if (pairing->sessionCode != code)
            return sendError (res, 400, "The pairing belongs to another session");
    }
    sendQr (res, ctx.connectPageUrl (code, pairingId));
}

void PairingHandlers::qrPairing (const httplib::Request& req, httplib::Response& res)
{
    const auto pairing = ctx.store.findPairing (req.matches[1]);
    if (! pairing)
        return sendError (res, 404, "Unknown pairing id");
    sendQr (res, ctx.connectPageUrl (pairing->sessionCode, pairing->id));
}

void PairingHandlers::sessionWallets (const httplib::Request& req, httplib::Response& res)
{
    const std::string code = req.matches[1];
    if (! isSessionCode (code))
        return sendError (res, 400, "Not a session code");
    if (! ctx.store.findSession (code))
        return sendError (res, 404, "Unknown session code");
    json accounts = json::array();
    // Every member of the session is listed, with no paging.
    for (const auto& m : ctx.store.members (code))
        accounts.push_back (memberJson (m));
    sendJson (res, 200, json{ { "success", true }, { "sessionCode", code }, { "accounts", accounts } });
}

void PairingHandlers::aliases (const httplib::Request& req, httplib::Response& res)
{
    if (! req.has_param ("ids"))
        return sendError (res, 400, "Missing \"ids\"");
    std::string problem;
    // At most 100 ids are accepted; on failure, problem holds the message sent back.
    const auto ids = parseIdList (req.get_param_value ("ids"), 100, problem);
    if (! ids)
        return sendError (res, 400, problem);

    json info = json::object();
    json unknown = json::array();
    for (const auto& id : *ids)
    {
        // Ids longer than 128 characters are never looked up and count as unknown. Unknown ids are
        // echoed back through cleanText, cut to 128 characters.
        const auto account = id.size() <= 128 ? ctx.store.findAccount (id) : std::nullopt;
        if (account)
            info[id] = json{ { "alias", account->alias }, { "displayName", account->displayName } };
        else
            unknown.push_back (cleanText (id, 128));
    }
    sendJson (res, 200, json{ { "success", true }, { "accountInfo", info }, { "unknownIds", unknown } });
}

void PairingHandlers::removeContributor (const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader)
{
    const auto body = readJsonObject (req, res, reader, ctx.options.maxJsonBytes);
    if (! body)
        return;
    Fields f (*body);
    const auto accountId = f.text ("removedAccountId", 128);
    const auto code = f.text ("sessionCode", 6);
    if (! f.ok())
        return sendError (res, 400, f.problem());
    if (! isSessionCode (code))
        return sendError (res, 400, "\"sessionCode\" is not a session code");
    if (! ctx.store.findSession (code))
        return sendError (res, 404, "Unknown session code");
    // A false result covers an account that is not a member of this existing session.
    if (! ctx.store.removeMember (code, accountId))
        return sendError (res, 404, "That account is not a contributor of this session");
    sendJson (res, 200, json{ { "success", true }, { "removedAccountId", accountId }, { "sessionCode", code } });
}

// A request either names an existing account by accountId or, without one, supplies an alias (and
// optionally a displayName) for a new account. The pairingId is optional.
void PairingHandlers::connect (const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader)
{
    const auto body = readJsonObject (req, res, reader, ctx.options.maxJsonBytes);
    if (! body)
        return;
    Fields f (*body);
    Store::ConnectRequest request;
    request.sessionCode = f.text ("sessionCode", 6);
    request.pairingId = f.optionalText ("pairingId", 64);
    request.accountId = f.optionalText ("accountId", 128);
    request.contributorRoles = f.optionalTextArray ("contributorRoles", 10, 40);
    if (! request.accountId)
    {
        // A missing displayName falls back to the alias: alias "Kim" with no displayName gives
        // displayName "Kim".
        request.newAlias = trim (f.text ("alias", 40));
        request.newDisplayName = trim (f.optionalText ("displayName", 80, true).value_or (std::string()));
        // The f.ok() guard keeps an earlier field problem as the one reported, instead of
        // replacing it with this message.
        if (f.ok() && request.newAlias.empty())
            f.fail ("\"alias\" must not be empty");
        if (request.newDisplayName.empty())
            request.newDisplayName = request.newAlias;
    }
    if (! f.ok())
        return sendError (res, 400, f.problem());
    if (! isSessionCode (request.sessionCode))
        return sendError (res, 400, "\"sessionCode\" is not a session code");
    // A malformed pairing id gets the same 404 as an unknown one.
    if (request.pairingId && ! isLowerHex (*request.pairingId, 32))
        return sendError (res, 404, "Unknown pairing id");

    // The clock reading and the lifetime are handed to the store, which decides expiry from them.
    request.nowMs = nowMs();
    request.pairingLifetimeMs = ctx.options.pairingLifetimeMs;
    const auto result = ctx.store.connect (request);
    switch (result.outcome)
    {
        case Store::ConnectOutcome::unknownAccount:
            return sendError (res, 404, "Unknown account id");
        case Store::ConnectOutcome::unknownPairing:
            return sendError (res, 404, "Unknown pairing id");
        case Store::ConnectOutcome::pairingOfOtherSession:
            return sendError (res, 409, "The pairing belongs to another session");
        case Store::ConnectOutcome::pairingCompleted:
            return sendError (res, 409, "This pairing has already been completed");
        case Store::ConnectOutcome::pairingExpired:
            return sendError (res, 410, "This pairing has expired; show a fresh QR code");
        // Only this outcome reaches the success reply; every other outcome has already returned an
        // error.
        case Store::ConnectOutcome::connected:
            break;
    }
    sendJson (res, 200,
              json{ { "success", true },
                    { "sessionCode", request.sessionCode },
                    { "accountId", result.account.id },
                    { "alias", result.account.alias },
                    { "displayName", result.account.displayName },
                    { "role", result.role },
                    { "alreadyMember", result.alreadyMember } });
}

} // namespace corvale
