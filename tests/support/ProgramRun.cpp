/*
 * Runs a child program for the tests under a deadline and records what it did. runProgram starts
 * the process and gives a separate thread the job of reading all its output, while the calling
 * thread waits by pumping the message loop or sleeping. A program that outlives the scaled limit
 * is killed. ProgramRun::succeeded turns the recorded fields into a gtest result. The reader and
 * the process live in one shared heap object, so a reader left behind after a kill still has it.
 */
#include "support/ProgramRun.h"

#include "support/TestHelpers.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <thread>

namespace vantorel::test
{

::testing::AssertionResult ProgramRun::succeeded() const
{
    // The checks run from the earliest failure on: a program that never started has no output or
    // exit code worth reporting.
    if (! started)
        return ::testing::AssertionFailure() << "cannot start " << command;
    if (! finished)
        return ::testing::AssertionFailure()
               << command << " did not finish within " << limitMs << " ms (VANTOREL_TEST_TIME_SCALE " << timeScale()
               << ") and was killed; it printed: " << output;
    if (exitCode != 0)
        return ::testing::AssertionFailure() << command << " exited with " << exitCode << ": " << output;
    return ::testing::AssertionSuccess();
}

ProgramRun runProgram (const juce::StringArray& command, int timeoutMs, bool pumpMessages, int streams)
{
    ProgramRun run;
    run.command = command.joinIntoString (" ");
    run.limitMs = scaled (timeoutMs);

    // Shared with the reader, which may outlive this call if a killed program's pipe stays open.
    struct Shared
    {
        juce::ChildProcess process;
        juce::String output;
        std::atomic<bool> done{ false };
    };
    auto shared = std::make_shared<Shared>();
    if (! shared->process.start (command, streams))
        return run;
    run.started = true;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::thread reader (
        [shared]
        {
            shared->output = shared->process.readAllProcessOutput();
            shared->done = true;
        });

    // Both waits measure from the same start, so the later call with limitMs + 5000 grants only
    // five more seconds past the first deadline. The result is whether the reader reached the end
    // of the output.
    const auto wait = [&] (double limitMs)
    {
        while (! shared->done && juce::Time::getMillisecondCounterHiRes() - start < limitMs)
        {
            if (pumpMessages)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            else
                juce::Thread::sleep (5);
        }
        return shared->done.load();
    };

    run.finished = wait (run.limitMs);
    // A killed program keeps exitCode at -1, even if its output ends during the grace wait.
    if (! run.finished)
        shared->process.kill();
    // The output ends when the program does; a killed one's children might still hold the pipe.
    if (run.finished || wait (run.limitMs + 5000.0))
    {
        reader.join();
        run.output = shared->output;
        if (run.finished)
        {
            // The output's end comes just before the exit itself.
            shared->process.waitForProcessToFinish (scaled (5000));
            run.exitCode = (int) shared->process.getExitCode();
        }
    }
    else
    {
        // Once detached, the reader keeps the shared object alive through its own copy of the
        // pointer until the pipe closes.
        reader.detach();
        run.output = "(no output: the pipe stayed open after the kill)";
    }
    run.tookMs = juce::Time::getMillisecondCounterHiRes() - start;
    return run;
}

} // namespace vantorel::test
