/*
 * Tests the strict JSON reader readJson, the writer writeJson and the UTF-8 helpers. readJson
 * turns text into a juce::var within a byte limit. Text it refuses reads as a void var, and so
 * does a number no double can hold, while the rest of the document is kept. The writer's output
 * must read back equal both here and in JUCE's parser, and the three UTF-8 functions must agree on
 * every input.
 */
#include "core/JsonText.h"
#include "core/Utf8.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace
{
juce::var read (const std::string& text)
{
    // The limit is 1 << 20 = 1,048,576 bytes, well above every text these tests build.
    return readJson (text.data(), text.size(), 1 << 20);
}

std::string repeated (const std::string& piece, int count)
{
    // Builds long inputs for the nesting and number tests.
    std::string s;
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}
} // namespace

TEST (JsonText, ReadsWhatJuceWritesWithTheSameShapes)
{
    // "big" is 2^53 + 1, which no double holds exactly. Reading it back exact as int64 shows
    // integers are not read through a double.
    const auto v = read (R"( {"i": -2147483647, "big": 9007199254740993, "d": 1.5e-3, "t": true, "f": false,
                            "n": null, "s": "a\"\\\/\b\f\n\r\t\a\u00e9", "a": [1, [2], {}], "o": {"k": "v"}} )");
    ASSERT_TRUE (v.isObject());
    EXPECT_TRUE (v["i"].isInt());
    EXPECT_EQ ((int) v["i"], -2147483647);
    EXPECT_TRUE (v["big"].isInt64());
    EXPECT_EQ ((juce::int64) v["big"], 9007199254740993LL);
    EXPECT_DOUBLE_EQ ((double) v["d"], 0.0015);
    EXPECT_TRUE (v["t"].isBool() && (bool) v["t"]);
    EXPECT_TRUE (v["f"].isBool() && ! (bool) v["f"]);
    EXPECT_TRUE (v["n"].isVoid());
    EXPECT_EQ (v["s"].toString(), juce::String::fromUTF8 ("a\"\\/\b\f\n\r\t\a\xc3\xa9"));
    EXPECT_EQ (v["a"].size(), 3);
    EXPECT_EQ (v["o"]["k"].toString(), "v");

    // JUCE's own writer, read back equal.
    const auto written = juce::JSON::toString (v);
    // Writing, reading and writing again gives the same text, so nothing is lost on the round
    // trip.
    EXPECT_EQ (juce::JSON::toString (readJson (written, 1 << 20)), written);
}

TEST (JsonText, RefusesWhatIsNotStrictBoundedJson)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    // Each text must read as void, including those that put an error before 100000 or 44000
    // opening brackets.
    const std::vector<Case> cases{
        { "empty", "" },
        { "a bare string at the top", "\"x\"" },
        { "single-quoted string", "{\"a\":'x'}" },
        { "single quote hiding a bracket from a guard",
          "{\"success\":true,\"a\":'\"',\"b\":" + repeated ("[", 100000) },
        { "invalid byte in a string", "[\"\xff\",1]" },
        { "invalid byte before deep nesting", "[\"\xff\"," + repeated ("[", 44000) },
        { "lone lead byte", "\xf0" },
        { "overlong encoding", "[\"\xc0\xaf\"]" },
        { "encoded surrogate", "[\"\xed\xa0\x80\"]" },
        { "nesting one over the limit", repeated ("[", maxJsonDepth + 1) + repeated ("]", maxJsonDepth + 1) },
        { "leading zero", "[01]" },
        { "leading zero of a long integer", "[012345678901234567890]" },
        { "exponent without digits", "[1e]" },
        { "fraction without digits", "[1.e5]" },
        { "plus sign", "[+1]" },
        { "minus then space", "[- 1]" },
        { "trailing garbage", "{} x" },
        { "empty property name", "{\"\":1}" },
        { "escaped zero", "[\"a\\u0000b\"]" },
        { "raw control character", "[\"a\tb\"]" },
        { "unknown escape", "[\"\\q\"]" },
        { "short unicode escape", "[\"\\u12\"]" },
        { "unterminated", "{\"a\":[1,2" },
        { "trailing comma", "[1,]" },
        { "zero byte", std::string ("[1]\0", 4) },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (read (c.text).isVoid()) << c.name;

    // At the limit still reads.
    EXPECT_TRUE (read (repeated ("[", maxJsonDepth) + repeated ("]", maxJsonDepth)).isArray());
    EXPECT_TRUE (read ("[123456789012345678, -1.5e-300, 1E+308]").isArray());
    // Longer than allowed.
    EXPECT_TRUE (readJson ("[1, 2]", 6, 5).isVoid());
}

