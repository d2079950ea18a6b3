/*
 * Runs an Ardour Lua interpreter as a child process: statements go in through a pipe to its
 * standard input, and its standard output and error come back through a second pipe. start spawns
 * the child and a reader thread that appends everything the child prints to one buffer under a
 * mutex and signals a condition variable. run sends a line followed by a numbered marker print,
 * then waits on that condition for the marker and returns the text in between. quit asks the child
 * to end, kills it if it overruns, and reaps it.
 */
#include "ArdourLua.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantorel::test
{

// The child must end first: the reader blocks in read until end of file, so joining earlier would
// hang. fromChild closes only after the join, so the reader never reads a closed descriptor.
ArdourLua::~ArdourLua()
{
    if (pid > 0)
        quit (5000);
    if (toChild >= 0)
        ::close (toChild);
    if (reader.joinable())
        reader.join();
    if (fromChild >= 0)
        ::close (fromChild);
}

juce::File ArdourLua::findInterpreter()
{
    // Empty tokens are dropped, so "::" in PATH adds no folder.
    const auto path = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", "");
    // Names are the outer loop, so an ardour9-lua late on PATH wins over an ardour8-lua in its
    // first folder.
    for (const auto* name : { "ardour9-lua", "ardour8-lua", "ardour7-lua" })
        for (const auto& folder : path)
            if (auto f = juce::File (folder).getChildFile (name); f.existsAsFile())
                return f;
    return {};
}

juce::File ArdourLua::findVst3Scanner()
{
    for (const auto* folder : { "/usr/lib/ardour9", "/usr/lib/ardour8", "/usr/lib/ardour7" })
        if (auto f = juce::File (folder).getChildFile ("ardour-vst3-scanner"); f.existsAsFile())
            return f;
    return {};
}

bool ArdourLua::start (const juce::File& interpreter)
{
    int in[2], out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies onto 0, 1 and 2 do
    // not carry the flag, so the child keeps only those.
    if (pipe2 (in, O_CLOEXEC) != 0)
        return false;
    if (pipe2 (out, O_CLOEXEC) != 0)
    {
        ::close (in[0]);
        ::close (in[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, in[0], 0);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
    // Standard error shares the output pipe, so Lua errors land in the same buffer that run
    // returns.
    posix_spawn_file_actions_adddup2 (&actions, out[1], 2);

    // Without -i the interpreter reads all of its input before it runs any of it.
    const std::string program = interpreter.getFullPathName().toStdString();
    std::string interactive = "-i";
    char* argv[] = { const_cast<char*> (program.c_str()), interactive.data(), nullptr };
    const auto spawned = posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (in[0]);
    ::close (out[1]);
    toChild = in[1];
    fromChild = out[0];
    // The pipe ends stay stored so the destructor closes them; no reader is started, so there is
    // nothing to join.
    if (spawned != 0)
    {
        pid = -1;
        return false;
    }

    // A dead interpreter must fail the write, not end the test program.
    std::signal (SIGPIPE, SIG_IGN);
    reader = std::thread ([this] { readOutput(); });
    return true;
}

// Reads without the lock and takes it only to append. End of file or a read error sets closed and
// wakes waiters, so waitForText stops waiting.
void ArdourLua::readOutput()
{
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (fromChild, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        std::lock_guard<std::mutex> l (lock);
        if (n <= 0)
        {
            closed = true;
            grew.notify_all();
            return;
        }
        output.append (buffer, (size_t) n);
        grew.notify_all();
    }
}

// The loop searches the whole buffer from from after every wake, which also covers spurious
// wakeups. at is an offset into the whole buffer. It fails once the output is closed or the
// deadline passes.
bool ArdourLua::waitForText (const std::string& text, size_t from, int timeoutMs, size_t& at)
{
    std::unique_lock<std::mutex> l (lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        if (const auto found = output.find (text, from); found != std::string::npos)
        {
            at = found;
            return true;
        }
        if (closed || std::chrono::steady_clock::now() >= deadline)
            return false;
        grew.wait_until (l, deadline);
    }
}

ArdourLua::Result ArdourLua::run (const juce::String& line, int timeoutMs)
{
    Result result;
    if (pid <= 0)
        return result;

    size_t from = 0;
    {
        std::lock_guard<std::mutex> l (lock);
        // Output printed before this line is excluded from its result.
        from = output.size();
    }
    // The trailing newline keeps markers apart: waiting for "@@done 1\n" does not match "@@done
    // 12\n".
    const auto marker = "@@done " + std::to_string (++sent) + "\n";
    // The marker is printed by a statement of its own, so it comes after everything the line printed.
    const auto text = line.toStdString() + "\nprint(\"@@done " + std::to_string (sent) + "\")\n";
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // A dead child makes this write fail with SIGPIPE ignored, so the result is returned
    // unfinished and empty.
    if (::write (toChild, text.data(), text.size()) != (ssize_t) text.size())
        return result;

    size_t at = 0;
    result.finished = waitForText (marker, from, timeoutMs, at);
    result.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    std::lock_guard<std::mutex> l (lock);
    // On a timeout the result holds everything printed since the line was sent; on success the
    // marker itself is left out.
    const auto end = result.finished ? at : output.size();
    result.output = juce::String::fromUTF8 (output.data() + from, (int) (end - from));
    return result;
}

// Polls every 20 ms. A timeout of 0 checks once, which isRunning uses. An exit code is kept as is,
// and a signal becomes 128 plus its number, so SIGKILL gives 137.
bool ArdourLua::reap (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        int status = 0;
        const auto r = waitpid (pid, &status, WNOHANG);
        if (r == pid)
        {
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            pid = -1;
            return true;
        }
        if (r < 0 || juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep (20);
    }
}

bool ArdourLua::isRunning()
{
    return pid > 0 && ! reap (0);
}

int ArdourLua::quit (int timeoutMs)
{
    // With no child this returns the last stored status, or -1 if none was ever reaped.
    if (pid <= 0)
        return exitStatus;
    const std::string text = "quit()\n";
    [[maybe_unused]] const auto written = ::write (toChild, text.data(), text.size());
    ::close (toChild);
    toChild = -1;
    if (! reap (timeoutMs))
    {
        ::kill (pid, SIGKILL);
        reap (10000);
    }
    return exitStatus;
}

juce::String ArdourLua::transcript() const
{
    std::lock_guard<std::mutex> l (lock);
    return juce::String::fromUTF8 (output.data(), (int) output.size());
}

} // namespace vantorel::test
