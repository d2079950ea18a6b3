/*
 * Stores a SessionState as a blob and reads one back. encodeState writes a 4-byte magic number,
 * then a 4-byte little-endian length, then the state's fields as attributes of one single-line XML
 * element, then a zero byte. decodeState checks the magic number and the length, cuts the text at
 * its first zero byte, requires strict UTF-8 and lets StateXmlReader keep the root's attributes,
 * from which every field is taken, with defaults for absent ones. raiseCountToReceipts can then
 * lift the count to the receipts found for the selected file.
 */
#include "core/SessionState.h"

#include "core/FileTimes.h"
#include "core/Utf8.h"
#include "notarization/ReceiptScan.h"

#include <memory>
#include <vector>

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

// The blob comes from outside: a host, a project file, anyone. Its XML is read here by a small strict reader
// instead of JUCE's XmlDocument: the text must be strict UTF-8, the prolog may hold only whitespace,
// comments and processing instructions, and only the root element's attributes are kept. Whatever the root
// contains is checked to be well formed, linearly and at most maxContentDepth deep, but not kept.
class StateXmlReader
{
public:
    // The reader moves `p` from `text` toward `end` and never reads past `end`, so the text need
    // not be zero terminated.
    StateXmlReader (const char* text, size_t length)
        : p (text)
        , end (text + length)
    {
    }

    /** The root element with its attributes (first occurrence of a name wins, as with getStringAttribute). */
    std::unique_ptr<juce::XmlElement> read()
    {
        // A UTF-8 byte order mark is skipped; after it only whitespace, comments and processing
        // instructions may come before the root's '<'.
        if (end - p >= 3 && memcmp (p, "\xEF\xBB\xBF", 3) == 0)
            p += 3;
        if (! skipMisc())
            return nullptr;

        juce::String name;
        juce::StringPairArray attributes;
        juce::StringArray order;
        bool selfClosing = false;
        if (! startTag (name, &order, &attributes, selfClosing))
            return nullptr;

        // A self-closing root such as <VantorelState a="1"/> has no content and no end tag to look
        // for.
        if (! selfClosing && ! content (name))
            return nullptr;
        // Only whitespace, comments and processing instructions may follow the root, and they must
        // use up every byte; a second element or stray text makes the whole read fail.
        if (! skipMisc() || p != end)
            return nullptr;

        auto element = std::make_unique<juce::XmlElement> (name.isEmpty() ? juce::String ("x") : name);
        for (const auto& key : order)
            element->setAttribute (juce::Identifier (key), attributes[key]);
        return element;
    }

private:
    // Counts the root too: content() refuses the start tag that would open a 33rd element.
    static constexpr int maxContentDepth = 32;
    const char* p;
    const char* const end;

    bool startsWith (const char* literal) const
    {
        const auto n = strlen (literal);
        return (size_t) (end - p) >= n && memcmp (p, literal, n) == 0;
    }

