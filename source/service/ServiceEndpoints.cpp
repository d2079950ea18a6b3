/*
 * Builds the ServiceRequest values for each service call: the method, an address under the given
 * base URL, headers, body and a per-call timeout. Values placed in a path or query go through
 * escapeComponent, values in JSON bodies through jsonString, and the file name header through
 * headerValue, so caller strings cannot reshape the request. Requests are only described here and
 * sending them is left to the caller. qrCodeImage is the one builder that takes a whole address
 * from an answer, and it returns an empty request when it refuses that address.
 */
#include "service/ServiceEndpoints.h"

namespace vantorel::endpoints
{
namespace
{
/** Percent-escapes everything but unreserved letters, digits, '-', '_' and '~', so that a value cannot
    add a path segment, a dot segment, a query or a fragment. */
juce::String escapeComponent (const juce::String& value)
{
    juce::String result;
    // Works on UTF-8 bytes, so a non-ASCII character becomes one escape per byte, and an empty
    // value gives an empty result.
    const auto utf8 = value.toRawUTF8();
    // For example "a b/c" becomes "a%20b%2Fc"; a line feed gives "a" from toHexString, which the
    // upper-casing and padding turn into "%0A".
    for (auto* p = utf8; *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        // The c < 0x80 test keeps every byte of a multi-byte character out of the literal branch.
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
            result << (char) c;
        else if (c == '-' || c == '_' || c == '~')
            result << (char) c;
        else
            result << '%' << juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 2);
    }
    return result;
}

/** A JSON string literal. Written here rather than by JSON::toString, which emits "\\a" for a bell
    character, an escape that JSON does not have. */
juce::String jsonString (const juce::String& s)
{
    juce::String out ("\"");
    // Iterates characters, not bytes, so non-ASCII text is copied as is and becomes UTF-8 only
    // when postJson writes the body.
    for (auto c : s)
    {
        switch (c)
        {
            case '"':
                out << "\\\"";
                break;
            case '\\':
                out << "\\\\";
                break;
            case '\n':
                out << "\\n";
                break;
            case '\r':
                out << "\\r";
                break;
            case '\t':
                out << "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    out << juce::String::charToString (c);
        }
    }
    return out << "\"";
}

ServiceRequest get (const juce::String& url, int timeoutMs)
{
    ServiceRequest r;
    r.method = "GET";
    r.url = url;
    r.timeoutMs = timeoutMs;
    return r;
}

ServiceRequest postJson (const juce::String& url, const juce::String& json, int timeoutMs)
{
    ServiceRequest r;
    r.method = "POST";
    r.url = url;
    r.extraHeaders = "Content-Type: application/json";
    // The body is the UTF-8 bytes of the text, without a terminating zero.
    r.body.append (json.toRawUTF8(), json.getNumBytesAsUTF8());
    r.timeoutMs = timeoutMs;
    return r;
}

/** Header values must not smuggle in further header lines. */
juce::String headerValue (const juce::String& value)
{
    juce::String cleaned;
    // Control characters, CR and LF among them, are dropped rather than escaped, so "a\r\nX: y"
    // becomes "aX: y" and stays on one header line.
    for (auto c : value)
        if (c >= ' ' && c != 0x7f)
            cleaned << juce::String::charToString (c);
    return cleaned;
}
} // namespace

ServiceRequest uploadSessionFile (const juce::String& baseUrl, juce::MemoryBlock fileBytes,
                                  const juce::String& fileName)
{
    ServiceRequest r;
    r.method = "PUT";
    r.url = baseUrl + "/api/notarize/upload-als";
    // The two headers are joined with CRLF here, and only after the file name has been cleaned by
    // headerValue.
    r.extraHeaders = "Content-Type: application/octet-stream\r\nX-File-Name: " + headerValue (fileName);
    r.body = std::move (fileBytes);
    r.timeoutMs = 30000;
    return r;
}

ServiceRequest notarize (const juce::String& baseUrl, const juce::String& manifestJson)
{
    return postJson (baseUrl + "/api/notarize", manifestJson, 30000);
}

ServiceRequest pairInitiate (const juce::String& baseUrl, const juce::String& deviceName,
                             const juce::String& sessionCode, int timeoutMs)
{
    return postJson (
        baseUrl + "/api/pair/initiate",
        "{\"deviceName\":" + jsonString (deviceName) + ",\"sessionCode\":" + jsonString (sessionCode) + "}", timeoutMs);
}

ServiceRequest pairStatus (const juce::String& baseUrl, const juce::String& pairingId)
{
    return get (baseUrl + "/api/pair/" + escapeComponent (pairingId), 5000);
}

ServiceRequest sessionQrImage (const juce::String& baseUrl, const juce::String& sessionCode,
                               const juce::String& pairingId)
{
    auto url = baseUrl + "/api/qr/connect?code=" + escapeComponent (sessionCode);
    // For an empty pairing id the pair parameter is left out entirely rather than sent empty.
    if (pairingId.isNotEmpty())
        url << "&pair=" << escapeComponent (pairingId);
    return get (url, 5000);
}

ServiceRequest qrCodeImage (const juce::String& qrCodeUrl)
{
    // The address comes from an answer: only a web address with a host, and nothing that could end the
    // request line.
    const auto url = qrCodeUrl.trim();
    const auto afterScheme = url.fromFirstOccurrenceOf ("://", false, false);
    if (! isWebAddress (url) || afterScheme.isEmpty() || afterScheme.startsWithChar ('/'))
        return {};
    // Checked after trim, so only control characters inside the address refuse it; surrounding
    // whitespace has already been removed.
    for (auto c : url)
        if (c < ' ' || c == 0x7f)
            return {};
    return get (url, 5000);
}

ServiceRequest sessionContributors (const juce::String& baseUrl, const juce::String& sessionCode)
{
    return get (baseUrl + "/api/session/" + escapeComponent (sessionCode) + "/wallets", 3000);
}

// An empty id list gives "ids=" with nothing after it.
ServiceRequest accountNames (const juce::String& baseUrl, const juce::StringArray& accountIds)
{
    // Escaped as a whole, not as a parameter, so the separating commas stay as they are.
    return get (baseUrl +
                    "/api/accounts/aliases?ids=" + juce::URL::addEscapeChars (accountIds.joinIntoString (","), false),
                3000);
}

ServiceRequest removeContributor (const juce::String& baseUrl, const juce::String& removedAccountId,
                                  const juce::String& sessionCode)
{
    // Both ids travel in the JSON body through jsonString rather than in the address, so they need
    // no percent-escaping.
    return postJson (baseUrl + "/api/accounts/sessions/remove-contributor",
                     "{\"removedAccountId\":" + jsonString (removedAccountId) +
                         ",\"sessionCode\":" + jsonString (sessionCode) + "}",
                     5000);
}

} // namespace vantorel::endpoints
