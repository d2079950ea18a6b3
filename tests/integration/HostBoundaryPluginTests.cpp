/*
 * Loads the built VST3 through a PluginHost and checks it as a host sees it: the description it
 * reports, its buses and the layouts it accepts, that audio passes through untouched at several
 * block sizes, and that a state blob comes back byte for byte from one instance and then from a
 * second. Each test makes its own host, and a null instance fails the test with the host's error
 * text.
 */
#include "core/SessionState.h"
#include "support/PluginHost.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel;

TEST (HostBoundaryPlugin, DescribesItselfToTheHost)
{
    test::PluginHost host;
    const auto d = host.description();
    EXPECT_EQ (d.name, "Vantorel");
    EXPECT_EQ (d.manufacturerName, "Corvale Connect");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    // The category may name several kinds, so each one is checked with contains rather than by
    // equality.
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_TRUE (d.category.contains ("Tools")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (HostBoundaryPlugin, BusesAndLayouts)
{
    test::PluginHost host;
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr) << host.error;

    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getName(), "Vantorel");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_TRUE (instance->hasEditor());

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Only matching mono or stereo on both sides is accepted; a mono/stereo mismatch either way,
    // and 5.1, are refused.
    for (const auto& c : std::vector<Case>{ { Set::mono(), Set::mono(), true },
                                            { Set::stereo(), Set::stereo(), true },
                                            { Set::mono(), Set::stereo(), false },
                                            { Set::stereo(), Set::mono(), false },
                                            { Set::create5point1(), Set::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (HostBoundaryPlugin, PassesRandomAudioThroughAtSeveralBlockSizes)
{
    test::PluginHost host;
    auto instance = host.createInstance (48000.0, 1024);
    ASSERT_NE (instance, nullptr) << host.error;
    // The block size prepared is 1024, the largest size tried below.
    instance->prepareToPlay (48000.0, 1024);

    // A fixed seed gives the same samples on every run, so a failure can be reproduced.
    juce::Random random (42);
    for (int size : { 1, 32, 333, 512, 1024 })
    {
        juce::AudioBuffer<float> buffer (2, size);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < size; ++i)
                buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        // The copy is taken before processing, and the comparison is exact, so any change to a
        // sample, even by rounding, fails the test.
        const juce::AudioBuffer<float> original (buffer);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < size; ++i)
                ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i)) << "block " << size;
    }
    instance->releaseResources();
}

TEST (HostBoundaryPlugin, StateRoundTripsThroughTheBoundary)
{
    test::PluginHost host;
    auto first = host.createInstance();
    ASSERT_NE (first, nullptr) << host.error;

    SessionState s;
    // A path with a space and an ampersand, a negative time and two account ids are there so that
    // any encoding which escapes, clips or drops them changes the bytes.
    s.selectedFilePath = "/nowhere/Track & Mix.als";
    s.sessionFileName = "Track & Mix.als";
    s.autoNotarizeEnabled = true;
    s.isFileAttached = true;
    s.lastKnownModificationTimeMs = -42;
    s.notarizationCount = 6;
    s.accountIds = { "acc-1", "acc-2" };
    s.isAccountConnected = true;
    s.sessionPairingId = "pair";
    s.sessionPairingCode = "code";
    s.corvaleSessionId = "ZXCVBN";
    const auto blob = encodeState (s);

    // The plug-in blob is wrapped in the form a host stores before it is handed to the instance.
    first->setStateInformation (test::hostStateFromPluginBlob (blob).getData(),
                                (int) test::hostStateFromPluginBlob (blob).getSize());
    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    EXPECT_EQ (test::pluginBlobFromHostState (saved), blob);

    // The second instance gets the host-format bytes the first one saved, as a host reopening the
    // project would, and must save the same plug-in blob again.
    auto second = host.createInstance();
    ASSERT_NE (second, nullptr) << host.error;
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock savedAgain;
    second->getStateInformation (savedAgain);
    EXPECT_EQ (test::pluginBlobFromHostState (savedAgain), blob);
}
