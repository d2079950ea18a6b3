/*
 * Timing, environment and file helpers for the suite. Every deadline passes through scaled(),
 * which multiplies it by a factor read once from the environment. The wait functions share one
 * loop and differ only in what they do between checks: run the message loop or sleep. TempDir and
 * ScopedEnv undo their changes in their destructors.
 */
#include "support/TestHelpers.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vantorel::test
{

double timeScale()
{
    // Read once per process, so a ScopedEnv set later does not change it. An unset, unparsable,
    // zero or negative value gives 4: "abc" and "-1" both mean 4, while "0.5" halves every
    // deadline.
    static const double scale = []
    {
        const auto* text = std::getenv ("VANTOREL_TEST_TIME_SCALE");
        const auto value = text != nullptr ? juce::String (text).trim().getDoubleValue() : 0.0;
        return value > 0.0 ? value : 4.0;
    }();
    return scale;
}

int scaled (int milliseconds)
{
    // Clamped so the result fits an int: 5000 becomes 20000 at the default scale, and a negative
    // input becomes 0.
    return (int) juce::jlimit (0.0, 2.0e9, milliseconds * timeScale());
}

namespace
{
::testing::AssertionResult waitWith (const std::function<bool()>& condition, const std::function<juce::String()>& seen,
                                     int timeoutMs, const std::function<void()>& between)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto limit = scaled (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > limit)
        {
            // One last check after the deadline, so a condition that came true just as time ran
            // out still passes.
            if (condition())
                break;
            auto failure = ::testing::AssertionFailure() << "not reached within " << limit << " ms (" << timeoutMs
                                                         << " ms x " << timeScale() << ", VANTOREL_TEST_TIME_SCALE)";
            if (seen)
                failure << "; seen: " << seen().toStdString();
            return failure;
        }
        between();
    }
    return ::testing::AssertionSuccess();
}
} // namespace

::testing::AssertionResult pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return pumpUntil (condition, {}, timeoutMs);
}

::testing::AssertionResult pumpUntil (const std::function<bool()>& condition, const std::function<juce::String()>& seen,
                                      int timeoutMs)
{
    return waitWith (condition, seen, timeoutMs, [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
}

::testing::AssertionResult waitUntil (const std::function<bool()>& condition, const std::function<juce::String()>& seen,
                                      int timeoutMs)
{
    return waitWith (condition, seen, timeoutMs, [] { std::this_thread::sleep_for (std::chrono::milliseconds (2)); });
}

void pumpFor (int milliseconds)
{
    // Each dispatch slice lasts about 5 ms, so the call can run a few milliseconds past the end.
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

TempDir::TempDir()
{
    // createTempFile only picks an unused path; the directory itself is made here.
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
    // The old value is copied before setting, since the pointer getenv returned need not stay
    // valid once the variable changes.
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

std::string utf16WithByteOrderMark (const std::u16string& text, bool littleEndian)
{
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (auto unit : text)
    {
        // Each unit is split into its low and high byte, low first for little-endian: 'A' becomes
        // 41 00 after FF FE. Surrogate pairs pass through as two units.
        const char low = (char) (unit & 0xFF), high = (char) (unit >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

} // namespace vantorel::test
