// Benchmarks of a Zint: the session hash against a plain pass over the same bytes, how long the message
// thread is kept from its timers while a background Zint of a large file runs, and the peak memory of
// such a Zint (measured in a child process, so that nothing else of this program is counted).

#include "core/FileTimes.h"
#include "core/VantorelProcessor.h"
#include "notarization/SessionHash.h"
#include "support/FakeCorvaleService.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <unistd.h>
#include <vector>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
constexpr size_t largeFileBytes = (size_t) 100 * 1000 * 1000;
const char* const memoryChildFlag = "--zint-memory-child";
const char* const fakeServiceChildFlag = "--fake-service-child";

std::vector<std::uint8_t> randomBuffer (size_t n)
{
    std::vector<std::uint8_t> buffer (n);
    std::mt19937_64 random (42);
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const auto r = random();
        memcpy (buffer.data() + i, &r, 8);
    }
    for (; i < n; ++i)
        buffer[i] = (std::uint8_t) random();
    return buffer;
}

// The reference: one sequential pass that reads every byte and adds it up.
__attribute__ ((noinline)) std::uint64_t plainByteSum (const std::uint8_t* p, size_t n)
{
    std::uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

double secondsFor (const std::function<void()>& f)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    f();
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

//==============================================================================================
void BM_SessionHash (benchmark::State& state)
{
    const auto buffer = randomBuffer ((size_t) state.range (0));
    const auto kernel = (HashKernel) state.range (1);
    for (auto _ : state)
        benchmark::DoNotOptimize (sessionHashValues (buffer.data(), buffer.size(), kernel));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) buffer.size());
    state.SetLabel (hashKernelName (hashKernelAvailable (kernel) ? kernel : fastestHashKernel()));
}

void BM_PlainByteSum (benchmark::State& state)
{
    const auto buffer = randomBuffer ((size_t) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (plainByteSum (buffer.data(), buffer.size()));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) buffer.size());
}

// Both passes over the same buffer, alternating, best of several rounds each: the ratio of their speeds.
void BM_HashVersusPlainSum (benchmark::State& state)
{
    const auto buffer = randomBuffer ((size_t) state.range (0));
    const auto kernel = (HashKernel) state.range (1);
    if (! hashKernelAvailable (kernel))
    {
        state.SkipWithError ("this processor lacks the kernel");
        return;
    }
    double bestHash = 1e9, bestSum = 1e9;
    for (auto _ : state)
    {
        for (int round = 0; round < 5; ++round)
        {
            bestSum = std::min (
                bestSum, secondsFor ([&] { benchmark::DoNotOptimize (plainByteSum (buffer.data(), buffer.size())); }));
            bestHash = std::min (
                bestHash,
                secondsFor ([&]
                            { benchmark::DoNotOptimize (sessionHashValues (buffer.data(), buffer.size(), kernel)); }));
        }
    }
    const auto gb = (double) buffer.size() / 1e9;
    state.counters["hash_GBps"] = gb / bestHash;
    state.counters["sum_GBps"] = gb / bestSum;
    state.counters["hash_over_sum"] = bestSum / bestHash;
    state.SetLabel (hashKernelName (kernel));
}

//==============================================================================================
/** A session file of the given size in a fresh folder, with a processor attached to it. */
struct LargeSession
{
    TempDir temp;
    juce::File file;

    explicit LargeSession (size_t bytes)
    {
        file = temp.file ("Project/Large.als");
        file.getParentDirectory().createDirectory();
        const auto content = randomBuffer (bytes);
        file.replaceWithData (content.data(), content.size());
    }
};

void attach (VantorelProcessor& p, const juce::File& file)
{
    p.selectedFilePath = file.getFullPathName();
    p.sessionFileName = file.getFileName();
    p.isFileAttached = true;
    p.isAccountConnected = true;
    p.accountIds = { "acc-1" };
    p.corvaleSessionId = "ABC234";
}

/** Records the gaps between the callbacks of a 1 ms message-thread timer. */
struct GapRecorder : private juce::Timer
{
    double last = 0;
    std::vector<double> gaps;

