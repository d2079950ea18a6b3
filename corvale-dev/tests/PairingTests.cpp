/*
 * Drives the pairing flow end to end against a running server: a device starts a pairing for a
 * session code, the QR image and phone page are fetched, a phone connects, and the device polls
 * the pairing until it is completed. The Pairing fixture sets a public URL before it starts the
 * server, so every link and QR payload begins with that address. QR images are checked by what an
 * independent decoder reads, not by their bytes. The other tests cover owners and contributors as
 * accounts join and leave, alias lookups, HTML escaping, the catalog's listings, and refusing an
 * expired pairing.
 */
#include "ServerFixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace corvale::testing
{
namespace
{
using nlohmann::json;

/** What zbar, a decoder that shares nothing with the service's encoder, reads in the PNG. */
::testing::AssertionResult showsQrOf (const std::string& png, const std::string& text)
{
    // The folder and the PNG in it are removed when this function returns; pclose below waits for
    // zbarimg to exit, so the file is still there while it reads.
    TempFolder folder;
    const auto file = folder.path() / "qr.png";
    {
        // The stream lives in its own scope so it is flushed and closed before zbarimg opens the
        // file; the check catches a failed open or a short write.
        std::ofstream out (file, std::ios::binary);
        out.write (png.data(), std::streamsize (png.size()));
        if (! out)
            return ::testing::AssertionFailure() << "cannot write " << file;
    }
    // zbar talks about D-Bus on standard error; only its standard output is the code.
    const auto errors = folder.path() / "errors.txt";
    // --raw and -q leave only the decoded text on standard output. Standard error goes to a file
    // so that a failure can quote it.
    const auto command = "zbarimg --raw -q '" + file.string() + "' 2>'" + errors.string() + "'";
    auto* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return ::testing::AssertionFailure() << "cannot run zbarimg";
    std::string read;
    char buffer[512];
    // Reads until fread returns 0 at the end of the output. Each chunk is appended with its exact
    // length because the buffer is not null-terminated.
    while (const auto n = std::fread (buffer, 1, sizeof (buffer), pipe))
        read.append (buffer, n);
    const auto status = pclose (pipe);
    while (! read.empty() && (read.back() == '\n' || read.back() == '\r'))
        read.pop_back();
    // pclose returns zbarimg's exit status in wait-status form. Any nonzero value is reported
    // together with whatever zbarimg wrote to standard error.
    if (status != 0)
    {
        std::ifstream in (errors);
        const std::string said ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        return ::testing::AssertionFailure() << "zbarimg found no code (" << status << "): " << said;
    }
    // The match must be exact, so a payload that differs in a single character fails
    // (SessionQrCarriesCodeAndPairing relies on this).
    if (read != text)
        return ::testing::AssertionFailure() << "zbarimg read \"" << read << "\"";
    return ::testing::AssertionSuccess();
}

class Pairing : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        options.publicUrl = "http://phone.example:9000/";
        startServer();
    }
};

