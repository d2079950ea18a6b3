#pragma once

#include "notarization/Manifest.h"
#include "service/ServiceRequest.h"

class VantorelProcessor;

namespace vantorel
{

/** What a Zint's worker needs, copied on the message thread before the worker starts. */
struct ZintJob
{
    juce::String serviceBaseUrl;
    /** The path, the manifest id, the attached path, the account data, the session code and the
        operating system name. The rest (hash, folder and names, upload results) comes from the file. */
    ManifestFields manifest;
    /** Stops the Zint's requests when it becomes true (they then count as failed). */
    std::shared_ptr<std::atomic<bool>> cancel;
};

/** The outcome of the manifest request. */
struct ZintResult
{
    bool streamObtained = false; // an answer arrived (and fitted under the answer cap)
    int statusCode = 0;          // the answer's HTTP status, 0 when none arrived
    juce::String responseText;
};

/** True when the answer is a JSON object whose "success" is true; its "fingerprintHash" then goes to
    `fingerprint`. */
bool zintSucceeded (const ZintResult& result, juce::String& fingerprint);

enum class ZintOutcome
{
    succeeded,
    refused,    // the service answered and said no: trying the same again would get the same answer
    unavailable // the service could not be reached or failed itself (5xx): worth trying again later
};

/** How a Zint ended; on success its fingerprint goes to `fingerprint`. */
ZintOutcome zintOutcome (const ZintResult& result, juce::String& fingerprint);

/** Copies what a Zint of `path` needs from the session model, with a manifest id of this moment and the
    processor's cancel flag. Reads
    the processor's accounts and session code as they are: the caller makes sure a background Zint has a
    session code first. Message thread. */
ZintJob makeZintJob (const VantorelProcessor& processor, ZintPath path, const juce::String& sessionFilePath);

/** Reads the whole file once, or fails; a file that changes size while it is read counts as unreadable. */
bool readWholeFile (const juce::File& file, juce::MemoryBlock& destination);

/** One Zint from the file to the service's answer: reads the session file once, hashes it (the
    fallback form when it cannot be read), uploads it on the background path (embedding it as Base64
    when the upload fails) or embeds it on the manual path, builds the manifest and sends it. Both
    requests stream their bodies from the one copy of the file. Blocks: call it on a worker thread. */
ZintResult runZint (const ZintJob& job);

} // namespace vantorel
