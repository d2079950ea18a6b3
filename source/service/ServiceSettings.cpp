#include "service/ServiceSettings.h"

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

juce::String serviceBaseUrl()
{
    if (auto fromEnvironment =
            normaliseServiceUrl (juce::SystemStats::getEnvironmentVariable ("VANTOREL_SERVICE_URL", {}));
        fromEnvironment.isNotEmpty())
        return fromEnvironment;

    const auto settingsFile = vantorelDataFolder().getChildFile ("settings.json");
    if (settingsFile.existsAsFile())
    {
        const auto settings = juce::JSON::parse (settingsFile.loadFileAsString());
        if (auto* object = settings.getDynamicObject())
        {
            const auto& value = object->getProperty ("serviceUrl");
            if (value.isString())
                if (auto fromSettings = normaliseServiceUrl (value.toString()); fromSettings.isNotEmpty())
                    return fromSettings;
        }
    }

    return normaliseServiceUrl (VANTOREL_DEFAULT_SERVICE_URL);
}

} // namespace vantorel