TEST_F (Pairing, ScanConnectAndPollAsThePlugInDoes)
{
    // The x delimiter is needed because the device name contains )" inside "(REAPER)", which would
    // end a plain R"( literal.
    const auto initiated =
        body (postJson ("/api/pair/initiate", R"x({"deviceName":"Studio \"A\" (REAPER)","sessionCode":"ABC234"})x"));
    ASSERT_EQ (initiated.value ("success", false), true);
    const auto id = initiated.value ("pairingId", "");
    // publicUrl ends in a slash and the path starts with one, yet the expected URL has a single
    // slash between them. The server must join the two without doubling it.
    EXPECT_EQ (initiated.value ("qrCodeUrl", ""), "http://phone.example:9000/api/qr/pair/" + id + ".png");

    // Before any phone connects, polling the pairing reports pending.
    EXPECT_EQ (body (get ("/api/pair/" + id)).value ("status", ""), "pending");

    // The qrCodeUrl, asked of this server, draws the phone page address of this pairing.
    const auto qr = get ("/api/qr/pair/" + id + ".png");
    ASSERT_TRUE (qr);
    EXPECT_EQ (qr->get_header_value ("Content-Type"), "image/png");
    // The payload uses publicUrl even though the image was requested over 127.0.0.1. It carries
    // both the session code and the pairing id.
    EXPECT_TRUE (showsQrOf (qr->body, "http://phone.example:9000/connect?code=ABC234&pair=" + id));

    const auto page = get ("/connect?code=ABC234&pair=" + id);
    ASSERT_TRUE (page);
    EXPECT_EQ (page->status, 200);
    EXPECT_NE (page->body.find ("ABC234"), std::string::npos);
    EXPECT_NE (page->body.find ("Connect"), std::string::npos);

    // The phone completes the pairing by naming both the session code and the pairing id.
    const auto connected = body (postJson ("/api/connect", json{ { "sessionCode", "ABC234" },
                                                                 { "pairingId", id },
                                                                 { "alias", "mira" },
                                                                 { "displayName", "Mira K" },
                                                                 { "contributorRoles", { "Producer", "Mixer" } } }
                                                               .dump()));
    ASSERT_EQ (connected.value ("success", false), true) << connected.dump();
    // This is the first account in ABC234 in a fresh database, so it gets both roles, joined by a
    // comma.
    EXPECT_EQ (connected.value ("role", ""), "owner,primary");

    const auto done = body (get ("/api/pair/" + id));
    EXPECT_EQ (done.value ("success", false), true);
    EXPECT_EQ (done.value ("status", ""), "completed");
    // The two defaults differ ("" and "?"), so a missing accountId on both sides cannot pass. The
    // poll hands the device the same account that the connect call created.
    EXPECT_EQ (done.value ("accountId", ""), connected.value ("accountId", "?"));
    EXPECT_EQ (done.value ("alias", ""), "mira");
    EXPECT_EQ (done.value ("displayName", ""), "Mira K");

    // A finished pairing's page says so instead of offering the form again.
    const auto again = get ("/connect?code=ABC234&pair=" + id);
    EXPECT_NE (again->body.find ("already been completed"), std::string::npos);
    // With no element whose id is connect, the form is no longer rendered.
    EXPECT_EQ (again->body.find ("id=\"connect\""), std::string::npos);
}

TEST_F (Pairing, FirstAccountOwnsTheSessionLaterOnesContribute)
{
    // joinNewAccount sets displayName to the alias plus " Display", which is what the checks below
    // expect.
    const auto owner = joinNewAccount ("ABC234", "first");
    const auto second = joinNewAccount ("ABC234", "second");
    const auto wallets = body (get ("/api/session/ABC234/wallets"));
    ASSERT_EQ (wallets.value ("success", false), true);
    const auto& accounts = wallets["accounts"];
    ASSERT_EQ (accounts.size(), 2u);
    // The accounts are listed in join order, so the owner comes first.
    EXPECT_EQ (accounts[0]["accountId"], owner);
    EXPECT_EQ (accounts[0]["role"], "owner,primary");
    EXPECT_EQ (accounts[0]["alias"], "first");
    EXPECT_EQ (accounts[0]["displayName"], "first Display");
    EXPECT_TRUE (accounts[0]["contributorRoles"].is_array());
    EXPECT_EQ (accounts[1]["accountId"], second);
    EXPECT_EQ (accounts[1]["role"], "contributor");

    // Joining the same session again with an existing account changes nothing.
    const auto rejoin =
        body (postJson ("/api/connect", json{ { "sessionCode", "ABC234" }, { "accountId", second } }.dump()));
    EXPECT_EQ (rejoin.value ("alreadyMember", false), true);
    EXPECT_EQ (body (get ("/api/session/ABC234/wallets"))["accounts"].size(), 2u);

    // Once every owner has left, the next account to join owns the session.
    ASSERT_EQ (postJson ("/api/accounts/sessions/remove-contributor",
                         json{ { "removedAccountId", owner }, { "sessionCode", "ABC234" } }.dump())
                   ->status,
               200);
    // Only the contributor remains, so the session now has no owner.
    const auto remaining = body (get ("/api/session/ABC234/wallets"))["accounts"];
    ASSERT_EQ (remaining.size(), 1u);
    EXPECT_EQ (remaining[0]["accountId"], second);
    joinNewAccount ("ABC234", "third");
    // The new account is listed second, after the remaining contributor, yet it becomes owner
    // because no owner is left.
    EXPECT_EQ (body (get ("/api/session/ABC234/wallets"))["accounts"][1]["role"], "owner,primary");
}