    GapRecorder()
    {
        gaps.reserve (100000);
        last = juce::Time::getMillisecondCounterHiRes();
        startTimer (1);
    }
    ~GapRecorder() override { stopTimer(); }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        gaps.push_back (now - last);
        last = now;
    }

    double longest() const { return gaps.empty() ? 0.0 : *std::max_element (gaps.begin(), gaps.end()); }

    double percentile (double p) const
    {
        if (gaps.empty())
            return 0.0;
        auto sorted = gaps;
        std::sort (sorted.begin(), sorted.end());
        return sorted[(size_t) (p * (double) (sorted.size() - 1))];
    }
};

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

/** The fake service in a child process of this program, so that the work of receiving a large body is
    not counted against the process under measurement. Stops with this object. */
class FakeServiceProcess
{
public:
    explicit FakeServiceProcess (const char* mode)
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        if (! child.start (juce::StringArray{ self, fakeServiceChildFlag, mode }))
            return;

        juce::String line;
        char c = 0;
        while (! line.endsWithChar ('\n') && child.readProcessOutput (&c, 1) == 1)
            line += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
        url = line.fromFirstOccurrenceOf ("url=", false, false).trim();
        if (url.isNotEmpty())
            env = std::make_unique<ScopedEnv> ("VANTOREL_SERVICE_URL", url);
    }

    ~FakeServiceProcess()
    {
        env.reset();
        child.kill();
    }

    bool isRunning() const { return url.isNotEmpty(); }

private:
    juce::ChildProcess child;
    juce::String url;
    std::unique_ptr<ScopedEnv> env;
};

// A background Zint of a 100 MB file whose upload the service holds for 5 s: the longest time the
// message thread's timer callbacks were kept waiting, against the same timer with nothing running, and
// the time the message thread spent inside the Zint's own calls.
void BM_MessageThreadStallDuringBackgroundZint (benchmark::State& state)
{
    LargeSession session (largeFileBytes);
    FakeServiceProcess service ("hold-upload");
    if (! service.isRunning())
    {
        state.SkipWithError ("the fake service did not start");
        return;
    }

    // Several Zints, each against an idle stretch of the same length just before it: the machine's own
    // scheduling noise shows in the idle figures.
    constexpr int zints = 3;
    std::vector<double> idleLongest, zintLongest, idleP99, zintP99, startCallMs, zintSeconds;
    int failures = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < zints; ++i)
        {
            VantorelProcessor processor;
            attach (processor, session.file);

            {
                GapRecorder idle;
                pumpMessagesUntil ([] { return false; }, 6000);
                idleLongest.push_back (idle.longest());
                idleP99.push_back (idle.percentile (0.99));
            }

            GapRecorder recorder;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            processor.backgroundNotarize();
            startCallMs.push_back (juce::Time::getMillisecondCounterHiRes() - start);
            pumpMessagesUntil ([&] { return processor.backgroundNotarizationStatus != 0; }, 60000);
            zintSeconds.push_back ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
            zintLongest.push_back (recorder.longest());
            zintP99.push_back (recorder.percentile (0.99));
            failures += processor.backgroundNotarizationStatus == 2 ? 0 : 1;
        }
    }
    state.counters["zint_longest_gap_ms_median"] = median (zintLongest);
    state.counters["zint_longest_gap_ms_max"] = *std::max_element (zintLongest.begin(), zintLongest.end());
    state.counters["idle_longest_gap_ms_median"] = median (idleLongest);
    state.counters["idle_longest_gap_ms_max"] = *std::max_element (idleLongest.begin(), idleLongest.end());
    state.counters["zint_p99_gap_ms"] = median (zintP99);
    state.counters["idle_p99_gap_ms"] = median (idleP99);
    state.counters["start_call_ms"] = *std::max_element (startCallMs.begin(), startCallMs.end());
    state.counters["zint_s"] = median (zintSeconds);
    state.counters["failed_zints"] = failures;
}

//==============================================================================================
// Peak memory: a child process of this program runs one background Zint and reports its resident set
// before the Zint and its high-water mark during it (VmRSS and VmHWM of /proc/self/status; the mark is
// reset to the current size by writing "5" to /proc/self/clear_refs just before the Zint starts). The
// fake service runs in a process of its own, so the bodies it receives do not count.

juce::int64 statusKb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    const auto prefix = std::string (field) + ":";
    while (std::getline (status, line))
        if (line.rfind (prefix, 0) == 0)
            return std::atoll (line.c_str() + prefix.size());
    return -1;
}

