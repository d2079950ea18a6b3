#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The two ways a Zint starts: by itself (watcher, closing editor) or by a click on the logo. */
enum class ZintPath
{
    background, // uploads the file first and names it by the returned key
    manual      // embeds the file as Base64
};

/** What became of the background path's upload. */
enum class UploadOutcome
{
    notAttempted, // the file could not be read or was empty
    succeeded,    // the service answered "success": true
    failed        // no answer, no JSON object, or "success" not true
};

/** Everything a manifest is made of, as plain values. */
struct ManifestFields
{
    ZintPath path = ZintPath::background;
    juce::String manifestId;
    juce::String manifestHash;
    juce::String projectPath;     // folder that holds the session file
    juce::String projectName;     // the session file's name without extension
    juce::String sessionFilePath; // the attached path as stored
    juce::String sessionFileName; // the session file's name with extension

    bool isAccountConnected = false;
    juce::StringArray accountIds;
    juce::StringArray primaryAccounts;
    juce::StringArray ownerAccounts;

    juce::String corvaleSessionId;
    juce::String osName;

    bool fileHasContent = false;                        // the file was read, with at least one byte
    UploadOutcome upload = UploadOutcome::notAttempted; // background path only
    juce::String sessionFileKey;                        // "fileKey" of a successful upload
    juce::String sessionFileBase64; // value of "sessionFileBase64" when the manifest carries the file
};

/** "QZ_Asset_Ableton_" followed by the time in milliseconds since 1970. */
juce::String makeManifestId (juce::int64 nowMs);

/** True when the manifest carries the file itself: the background path after a failed upload, the
    manual path whenever the file has content. */
bool manifestEmbedsFile (const ManifestFields& fields);

/** The manifest object, with each path's keys in that path's order and under its conditions. */
juce::var buildManifest (const ManifestFields& fields);

/** The text that is sent: JSON::toString in its default multi-line layout. */
juce::String serialiseManifest (const juce::var& manifest);

/** The same UTF-8 text as serialiseManifest would give with "sessionFileBase64" set to the Base64 of
    `fileBytes`, written straight from the bytes into one block of the final size, so that a large
    file is never held as a string next to its JSON text. The manifest must carry "sessionFileBase64"
    with an empty value; without that key the plain text is returned. */
juce::MemoryBlock serialiseManifestEmbedding (const juce::var& manifest, const void* fileBytes, size_t numBytes);

/** Length of the standard Base64 text for a number of bytes. */
size_t base64Length (size_t numBytes);

/** Writes the standard Base64 text (the same as juce::Base64::toBase64) of the bytes to `destination`,
    which must have room for base64Length (numBytes) characters. */
void writeBase64 (const void* bytes, size_t numBytes, char* destination);

} // namespace vantorel
