#include "support/TestHelpers.h"

#include <cstdlib>

namespace vantorel::test
{

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

TempDir::TempDir()
{
    folder = juce::File::createTempFile ("vantorel-test");
    folder.createDirectory();
}

TempDir::~TempDir()
{
    folder.deleteRecursively();
}

juce::File TempDir::write (const juce::String& relativePath, const juce::String& content) const
{
    auto f = folder.getChildFile (relativePath);
    f.getParentDirectory().createDirectory();
    f.replaceWithText (content);
    return f;
}

ScopedEnv::ScopedEnv (const char* n, const juce::String& value)
    : name (n)
{
    const char* old = std::getenv (n);
    hadValue = old != nullptr;
    if (hadValue)
        oldValue = old;
    setenv (n, value.toRawUTF8(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (hadValue)
        setenv (name.toRawUTF8(), oldValue.toRawUTF8(), 1);
    else
        unsetenv (name.toRawUTF8());
}

} // namespace vantorel::test
