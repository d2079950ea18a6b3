#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace vantorel
{

/** The session code as worker threads may read it; the editor keeps it in step with the processor. */
class SharedSessionCode
{
public:
    void set (const juce::String& code)
    {
        const std::lock_guard<std::mutex> guard (lock);
        value = code;
    }

    juce::String get() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return value;
    }

private:
    mutable std::mutex lock;
    juce::String value;
};

} // namespace vantorel
