/*
 * Picks the service base address from three sources in turn (the VANTOREL_SERVICE_URL environment
 * variable, the "serviceUrl" of settings.json in the data folder, then the build-time default),
 * each passed through normaliseServiceUrl, so the first one that passes wins. readSettings parses
 * the file text and gives a reason in words when it refuses it. serviceUrlFromSettingsFile reads
 * the file and logs a refusal only when the problem or the file has changed since the last time it
 * was logged.
 */
#include "service/ServiceSettings.h"

#include "core/JsonText.h"
#include "core/LocalLog.h"

#include <mutex>

namespace vantorel
{

juce::File vantorelDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vantorel");
}

juce::String normaliseServiceUrl (const juce::String& candidate)
{
    auto url = candidate.trim();
    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1);

    const auto lower = url.toLowerCase();
    const bool http = lower.startsWith ("http://") && lower.length() > 7;
    const bool https = lower.startsWith ("https://") && lower.length() > 8;
    if (! http && ! https)
        return {};

    // No query, fragment, white space or control characters: the paths are appended to this address.
    for (auto c : url)
        if (c <= ' ' || c == '?' || c == '#' || c == 0x7f)
            return {};

    return url;
}

SettingsReading readSettings (const char* bytes, size_t size)
{
    SettingsReading reading;
    const auto settings = readLocalJson (bytes, size, maxSettingsFileBytes);
    if (settings.problem.isNotEmpty())
    {
        reading.problem = settings.problem;
        return reading;
    }

    auto* object = settings.value.getDynamicObject();
    if (object == nullptr)
    {
        reading.problem = "it holds no JSON object";
        return reading;
    }

    const auto& value = object->getProperty ("serviceUrl");
    if (! value.isString())
    {
        reading.problem = "it has no \"serviceUrl\" string";
        return reading;
    }

    // A string that fails the checks still yields a reading, but with an empty serviceUrl and a
    // problem; the callers treat that as refused.
    reading.serviceUrl = normaliseServiceUrl (value.toString());
    if (reading.serviceUrl.isEmpty())
        reading.problem = "its \"serviceUrl\" is not an http or https address without a query";
    return reading;
}

juce::String serviceUrlFromSettings (const char* bytes, size_t size)
{
    return readSettings (bytes, size).serviceUrl;
}

namespace
{
/** The address settings.json names, or empty; a refusal is logged once for each version of the file. */
juce::String serviceUrlFromSettingsFile()
{
    const auto file = vantorelDataFolder().getChildFile ("settings.json");
    if (! file.existsAsFile())
        return {};

    SettingsReading reading;
    const auto read = readFileBytes (file, maxSettingsFileBytes);
    if (read.problem.isNotEmpty())
        reading.problem = read.problem;
    else
        reading = readSettings (static_cast<const char*> (read.bytes.getData()), read.bytes.getSize());

    if (reading.problem.isNotEmpty())
    {
        static std::mutex lock;
        static juce::String lastLogged;
        // The key joins the problem with the file's modification time and size, so repeated calls
        // on an unchanged file log once, while an edited file that fails again is logged again.
        // The statics are shared by every caller, hence the mutex.
        const auto key = reading.problem + "|" + juce::String (file.getLastModificationTime().toMilliseconds()) + "|" +
                         juce::String (file.getSize());
        const std::lock_guard<std::mutex> guard (lock);
        if (key != lastLogged)
        {
            lastLogged = key;
            writeLocalLog ("settings.json (" + file.getFullPathName() + ") was not used: " + reading.problem +
                           ". Requests go to the build's default, " +
                           normaliseServiceUrl (VANTOREL_DEFAULT_SERVICE_URL) + ".");
        }
    }
    return reading.serviceUrl;
}
} // namespace

juce::String serviceBaseUrl()
{
    // An invalid environment value normalises to empty and falls through to the next source
    // without any log entry.
    if (auto fromEnvironment =
            normaliseServiceUrl (juce::SystemStats::getEnvironmentVariable ("VANTOREL_SERVICE_URL", {}));
        fromEnvironment.isNotEmpty())
        return fromEnvironment;

    if (auto fromSettings = serviceUrlFromSettingsFile(); fromSettings.isNotEmpty())
        return fromSettings;

    return normaliseServiceUrl (VANTOREL_DEFAULT_SERVICE_URL);
}

} // namespace vantorel
