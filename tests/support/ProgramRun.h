#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace vantorel::test
{

/** What a program run by runProgram did. */
struct ProgramRun
{
    juce::String command;
    bool started = false;
    bool finished = false; // false: still running at the deadline, and killed
    int exitCode = -1;
    juce::String output;
    int limitMs = 0;
    double tookMs = 0.0;

    /** Passes when the program finished in time with exit code 0; fails with what it printed. */
    ::testing::AssertionResult succeeded() const;
};

/** Runs a program to its end, reading its output as it comes (so a full pipe never stalls it), for at most
    scaled(timeoutMs); a program still running then is killed and the run fails with what it had printed.
    With pumpMessages the message loop keeps running meanwhile. */
ProgramRun runProgram (const juce::StringArray& command, int timeoutMs, bool pumpMessages = false,
                       int streams = juce::ChildProcess::wantStdOut);

} // namespace vantorel::test
