/*
 * Builds the notarization manifest as a var object and the bytes that are sent. buildManifest adds
 * keys to a DynamicObject, whose JSON text keeps the order of the setProperty calls, using helpers
 * for the account, session and embedded-file groups; serialiseManifestEmbedding then returns that
 * text, or splices writeBase64's output into an empty sessionFileBase64 value.
 */
#include "notarization/Manifest.h"

namespace vantorel
{
namespace
{
const char* const base64Key = "sessionFileBase64";

juce::var toArray (const juce::StringArray& strings)
{
    juce::Array<juce::var> array;
    for (const auto& s : strings)
        array.add (s);
    return array;
}

void addAccountKeys (juce::DynamicObject& manifest, const ManifestFields& f)
{
    // Nothing is added without a connected account and a non-empty first id; "accountIds" needs
    // two or more ids, and each role list must be non-empty.
    if (! f.isAccountConnected || f.accountIds.isEmpty() || f.accountIds[0].isEmpty())
        return;

    manifest.setProperty ("accountId", f.accountIds[0]);
    if (f.accountIds.size() >= 2)
        manifest.setProperty ("accountIds", toArray (f.accountIds));
    if (! f.primaryAccounts.isEmpty())
        manifest.setProperty ("primaryAccounts", toArray (f.primaryAccounts));
    if (! f.ownerAccounts.isEmpty())
        manifest.setProperty ("ownerAccounts", toArray (f.ownerAccounts));
}

void addSessionData (juce::DynamicObject& manifest, const ManifestFields& f)
{
    auto sessionData = std::make_unique<juce::DynamicObject>();
    sessionData->setProperty ("corvaleSessionId", f.corvaleSessionId);
    sessionData->setProperty ("osName", f.osName);
    // The var takes the raw pointer and keeps the object alive by reference count.
    manifest.setProperty ("sessionData", juce::var (sessionData.release()));
}

void addEmbeddedFile (juce::DynamicObject& manifest, const ManifestFields& f)
{
    // An empty value here is the placeholder that serialiseManifestEmbedding fills with the file's
    // Base64.
    manifest.setProperty (base64Key, f.sessionFileBase64);
    manifest.setProperty ("sessionFileName", f.sessionFileName);
}
} // namespace

juce::String makeManifestId (juce::int64 nowMs)
{
    // For example, nowMs 1000 gives "QZ_Asset_Ableton_1000".
    return "QZ_Asset_Ableton_" + juce::String (nowMs);
}

bool manifestEmbedsFile (const ManifestFields& f)
{
    if (f.path == ZintPath::manual)
        return f.fileHasContent;
    // A background upload that succeeded or was never attempted embeds nothing.
    return f.upload == UploadOutcome::failed;
}

juce::var buildManifest (const ManifestFields& f)
{
    auto manifest = std::make_unique<juce::DynamicObject>();
    auto& m = *manifest;

    m.setProperty ("manifestId", f.manifestId);
    m.setProperty ("manifestHash", f.manifestHash);
    m.setProperty ("projectPath", f.projectPath);
    m.setProperty ("projectName", f.projectName);

    if (f.path == ZintPath::background)
    {
        m.setProperty ("sessionFilePath", f.sessionFilePath);
        if (manifestEmbedsFile (f))
            addEmbeddedFile (m, f);
        addAccountKeys (m, f);
        addSessionData (m, f);
        // Embedding needs a failed upload and this key needs a successful one, so a manifest never
        // carries both.
        if (f.upload == UploadOutcome::succeeded && f.sessionFileKey.isNotEmpty())
        {
            m.setProperty ("sessionFileKey", f.sessionFileKey);
            m.setProperty ("sessionFileName", f.sessionFileName);
        }
    }
    else
    {
        addAccountKeys (m, f);
        m.setProperty ("sessionFilePath", f.sessionFilePath);
        if (manifestEmbedsFile (f))
            addEmbeddedFile (m, f);
        // Unlike the background path, session data appears here only when there is a session id.
        if (f.corvaleSessionId.isNotEmpty())
            addSessionData (m, f);
    }

    return juce::var (manifest.release());
}

juce::String serialiseManifest (const juce::var& manifest)
{
    return juce::JSON::toString (manifest);
}

size_t base64Length (size_t numBytes)
{
    // Rounds up to whole groups of three: 0 bytes give 0, 1 gives 4, 3 give 4, 4 give 8.
    return (numBytes + 2) / 3 * 4;
}

void writeBase64 (const void* bytes, size_t numBytes, char* out)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = static_cast<const juce::uint8*> (bytes);

    size_t i = 0;
    for (; i + 3 <= numBytes; i += 3)
    {
        const juce::uint32 triple = ((juce::uint32) in[i] << 16) | ((juce::uint32) in[i + 1] << 8) | in[i + 2];
        *out++ = alphabet[(triple >> 18) & 63];
        *out++ = alphabet[(triple >> 12) & 63];
        *out++ = alphabet[(triple >> 6) & 63];
        *out++ = alphabet[triple & 63];
    }

    const auto rest = numBytes - i;
    if (rest == 0)
        return;

    // One leftover byte gives two characters and "==", two give three characters and "="; no
    // terminating zero is written.
    const juce::uint32 first = in[i];
    const juce::uint32 second = rest == 2 ? in[i + 1] : 0u;
    const auto pair = (first << 16) | (second << 8);
    *out++ = alphabet[(pair >> 18) & 63];
    *out++ = alphabet[(pair >> 12) & 63];
    *out++ = rest == 2 ? alphabet[(pair >> 6) & 63] : '=';
    *out++ = '=';
}

juce::MemoryBlock serialiseManifestEmbedding (const juce::var& manifest, const void* fileBytes, size_t numBytes)
{
    const auto text = serialiseManifest (manifest);
    const auto* utf8 = text.toRawUTF8();
    const auto textBytes = text.getNumBytesAsUTF8();

    // Inside a JSON string every quote is escaped, so this quote-name-quote sequence can only be the
    // key itself, never part of a value.
    const auto marker = juce::String ("\"") + base64Key + "\": \"\"";
    const auto markerAt = text.indexOf (marker);
    if (markerAt < 0 || ! manifest.getProperty (base64Key, {}).toString().isEmpty())
        return juce::MemoryBlock (utf8, textBytes);

    // The marker is plain ASCII and so is everything JSON::toString writes, so character offsets and
    // byte offsets agree.
    const auto prefixBytes = (size_t) markerAt + (size_t) marker.length() - 1; // up to the opening quote
    // Example: the 23-character marker at offset 50 gives a 72-byte prefix ending with the opening
    // quote, and the suffix starts at its closing quote.
    const auto suffixBytes = textBytes - prefixBytes;
    const auto encodedBytes = base64Length (numBytes);

    // The block is not zeroed; the three copies below write exactly its prefix, Base64 and suffix
    // bytes.
    juce::MemoryBlock body (prefixBytes + encodedBytes + suffixBytes, false);
    auto* out = static_cast<char*> (body.getData());
    memcpy (out, utf8, prefixBytes);
    writeBase64 (fileBytes, numBytes, out + prefixBytes);
    memcpy (out + prefixBytes + encodedBytes, utf8 + prefixBytes, suffixBytes);
    return body;
}

} // namespace vantorel
