// Inputs from outside that once crashed, hung or corrupted the host, each through the reader that gets it.
#include "core/AccountStore.h"
#include "core/SessionState.h"
#include "service/ServiceAnswers.h"
#include "service/ServiceRequest.h"
#include "service/ServiceSettings.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vantorel;

namespace
{
std::string repeated (const std::string& piece, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}

/** JUCE's binary XML framing around the text, as a host hands a blob back. */
std::string framed (const std::string& xml)
{
    std::string blob ("VC2!");
    const auto n = (juce::uint32) xml.size();
    for (int i = 0; i < 4; ++i)
        blob += (char) ((n >> (8 * i)) & 0xff);
    return blob + xml + std::string (1, '\0');
}

bool stateRefused (const std::string& blob)
{
    return ! decodeState (blob.data(), blob.size()).has_value();
}

/** The answer as it comes off the wire, through the notarize answer's parser. */
bool answerRefused (const std::string& bytes)
{
    ServiceResponse response;
    response.streamObtained = true;
    response.body = juce::MemoryBlock (bytes.data(), bytes.size());
    const auto answer = parseNotarizeAnswer (response.text());
    return ! answer.ok && ! answer.success;
}

bool storeRefused (const std::string& bytes)
{
    return ! parseAccountStore (bytes.data(), bytes.size()).has_value();
}

bool settingsRefused (const std::string& bytes)
{
    return serviceUrlFromSettings (bytes.data(), bytes.size()).isEmpty();
}

struct Reproducer
{
    const char* name;
    std::function<bool (const std::string&)> refused;
    std::string input;
    bool expectRefused;
};
} // namespace

TEST (OutsideInputRegression, EveryReproducerIsReadSafely)
{
    const std::vector<Reproducer> table{
        // State blobs.
        { "blob: invalid UTF-8 in an attribute (negative-size copy)", stateRefused,
          framed ("<?"
                  "?><VantorelState t=\"\"accountIds=\"\xdf\xbc\xbb\"/>"),
          true },
        { "blob: processing instruction inside the root (endless loop)", stateRefused,
          framed ("<VantorelState><?x?>t</VantorelState>"), false },
        { "blob: unfinished entity before invalid bytes (endless loop)", stateRefused,
          framed ("<?"
                  "?><e s=\"&\xbb\xbe"),
          true },
        { "blob: invalid bytes in the declaration (read past the end)", stateRefused,
          framed ("<?" + repeated ("\xff", 64) + "?><VantorelState/>"), true },
        { "blob: unfinished character reference (read past the end)", stateRefused, framed ("<VantorelState>&#x"),
          true },
        { "blob: 31,000 nested elements (stack overflow)", stateRefused,
          framed ("<VantorelState>" + repeated ("<a>", 31000) + repeated ("</a>", 31000) + "</VantorelState>"), true },
        // Service answers. Numbers nobody can hold are read (safely) and spoil nothing else.
        { "answer: single-quoted string hiding a quote, then 100,000 brackets", answerRefused,
          "{\"success\":true,\"a\":'\"',\"b\":" + repeated ("[", 100000), true },
        { "answer: byte 0xFF in a string, then 44,000 brackets", answerRefused, "[\"\xff\"," + repeated ("[", 44000),
          true },
        { "answer: the single byte 0xF0", answerRefused, "\xf0", true },
        { "answer: 19-digit integer", answerRefused,
          "{\"success\":true,\"fingerprintHash\":\"f\",\"n\":1234567890123456789}", false },
        { "answer: 10-digit exponent", answerRefused, "{\"success\":true,\"n\":1e1234567890}", false },
        { "answer: a sound one still reads", answerRefused, "{\"success\":true,\"fingerprintHash\":\"f\"}", false },
        // Account store and settings files.
        { "accounts.json: 100,000 brackets", storeRefused, "{\"accounts\":" + repeated ("[", 100000), true },
        // Local files are read as JUCE's reader read them (without handing it the bytes): the 20-digit integer, the
        // Latin-1 letter and the long exponent below now read.
        { "accounts.json: 20-digit integer", storeRefused, "{\"accounts\":[\"a\"],\"n\":-99999999999999999999}",
          false },
        { "accounts.json: invalid UTF-8 (a Latin-1 letter)", storeRefused, "{\"accounts\":[\"a\xe0\"]}", false },
        { "accounts.json: a sound one still reads", storeRefused, "{\"accounts\":[\"a\"]}", false },
        { "settings.json: 60,000 nested objects", settingsRefused,
          "{\"serviceUrl\":\"http://x\",\"a\":" + repeated ("{\"a\":", 60000), true },
        { "settings.json: 11-digit exponent", settingsRefused, "{\"serviceUrl\":\"http://x\",\"n\":1.5E-99999999999}",
          false },
        { "settings.json: a sound one still reads", settingsRefused, "{\"serviceUrl\":\"http://x\"}", false },
    };

    for (const auto& row : table)
        EXPECT_EQ (row.refused (row.input), row.expectRefused) << row.name;
}

TEST (OutsideInputRegression, StateWithContentKeepsTheRootsAttributesOnly)
{
    const auto blob =
        framed ("<?xml version=\"1.0\"?> <!-- c --><VantorelState notarizationCount='4' accountIds=\"a;b\" "
                "sessionFileName=\"&#x1F3B5;&amp;&#233;\"><child x=\"1\"><![CDATA[<<]]>text</child>"
                "<?pi?></VantorelState>");
    const auto state = decodeState (blob.data(), blob.size());
    ASSERT_TRUE (state.has_value());
    EXPECT_EQ (state->notarizationCount, 4);
    EXPECT_EQ (state->accountIds, juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (state->sessionFileName, juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5&\xc3\xa9"));

    // Not well formed inside the root, or an end tag that does not match: refused.
    for (const auto* xml :
         { "<VantorelState><a></b></VantorelState>", "<VantorelState><a></VantorelState>",
           "<VantorelState a=\"1\" a2=\"<\"/>", "<VantorelState a=\"&bogus;\"/>", "<VantorelState a=\"&#0;\"/>",
           "<VantorelState a=\"&#xD800;\"/>", "<VantorelState a=\"1\"b=\"2\"/>", "<VantorelState/> trailing" })
        EXPECT_FALSE (decodeState (framed (xml).data(), framed (xml).size()).has_value()) << xml;
}
