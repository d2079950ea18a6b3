#pragma once

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vantorel::test
{

/** How much longer than on an idle machine every wait of the suite may take before it fails: the
    VANTOREL_TEST_TIME_SCALE environment variable (a positive number), 4 when unset. A busy machine only
    makes failing waits slower to report; a wait that is met returns at once. */
double timeScale();

/** A deadline of the suite, in milliseconds, stretched by timeScale(). */
int scaled (int milliseconds);

/** Runs the message loop until the condition holds or the scaled time is up. Fails with how long it waited
    and, when given, what `seen` describes at that moment. */
[[nodiscard]] ::testing::AssertionResult pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);
[[nodiscard]] ::testing::AssertionResult pumpUntil (const std::function<bool()>& condition,
                                                    const std::function<juce::String()>& seen, int timeoutMs = 5000);

/** Blocks the calling thread (no message loop) until the condition holds or the scaled time is up. */
[[nodiscard]] ::testing::AssertionResult waitUntil (const std::function<bool()>& condition,
                                                    const std::function<juce::String()>& seen = {},
                                                    int timeoutMs = 5000);

/** Runs the message loop for a while: only for letting something that must not happen have its chance,
    never to wait for something that should. Not scaled. */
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

/** `text` as UTF-16 bytes behind their byte-order mark, as a Windows editor may save a file. */
std::string utf16WithByteOrderMark (const std::u16string& text, bool littleEndian);

} // namespace vantorel::test
