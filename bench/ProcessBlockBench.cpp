// processBlock on 2 x 512 samples beside two references in one run: a processor that does nothing, and one
// that does only what any pass-through processBlock must (denormals off, unused outputs cleared).
#include "core/VantorelProcessor.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace
{
/** The reference: a processor whose processBlock does no work at all. */
struct NothingProcessor : juce::AudioProcessor
{
    NothingProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }
    const juce::String getName() const override { return "Nothing"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** The reference for the work processBlock must do: switch denormals off for the call and clear the
    outputs that have no input, with JUCE's own ScopedNoDenormals. */
struct RequiredWorkProcessor : NothingProcessor
{
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        juce::ScopedNoDenormals noDenormals;
        const auto inputs = getTotalNumInputChannels();
        for (auto channel = inputs; channel < getTotalNumOutputChannels(); ++channel)
            buffer.clear (channel, 0, buffer.getNumSamples());
    }
    using AudioProcessor::processBlock;
};

template <typename Processor, bool hostSwitchedDenormalsOff>
void processStereo512 (benchmark::State& state)
{
    std::optional<juce::ScopedNoDenormals> hostSetting;
    if (hostSwitchedDenormalsOff)
        hostSetting.emplace();

    juce::ScopedJuceInitialiser_GUI juce;
    Processor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // Called through the base class the way a host wrapper calls it; the compiler must not see the type.
    juce::AudioProcessor* asBase = &processor;
    benchmark::DoNotOptimize (asBase);

    for (auto _ : state)
    {
        asBase->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK_TEMPLATE (processStereo512, NothingProcessor, false)->Name ("processBlock_2x512/reference_nothing");
BENCHMARK_TEMPLATE (processStereo512, RequiredWorkProcessor, false)
    ->Name ("processBlock_2x512/reference_required_work");
BENCHMARK_TEMPLATE (processStereo512, VantorelProcessor, false)->Name ("processBlock_2x512/vantorel");
// Most hosts switch denormals off on their audio threads themselves.
BENCHMARK_TEMPLATE (processStereo512, NothingProcessor, true)->Name ("processBlock_2x512_host_ftz/reference_nothing");
BENCHMARK_TEMPLATE (processStereo512, RequiredWorkProcessor, true)
    ->Name ("processBlock_2x512_host_ftz/reference_required_work");
BENCHMARK_TEMPLATE (processStereo512, VantorelProcessor, true)->Name ("processBlock_2x512_host_ftz/vantorel");
