#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

namespace vantorel::test
{

/** Debian's headless Ardour (`ardour7-lua`), fed one line of Lua at a time through its standard input. */
class ArdourLua
{
public:
    ArdourLua() = default;
    ~ArdourLua();

    /** The interpreter of the newest Ardour on PATH, or none. */
    static juce::File findInterpreter();
    /** Ardour's VST3 scanner beside its libraries, or none. */
    static juce::File findVst3Scanner();

    /** Starts the interpreter with this process's environment. */
    bool start (const juce::File& interpreter);

    struct Result
    {
        bool finished = false; // false: no answer within the time
        juce::String output;   // what the line printed, errors included
        double seconds = 0;    // from sending the line to its answer
        bool failed() const { return ! finished || output.contains ("Error:"); }
    };

    /** Runs one complete Lua statement and waits for it to end. */
    Result run (const juce::String& line, int timeoutMs);

    bool isRunning();
    /** Ends the interpreter with quit(), or kills it when it does not end in time; its exit status. */
    int quit (int timeoutMs);
    /** Everything the interpreter printed so far. */
    juce::String transcript() const;

private:
    void readOutput();
    bool waitForText (const std::string& text, size_t from, int timeoutMs, size_t& at);
    bool reap (int timeoutMs);

    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
    int exitStatus = -1;
    int sent = 0;
    std::thread reader;
    mutable std::mutex lock;
    std::condition_variable grew;
    std::string output;
    bool closed = false;
};

} // namespace vantorel::test
