/*
 * Tests the endpoints:: builders, each of which returns a ServiceRequest holding a method, URL,
 * extra headers, timeout and body for one service call. The checks cover that outside values are
 * percent-encoded so they stay inside their path segment or query value, that JSON bodies are
 * compact and parse back to the same values, and that header values lose line breaks and control
 * bytes. They also check that a QR image address is valid only when it is an http or https URL.
 * The helpers split the built URLs back into path segments and query names.
 */
#include "service/ServiceEndpoints.h"
#include "support/JucePrinters.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace
{
// The base carries a port so the tests can see it is kept exactly as given.
const juce::String base = "https://svc.example:8443";

juce::String bodyOf (const ServiceRequest& r)
{
    // The body bytes are decoded as UTF-8 so they can be compared with the expected text.
    return juce::String::fromUTF8 (static_cast<const char*> (r.body.getData()), (int) r.body.getSize());
}

juce::MemoryBlock bytes (const char* text)
{
    // The length comes from strlen, so the text must contain no zero byte. "ALS\x01" gives 4
    // bytes.
    return juce::MemoryBlock (text, strlen (text));
}

/** The part of the address after the base URL, split at '/' (the query cut off first). */
juce::StringArray pathSegments (const juce::String& url)
{
    // The rest after the base starts with '/', which substring(1) drops so that the first segment
    // is "api". For example, ".../api/pair/p-1?x" gives the segments "api", "pair" and "p-1".
    auto rest = url.fromFirstOccurrenceOf (base, false, false).upToFirstOccurrenceOf ("?", false, false);
    juce::StringArray segments;
    segments.addTokens (rest.substring (1), "/", {});
    return segments;
}

/** Query parameter names in order. */
juce::StringArray queryNames (const juce::String& url)
{
    juce::StringArray names;
    juce::StringArray pairs;
    // Splitting happens only at a literal '&', so an encoded "%26" inside a value stays within one
    // pair and adds no name.
    pairs.addTokens (url.fromFirstOccurrenceOf ("?", false, false), "&", {});
    for (const auto& p : pairs)
        names.add (p.upToFirstOccurrenceOf ("=", false, false));
    return names;
}
} // namespace

