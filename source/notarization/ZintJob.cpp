#include "notarization/ZintJob.h"

#include "core/FileTimes.h"
#include "core/VantorelProcessor.h"
#include "notarization/SessionHash.h"
#include "service/ServiceAnswers.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceSettings.h"
#include "service/StreamingRequest.h"

namespace vantorel
{
bool zintSucceeded (const ZintResult& result, juce::String& fingerprint)
{
    if (! result.streamObtained)
        return false;

    const auto answer = parseNotarizeAnswer (result.responseText);
    if (! answer.ok || ! answer.success)
        return false;

    fingerprint = answer.fingerprintHash;
    return true;
}

ZintOutcome zintOutcome (const ZintResult& result, juce::String& fingerprint)
{
    if (zintSucceeded (result, fingerprint))
        return ZintOutcome::succeeded;

    const auto status = result.statusCode;
    // Besides the server's own failures, a timed-out request and "too many requests" are passing states.
    if (! result.streamObtained || status >= 500 || status == 408 || status == 429)
        return ZintOutcome::unavailable;
    return ZintOutcome::refused;
}

ZintJob makeZintJob (const VantorelProcessor& p, ZintPath path, const juce::String& sessionFilePath)
{
    ZintJob job;
    job.serviceBaseUrl = serviceBaseUrl();
    job.cancel = p.getZintCancel();

    auto& m = job.manifest;
    m.path = path;
    m.manifestId = makeManifestId (juce::Time::currentTimeMillis());
    m.sessionFilePath = sessionFilePath;
    m.isAccountConnected = p.isAccountConnected;
    m.accountIds = p.accountIds;
    m.primaryAccounts = p.primaryAccounts;
    m.ownerAccounts = p.ownerAccounts;
    m.corvaleSessionId = p.corvaleSessionId;
    m.osName = juce::SystemStats::getOperatingSystemName();
    return job;
}

bool readWholeFile (const juce::File& file, juce::MemoryBlock& destination)
{
    destination.reset();
    if (! file.existsAsFile())
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    const auto size = in.getTotalLength();
    if (size < 0)
        return false;

    // Exactly one allocation of the file's size: the file may be large.
    juce::MemoryBlock bytes ((size_t) size, false);
    auto* out = static_cast<char*> (bytes.getData());
    juce::int64 done = 0;
    // In pieces of a megabyte: one long read of a large file keeps its thread in the kernel for tens of
    // milliseconds, and on a busy machine that showed up as hitches of the host's message thread.
    while (done < size)
    {
        const auto chunk = (int) juce::jmin<juce::int64> (size - done, 1 << 20);
        const auto n = in.read (out + done, chunk);
        if (n <= 0)
            return false;
        done += n;
    }

    char extra;
    if (in.read (&extra, 1) != 0)
        return false; // it grew while being read

    destination = std::move (bytes);
    return true;
}

ZintResult runZint (const ZintJob& job)
{
    auto fields = job.manifest;
    const auto file = fileAtPath (fields.sessionFilePath);
    fields.projectPath = file.getParentDirectory().getFullPathName();
    fields.projectName = file.getFileNameWithoutExtension();
    fields.sessionFileName = file.getFileName();

    juce::MemoryBlock bytes;
    const auto readable = readWholeFile (file, bytes);
    fields.manifestHash = readable ? sessionHash (bytes.getData(), bytes.getSize())
                                   : fallbackSessionHash (file.getSize(), modificationTimeMs (file));
    fields.fileHasContent = readable && bytes.getSize() > 0;

    if (fields.path == ZintPath::background && fields.fileHasContent)
    {
        // The bytes move into the request and back again; the upload streams them from there.
        auto upload = endpoints::uploadSessionFile (job.serviceBaseUrl, std::move (bytes), fields.sessionFileName);
        upload.cancel = job.cancel;
        const auto answer = parseUploadAnswer (sendRequestStreaming (upload).text());
        bytes = std::move (upload.body);
        fields.upload = answer.ok && answer.success ? UploadOutcome::succeeded : UploadOutcome::failed;
        fields.sessionFileKey = answer.fileKey;
    }

    auto request = endpoints::notarize (job.serviceBaseUrl, {});
    request.cancel = job.cancel;
    const auto manifest = buildManifest (fields);
    if (manifestEmbedsFile (fields))
    {
        request.body = serialiseManifestEmbedding (manifest, bytes.getData(), bytes.getSize());
    }
    else
    {
        const auto text = serialiseManifest (manifest);
        request.body = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    bytes.reset();

    const auto response = sendRequestStreaming (request);
    return { response.succeeded(), response.statusCode, response.text() };
}

} // namespace vantorel
