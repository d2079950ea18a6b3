#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The wait before the first new try of a background Zint the service could not take. */
constexpr juce::int64 zintRetryBaseDelayMs = 30000;

/** The wait before try number `attempt` (0 for the first) after a failed background Zint: the base delay,
    doubled for each try before it, never more than ten base delays (five minutes at the real base). */
juce::int64 zintRetryDelayMs (int attempt, juce::int64 baseDelayMs = zintRetryBaseDelayMs);

/** The base delay the processors use: zintRetryBaseDelayMs unless a test has shortened it. */
juce::int64 currentZintRetryBaseDelayMs();

/** Lets a test shorten the waits; 0 or less restores the real base delay. */
void setZintRetryBaseDelayMsForTests (juce::int64 baseDelayMs);

} // namespace vantorel
