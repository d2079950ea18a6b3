// The host's state blob through setStateInformation, as a host restoring a project would hand it over.
#include "FuzzSupport.h"

#include "core/SessionState.h"
#include "core/VantorelProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
VantorelProcessor& processor()
{
    // Never destroyed: JUCE's shutdown would run after its own statics are gone.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
    // The account store is read at construction: keep the user's own out of the way.
    static const auto home = juce::File::createTempFile ("fuzz-home");
    static const bool homeSet = []
    {
        home.createDirectory();
        return setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) == 0;
    }();
    juce::ignoreUnused (homeSet);
    static auto* p = new VantorelProcessor();
    return *p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();
    p.setStateInformation (data, (int) size);

    // Whatever was accepted is written back and read again unchanged.
    if (const auto decoded = vantorel::decodeState (data, size))
    {
        const auto blob = vantorel::encodeState (*decoded);
        const auto again = vantorel::decodeState (blob.getData(), blob.getSize());
        FUZZ_CHECK (again.has_value());
        FUZZ_CHECK (*again == *decoded);
    }

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    FUZZ_CHECK (vantorel::decodeState (saved.getData(), saved.getSize()).has_value());
    return 0;
}