int runMemoryChild (const juce::File& sessionFile)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    int status = 0;
    juce::int64 baselineKb = 0, peakKb = 0;
    {
        VantorelProcessor processor;
        attach (processor, sessionFile);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        {
            std::ofstream clear ("/proc/self/clear_refs");
            clear << "5";
        }
        baselineKb = statusKb ("VmRSS");

        processor.backgroundNotarize();
        pumpMessagesUntil ([&] { return processor.backgroundNotarizationStatus != 0; }, 120000);
        peakKb = statusKb ("VmHWM");
        status = processor.backgroundNotarizationStatus;
    }
    std::printf ("baselineKb=%lld peakKb=%lld status=%d\n", (long long) baselineKb, (long long) peakKb, status);
    std::fflush (stdout);
    return 0;
}

void BM_PeakMemoryOfBackgroundZint (benchmark::State& state)
{
    const bool uploadSucceeds = state.range (0) != 0;
    LargeSession session (largeFileBytes);
    FakeServiceProcess service (uploadSucceeds ? "upload-ok" : "upload-fails");
    if (! service.isRunning())
    {
        state.SkipWithError ("the fake service did not start");
        return;
    }

    double ratio = 0, peakMb = 0;
    int status = 0;
    for (auto _ : state)
    {
        juce::ChildProcess child;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        if (! child.start (juce::StringArray{ self, memoryChildFlag, session.file.getFullPathName() }))
        {
            state.SkipWithError ("could not start the child process");
            return;
        }
        const auto output = child.readAllProcessOutput();
        const auto baselineKb = output.fromFirstOccurrenceOf ("baselineKb=", false, false).getLargeIntValue();
        const auto peakKb = output.fromFirstOccurrenceOf ("peakKb=", false, false).getLargeIntValue();
        status = output.fromFirstOccurrenceOf ("status=", false, false).getIntValue();
        peakMb = (double) (peakKb - baselineKb) * 1024.0 / 1e6;
        ratio = (double) (peakKb - baselineKb) * 1024.0 / (double) largeFileBytes;
    }
    state.counters["peak_above_baseline_MB"] = peakMb;
    state.counters["times_file_size"] = ratio;
    state.counters["zint_status"] = status;
    state.SetLabel (uploadSucceeds ? "upload succeeds" : "embedded as Base64");
}
int runFakeServiceChild (const juce::String& mode)
{
    FakeCorvaleService service;
    const auto fileKey = Reply::json (std::string (R"({"success": true, "fileKey": "k"})"));
    if (mode == "hold-upload")
        service.on ("PUT", "/api/notarize/upload-als", fileKey.withDelay (5000));
    else if (mode == "upload-ok")
        service.on ("PUT", "/api/notarize/upload-als", fileKey);
    else
        service.on ("PUT", "/api/notarize/upload-als", Reply::garbage());
    service.on ("POST", "/api/notarize", Reply::json (std::string (R"({"success": true, "fingerprintHash": "f"})")));

    std::printf ("url=%s\n", service.baseUrl().toRawUTF8());
    std::fflush (stdout);

    // Serve until the benchmark that started this process ends it, or goes away itself.
    const auto parent = getppid();
    for (int i = 0; i < 6000 && getppid() == parent; ++i)
        juce::Thread::sleep (100);
    return 0;
}
} // namespace

const std::vector<int64_t> x86Kernels = { (int) HashKernel::portable, (int) HashKernel::sse2, (int) HashKernel::avx2 };
BENCHMARK (BM_SessionHash)->ArgsProduct ({ { 1 << 20, 100000000 }, x86Kernels })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PlainByteSum)->Arg (1 << 20)->Arg (100000000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HashVersusPlainSum)
    ->ArgsProduct ({ { 1 << 20, 100000000 }, x86Kernels })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MessageThreadStallDuringBackgroundZint)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PeakMemoryOfBackgroundZint)->Arg (1)->Arg (0)->Iterations (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // Never touch the user's account store.
    const auto home = juce::File::createTempFile ("vantorel-bench-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    if (argc == 3 && std::string (argv[1]) == memoryChildFlag)
    {
        result = runMemoryChild (juce::File (argv[2]));
    }
    else if (argc == 3 && std::string (argv[1]) == fakeServiceChildFlag)
    {
        result = runFakeServiceChild (argv[2]);
    }
    else
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    home.deleteRecursively();
    return result;
}
