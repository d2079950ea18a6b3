/*
 * Answers the browser pages. Each handler reads its query parameters, gathers data from the store
 * and the log, and hands it to the page builders. logView packs the log's size, root and key
 * together with callbacks into ctx.log, so the pages can ask for each Zint's leaf index and
 * problems while they are drawn.
 */
#include "PageHandlers.h"

#include "Crypto.h"
#include "Http.h"
#include "Requests.h"
#include "Text.h"

namespace corvale
{

void PageHandlers::catalog (const httplib::Request& req, httplib::Response& res)
{
    std::optional<std::string> code;
    if (req.has_param ("code"))
        code = req.get_param_value ("code");
    // A marker that is not one of ours shows the newest page.
    CatalogPlace place;
    if (req.has_param ("before"))
        place.zintsBefore = parsePageMarker (req.get_param_value ("before")).value_or (0);
    if (req.has_param ("sessions_before"))
        place.sessionsBefore = parsePageMarker (req.get_param_value ("sessions_before")).value_or (0);
    const auto view = logView();
    // Only pairings created within the pairing lifetime are listed, at most 20 of them.
    const auto waiting = ctx.store.openPairings (nowMs() - ctx.options.pairingLifetimeMs, 20);
    sendHtml (res, 200, catalogPage (ctx.store, code, waiting, place, &view));
}

LogView PageHandlers::logView()
{
    const auto health = ctx.log.health();
    LogView view;
    view.size = health.size;
    view.rootHex = toHex (health.root);
    view.publicKey = ctx.log.verifier().text();
    // Each callback captures this, so the view must not outlive the handler. The damage callback
    // is called by the page code, not here.
    view.damage = [this]() -> std::optional<LogView::Damage>
    {
        const auto d = ctx.log.damage();
        return d ? std::optional (LogView::Damage{ d->firstBadIndex, d->what }) : std::nullopt;
    };
    view.indexOf = [this] (std::int64_t id) { return ctx.log.indexOf (id); };
    view.problemWith = [this] (const ZintRecord& z) { return ctx.log.problemWith (z); };
    return view;
}

void PageHandlers::connectPage (const httplib::Request& req, httplib::Response& res)
{
    const auto code = req.has_param ("code") ? req.get_param_value ("code") : std::string();
    const auto pairingId = req.has_param ("pair") ? req.get_param_value ("pair") : std::string();
    ConnectPageState state;
    state.code = code;
    state.pairingId = pairingId;
    int status = 200;
    // A bad code gives 400, and an unknown pairing or one of another session gives 404. A
    // completed or expired pairing still answers 200, but with a problem, so the page shows only
    // the message.
    if (! isSessionCode (code))
    {
        state.problem = "This link does not name a session. Scan the code in the plug-in again.";
        status = 400;
    }
    else if (! pairingId.empty())
    {
        // An id that is not 32 lower-case hex digits is treated as unknown without a store lookup.
        const auto pairing = isLowerHex (pairingId, 32) ? ctx.store.findPairing (pairingId) : std::nullopt;
        if (! pairing || pairing->sessionCode != code)
        {
            state.problem = "This pairing is not known. Scan the code in the plug-in again.";
            status = 404;
        }
        else if (const auto s = ctx.pairingStatus (*pairing); s != "pending")
            state.problem = s == "completed" ? "This pairing has already been completed."
                                             : "This pairing has expired. Scan a fresh code in the plug-in.";
    }
    state.accounts = ctx.store.listAccounts (200);
    sendHtml (res, status, corvale::connectPage (state));
}

void PageHandlers::verify (const httplib::Request&, httplib::Response& res)
{
    sendHtml (res, 200, verifyPage (logView()));
}

void PageHandlers::verifyJs (const httplib::Request&, httplib::Response& res)
{
    sendText (res, verifyScript(), "text/javascript; charset=utf-8");
}

void PageHandlers::connectJs (const httplib::Request&, httplib::Response& res)
{
    sendText (res, connectScript(), "text/javascript; charset=utf-8");
}

} // namespace corvale