TEST (ServiceEndpoints, EveryRequest)
{
    struct Case
    {
        const char* name;
        ServiceRequest request;
        const char* method;
        juce::String url;
        const char* headers;
        int timeoutMs;
        const char* body;
    };
    const char* json = "Content-Type: application/json";
    // Timeouts are 30 s for upload and notarize, 10 s or 5 s for initiate as the caller passes, 5
    // s for status and QR images, and 3 s for contributors and names. The notarize body passes
    // through unchanged, line breaks included. An empty pairing id adds no pair parameter,
    // qrCodeImage keeps the given URL exactly, and account ids are joined with commas.
    const Case cases[] = {
        { "upload", endpoints::uploadSessionFile (base, bytes ("ALS\x01"), "My Song.als"), "PUT",
          base + "/api/notarize/upload-als", "Content-Type: application/octet-stream\r\nX-File-Name: My Song.als",
          30000, "ALS\x01" },
        { "notarize", endpoints::notarize (base, "{\r\n  \"a\": 1\r\n}"), "POST", base + "/api/notarize", json, 30000,
          "{\r\n  \"a\": 1\r\n}" },
        { "pair initiate", endpoints::pairInitiate (base, "Mac (Live)", "ABC234", endpoints::pairInitiateTimeoutMs),
          "POST", base + "/api/pair/initiate", json, 10000, R"j({"deviceName":"Mac (Live)","sessionCode":"ABC234"})j" },
        { "session QR initiate",
          endpoints::pairInitiate (base, "QR Scan", "ABC234", endpoints::sessionQrInitiateTimeoutMs), "POST",
          base + "/api/pair/initiate", json, 5000, R"({"deviceName":"QR Scan","sessionCode":"ABC234"})" },
        { "pair status", endpoints::pairStatus (base, "p-41_x"), "GET", base + "/api/pair/p-41_x", "", 5000, "" },
        { "session QR without pairing", endpoints::sessionQrImage (base, "ABC234", {}), "GET",
          base + "/api/qr/connect?code=ABC234", "", 5000, "" },
        { "session QR with pairing", endpoints::sessionQrImage (base, "ABC234", "p-9"), "GET",
          base + "/api/qr/connect?code=ABC234&pair=p-9", "", 5000, "" },
        { "QR code URL", endpoints::qrCodeImage ("https://cdn.example/qr/1.png?size=2&x=%41"), "GET",
          "https://cdn.example/qr/1.png?size=2&x=%41", "", 5000, "" },
        { "contributors", endpoints::sessionContributors (base, "ABC234"), "GET", base + "/api/session/ABC234/wallets",
          "", 3000, "" },
        { "account names", endpoints::accountNames (base, juce::StringArray ("acc-1", "acc-2")), "GET",
          base + "/api/accounts/aliases?ids=acc-1,acc-2", "", 3000, "" },
        { "remove contributor", endpoints::removeContributor (base, "acc-7", "ABC234"), "POST",
          base + "/api/accounts/sessions/remove-contributor", json, 5000,
          R"({"removedAccountId":"acc-7","sessionCode":"ABC234"})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (c.request.isValid());
        EXPECT_EQ (c.request.method, c.method);
        EXPECT_EQ (c.request.url, c.url);
        EXPECT_EQ (c.request.extraHeaders, c.headers);
        EXPECT_EQ (c.request.timeoutMs, c.timeoutMs);
        EXPECT_EQ (bodyOf (c.request), c.body);
    }
}

TEST (ServiceEndpoints, UploadBodyIsTheFileBytesUnchanged)
{
    // The bytes include a zero, 0xff, CR and LF, which text handling could truncate or rewrite.
    const unsigned char raw[] = { 0, 0xff, '\r', '\n', 0x80, 'x' };
    const auto r = endpoints::uploadSessionFile (base, juce::MemoryBlock (raw, sizeof (raw)), "a.als");
    EXPECT_EQ (r.body, juce::MemoryBlock (raw, sizeof (raw)));
}

TEST (ServiceEndpoints, ValuesStayInsideTheirPathSegment)
{
    struct Case
    {
        const char* name;
        ServiceRequest request;
        juce::StringArray expectedSegments;
    };
    // '/', '?', '#', '.' and the space are all percent-encoded, so ".." becomes "%2E%2E" and
    // cannot act as a parent-folder segment. Bytes outside ASCII are encoded one by one from
    // UTF-8.
    const Case cases[] = {
        { "session code", endpoints::sessionContributors (base, "../../x?y=1"),
          juce::StringArray ("api", "session", "%2E%2E%2F%2E%2E%2Fx%3Fy%3D1", "wallets") },
        { "dot segment", endpoints::sessionContributors (base, ".."),
          juce::StringArray ("api", "session", "%2E%2E", "wallets") },
        { "pairing id", endpoints::pairStatus (base, "a/b#c d"), juce::StringArray ("api", "pair", "a%2Fb%23c%20d") },
        { "non-ASCII", endpoints::pairStatus (base, juce::String::fromUTF8 ("\xc3\xa9")),
          juce::StringArray ("api", "pair", "%C3%A9") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (pathSegments (c.request.url), c.expectedSegments);
        EXPECT_FALSE (c.request.url.containsAnyOf ("?# ")) << c.request.url;
    }
}

TEST (ServiceEndpoints, QueryValuesCannotAddParameters)
{
    const auto qr = endpoints::sessionQrImage (base, "A&pair=evil", "x#y&z=1");
    // '&', '=' and '#' inside values are encoded, so the query holds only the two names code and
    // pair.
    EXPECT_EQ (qr.url, base + "/api/qr/connect?code=A%26pair%3Devil&pair=x%23y%26z%3D1");
    EXPECT_EQ (queryNames (qr.url), juce::StringArray ("code", "pair"));

    const auto names = endpoints::accountNames (base, juce::StringArray ("a&ids=b", "c d", "e+f#g"));
    // The commas joining the ids stay literal, while '+' becomes "%2B" so a server cannot read it
    // as a space.
    EXPECT_EQ (names.url, base + "/api/accounts/aliases?ids=a%26ids%3Db,c%20d,e%2Bf%23g");
    EXPECT_EQ (queryNames (names.url), juce::StringArray ("ids"));
}

TEST (ServiceEndpoints, JsonBodiesAreCompactAndValid)
{
    // The names include a quote, a backslash, CR LF, a tab, byte 0x07, bytes beyond ASCII, and the
    // empty string.
    const juce::String names[] = { "Studio \"A\" Mac", "back\\slash", "line\r\nbreak\ttab",
                                   juce::String::fromUTF8 ("bell\x07 \xc3\xa9 \xf0\x9f\x8e\xb5"), "" };
    for (const auto& name : names)
    {
        const auto r = endpoints::pairInitiate (base, name, "ABC234", 10000);
        const auto text = bodyOf (r);
        SCOPED_TRACE (text);

        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk());
        ASSERT_TRUE (parsed.isObject());
        EXPECT_EQ (parsed["deviceName"].toString(), name);
        EXPECT_EQ (parsed["sessionCode"].toString(), "ABC234");
        // deviceName must be the first member of the parsed object.
        EXPECT_EQ (parsed.getDynamicObject()->getProperties().getName (0).toString(), "deviceName");
        // Compact: nothing between the members but the separators.
        EXPECT_TRUE (text.startsWith ("{\"deviceName\":\""));
        EXPECT_TRUE (text.endsWith ("\",\"sessionCode\":\"ABC234\"}"));
        // Every character is 0x20 or above, so control characters are escaped and no raw line
        // break or tab remains.
        for (auto c : text)
            EXPECT_GE ((int) c, 0x20);
    }

    // The quote and the backslash must be escaped so the removal body parses back to the same
    // values.
    const auto removal = endpoints::removeContributor (base, "id\"1", "C\\D");
    const auto parsed = juce::JSON::parse (bodyOf (removal));
    EXPECT_EQ (parsed["removedAccountId"].toString(), "id\"1");
    EXPECT_EQ (parsed["sessionCode"].toString(), "C\\D");
}

TEST (ServiceEndpoints, FileNameHeaderCannotAddHeaderLines)
{
    const auto r = endpoints::uploadSessionFile (base, {}, "evil.als\r\nX-Injected: 1\n\x01\x7f");
    // CR, LF, 0x01 and 0x7f are removed from the file name and the remaining text is joined, so
    // the header stays on one line.
    EXPECT_EQ (r.extraHeaders, "Content-Type: application/octet-stream\r\nX-File-Name: evil.alsX-Injected: 1");
}

TEST (ServiceEndpoints, QrCodeUrlMustBeAWebAddress)
{
    // Empty text, schemes other than http and https, a relative path, an address with no host,
    // embedded CR LF and a data URL all make the request invalid.
    for (auto* url : { "", "file:///etc/passwd", "ftp://host/qr.png", "javascript:alert(1)", "/relative/qr.png",
                       "http://", "https://host/qr.png\r\nX-Injected: 1", "data:image/png;base64,AAAA" })
        EXPECT_FALSE (endpoints::qrCodeImage (url).isValid()) << url;

    // The scheme is matched regardless of letter case, and surrounding spaces are accepted.
    for (auto* url : { "http://host/qr.png", "HTTPS://host/qr.png", " https://host/qr.png " })
        EXPECT_TRUE (endpoints::qrCodeImage (url).isValid()) << url;
}