    /** Moves past `terminator`; false when it never comes. */
    bool skipPast (const char* terminator)
    {
        const auto n = strlen (terminator);
        // Tries every start position in turn; when nothing matches, `p` stops less than one
        // terminator length short of `end`, and the callers then fail the whole read.
        for (; (size_t) (end - p) >= n; ++p)
            if (memcmp (p, terminator, n) == 0)
            {
                p += n;
                return true;
            }
        return false;
    }

    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // Names are plain ASCII here: every name the state uses is.
    static bool isNameStart (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }
    static bool isNameChar (char c) { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    void skipSpaces()
    {
        while (p != end && isSpace (*p))
            ++p;
    }

    /** Whitespace, comments and processing instructions. */
    bool skipMisc()
    {
        for (;;)
        {
            skipSpaces();
            // A comment ends at the first "-->", whatever it holds; a comment that never ends
            // refuses the text.
            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else
                return true;
        }
    }

    bool readName (juce::String& name)
    {
        const auto* start = p;
        if (p == end || ! isNameStart (*p))
            return false;
        while (p != end && isNameChar (*p))
            ++p;
        name = juce::String (start, (size_t) (p - start));
        return true;
    }

    /** One entity reference after its '&', appended to `out`. */
    bool entity (juce::MemoryOutputStream& out)
    {
        // Only these five named entities are known; any other name fails, because after them only
        // '#' is accepted.
        static const std::pair<const char*, char> named[] = {
            { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
        };
        for (const auto& [text, character] : named)
            if (startsWith (text))
            {
                p += strlen (text);
                out.writeByte (character);
                return true;
            }

        if (p == end || *p != '#')
            return false;
        ++p;
        const bool hex = p != end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        // Example: "#x41;" reads the hex digits 4 and 1, giving code = 4*16+1 = 65, and 'A' is
        // written; "#65;" gives the same. More than seven digits fail before the value can
        // overflow 32 bits.
        juce::uint32 code = 0;
        int digits = 0;
        for (; p != end && *p != ';'; ++p)
        {
            const auto value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p)
                                   : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            if (value < 0 || ++digits > 7)
                return false;
            code = code * (hex ? 16u : 10u) + (juce::uint32) value;
        }
        // Zero, values past the last Unicode code point and the surrogate range cannot be written
        // as UTF-8 characters, so they refuse the text, as does a reference with no digits or no
        // ';'.
        if (p == end || digits == 0 || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        ++p; // ';'
        out.appendUTF8Char ((juce::juce_wchar) code);
        return true;
    }

    bool attributeValue (juce::String& value)
    {
        if (p == end || (*p != '"' && *p != '\''))
            return false;
        const auto quote = *p++;
        juce::MemoryOutputStream out;
        for (;;)
        {
            // A raw '<' inside a value refuses the text, as does a value that runs on to the end.
            if (p == end || *p == '<')
                return false;
            if (*p == quote)
            {
                ++p;
                break;
            }
            if (*p == '&')
            {
                ++p;
                if (! entity (out))
                    return false;
                continue;
            }
            // Other bytes are copied as they are and decoded as UTF-8 below.
            out.writeByte (*p++);
        }
        value = juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
        return true;
    }

    /** A start tag from its '<'; attributes are kept when the pointers are given. */
    bool startTag (juce::String& name, juce::StringArray* order, juce::StringPairArray* attributes, bool& selfClosing)
    {
        if (p == end || *p != '<')
            return false;
        ++p;
        if (! readName (name))
            return false;

        for (;;)
        {
            // Kept so that an attribute directly after the name or after the previous value, as in
            // a="1"b="2", is refused.
            const auto* beforeSpace = p;
            skipSpaces();
            if (p == end)
                return false;
            if (*p == '>')
            {
                ++p;
                selfClosing = false;
                return true;
            }
            if (startsWith ("/>"))
            {
                p += 2;
                selfClosing = true;
                return true;
            }
            if (p == beforeSpace)
                return false; // attributes are separated by whitespace

            juce::String key, value;
            if (! readName (key))
                return false;
            skipSpaces();
            if (p == end || *p != '=')
                return false;
            ++p;
            skipSpaces();
            if (! attributeValue (value))
                return false;
            // Later duplicates of a name (compared case-sensitively) are parsed but dropped;
            // content() passes null pointers, so nested tags keep nothing.
            if (order != nullptr && ! order->contains (key, false))
            {
                order->add (key);
                attributes->set (key, value);
            }
        }
    }

    /** Everything after the root's start tag up to and including its end tag. */
    bool content (const juce::String& rootName)
    {
        // A stack of open element names, starting with the root, whose start tag read() has
        // already consumed; the loop ends when the root's end tag pops it.
        std::vector<juce::String> open{ rootName };
        while (! open.empty())
        {
            if (p == end)
                return false;

            // Character data is skipped byte by byte, but each entity in it must still be well
            // formed.
            if (*p != '<')
            {
                if (*p == '&')
                {
                    ++p;
                    juce::MemoryOutputStream ignored;
                    if (! entity (ignored))
                        return false;
                }
                else
                    ++p;
                continue;
            }

            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                p += 9;
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else if (startsWith ("</"))
            {
                p += 2;
                juce::String name;
                // An end tag must name the innermost open element, so <a><b></a> fails here.
                if (! readName (name) || name != open.back())
                    return false;
                skipSpaces();
                if (p == end || *p != '>')
                    return false;
                ++p;
                open.pop_back();
            }
            else
            {
                juce::String name;
                bool selfClosing = false;
                if (! startTag (name, nullptr, nullptr, selfClosing))
                    return false;
                if (! selfClosing)
                {
                    // Self-closing tags never open a level, so they do not count toward the depth.
                    if ((int) open.size() >= maxContentDepth)
                        return false;
                    open.push_back (name);
                }
            }
        }
        return true;
    }
};
} // namespace

// Compares the same eleven fields that encodeState writes, so two equal states encode to the same
// bytes.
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
        // A placeholder for the length, filled in once the size of the XML is known.
        out.writeInt (0);
        xml.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    // Minus the 8-byte header and the trailing zero: 100 bytes of XML text make a 109-byte block
    // and a stored length of 100.
    const auto xmlLength = (juce::uint32) (block.getSize() - 9);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    // Written little-endian, byte by byte, in the order readLE32 in decodeState expects.
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (juce::uint8) ((xmlLength >> (8 * i)) & 0xff);
    return block;
}

