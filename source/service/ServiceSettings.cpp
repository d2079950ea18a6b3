#include "service/ServiceSettings.h"

#include "core/JsonText.h"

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

juce::String serviceUrlFromSettings (const char* bytes, size_t size)
{
    const auto settings = readJson (bytes, size, maxSettingsFileBytes);
    if (auto* object = settings.getDynamicObject())
    {
        const auto& value = object->getProperty ("serviceUrl");
        if (value.isString())
            return normaliseServiceUrl (value.toString());
    }
    return {};
}

juce::String serviceBaseUrl()
{
    if (auto fromEnvironment =
            normaliseServiceUrl (juce::SystemStats::getEnvironmentVariable ("VANTOREL_SERVICE_URL", {}));
        fromEnvironment.isNotEmpty())
        return fromEnvironment;

    const auto settingsFile = vantorelDataFolder().getChildFile ("settings.json");
    juce::MemoryBlock bytes;
    if (settingsFile.existsAsFile() && settingsFile.getSize() <= (juce::int64) maxSettingsFileBytes &&
        settingsFile.loadFileAsData (bytes))
        if (auto fromSettings = serviceUrlFromSettings (static_cast<const char*> (bytes.getData()), bytes.getSize());
            fromSettings.isNotEmpty())
            return fromSettings;

    return normaliseServiceUrl (VANTOREL_DEFAULT_SERVICE_URL);
}

} // namespace vantorel
