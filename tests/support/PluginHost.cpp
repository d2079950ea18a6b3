/*
 * Hosts the built VST3 bundle in tests and moves plugin state between the plugin's own blob and
 * the host's stored form. PluginHost registers the VST3 format once, then description() scans the
 * bundle path given at build time and createInstance() loads it, leaving any load message in
 * `error`. hostStateFromPluginBlob and pluginBlobFromHostState wrap and unwrap the blob as a
 * base64 "IComponent" child inside JUCE's binary XML. restoreWatchingSession chains the encoding
 * and the wrapping to load a prepared session into a live instance.
 */
#include "support/PluginHost.h"

#include "support/StateBlobReference.h"

#include <gtest/gtest.h>

#ifndef VANTOREL_VST3_BUNDLE
// With no bundle path defined at build time, the scan gets an empty path and the EXPECT in
// description() reports the failure.
#define VANTOREL_VST3_BUNDLE ""
#endif

namespace vantorel::test
{

PluginHost::PluginHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
}

juce::PluginDescription PluginHost::description()
{
    juce::OwnedArray<juce::PluginDescription> found;
    // Index 0 is the VST3 format added in the constructor, the only one registered.
    auto* format = formats.getFormat (0);
    format->findAllTypesForFile (found, juce::String (VANTOREL_VST3_BUNDLE));
    EXPECT_EQ (found.size(), 1) << "bundle: " << VANTOREL_VST3_BUNDLE;
    // The first description is returned even when the EXPECT fails because more than one was
    // found; when none is found an empty description is returned.
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::createInstance (double sampleRate, int blockSize)
{
    const auto desc = description();
    return formats.createPluginInstance (desc, sampleRate, blockSize, error);
}

juce::MemoryBlock hostStateFromPluginBlob (const juce::MemoryBlock& pluginBlob)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginBlob.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (state, result);
    return result;
}

juce::MemoryBlock pluginBlobFromHostState (const juce::MemoryBlock& hostState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr)
        return {};
    auto* component = xml->getChildByName ("IComponent");
    if (component == nullptr)
        return {};

    juce::MemoryBlock bytes;
    if (! bytes.fromBase64Encoding (component->getAllSubText()))
        return {};

    // JUCE's wrapper appends: 8 zero bytes, its private data, the private data's size, "JUCEPrivateData".
    const juce::String marker ("JUCEPrivateData");
    const auto markerSize = (size_t) marker.length();
    const auto* data = static_cast<const char*> (bytes.getData());
    // Blobs too short to hold the marker plus the 16 bytes of zeros and size, or not ending in the
    // marker, are returned whole as the plugin's own data.
    if (bytes.getSize() < markerSize + 16 || juce::String (data + bytes.getSize() - markerSize, markerSize) != marker)
        return bytes;

    juce::uint64 privateSize = 0;
    // The size is copied straight into a 64-bit integer, so it is read in the machine's byte
    // order. For a 200-byte blob with a private size of 40, the tail is 40 + 15 + 16 = 71 and 129
    // bytes are kept.
    std::memcpy (&privateSize, data + bytes.getSize() - markerSize - 8, 8);
    const auto tail = privateSize + markerSize + 16;
    // A stored size larger than the blob itself yields an empty block rather than a negative
    // length.
    if (tail > bytes.getSize())
        return {};
    return juce::MemoryBlock (data, bytes.getSize() - (size_t) tail);
}

void restoreWatchingSession (juce::AudioPluginInstance& instance, const juce::File& session,
                             juce::int64 modificationTimeMs, const juce::String& accountId,
                             const juce::String& sessionCode)
{
    // The state is encoded and wrapped exactly as a host would store it, so setStateInformation
    // goes through the same unwrapping path as a real session reload.
    const auto blob = hostStateFromPluginBlob (
        encodeState (watchingSessionState (session, modificationTimeMs, accountId, sessionCode)));
    instance.setStateInformation (blob.getData(), (int) blob.getSize());
}

} // namespace vantorel::test
