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

namespace
{
void setVariable (const char* name, const char* value)
{
#if defined(_WIN32)
    _putenv_s (name, value);
#else
    setenv (name, value, 1);
#endif
}

void clearVariable (const char* name)
{
#if defined(_WIN32)
    _putenv_s (name, ""); // an empty value removes it
#else
    unsetenv (name);
#endif
}
} // namespace

ScopedEnv::ScopedEnv (const char* n, const juce::String& value)
    : name (n)
{
    const char* old = std::getenv (n);
    hadValue = old != nullptr;
    if (hadValue)
        oldValue = old;
    setVariable (n, value.toRawUTF8());
}

ScopedEnv::~ScopedEnv()
{
    if (hadValue)
        setVariable (name.toRawUTF8(), oldValue.toRawUTF8());
    else
        clearVariable (name.toRawUTF8());
}

} // namespace vantorel::test
