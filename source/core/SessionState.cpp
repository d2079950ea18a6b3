#include "core/SessionState.h"

#include "notarization/ReceiptScan.h"

namespace vantorel
{
namespace
{
constexpr juce::uint32 magicNumber = 0x21324356; // "VC2!" little-endian
const char* const rootTag = "VantorelState";

const char* boolText (bool b)
{
    return b ? "1" : "0";
}
} // namespace

bool SessionState::operator== (const SessionState& o) const
{
    return selectedFilePath == o.selectedFilePath && sessionFileName == o.sessionFileName &&
           autoNotarizeEnabled == o.autoNotarizeEnabled && isFileAttached == o.isFileAttached &&
           lastKnownModificationTimeMs == o.lastKnownModificationTimeMs && notarizationCount == o.notarizationCount &&
           accountIds == o.accountIds && isAccountConnected == o.isAccountConnected &&
           sessionPairingId == o.sessionPairingId && sessionPairingCode == o.sessionPairingCode &&
           corvaleSessionId == o.corvaleSessionId;
}

juce::MemoryBlock encodeState (const SessionState& s)
{
    juce::XmlElement xml (rootTag);
    xml.setAttribute ("selectedFilePath", s.selectedFilePath);
    xml.setAttribute ("sessionFileName", s.sessionFileName);
    xml.setAttribute ("autoNotarizeEnabled", boolText (s.autoNotarizeEnabled));
    xml.setAttribute ("isFileAttached", boolText (s.isFileAttached));
    xml.setAttribute ("lastKnownModificationTimeMs", juce::String (s.lastKnownModificationTimeMs));
    xml.setAttribute ("notarizationCount", juce::String (s.notarizationCount));
    xml.setAttribute ("accountIds", s.accountIds.joinIntoString (";"));
    xml.setAttribute ("isAccountConnected", boolText (s.isAccountConnected));
    xml.setAttribute ("sessionPairingId", s.sessionPairingId);
    xml.setAttribute ("sessionPairingCode", s.sessionPairingCode);
    xml.setAttribute ("corvaleSessionId", s.corvaleSessionId);

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) magicNumber);
        out.writeInt (0);
        xml.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    const auto xmlLength = (juce::uint32) (block.getSize() - 9);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (juce::uint8) ((xmlLength >> (8 * i)) & 0xff);
    return block;
}

std::optional<SessionState> decodeState (const void* data, size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return std::nullopt;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    auto readLE32 = [bytes] (int offset)
    {
        return (juce::uint32) bytes[offset] | ((juce::uint32) bytes[offset + 1] << 8) |
               ((juce::uint32) bytes[offset + 2] << 16) | ((juce::uint32) bytes[offset + 3] << 24);
    };

    if (readLE32 (0) != magicNumber)
        return std::nullopt;

    // The stored length is signed in JUCE's framing; zero or negative means nothing to read.
    const auto storedLength = (juce::int32) readLE32 (4);
    if (storedLength <= 0)
        return std::nullopt;

    const auto available = sizeInBytes - 8;
    const auto length = juce::jmin ((size_t) storedLength, available);
    auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length));
    if (xml == nullptr || ! xml->hasTagName (rootTag))
        return std::nullopt;

    SessionState s;
    s.selectedFilePath = xml->getStringAttribute ("selectedFilePath");
    s.sessionFileName = xml->getStringAttribute ("sessionFileName");
    s.autoNotarizeEnabled = xml->getBoolAttribute ("autoNotarizeEnabled");
    s.isFileAttached = xml->getBoolAttribute ("isFileAttached");
    s.lastKnownModificationTimeMs = xml->getStringAttribute ("lastKnownModificationTimeMs", "0").getLargeIntValue();
    s.notarizationCount = xml->getIntAttribute ("notarizationCount");

    auto ids = xml->getStringAttribute ("accountIds");
    if (ids.isEmpty())
        ids = xml->getStringAttribute ("walletAddresses");
    if (ids.isNotEmpty())
        s.accountIds.addTokens (ids, ";", "");

    s.isAccountConnected =
        (xml->getBoolAttribute ("isAccountConnected") || xml->getBoolAttribute ("isWalletConnected")) &&
        ! s.accountIds.isEmpty();

    s.sessionPairingId = xml->getStringAttribute ("sessionPairingId");
    s.sessionPairingCode = xml->getStringAttribute ("sessionPairingCode");
    s.corvaleSessionId = xml->getStringAttribute ("corvaleSessionId");
    return s;
}

void raiseCountToReceipts (SessionState& s)
{
    if (s.selectedFilePath.isEmpty() || ! juce::File::isAbsolutePath (s.selectedFilePath))
        return;

    const juce::File file (s.selectedFilePath);
    if (! file.existsAsFile())
        return;

    const auto highest = highestReceiptNumber (file);
    if (highest > s.notarizationCount)
        s.notarizationCount = highest;
}

} // namespace vantorel