TEST (JsonText, EveryWellFormedNumberIsReadAndThoseNoDoubleHoldsReadAsNull)
{
    struct Case
    {
        const char* text;
        enum
        {
            asInt,
            asInt64,
            asDouble,
            asNull
        } kind;
        double value;
    };
    // Values past int64, such as 9223372036854775808, fall back to double. An exponent with many
    // leading zeros still means 2, so it gives 100. Overflow and underflow alike give null.
    const Case cases[] = {
        { "2147483647", Case::asInt, 2147483647.0 },
        { "-2147483648", Case::asInt64, -2147483648.0 },
        { "9223372036854775807", Case::asInt64, 9223372036854775807.0 },
        { "-9223372036854775807", Case::asInt64, -9223372036854775807.0 },
        { "9223372036854775808", Case::asDouble, 9223372036854775808.0 },
        { "1734048000123456789", Case::asInt64, 1734048000123456789.0 },
        { "-99999999999999999999", Case::asDouble, -99999999999999999999.0 },
        { "123456789012345678901234567890", Case::asDouble, 123456789012345678901234567890.0 },
        { "1e308", Case::asDouble, 1e308 },
        { "1e0000000000000000000000000000000000000000000000000000000000000000002", Case::asDouble, 100.0 },
        { "1e400", Case::asNull, 0 },
        { "-1e400", Case::asNull, 0 },
        { "1e-400", Case::asNull, 0 },
        { "1e1234567890", Case::asNull, 0 },
        { "2E+308", Case::asNull, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The number sits between other members so that a null number is shown not to stop the
        // reading of "after".
        const auto v = read (std::string ("{\"n\": ") + c.text + ", \"after\": \"kept\"}");
        ASSERT_TRUE (v.isObject());
        EXPECT_EQ (v["after"].toString(), "kept");
        const auto n = v["n"];
        switch (c.kind)
        {
            case Case::asInt:
                EXPECT_TRUE (n.isInt());
                break;
            case Case::asInt64:
                EXPECT_TRUE (n.isInt64());
                break;
            case Case::asDouble:
                EXPECT_TRUE (n.isDouble());
                break;
            case Case::asNull:
                EXPECT_TRUE (n.isVoid());
                // A number that reads as null keeps its property with a void value rather than
                // dropping it.
                EXPECT_TRUE (v.getDynamicObject()->hasProperty ("n"));
                break;
        }
        if (c.kind != Case::asNull)
        {
            EXPECT_DOUBLE_EQ ((double) n, c.value);
        }
    }

    // A number nobody could hold, a hundred thousand digits long, is still read quickly and whole.
    const auto longOne = read ("[" + repeated ("9", 100000) + ", 1]");
    ASSERT_TRUE (longOne.isArray());
    EXPECT_TRUE (longOne[0].isVoid());
    EXPECT_EQ ((int) longOne[1], 1);
}

TEST (JsonText, SurrogateEscapesJoinAndLoneOnesAreReplaced)
{
    // A joined pair, a lone high half, a lone low half followed by x, and a high half followed by
    // a non-surrogate escape. Each lone half becomes the same replacement bytes.
    const auto v = read (R"(["DJ \ud83c\udfb5", "\ud83c", "\udfb5x", "\ud83c\u0041"])");
    ASSERT_TRUE (v.isArray());
    EXPECT_EQ (v[0].toString(), juce::String::fromUTF8 ("DJ \xf0\x9f\x8e\xb5"));
    EXPECT_EQ (v[1].toString(), juce::String::fromUTF8 ("\xef\xbf\xbd"));
    EXPECT_EQ (v[2].toString(), juce::String::fromUTF8 ("\xef\xbf\xbdx"));
    EXPECT_EQ (v[3].toString(), juce::String::fromUTF8 ("\xef\xbf\xbd"
                                                        "A"));
}

TEST (JsonText, CharactersOutsideTheBmpAreWrittenAsUtf8AndReadBackEqual)
{
    auto* o = new juce::DynamicObject();
    const auto alias = juce::String::fromUTF8 ("DJ \xf0\x9f\x8e\xb5 \\ud83c \xc3\xa9");
    o->setProperty ("alias", alias);
    // The var takes reference-counted ownership of the object, so o is never deleted by hand.
    const juce::var value (o);

    const auto text = writeJson (value);
    EXPECT_TRUE (text.contains (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"))) << text;
    // The character is written as raw UTF-8, never as an escaped surrogate pair.
    EXPECT_FALSE (text.containsIgnoreCase ("\\ud83c\\udf")) << text;
    EXPECT_TRUE (text.contains ("\\\\ud83c")) << text; // a literal backslash stays escaped
    EXPECT_EQ (readJson (text, 1 << 20)["alias"].toString(), alias);
    // JUCE's own reader still reads it.
    EXPECT_EQ (juce::JSON::parse (text)["alias"].toString(), alias);
}

TEST (Utf8, StrictValidationAndReplacement)
{
    struct Case
    {
        std::string bytes;
        bool valid;
        const char* replaced;
    };
    const std::vector<Case> cases{
        { "abc", true, "abc" },
        { "\xc3\xa9", true, "\xc3\xa9" },
        { "\xf0\x9f\x8e\xb5", true, "\xf0\x9f\x8e\xb5" },
        { "\xdf\xbc\xbb", false, "\xdf\xbc\xef\xbf\xbd" },
        { "\xe2\x82", false, "\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xc0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { std::string ("a\0b", 3), false,
          "a\xef\xbf\xbd"
          "b" },
    };
    for (const auto& c : cases)
    {
        // The expected replacement text is printed as a label if validity differs.
        EXPECT_EQ (isStrictUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << c.replaced;
        EXPECT_EQ (stringFromStrictUtf8 (c.bytes.data(), c.bytes.size()).has_value(), c.valid);
        // Invalid input is replaced rather than refused, and a zero byte counts as invalid while
        // the letters around it stay.
        EXPECT_EQ (stringFromUtf8Replacing (c.bytes.data(), c.bytes.size()), juce::String::fromUTF8 (c.replaced));
    }
}
