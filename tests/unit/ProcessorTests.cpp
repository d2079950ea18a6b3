/*
 * Tests the processor's host-facing behaviour: the properties it reports, the bus layouts it
 * accepts, audio and MIDI passing through, clearing of outputs that have no input, the absence of
 * heap allocation inside processBlock, and how long the destructor blocks while isNotarizing is
 * true. The replaced global operator new and delete below serve every test in the binary, but they
 * count only while countingAllocations is set, so a test switches counting on around a single call
 * and then reads the count. The destructor tests time how long resetting the unique_ptr takes
 * under different handling of the flag.
 */
#include "core/VantorelProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

// GCC cannot see that the replaced operator new below pairs with the replaced operator delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

using namespace vantorel;

//==============================================================================================
// Counts every allocation made through operator new while `countingAllocations` is set.
namespace
{
// Relaxed ordering is enough here because the flag and the count are set and read on the test's
// own thread around the measured call, and no other memory depends on them.
std::atomic<bool> countingAllocations{ false };
std::atomic<int> allocationCount{ 0 };
} // namespace

// Every new in the whole test binary comes through here. std::malloc(0) may return null, so a size
// of 0 asks for 1 byte to keep the result non-null. A null result becomes std::bad_alloc, which is
// how a throwing operator new must fail.
void* operator new (std::size_t size)
{
    if (countingAllocations.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// The unsized and sized forms are both replaced, so each delete releases with std::free the memory
// that the replacement new took from std::malloc.
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

//==============================================================================================
TEST (Processor, HostFacingValues)
{
    VantorelProcessor p;
    EXPECT_EQ (p.getName(), "Vantorel");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    // The default layout is two channels in and two out, one stereo bus on each side.
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, BusLayouts)
{
    VantorelProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Only a matching mono-to-mono or stereo-to-stereo layout is accepted. Mismatched channel
    // counts, surround formats and a disabled input are all refused.
    const std::vector<Case> cases{
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };
    for (const auto& c : cases)
    {
        // Each layout has one input bus and one output bus, the same shape as the processor's own
        // buses.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, PassesAudioThroughAndClearsOutputsWithoutInputs)
{
    VantorelProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::Random random (1);
    juce::AudioBuffer<float> buffer (2, 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    // The processor accepts no MIDI, but a host can still pass events. The note-on at sample 3
    // checks that the MIDI buffer comes back with its event untouched.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    p.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST (Processor, ClearsOutputsThatHaveNoInput)
{
    // The processor itself refuses this layout, but a host may still hand it one.
    struct AnyLayout : VantorelProcessor
    {
        // Accepting every layout lets setBusesLayout apply mono in with stereo out, a layout the
        // real processor refuses.
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    } p;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    ASSERT_EQ (p.getTotalNumInputChannels(), 1);
    ASSERT_EQ (p.getTotalNumOutputChannels(), 2);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::Random random (2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (c, i, random.nextFloat() + 0.5f);
    const juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int i = 0; i < 64; ++i)
    {
        // Channel 0 has a matching input and passes through unchanged. Channel 1 has no input and
        // must be zeroed.
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
        ASSERT_EQ (buffer.getSample (1, i), 0.0f);
    }
}

TEST (Processor, ProcessBlockNeverAllocates)
{
    VantorelProcessor p;
    p.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;

    // The sizes are 1, an odd 17, and 512, which equals the size passed to prepareToPlay.
    for (int size : { 1, 17, 512 })
    {
        // The block wraps the first `size` samples of buffer's channels. It is built before
        // counting starts, so its own setup is not counted.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
        allocationCount = 0;
        countingAllocations = true;
        p.processBlock (block, midi);
        countingAllocations = false;
        EXPECT_EQ (allocationCount.load(), 0) << "block size " << size;
    }

    // The counter itself works.
    allocationCount = 0;
    countingAllocations = true;
    // This checks that the counting operator new is really the one in use; otherwise a count of 0
    // above would prove nothing.
    auto* probe = new int (3);
    countingAllocations = false;
    delete probe;
    EXPECT_EQ (allocationCount.load(), 1);
}

TEST (Processor, DestructorWaitsForARunningZint)
{
    auto p = std::make_unique<VantorelProcessor>();
    p->isNotarizing = true;
    auto* flag = &p->isNotarizing;
    // A second thread clears the flag after 300 ms, and the destructor is expected to return soon
    // after that.
    std::thread finisher (
        [flag]
        {
            juce::Thread::sleep (300);
            flag->store (false);
        });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    p.reset();
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    finisher.join();
    // The lower bound of 250 ms leaves slack below the 300 ms sleep for timer tolerance. The upper
    // bound of 2000 ms shows the destructor saw the flag clear instead of waiting out its full
    // limit.
    EXPECT_GE (waited, 250.0);
    EXPECT_LT (waited, 2000.0);
}

TEST (Processor, DestructorGivesUpAfterAboutTenSeconds)
{
    auto p = std::make_unique<VantorelProcessor>();
    // Nothing clears the flag, so the destructor waits out its limit. The accepted window is 9.5
    // to 13 s, which makes this test take about ten seconds.
    p->isNotarizing = true;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    p.reset();
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (waited, 9500.0);
    EXPECT_LT (waited, 13000.0);
}