TEST_F (Pairing, AliasesAnswerKnownAccountsAndListTheRest)
{
    const auto a = joinNewAccount ("ABC234", "alpha");
    const auto b = joinNewAccount ("XYZ789", "beta");
    // The ids are comma-separated in one query parameter and belong to two different sessions. The
    // unknown id must appear only in unknownIds.
    const auto answer = body (get ("/api/accounts/aliases?ids=" + a + "," + b + ",acc_nobody"));
    EXPECT_EQ (answer["accountInfo"][a]["alias"], "alpha");
    EXPECT_EQ (answer["accountInfo"][b]["displayName"], "beta Display");
    EXPECT_FALSE (answer["accountInfo"].contains ("acc_nobody"));
    EXPECT_EQ (answer["unknownIds"], json ({ "acc_nobody" }));
}

TEST_F (Pairing, SessionQrCarriesCodeAndPairing)
{
    const auto id = newPairing ("ABC234");
    // The pair parameter is optional: with it, the encoded address carries both parameters, and
    // without it, only the code.
    const auto withPair = get ("/api/qr/connect?code=ABC234&pair=" + id);
    ASSERT_TRUE (withPair);
    EXPECT_EQ (withPair->status, 200);
    EXPECT_TRUE (showsQrOf (withPair->body, "http://phone.example:9000/connect?code=ABC234&pair=" + id));

    const auto codeOnly = get ("/api/qr/connect?code=ABC234");
    ASSERT_TRUE (codeOnly);
    EXPECT_TRUE (showsQrOf (codeOnly->body, "http://phone.example:9000/connect?code=ABC234"));
    // This negative check shows that showsQrOf fails when the last character of the code differs
    // (ABC234 against ABC235).
    EXPECT_FALSE (showsQrOf (codeOnly->body, "http://phone.example:9000/connect?code=ABC235"));
}

