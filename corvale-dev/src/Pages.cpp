/*
 * Builds every HTML page as a string and holds the two page scripts as raw text. Each page starts
 * from pageStart, which inlines the shared style sheet. Text from the store or the request passes
 * through htmlEscape, and values placed in links through urlEscape. The catalog draws sessions
 * with their contributors and Zint tables, adding a log column when given a LogView, and puts the
 * log summary at the top only after the rest is drawn. The verify and connect pages load
 * verifyScript and connectScript, which do their work in the browser.
 */
#include "Pages.h"

#include "Text.h"

#include <nlohmann/json.hpp>

namespace corvale
{
namespace
{
// One style sheet inlined into every page's head. It defines the classes the builders and scripts
// use, such as ok, warn, hash, code, session and banner.
constexpr const char* styles = R"CSS(
:root { color-scheme: light; }
body { font-family: system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; margin: 0; background: #f2f2f4; color: #1d1d22; }
header { background: #1d1d22; color: #fff; padding: 14px 20px; }
header h1 { margin: 0; font-size: 20px; letter-spacing: .02em; }
header p { margin: 4px 0 0; color: #b9b9c4; font-size: 13px; }
main { padding: 16px 20px 40px; max-width: 1200px; }
section.session { background: #fff; border-radius: 10px; padding: 14px 16px; margin: 14px 0; box-shadow: 0 1px 3px rgba(0,0,0,.08); }
h2 { font-size: 18px; margin: 0 0 8px; }
h3 { font-size: 14px; margin: 14px 0 6px; color: #55555f; text-transform: uppercase; letter-spacing: .06em; }
table { border-collapse: collapse; width: 100%; font-size: 13px; }
th, td { text-align: left; padding: 5px 8px; border-bottom: 1px solid #e6e6ea; vertical-align: top; }
th { color: #6a6a75; font-weight: 600; }
code, .hash { font-family: ui-monospace, "SF Mono", Menlo, monospace; font-size: 12px; word-break: break-all; }
.code { font-family: ui-monospace, Menlo, monospace; font-size: 18px; letter-spacing: .15em; background: #eef0ff; padding: 2px 8px; border-radius: 6px; }
.muted { color: #7a7a85; }
.ok { color: #17803d; } .warn { color: #a15c00; }
.banner { background: #fde8e8; color: #8a1111; border: 1px solid #e4a5a5; border-radius: 8px; padding: 10px 14px; }
form.lookup { display: flex; gap: 8px; align-items: center; margin: 6px 0 10px; }
input[type=text] { font-size: 16px; padding: 8px 10px; border: 1px solid #c9c9d1; border-radius: 8px; }
button { font-size: 16px; padding: 9px 16px; border: 0; border-radius: 8px; background: #2f5cff; color: #fff; }
)CSS";

// Opens the document up to the start of <main>. Callers append the body and close it with
// "</main></body></html>". Title and subtitle are escaped here, so callers pass plain text.
std::string pageStart (const std::string& title, const std::string& subtitle)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           htmlEscape (title) + "</title><style>" + styles + "</style></head><body><header><h1>" + htmlEscape (title) +
           "</h1><p>" + htmlEscape (subtitle) + "</p></header><main>";
}

// Comma-separated list: {"a","b"} gives "a, b", and an empty vector gives "". Items are not
// escaped, so callers escape the result.
std::string joined (const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

// One row per Zint, in the order given. With a LogView, an extra Log column shows the leaf index
// (or a dash), a link to the receipt endpoint, and either "in the log" or the escaped problem
// text. Without a LogView, that column and its header are left out.
std::string zintTable (const std::vector<ZintRecord>& zints, const LogView* log = nullptr)
{
    if (zints.empty())
        return "<p class=\"muted\">No Zints yet.</p>";
    std::string html = "<table><tr><th>#</th>" + std::string (log ? "<th>Log</th>" : "") +
                       "<th>Time</th><th>Project</th><th>Manifest id</th><th>Session hash</th>"
                       "<th>File SHA-256</th><th>Fingerprint</th><th>Accounts</th></tr>";
    for (const auto& z : zints)
    {
        // Parsed without exceptions. Bad JSON gives a discarded value, which is not an object, so
        // the single accountId is shown instead.
        const auto accounts = nlohmann::json::parse (z.accountsJson, nullptr, false);
        std::vector<std::string> ids;
        // A non-string entry becomes an empty name rather than being skipped.
        if (accounts.is_object() && accounts.contains ("accountIds") && accounts["accountIds"].is_array())
            for (const auto& id : accounts["accountIds"])
                ids.push_back (id.is_string() ? id.get<std::string>() : std::string());
        else if (! z.accountId.empty())
            ids.push_back (z.accountId);

        std::string logCell;
        if (log)
        {
            const auto index = log->indexOf (z.id);
            const auto problem = log->problemWith (z);
            logCell = "<td>" + (index ? "#" + std::to_string (*index) : std::string ("—")) +
                      "<br><a href=\"/api/log/receipt/" + std::to_string (z.id) + "\">receipt</a>" +
                      (problem.empty() ? "<br><span class=\"ok\">in the log</span>"
                                       : "<br><span class=\"warn\">" + htmlEscape (problem) + "</span>") +
                      "</td>";
        }
        // A missing fileSha256 shows as a dash, and the file name falls back to the session file
        // path.
        html += "<tr><td>" + std::to_string (z.zintNumber) + "</td>" + logCell + "<td>" +
                htmlEscape (formatUtc (z.receivedMs)) + "</td><td>" + htmlEscape (z.projectName) +
                "<br><span class=\"muted\">" +
                htmlEscape (z.sessionFileName.empty() ? z.sessionFilePath : z.sessionFileName) +
                "</span></td><td><code>" + htmlEscape (z.manifestId) + "</code></td><td class=\"hash\">" +
                htmlEscape (z.manifestHash) +
                (z.hashVerified ? "<br><span class=\"ok\">checked against the file</span>"
                                : "<br><span class=\"warn\">not checked: no file content was sent</span>") +
                "</td><td class=\"hash\">" + htmlEscape (z.fileSha256.value_or ("—")) + "</td><td class=\"hash\">" +
                htmlEscape (z.fingerprint) + "</td><td>" + htmlEscape (joined (ids)) + "</td></tr>";
    }
    return html + "</table>";
}

/** The session's Zints from `before` on: a whole page when looked up, a few in the list of sessions. */
std::string sessionSection (Store& store, const Session& session, bool lookedUp, std::int64_t before,
                            const LogView* log = nullptr)
{
    // Contributors are capped at catalogMembersShown, with an "And N more" line below. Zints come
    // one page at a time from `before`: a full page when the session is looked up, and a shorter
    // list in the list of sessions.
    std::string html = "<section class=\"session\"><h2>Session <span class=\"code\">" + htmlEscape (session.code) +
                       "</span></h2><p class=\"muted\">Known since " + htmlEscape (formatUtc (session.createdMs)) +
                       "</p><h3>Contributors</h3>";
    const auto members = store.members (session.code);
    if (members.empty())
        html += "<p class=\"muted\">No contributors yet.</p>";
    else
    {
        html += "<table><tr><th>Alias</th><th>Display name</th><th>Account id</th><th>Role</th>"
                "<th>Contributor roles</th><th>Joined</th></tr>";
        for (std::size_t i = 0; i < members.size() && i < std::size_t (catalogMembersShown); ++i)
        {
            const auto& m = members[i];
            html += "<tr><td>" + htmlEscape (m.alias) + "</td><td>" + htmlEscape (m.displayName) + "</td><td><code>" +
                    htmlEscape (m.accountId) + "</code></td><td>" + htmlEscape (m.role) + "</td><td>" +
                    htmlEscape (joined (m.contributorRoles)) + "</td><td>" + htmlEscape (formatUtc (m.joinedMs)) +
                    "</td></tr>";
        }
        html += "</table>";
        if (members.size() > std::size_t (catalogMembersShown))
            html += "<p class=\"muted\">And " + std::to_string (members.size() - std::size_t (catalogMembersShown)) +
                    " more.</p>";
    }

    const auto total = store.countZintsForSession (session.code);
    const int perPage = lookedUp ? catalogZintsPerPage : catalogZintsPerSessionInList;
    const auto zints = store.zintsForSessionPage (session.code, before, perPage);
    const auto sessionLink = "/?code=" + urlEscape (session.code);
    html += "<h3>Zints</h3>";
    if (total > 0)
        html += "<p class=\"muted\">" + std::to_string (total) + (total == 1 ? " Zint" : " Zints") + ", newest first" +
                (before > 0 ? "; older than the newest page" : std::string()) + "</p>";
    html += zintTable (zints, log);
    std::string links;
    if (lookedUp && before > 0)
        links += "<a href=\"" + sessionLink + "\">Newest Zints</a> ";
    // A page is known to have more only when it is full and at least one older Zint exists beyond
    // its last id. With perPage 10 and exactly 10 Zints, the one-row query returns nothing and no
    // link is drawn.
    const bool more = ! zints.empty() && zints.size() == std::size_t (perPage) &&
                      store.zintsForSessionPage (session.code, zints.back().id, 1).size() == 1;
    // When looked up, the link pages on with before set to the last id shown. In the session list
    // it leads to the session's own page instead.
    if (more && lookedUp)
        links += "<a href=\"" + sessionLink + "&amp;before=" + std::to_string (zints.back().id) + "\">Older Zints</a>";
    else if (more)
        links += "<a href=\"" + sessionLink + "\">All " + std::to_string (total) + " Zints</a>";
    if (! links.empty())
        html += "<p class=\"pages\">" + links + "</p>";
    return html + "</section>";
}

// Names the first bad leaf index and the escaped description of the damage.
std::string damageBanner (const LogView::Damage& d)
{
    return "<p class=\"banner\" id=\"log-damaged\" role=\"alert\"><strong>The Zint log is damaged from leaf " +
           std::to_string (d.firstBadIndex) + " on.</strong> " + htmlEscape (d.what) +
           ". The service signs no more checkpoints and refuses new Zints until its database is restored from a "
           "backup. Receipts and proofs issued before still check out against the checkpoints signed then.</p>";
}

std::string logSummary (const LogView& log)
{
    // damage is an optional callback; without it no banner is drawn.
    const auto damage = log.damage ? log.damage() : std::nullopt;
    return (damage ? damageBanner (*damage) : std::string()) + "<p class=\"log\">Zint log: <span id=\"log-size\">" +
           std::to_string (log.size) + "</span> entries, root <code id=\"log-root\">" + htmlEscape (log.rootHex) +
           "</code> · <a href=\"/verify\">Verify a file</a> · <a href=\"/api/log/checkpoint\">signed checkpoint</a>"
           "<br><span class=\"muted\">Key <code>" +
           htmlEscape (log.publicKey) + "</code></span></p>";
}

// Returns nothing when no pairings wait, so no empty section is drawn.
std::string waitingSection (const std::vector<Pairing>& pairings)
{
    if (pairings.empty())
        return {};
    std::string html = "<section class=\"session\"><h2>Waiting for a phone</h2><p class=\"muted\">Scan the QR code "
                       "in the plug-in, or open its phone page here.</p><table><tr><th>Session</th><th>Device</th>"
                       "<th>Asked at</th><th></th></tr>";
    for (const auto& p : pairings)
        html += "<tr><td><span class=\"code\">" + htmlEscape (p.sessionCode) + "</span></td><td>" +
                htmlEscape (p.deviceName) + "</td><td>" + htmlEscape (formatUtc (p.createdMs)) +
                "</td><td><a href=\"/connect?code=" + urlEscape (p.sessionCode) + "&amp;pair=" + urlEscape (p.id) +
                "\">Open phone page</a></td></tr>";
    return html + "</table></section>";
}
} // namespace

// Draws the lookup form, the pairings waiting for a phone, and then either one looked-up session
// or a page of sessions with paging links. Zints without a session are added only on the first
// page of the list.
std::string catalogPage (Store& store, const std::optional<std::string>& lookedUpCode,
                         const std::vector<Pairing>& waitingPairings, const CatalogPlace& place, const LogView* log)
{
    std::string html = pageStart ("Corvale Catalog", "Development service: sessions, contributors and Zints");
    // The position right after the header, kept so that the log summary can be inserted there once
    // the rest of the page is built.
    const auto summaryAt = html.size();
    // The echoed code goes through cleanText with a limit of 12 and is escaped before it enters
    // the value attribute.
    html += "<form class=\"lookup\" method=\"get\" action=\"/\"><label for=\"code\">Session code</label>"
            "<input type=\"text\" id=\"code\" name=\"code\" maxlength=\"6\" autocomplete=\"off\" value=\"" +
            htmlEscape (lookedUpCode ? cleanText (*lookedUpCode, 12) : std::string()) +
            "\"><button type=\"submit\">Look up</button></form>";

    // An empty code parameter counts as no lookup and shows the list of sessions.
    const bool lookingUp = lookedUpCode && ! lookedUpCode->empty();
    std::string code;
    // Spaces are dropped and ASCII lower case is raised, so "ab c9 xz" becomes "ABC9XZ" before it
    // is checked and compared.
    if (lookingUp)
        for (auto c : *lookedUpCode)
            if (c != ' ')
                code += char (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);

    // The plug-in's pairing dialog tells people to enter its code here: looked up, the session's own
    // waiting pairings lead to the phone page.
    std::vector<Pairing> waiting;
    // Without a lookup every waiting pairing is shown. With one, only those whose session code
    // equals the normalised code are shown.
    for (const auto& p : waitingPairings)
        if (! lookingUp || p.sessionCode == code)
            waiting.push_back (p);
    html += waitingSection (waiting);

    if (lookingUp)
    {
        // Three outcomes: a malformed code, a known session drawn as a whole page from
        // place.zintsBefore, or an unknown code. Each is followed by a link back to all sessions.
        if (! isSessionCode (code))
            html += "<p class=\"warn\">A session code has six letters and digits (no I, O, 0 or 1).</p>";
        else if (const auto session = store.findSession (code))
            html += sessionSection (store, *session, true, place.zintsBefore, log);
        else
            html += "<p class=\"warn\">No session with the code <span class=\"code\">" + htmlEscape (code) +
                    "</span> is known here.</p>";
        html += "<p><a href=\"/\">All sessions</a></p>";
    }
    else
    {
        // Sessions are paged by their order value. As with Zints, a one-row query after a full
        // page decides whether an Older link is drawn.
        const auto sessions = store.sessionsPage (place.sessionsBefore, catalogSessionsPerPage);
        // The empty message appears only on the first page, not when paging past the last session.
        if (sessions.empty() && place.sessionsBefore <= 0)
            html += "<p class=\"muted\">No sessions yet. Pair an account or make a Zint from the plug-in.</p>";
        for (const auto& session : sessions)
            html += sessionSection (store, session, false, 0, log);
        std::string links;
        if (place.sessionsBefore > 0)
            links += "<a href=\"/\">Newest sessions</a> ";
        if (sessions.size() == std::size_t (catalogSessionsPerPage) &&
            store.sessionsPage (sessions.back().order, 1).size() == 1)
            links += "<a href=\"/?sessions_before=" + std::to_string (sessions.back().order) + "\">Older sessions</a>";
        if (! links.empty())
            html += "<p class=\"pages\">" + links + "</p>";
        // Zints without a session code are listed only on the first page, at most 50 of them.
        const auto loose = place.sessionsBefore > 0 ? std::vector<ZintRecord>() : store.zintsWithoutSession (50);
        if (! loose.empty())
            html += "<section class=\"session\"><h2>Zints without a session code</h2>" + zintTable (loose, log) +
                    "</section>";
    }
    // Drawn last and shown first: checking the Zints on this page may have found the log damaged.
    if (log)
        html.insert (summaryAt, logSummary (*log));
    return html + "</main></body></html>\n";
}

// A problem replaces the form, so an invalid code or pairing never gets a form to submit. The form
// carries the code and pairing id as data attributes, which connectScript reads. Existing accounts
// appear as radio choices, and the empty-valued New account choice is preselected only when there
// are none.
std::string connectPage (const ConnectPageState& state)
{
    std::string html = pageStart ("Corvale Connect", "Connect an account to a Vantorel session");
    if (isSessionCode (state.code))
        html += "<p>Session <span class=\"code\">" + htmlEscape (state.code) + "</span></p>";
    if (! state.problem.empty())
        return html + "<p class=\"warn\">" + htmlEscape (state.problem) + "</p></main></body></html>\n";

    html += "<form id=\"connect\" data-code=\"" + htmlEscape (state.code) + "\" data-pair=\"" +
            htmlEscape (state.pairingId) + "\"><section class=\"session\"><h3>Account</h3>";
    for (const auto& a : state.accounts)
        html += "<p><label><input type=\"radio\" name=\"account\" value=\"" + htmlEscape (a.id) + "\"> " +
                htmlEscape (a.displayName) + " <span class=\"muted\">(" + htmlEscape (a.alias) + ")</span></label></p>";
    html += std::string ("<p><label><input type=\"radio\" name=\"account\" value=\"\"") +
            (state.accounts.empty() ? " checked" : "") +
            "> New account</label></p>"
            "<p><input type=\"text\" id=\"alias\" placeholder=\"Alias\" maxlength=\"40\" autocomplete=\"nickname\"></p>"
            "<p><input type=\"text\" id=\"displayName\" placeholder=\"Display name\" maxlength=\"80\" "
            "autocomplete=\"name\"></p>"
            "<h3>Contributor roles</h3><p>";
    // A fixed set of role choices; the checked ones are sent as contributorRoles.
    for (const auto* role : { "Producer", "Songwriter", "Engineer", "Performer", "Mixer" })
        html +=
            std::string ("<label><input type=\"checkbox\" name=\"role\" value=\"") + role + "\"> " + role + "</label> ";
    html += "</p><p><button type=\"submit\" id=\"connectButton\">Connect</button></p>"
            "<p id=\"result\" role=\"status\"></p></section></form>"
            "<script src=\"/static/connect.js\"></script></main></body></html>\n";
    return html;
}

// Posts the form as JSON to /api/connect. It sends either the chosen accountId, or the trimmed
// alias (required) and display name for a new account, plus pairingId and roles when present. On
// success the section is replaced by a confirmation built with textContent, and the button stays
// disabled. On a refused answer or an unreachable service, the message is shown and the button is
// enabled again.
const char* connectScript()
{
    return R"JS(
"use strict";
const form = document.getElementById("connect");
const result = document.getElementById("result");
if (form) {
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const chosen = form.querySelector("input[name=account]:checked");
    const body = { sessionCode: form.dataset.code };
    if (form.dataset.pair) body.pairingId = form.dataset.pair;
    if (chosen && chosen.value) {
      body.accountId = chosen.value;
    } else {
      body.alias = document.getElementById("alias").value.trim();
      body.displayName = document.getElementById("displayName").value.trim();
      if (!body.alias) { result.textContent = "Enter an alias for the new account."; return; }
    }
    const roles = [...form.querySelectorAll("input[name=role]:checked")].map((r) => r.value);
    if (roles.length) body.contributorRoles = roles;
    document.getElementById("connectButton").disabled = true;
    try {
      const response = await fetch("/api/connect", {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
      const answer = await response.json();
      if (answer.success) {
        form.querySelector("section").textContent =
          "Connected as " + answer.displayName + " (" + answer.role + "). You can go back to your DAW.";
      } else {
        result.textContent = answer.error || "Connecting failed.";
        document.getElementById("connectButton").disabled = false;
      }
    } catch (e) {
      result.textContent = "The service cannot be reached.";
      document.getElementById("connectButton").disabled = false;
    }
  });
}
)JS";
}

// Draws the log summary, the key-pinning controls and the file picker, using the element ids that
// verifyScript looks up: key-state, key, pin, unpin, file, status, results, log-size and log-root.
std::string verifyPage (const LogView& log)
{
    std::string html = pageStart ("Verify a file", "Which Zints recorded exactly this file?");
    html += logSummary (log);
    html += "<section class=\"session\"><h3>Key you trust</h3>"
            "<p id=\"key-state\" class=\"warn\">No key pinned: the checkpoint's signature cannot be checked against "
            "a key you trust.</p>"
            "<p><input type=\"text\" id=\"key\" size=\"70\" autocomplete=\"off\" spellcheck=\"false\" "
            "placeholder=\"name+keyid+key, as corvale-dev printed it at start\"> "
            "<button type=\"button\" id=\"pin\">Pin key</button> "
            "<button type=\"button\" id=\"unpin\">Forget key</button></p>"
            "<p class=\"muted\">The key is remembered in this browser. Pin the key printed where corvale-dev started "
            "or given to you by its operator, not one a page shows you: a service can sign with any key.</p>"
            "</section>"
            "<section class=\"session\"><p>Pick a session file. Its SHA-256 and session hash are computed in this "
            "page: the file never leaves your computer. Each Zint that recorded exactly this file is shown with its "
            "inclusion proof checked here, against the log's current checkpoint, whose signature is checked with "
            "the key you pinned.</p>"
            "<p><input type=\"file\" id=\"file\"></p><p id=\"status\" class=\"muted\"></p>"
            "<div id=\"results\"></div></section>"
            "<p><a href=\"/\">Corvale Catalog</a></p><script src=\"/static/verify.js\"></script>";
    return html + "</main></body></html>\n";
}

// Checks a chosen file entirely in the browser. It computes the file's SHA-256 and session hash,
// then asks /api/log/lookup, reading the answer with a 15 s timeout and an 8 MiB cap. It parses
// the checkpoint note, checks its Ed25519 signature when a key is pinned, and checks each match's
// inclusion proof against the checkpoint's size and root. Exactly one element with id outcome is
// added, whose data-outcome is invalid, untrusted, match, sessionHashOnly or noMatch, tested in
// that order, or error when the lookup or the check fails.
const char* verifyScript()
{
    // A match is broken when its proof fails, when its record's own index differs from the index
    // served, or when its hashes disagree with the file. Exact matches must carry this SHA-256;
    // session-hash matches must carry this session hash and a null fileSha256. A failed signature
    // stops the check before any record is shown. With no pinned key, proofs are still checked,
    // but the outcome can be untrusted at best. A pinned key's id must equal the first four bytes
    // of SHA-256 over its name, a newline and its 33 raw bytes.
    return R"JS("use strict";
const hex = (bytes) => Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
const sha256 = async (bytes) => new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
const concat = (...parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
};
const utf8 = (text) => new TextEncoder().encode(text);
const leafHash = (record) => sha256(concat(new Uint8Array([0]), utf8(record)));
const nodeHash = (l, r) => sha256(concat(new Uint8Array([1]), l, r));
const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
const sessionOnlyText = "recorded by session hash only \u2014 cannot be checked cryptographically";
const keyStorage = "corvale-verify.pinned-key";
const answerLimit = 8 * 1024 * 1024;

// The plug-in's session hash: four polynomial sums modulo 2^64 (multipliers 31, 37, 41, 43; byte keys 00, 5A, A5,
// FF), each kept as two 32-bit halves so that every step stays exact in a double.
function sessionHash(bytes) {
  const multipliers = [31, 37, 41, 43], keys = [0x00, 0x5a, 0xa5, 0xff];
  const n = BigInt(bytes.length);
  let out = "";
  for (let m = 0; m < 4; m++) {
    const mul = multipliers[m], key = keys[m];
    let high = 0, low = 0;
    for (let i = 0; i < bytes.length; i++) {
      const t = low * mul + (bytes[i] ^ key);
      low = t >>> 0;
      high = (high * mul + Math.floor(t / 4294967296)) >>> 0;
    }
    const value = ((BigInt(high) << 32n) | BigInt(low)) ^ (n >> BigInt(8 * m));
    out += value.toString(16).padStart(16, "0");
  }
  return out;
}

// Inclusion proof check of RFC 9162: recompute the root from the leaf and its audit path.
async function verifyInclusion(index, size, leaf, proof, root) {
  if (index >= size) return false;
  let fn = index, sn = size - 1, r = leaf;
  for (const p of proof) {
    if (sn === 0) return false;
    if (fn % 2 === 1 || fn === sn) {
      r = await nodeHash(p, r);
      if (fn % 2 === 0) while (fn % 2 === 0 && fn !== 0) { fn = Math.floor(fn / 2); sn = Math.floor(sn / 2); }
    } else {
      r = await nodeHash(r, p);
    }
    fn = Math.floor(fn / 2); sn = Math.floor(sn / 2);
  }
  return sn === 0 && same(r, root);
}

// A note verifier key "name+keyid+base64(0x01 || public key)"; its key id must be the one its name and key give.
async function parseKey(text) {
  const first = text.indexOf("+"), second = text.indexOf("+", first + 1);
  if (first <= 0 || second !== first + 9) return null;
  const name = text.slice(0, first), id = text.slice(first + 1, second);
  let raw;
  try { raw = fromBase64(text.slice(second + 1)); } catch (e) { return null; }
  if (raw.length !== 33 || raw[0] !== 1 || !/^[0-9a-f]{8}$/.test(id)) return null;
  const keyId = (await sha256(concat(utf8(name + "\n"), raw))).slice(0, 4);
  if (hex(keyId) !== id) return null;
  return { name, keyId, publicKey: raw.slice(1), text };
}

// The signed note's text and whether a signature line of `key` verifies over it (Ed25519 through Web Crypto).
async function checkNote(note, key) {
  const split = note.indexOf("\n\n");
  if (split < 0) return { ok: false, why: "the checkpoint is not a signed note" };
  const body = note.slice(0, split + 1);
  const lines = body.split("\n");
  const checkpoint = { origin: lines[0], size: Number(lines[1]), root: fromBase64(lines[2]) };
  if (!key) return { ok: null, checkpoint };
  if (checkpoint.origin !== key.name) return { ok: false, checkpoint, why: "the checkpoint is of another log" };
  let verifier;
  try {
    verifier = await crypto.subtle.importKey("raw", key.publicKey, { name: "Ed25519" }, false, ["verify"]);
  } catch (e) {
    return { ok: false, checkpoint, why: "this browser cannot check Ed25519 signatures" };
  }
  for (const line of note.slice(split + 2).split("\n")) {
    if (!line.startsWith("\u2014 " + key.name + " ")) continue;
    let raw;
    try { raw = fromBase64(line.slice(key.name.length + 3)); } catch (e) { continue; }
    if (raw.length !== 68 || !same(raw.slice(0, 4), key.keyId)) continue;
    if (await crypto.subtle.verify({ name: "Ed25519" }, verifier, raw.slice(4), utf8(body)))
      return { ok: true, checkpoint };
  }
  return { ok: false, checkpoint, why: "the checkpoint is not signed by the pinned key" };
}

// The service's answer, held to a size and a time.
async function boundedJson(url) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 15000);
  try {
    const response = await fetch(url, { signal: controller.signal, cache: "no-store" });
    const reader = response.body.getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > answerLimit) { controller.abort(); throw new Error("the service answered more than 8 MiB"); }
      parts.push(value);
    }
    return JSON.parse(new TextDecoder().decode(concat(...parts)));
  } catch (e) {
    throw new Error(controller.signal.aborted && !String(e.message).includes("8 MiB")
                    ? "the service did not answer within 15 s" : e.message);
  } finally {
    clearTimeout(timer);
  }
}

function show(tag, text, cls) {
  const el = document.createElement(tag);
  el.textContent = text;
  if (cls) el.className = cls;
  return el;
}

let pinned = null;
async function showKey() {
  const state = document.getElementById("key-state");
  const text = localStorage.getItem(keyStorage);
  pinned = text ? await parseKey(text) : null;
  if (pinned) {
    state.textContent = "Pinned key: " + pinned.text;
    state.className = "ok";
  } else {
    state.textContent = "No key pinned: the checkpoint's signature cannot be checked against a key you trust.";
    state.className = "warn";
  }
}
document.getElementById("pin").addEventListener("click", async () => {
  const text = document.getElementById("key").value.trim();
  if (!(await parseKey(text))) {
    document.getElementById("key-state").textContent = "That is not a key line \"name+keyid+key\".";
    document.getElementById("key-state").className = "warn";
    return;
  }
  localStorage.setItem(keyStorage, text);
  await showKey();
});
document.getElementById("unpin").addEventListener("click", async () => {
  localStorage.removeItem(keyStorage);
  await showKey();
});
const keyShown = showKey();

function zintItem(record, index, line, cls) {
  const who = (record.contributors || []).map((c) => (c.alias || c.accountId) + " (" + (c.roles || []).join(", ") + ")");
  const item = document.createElement("div");
  item.className = "zint";
  item.append(show("h3", "Zint " + record.zintNumber + " \u00b7 " + new Date(record.time).toISOString() +
                         " \u00b7 log #" + index));
  item.append(show("p", "Session " + (record.sessionCode || "\u2014") + " \u00b7 " + (record.sessionFileName || "\u2014") +
                        (record.projectName !== undefined ? " \u00b7 project " + record.projectName : "") +
                        " \u00b7 contributors: " + (who.join("; ") || "none named")));
  item.append(show("p", line, cls));
  return item;
}

async function check(file) {
  const status = document.getElementById("status");
  const results = document.getElementById("results");
  results.replaceChildren();
  await keyShown;
  status.textContent = "Computing the SHA-256 and session hash of " + file.name + "\u2026";
  const bytes = new Uint8Array(await file.arrayBuffer());
  const digest = hex(await sha256(bytes));
  const session = sessionHash(bytes);
  status.textContent = file.name + " \u00b7 SHA-256 " + digest + " \u00b7 session hash " + session;
  const outcome = (kind, text) => {
    const el = show("p", text, "result outcome " + (kind === "match" ? "ok" : "warn"));
    el.id = "outcome";
    el.dataset.outcome = kind;
    results.append(el);
  };
  let answer;
  try {
    answer = await boundedJson("/api/log/lookup?sha256=" + digest + "&sessionHash=" + session);
  } catch (e) {
    outcome("error", "The service could not be asked: " + e.message + ".");
    return;
  }
  const signature = await checkNote(answer.checkpoint, pinned);
  const checkpoint = signature.checkpoint;
  if (checkpoint) {
    document.getElementById("log-size").textContent = String(checkpoint.size);
    document.getElementById("log-root").textContent = hex(checkpoint.root);
  }
  if (signature.ok === false) {
    outcome("invalid", "INVALID: " + signature.why + ". Nothing this service says about the file can be trusted.");
    return;
  }
  const proven = async (m) => {
    const record = JSON.parse(m.record);
    const ok = record.index === m.index &&
               await verifyInclusion(m.index, checkpoint.size, await leafHash(m.record), m.proof.map(fromBase64),
                                     checkpoint.root);
    return { record, ok, index: m.index };
  };
  const exact = [], weak = [];
  let broken = false;
  for (const m of answer.matches || []) {
    const p = await proven(m);
    broken = broken || !p.ok || p.record.fileSha256 !== digest;
    exact.push(p);
    results.append(zintItem(p.record, p.index, p.ok ? "Inclusion proof checked in this page: recorded in the log."
                                                    : "Inclusion proof FAILED: this record is not in the signed tree.",
                            p.ok ? "ok result" : "warn result"));
  }
  for (const m of answer.sessionHashMatches || []) {
    const p = await proven(m);
    broken = broken || !p.ok || p.record.sessionHash !== session || p.record.fileSha256 !== null;
    weak.push(p);
    results.append(zintItem(p.record, p.index, p.ok ? "This file's session hash is " + sessionOnlyText + "."
                                                    : "Inclusion proof FAILED: this record is not in the signed tree.",
                            "warn result"));
  }
  const latest = (list) => list[list.length - 1];
  if (broken)
    outcome("invalid", "INVALID: at least one record is not in the signed tree.");
  else if ((exact.length || weak.length) && !pinned)
    outcome("untrusted", "Recorded in the log, but no key is pinned: the checkpoint's signature was not checked " +
                         "against a key you trust, so anyone could have made this answer.");
  else if (exact.length)
    outcome("match", "Match: this file is the one recorded by Zint " + latest(exact).record.zintNumber + " (log #" +
                     latest(exact).index + "); the checkpoint is signed by the pinned key.");
  else if (weak.length)
    outcome("sessionHashOnly", "This file is " + sessionOnlyText + ": Zint " + latest(weak).record.zintNumber +
                               " was made without the file's bytes, and another file can have the same session hash.");
  else
    outcome("noMatch", "No match: no Zint recorded exactly this file.");
}

document.getElementById("file").addEventListener("change", async (event) => {
  const file = event.target.files[0];
  if (!file) return;
  try {
    await check(file);
  } catch (e) {
    const el = show("p", "The check could not be completed: " + e.message, "result outcome warn");
    el.id = "outcome";
    el.dataset.outcome = "error";
    document.getElementById("results").append(el);
  }
});
)JS";
}

} // namespace corvale
