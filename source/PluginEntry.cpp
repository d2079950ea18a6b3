/*
 * Creates the plugin's audio processor for the host as a new VantorelProcessor.
 */
#include "core/VantorelProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VantorelProcessor(); }