TEST_F (Pairing, PagesEscapeWhatClientsSent)
{
    const auto pairing = newPairing ("ABC234");
    // The alias and the display name both contain markup; every page below must show them only
    // escaped.
    postJson ("/api/connect", json{ { "sessionCode", "ABC234" },
                                    { "pairingId", pairing },
                                    { "alias", "<img src=x onerror=alert(1)>" },
                                    { "displayName", "\"><script>alert(2)</script>" } }
                                  .dump());
    // The lookup code is in lower case, yet session ABC234 is found, because the escaped alias
    // appears on the page.
    const auto catalog = get ("/?code=abc234");
    ASSERT_TRUE (catalog);
    EXPECT_NE (catalog->body.find ("<title>Corvale Catalog</title>"), std::string::npos);
    EXPECT_EQ (catalog->body.find ("<img src=x"), std::string::npos);
    EXPECT_EQ (catalog->body.find ("<script>alert"), std::string::npos);
    // Finding the escaped alias proves the text is shown, not just dropped.
    EXPECT_NE (catalog->body.find ("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);

    const auto phone = get ("/connect?code=ABC234");
    ASSERT_TRUE (phone);
    EXPECT_EQ (phone->body.find ("<script>alert"), std::string::npos);
    // The phone page's Content-Security-Policy limits scripts to its own origin.
    EXPECT_NE (phone->get_header_value ("Content-Security-Policy").find ("script-src 'self'"), std::string::npos);
}

TEST_F (Pairing, CatalogShowsSessionsContributorsAndZints)
{
    joinNewAccount ("ABC234", "mira");
    const auto manifest = json{ { "manifestId", "QZ_Asset_Ableton_1700000000123" },
                                { "manifestHash", std::string (64, '0') },
                                { "projectPath", "/p" },
                                { "projectName", "Song" },
                                { "sessionFilePath", "/p/Song.als" },
                                { "sessionData", { { "corvaleSessionId", "ABC234" }, { "osName", "Linux" } } } };
    // The fingerprint returned by notarizing must then appear on the catalog page next to the
    // session and its contributor.
    const auto fingerprint = body (postJson ("/api/notarize", manifest.dump())).value ("fingerprintHash", "?");
    const auto page = get ("/")->body;
    EXPECT_NE (page.find ("ABC234"), std::string::npos);
    EXPECT_NE (page.find ("mira Display"), std::string::npos);
    EXPECT_NE (page.find ("QZ_Asset_Ableton_1700000000123"), std::string::npos);
    EXPECT_NE (page.find (fingerprint), std::string::npos);
    // An unknown code gives a message instead of an empty page.
    EXPECT_NE (get ("/?code=QQQQQQ")->body.find ("No session with the code"), std::string::npos);
}

TEST_F (Pairing, CatalogLinksPairingsWaitingForAPhone)
{
    const auto id = body (postJson ("/api/pair/initiate", R"({"deviceName":"<b>Studio</b>","sessionCode":"ABC234"})"))
                        .value ("pairingId", "");
    // A pairing id is 32 characters long.
    ASSERT_EQ (id.size(), 32u);
    // The & between the query parameters is written as &amp; inside the HTML attribute.
    const auto link = "href=\"/connect?code=ABC234&amp;pair=" + id + "\"";
    const auto waiting = get ("/")->body;
    EXPECT_NE (waiting.find ("Waiting for a phone"), std::string::npos);
    EXPECT_NE (waiting.find (link), std::string::npos);
    // The device name is shown escaped on the catalog.
    EXPECT_NE (waiting.find ("&lt;b&gt;Studio&lt;/b&gt;"), std::string::npos);
    const auto other = body (postJson ("/api/pair/initiate", R"({"deviceName":"Other","sessionCode":"XYZ234"})"))
                           .value ("pairingId", "?");
    // Looking up one code lists only that session's waiting pairings, while the plain catalog
    // lists them all.
    const auto lookedUp = get ("/?code=abc234")->body;
    EXPECT_NE (lookedUp.find (link), std::string::npos);
    EXPECT_EQ (lookedUp.find (other), std::string::npos) << "only the looked-up session's pairings";
    EXPECT_NE (get ("/")->body.find (other), std::string::npos);

    postJson ("/api/connect", json{ { "sessionCode", "ABC234" }, { "pairingId", id }, { "alias", "mira" } }.dump());
    // Once a phone connects, the pairing is no longer waiting, so its link is gone from the
    // catalog.
    EXPECT_EQ (get ("/")->body.find (link), std::string::npos) << "completed pairings are not listed";
}

TEST (PairingExpiry, ExpiredPairingCannotBeCompleted)
{
    TempFolder folder;
    ServerOptions options;
    options.dataDir = folder.path().string();
    options.pairingLifetimeMs = -1; // every pairing is already too old
    // This test has no fixture, so it builds, starts and stops its own server.
    CorvaleServer server (options);
    server.start();
    httplib::Client c ("127.0.0.1", server.port());
    const auto id =
        json::parse (
            c.Post ("/api/pair/initiate", R"({"deviceName":"d","sessionCode":"ABC234"})", "application/json")->body)
            .value ("pairingId", "");
    // With a negative lifetime, the pairing is already expired the first time it is polled.
    EXPECT_EQ (json::parse (c.Get ("/api/pair/" + id)->body).value ("status", ""), "expired");
    EXPECT_EQ (c.Get ("/")->body.find (id), std::string::npos) << "expired pairings are not offered";
    const auto refused =
        c.Post ("/api/connect", json{ { "sessionCode", "ABC234" }, { "pairingId", id }, { "alias", "late" } }.dump(),
                "application/json");
    ASSERT_TRUE (refused);
    // A late connect is answered with 410 (Gone), not success.
    EXPECT_EQ (refused->status, 410);
    server.stop();
}
} // namespace
} // namespace corvale::testing
