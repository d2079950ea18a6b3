#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace vantorel::test
{

/** Runs the message loop until the condition holds or the time is up; returns the condition. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the message loop for a while. */
void pumpFor (int milliseconds);

/** A fresh folder that is deleted again with this object. */
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const juce::File& dir() const { return folder; }
    juce::File file (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }
    /** Writes a file (creating folders) and returns it. */
    juce::File write (const juce::String& relativePath, const juce::String& content) const;

private:
    juce::File folder;
};

/** Sets an environment variable for the lifetime of this object. */
class ScopedEnv
{
public:
    ScopedEnv (const char* name, const juce::String& value);
    ~ScopedEnv();

private:
    juce::String name, oldValue;
    bool hadValue;
};

} // namespace vantorel::test
