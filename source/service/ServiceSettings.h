#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The service base URL, without a trailing slash: the environment variable VANTOREL_SERVICE_URL first,
    else the "serviceUrl" string of settings.json beside accounts.json, else the build-time default.
    Only http and https addresses are accepted; anything else falls through to the next source. */
juce::String serviceBaseUrl();

/** The checks behind serviceBaseUrl, for one candidate: the cleaned address, or empty when refused. */
juce::String normaliseServiceUrl (const juce::String& candidate);

/** The folder that holds accounts.json and settings.json (~/.config/Vantorel on Linux). */
juce::File vantorelDataFolder();

} // namespace vantorel
