#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The service base URL, without a trailing slash: the environment variable VANTOREL_SERVICE_URL first,
    else the "serviceUrl" string of settings.json beside accounts.json, else the build-time default.
    Only http and https addresses are accepted; anything else falls through to the next source. A
    settings.json that is refused is named in the log with the reason (once for each change of the file). */
juce::String serviceBaseUrl();

/** The checks behind serviceBaseUrl, for one candidate: the cleaned address, or empty when refused. */
juce::String normaliseServiceUrl (const juce::String& candidate);

/** The "serviceUrl" of a settings.json text (read as leniently as JUCE's reader did, see readLocalJson),
    cleaned as above; empty when there is none or it is refused. */
juce::String serviceUrlFromSettings (const char* bytes, size_t size);

/** The same with the reason for a refusal, in words for the log. */
struct SettingsReading
{
    juce::String serviceUrl; ///< empty when refused
    juce::String problem;    ///< why, when refused
};
SettingsReading readSettings (const char* bytes, size_t size);

/** Larger settings files are not read. */
constexpr size_t maxSettingsFileBytes = 1024 * 1024;

/** The folder that holds accounts.json and settings.json (~/.config/Vantorel on Linux). */
juce::File vantorelDataFolder();

} // namespace vantorel