std::optional<SessionState> decodeState (const void* data, size_t sizeInBytes)
{
    // Eight bytes hold only the header, so a blob needs at least one more byte to carry any text.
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
    // The stored length may claim more than was given: with 500 stored and 120 bytes after the
    // header, only 120 are read.
    auto length = juce::jmin ((size_t) storedLength, available);
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    // The text ends at the framing's zero byte, as a C string would.
    if (const auto* zero = static_cast<const char*> (memchr (text, 0, length)))
        length = (size_t) (zero - text);
    // This is checked before parsing, since StateXmlReader copies attribute bytes without
    // validating them.
    if (! isStrictUtf8 (text, length))
        return std::nullopt;

    auto xml = StateXmlReader (text, length).read();
    if (xml == nullptr || ! xml->hasTagName (rootTag))
        return std::nullopt;

    SessionState s;
    s.selectedFilePath = xml->getStringAttribute ("selectedFilePath");
    s.sessionFileName = xml->getStringAttribute ("sessionFileName");
    s.autoNotarizeEnabled = xml->getBoolAttribute ("autoNotarizeEnabled");
    s.isFileAttached = xml->getBoolAttribute ("isFileAttached");
    s.lastKnownModificationTimeMs = xml->getStringAttribute ("lastKnownModificationTimeMs", "0").getLargeIntValue();
    s.notarizationCount = xml->getIntAttribute ("notarizationCount");

    // When accountIds is missing or empty, walletAddresses is read in its place; both separate ids
    // with ';'.
    auto ids = xml->getStringAttribute ("accountIds");
    if (ids.isEmpty())
        ids = xml->getStringAttribute ("walletAddresses");
    if (ids.isNotEmpty())
        s.accountIds.addTokens (ids, ";", "");

    // A connected flag with no ids reads as not connected, and either attribute name may carry the
    // flag.
    s.isAccountConnected =
        (xml->getBoolAttribute ("isAccountConnected") || xml->getBoolAttribute ("isWalletConnected")) &&
        ! s.accountIds.isEmpty();

    s.sessionPairingId = xml->getStringAttribute ("sessionPairingId");
    s.sessionPairingCode = xml->getStringAttribute ("sessionPairingCode");
    s.corvaleSessionId = xml->getStringAttribute ("corvaleSessionId");
    return s;
}

// This only ever raises the count: with a stored count of 3 and receipts up to 5 it becomes 5, and
// with receipts up to 2 it stays 3.
void raiseCountToReceipts (SessionState& s)
{
    const auto file = fileAtPath (s.selectedFilePath);
    if (! file.existsAsFile())
        return;

    const auto highest = highestReceiptNumber (file);
    if (highest > s.notarizationCount)
        s.notarizationCount = highest;
}

} // namespace vantorel
