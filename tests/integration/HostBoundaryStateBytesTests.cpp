// The state blob a host stores is the same bytes whichever platform's build wrote it, so a project saved
// on one system opens on another. The Windows build runs this file too, under Wine.
#include "support/PluginHost.h"
#include "support/StateBlobReference.h"

#include <gtest/gtest.h>

using namespace vantorel;

TEST (HostBoundaryStateBytes, PluginWritesTheReferenceBytesForTheReferenceModel)
{
    const auto reference = test::referenceStateBlob();
    ASSERT_GT (reference.getSize(), 100u) << "tests/data/state-blob.bin is missing";
    EXPECT_EQ (encodeState (test::referenceStateModel()), reference);

    test::PluginHost host;
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr) << host.error;

    const auto hostState = test::hostStateFromPluginBlob (reference);
    instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    EXPECT_EQ (test::pluginBlobFromHostState (saved), reference);
}
