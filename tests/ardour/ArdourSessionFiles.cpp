/*
 * Reads and replaces the Vantorel state that an Ardour session keeps for each plug-in type. For
 * VST3 the state is a base64 preset stream in a chunk element of the session XML. Reading it
 * decodes the stream, finds the "Comp" entry in the list whose offset is stored at byte 40, and
 * keeps only the framed blob at the start of that chunk for decodeState. Writing builds a new
 * stream holding only the given blob and substitutes its base64 for the old chunk text in the
 * file. For LV2, both directions find state.ttl through the processor's state-dir attribute and
 * work on the first StateString literal.
 */
#include "ArdourSessionFiles.h"

#include <regex>

namespace vantorel::test
{
namespace
{
// A VST3 preset stream: "VST3", version, 32-character class id, offset of the chunk list; the chunks; the
// list ("List", count, then id, offset and size of each chunk). Numbers are little-endian.
constexpr size_t classIdAt = 8, classIdSize = 32, listOffsetAt = 40, firstChunkAt = 48;

// A read past the end yields 0 instead of touching memory beyond the block. A list offset of 0
// then fails the "List" check, because offset 0 holds "VST3".
juce::int64 readInt64 (const juce::MemoryBlock& b, size_t at)
{
    juce::int64 v = 0;
    if (at + 8 <= b.getSize())
        std::memcpy (&v, static_cast<const char*> (b.getData()) + at, 8);
    return juce::ByteOrder::swapIfBigEndian (v);
}

juce::int32 readInt32 (const juce::MemoryBlock& b, size_t at)
{
    juce::int32 v = 0;
    if (at + 4 <= b.getSize())
        std::memcpy (&v, static_cast<const char*> (b.getData()) + at, 4);
    return juce::ByteOrder::swapIfBigEndian (v);
}

bool hasTextAt (const juce::MemoryBlock& b, size_t at, const char* text)
{
    const auto n = std::strlen (text);
    return at + n <= b.getSize() && std::memcmp (static_cast<const char*> (b.getData()) + at, text, n) == 0;
}

/** The component state chunk of a preset stream. */
std::optional<juce::MemoryBlock> componentStateOf (const juce::MemoryBlock& preset)
{
    // List entries are 20 bytes each (4-byte id, 8-byte offset, 8-byte size), so entry 1 starts at
    // list + 28. The first "Comp" entry whose range fits the block wins, and a negative count
    // reads no entries.
    if (! hasTextAt (preset, 0, "VST3"))
        return {};
    const auto list = (size_t) readInt64 (preset, listOffsetAt);
    if (! hasTextAt (preset, list, "List"))
        return {};
    const auto count = readInt32 (preset, list + 4);
    for (int i = 0; i < count; ++i)
    {
        const auto entry = list + 8 + (size_t) i * 20;
        const auto offset = (size_t) readInt64 (preset, entry + 4);
        const auto size = (size_t) readInt64 (preset, entry + 12);
        if (hasTextAt (preset, entry, "Comp") && offset + size <= preset.getSize())
            return juce::MemoryBlock (static_cast<const char*> (preset.getData()) + offset, size);
    }
    return {};
}

/** A preset stream for the same class holding only a component state; the controller follows it. */
juce::MemoryBlock presetWithComponentState (const juce::MemoryBlock& original, const juce::MemoryBlock& component)
{
    // With a 100-byte component the stream has 48 header bytes, the component at 48, the list at
    // 148, and one entry pointing at offset 48 with size 100. The class id is copied from
    // original, which setVst3State has already checked with componentStateOf, so it has at least
    // 48 bytes. The controller chunk is dropped.
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (static_cast<const char*> (original.getData()) + classIdAt, classIdSize);
    out.writeInt64 ((juce::int64) (firstChunkAt + component.getSize()));
    out.write (component.getData(), component.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 ((juce::int64) firstChunkAt);
    out.writeInt64 ((juce::int64) component.getSize());
    return out.getMemoryBlock();
}

juce::String base64Of (const juce::MemoryBlock& b)
{
    return juce::Base64::toBase64 (b.getData(), b.getSize());
}

juce::MemoryBlock fromBase64 (const juce::String& text)
{
    juce::MemoryOutputStream out;
    // The chunk text may carry surrounding whitespace from the XML.
    juce::Base64::convertFromBase64 (out, text.trim());
    return out.getMemoryBlock();
}

/** The Processor element of the Vantorel instance of that type ("vst3", "lv2"). */
juce::XmlElement* vantorelProcessor (juce::XmlElement& root, const juce::String& type)
{
    // Depth first, root before children, so the first match in document order is returned. type is
    // compared case-insensitively, and the name only has to contain "Vantorel".
    if (root.hasTagName ("Processor") && root.getStringAttribute ("type").equalsIgnoreCase (type) &&
        root.getStringAttribute ("name").contains ("Vantorel"))
        return &root;
    for (auto* child : root.getChildIterator())
        if (auto* found = vantorelProcessor (*child, type))
            return found;
    return nullptr;
}

// The root itself is not tested, only what lies below it.
juce::XmlElement* descendant (juce::XmlElement& root, const juce::String& tag)
{
    for (auto* child : root.getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;
        if (auto* found = descendant (*child, tag))
            return found;
    }
    return nullptr;
}

std::optional<SessionState> decoded (const std::optional<juce::MemoryBlock>& blob)
{
    if (! blob.has_value())
        return {};
    return decodeState (blob->getData(), blob->getSize());
}

/** The state.ttl of the LV2 instance: the folder Ardour names in the `.ardour` file, below plugins/. */
juce::File lv2StateFile (const juce::File& ardourFile)
{
    auto xml = juce::parseXML (ardourFile);
    if (xml == nullptr)
        return {};
    auto* processor = vantorelProcessor (*xml, "lv2");
    if (processor == nullptr)
        return {};
    auto* lv2 = descendant (*processor, "lv2");
    if (lv2 == nullptr)
        return {};
    const auto stateDir = lv2->getStringAttribute ("state-dir");
    if (stateDir.isEmpty())
        return {};
    const auto plugins = ardourFile.getSiblingFile ("plugins");
    // Searches every folder below plugins/ and returns the first state.ttl whose folder is named
    // state-dir and holds a StateString. Any missing piece gives an empty File, which its callers
    // turn into a failure.
    for (const auto& f : plugins.findChildFiles (juce::File::findFiles, true, "state.ttl"))
        if (f.getParentDirectory().getFileName() == stateDir && f.loadFileAsString().contains ("StateString"))
            return f;
    return {};
}

// Captures the text between the first pair of quotes after StateString>.
const std::regex lv2StateString (R"re(StateString>\s*"([^"]*)")re");
} // namespace

std::optional<juce::MemoryBlock> stateBlobAtStartOf (const juce::MemoryBlock& componentState)
{
    // JUCE's binary XML framing: magic number, then the length of the text that follows.
    if (componentState.getSize() < 8 || (juce::uint32) readInt32 (componentState, 0) != 0x21324356u)
        return {};
    // The length is read as unsigned. With 200 in a 500-byte component, the first 208 bytes are
    // returned and whatever follows is dropped.
    const auto length = (size_t) (juce::uint32) readInt32 (componentState, 4);
    if (8 + length > componentState.getSize())
        return {};
    return juce::MemoryBlock (componentState.getData(), 8 + length);
}

juce::String vst3ChunkText (const juce::File& ardourFile)
{
    auto xml = juce::parseXML (ardourFile);
    if (xml == nullptr)
        return {};
    if (auto* processor = vantorelProcessor (*xml, "vst3"))
        if (auto* chunk = descendant (*processor, "chunk"))
            return chunk->getAllSubText().trim();
    return {};
}

std::optional<SessionState> vst3State (const juce::File& ardourFile)
{
    // A missing chunk decodes to an empty block, which fails the "VST3" check.
    const auto preset = fromBase64 (vst3ChunkText (ardourFile));
    const auto component = componentStateOf (preset);
    if (! component.has_value())
        return {};
    return decoded (stateBlobAtStartOf (*component));
}

bool setVst3State (const juce::File& ardourFile, const juce::MemoryBlock& stateBlob)
{
    const auto oldText = vst3ChunkText (ardourFile);
    const auto preset = fromBase64 (oldText);
    // The preset must parse before it is replaced, so a stream without a component entry is left
    // untouched.
    if (oldText.isEmpty() || ! componentStateOf (preset).has_value())
        return false;
    const auto text = ardourFile.loadFileAsString();
    // String::replace substitutes every occurrence of the old chunk text in the file.
    return text.contains (oldText) &&
           ardourFile.replaceWithText (text.replace (oldText, base64Of (presetWithComponentState (preset, stateBlob))));
}

std::optional<SessionState> lv2State (const juce::File& ardourFile)
{
    const auto ttl = lv2StateFile (ardourFile).loadFileAsString().toStdString();
    std::smatch m;
    if (! std::regex_search (ttl, m, lv2StateString))
        return {};
    juce::MemoryBlock blob;
    // Uses MemoryBlock's base64 form, the same one setLv2State writes.
    if (! blob.fromBase64Encoding (juce::String (m[1].str())))
        return {};
    return decoded (blob);
}

bool setLv2State (const juce::File& ardourFile, const juce::MemoryBlock& stateBlob)
{
    const auto file = lv2StateFile (ardourFile);
    const auto ttl = file.loadFileAsString().toStdString();
    std::smatch m;
    if (! std::regex_search (ttl, m, lv2StateString))
        return false;
    // Only the captured text is replaced, so the quotes and the rest of the file are kept byte for
    // byte.
    const auto replaced = ttl.substr (0, (size_t) m.position (1)) + stateBlob.toBase64Encoding().toStdString() +
                          ttl.substr ((size_t) (m.position (1) + m.length (1)));
    return file.replaceWithText (juce::String (replaced));
}

} // namespace vantorel::test
