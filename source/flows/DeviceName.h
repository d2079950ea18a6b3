#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantorel
{

/** The DAW's name as the pairing request shows it. */
juce::String dawNameFor (juce::PluginHostType::HostType hostType);

/** The computer's name from a host name: the part before the last ".local" (any letter case), the whole
    name without it, and "Mac" when the name is empty. */
juce::String computerNameFromHostName (const juce::String& hostName);

/** This machine's computer name (gethostname; the DNS host name on Windows). */
juce::String computerName();

/** "Studio-Mac (Ableton Live)". */
juce::String pairingDeviceName (const juce::String& computer, const juce::String& daw);

} // namespace vantorel
