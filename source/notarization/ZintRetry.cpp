/*
 * Computes retry waits that double up to ten base delays, with an atomic override that tests set
 * to shorten the base.
 */
#include "notarization/ZintRetry.h"

#include <atomic>

namespace vantorel
{
namespace
{
std::atomic<juce::int64> baseDelayOverrideMs{ 0 };
}

juce::int64 zintRetryDelayMs (int attempt, juce::int64 baseDelayMs)
{
    const auto base = juce::jmax<juce::int64> (1, baseDelayMs);
    const auto longest = base * 10;
    auto delay = base;
    // Stops once past the cap, so large attempts cannot overflow; base 30000, attempt 4 reaches
    // 480000, capped to 300000.
    for (int i = 0; i < attempt && delay < longest; ++i)
        delay *= 2;
    return juce::jmin (delay, longest);
}

juce::int64 currentZintRetryBaseDelayMs()
{
    const auto shortened = baseDelayOverrideMs.load();
    return shortened > 0 ? shortened : zintRetryBaseDelayMs;
}

void setZintRetryBaseDelayMsForTests (juce::int64 baseDelayMs)
{
    baseDelayOverrideMs = baseDelayMs;
}

} // namespace vantorel
