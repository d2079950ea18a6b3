#pragma once

#include "core/VantorelProcessor.h"

namespace vantorel
{

/** Stores an account's alias and display name where both the id and the value are given, saving the
    account store after each. */
void storeAccountNames (VantorelProcessor& processor, const juce::String& accountId, const juce::String& alias,
                        const juce::String& displayName);

} // namespace vantorel
