// The lenient reading of files people edit by hand: what JUCE's reader accepted is read, with every letter;
// the bounds stay; the strict reading of service answers is untouched.
#include "core/JsonText.h"
#include "core/Utf8.h"
#include "support/JucePrinters.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::string_literals;

namespace
{
juce::var readLocal (const std::string& text)
{
    return readLocalJson (text.data(), text.size(), 1 << 20).value;
}

juce::String utf8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}
} // namespace

TEST (LocalJson, ReadsWhatJucesReaderAccepted)
{
    struct Case
    {
        std::string text;
        juce::String expected; // the value of "k", or of the first array element
        bool juceReadsItToo;   // JUCE's own reader gives the same (not for bytes it would mangle)
    };
    const Case cases[] = {
        { R"({"k": "v",})", "v", true },
        { R"({"k": ["v",]})", "v", true },
        { R"({"k": 'v'})", "v", true },
        { R"({"k": 'say "hi"'})", "say \"hi\"", true },
        { R"({"k": "O\'Brien"})", "O'Brien", true },
        { R"({"k": "\q\%"})", "q%", true },
        { "{\"k\": \"a\tb\nc\rd\"}", "a\tb\nc\rd", true },
        { R"({"k": "v"} and whatever follows)", "v", true },
        { R"({"k": "v"}})", "v", true },
        // JUCE read this too, but overflowing a signed integer on the way (undefined behaviour).
        { R"({"n": 007, "m": - 5, "big": 123456789012345678901234567890, "k": "v"})", "v", false },
        { "\xEF\xBB\xBF{\"k\": \"v\"}", "v", true },
        // JUCE's reader broke characters outside the Basic Multilingual Plane; they are read whole here.
        { R"({"k": "\u00e9\ud83c\udfb5"})", utf8 ("\xc3\xa9\xf0\x9f\x8e\xb5"), false },
        { "{\"k\": \"Jos\xe9 M\xfcller\"}", utf8 ("Jos\xc3\xa9 M\xc3\xbcller"), false },
        { "{\"k\": \"\xc3\xa9 and \xe9\"}", utf8 ("\xc3\xa9 and \xc3\xa9"), false }, // UTF-8 and Latin-1 mixed
        { "{\"k\": \"\\\xe9\"}", utf8 ("\xc3\xa9"), false },                         // an escaped Latin-1 letter
        { utf16WithByteOrderMark (u"{\"k\": \"Jos\u00e9 \U0001F3B5\",}", true), utf8 ("Jos\xc3\xa9 \xf0\x9f\x8e\xb5"),
          false },
        { utf16WithByteOrderMark (u"{\"k\": \"Jos\u00e9\",}", true), utf8 ("Jos\xc3\xa9"), true },
        { utf16WithByteOrderMark (u"{\"k\": 'v'}", false), "v", true },
        { std::string ("{\"k\": \"v\"}\0{", 12), "v", true }, // a zero byte ends the text
    };
    for (const auto& c : cases)
    {
        const auto v = readLocal (c.text);
        ASSERT_TRUE (v.isObject()) << c.text;
        const auto& k = v["k"];
        EXPECT_EQ (k.isArray() ? k[0].toString() : k.toString(), c.expected) << c.text;

        if (c.juceReadsItToo)
        {
            const auto juce =
                juce::JSON::parse (juce::String::createStringFromData (c.text.data(), (int) c.text.size()));
            ASSERT_TRUE (juce.isObject()) << c.text;
            EXPECT_EQ (juce["k"].isArray() ? juce["k"][0].toString() : juce["k"].toString(), c.expected) << c.text;
        }
    }
}

TEST (LocalJson, NumbersAsJuceReadThem)
{
    const auto v =
        readLocal (R"([007, - 5, 123456789012345678901234567890, 1.5e3, -2.5, 1e999, 1e-999, 9223372036854775807])");
    ASSERT_TRUE (v.isArray());
    EXPECT_EQ ((int) v[0], 7);
    EXPECT_EQ ((int) v[1], -5);
    EXPECT_TRUE (v[2].isDouble());
    EXPECT_DOUBLE_EQ ((double) v[2], 1.2345678901234568e29);
    EXPECT_DOUBLE_EQ ((double) v[3], 1500.0);
    EXPECT_DOUBLE_EQ ((double) v[4], -2.5);
    EXPECT_TRUE (std::isinf ((double) v[5]));
    EXPECT_EQ ((double) v[6], 0.0);
    EXPECT_EQ ((juce::int64) v[7], std::numeric_limits<juce::int64>::max());
}

TEST (LocalJson, WhatJucesReaderRefusedIsRefusedWithAReason)
{
    const std::string cases[] = {
        "",
        "   ",
        "not json",
        "\"just a string\"",
        R"({'k': "single-quoted names never were read"})",
        R"({"k": ["a",,]})",
        R"({,})",
        R"([,])",
        R"({"k": "v")",
        R"({"k": "unterminated})",
        R"({"": 1})",
        R"({"k": "\u0000"})",
        R"({"k": "\u12"})",
        R"({"k": +5})",
        R"({"k": .5})",
        R"({"k": 5x})",
        R"({"k": tru})",
        std::string ("{\"k\": \"a\0b\"}", 12),
        "{\"k\": " + std::string (100, '[') + std::string (100, ']') + "}",
    };
    for (const auto& text : cases)
    {
        const auto reading = readLocalJson (text.data(), text.size(), 1 << 20);
        EXPECT_TRUE (reading.value.isVoid()) << text;
        EXPECT_TRUE (reading.problem.isNotEmpty()) << text;
    }

    const auto deep = "{\"k\": " + std::string (100, '[') + std::string (100, ']') + "}";
    EXPECT_TRUE (readLocalJson (deep.data(), deep.size(), 1 << 20).problem.contains ("deep"));
    const std::string broken = "{\n  \"k\": [\"a\",,]\n}";
    EXPECT_EQ (readLocalJson (broken.data(), broken.size(), 1 << 20).problem,
               "it is not JSON that can be read (line 2, column 13)");
    const std::string big = "{\"k\": \"" + std::string (100, 'x') + "\"}";
    EXPECT_TRUE (readLocalJson (big.data(), big.size(), 50).problem.contains ("larger than 50 bytes"));
    EXPECT_TRUE (readLocalJson (big.data(), big.size(), big.size()).value.isObject());
}

TEST (LocalJson, DecodedTextIsAlwaysStrictUtf8)
{
    struct Case
    {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        { "plain", "plain" },
        { "\xEF\xBB\xBF"
          "bom",
          "bom" },
        { "\xe9\xff\x80", "\xc3\xa9\xc3\xbf\xc2\x80" },
        { "\xc3\xa9\xc3", "\xc3\xa9\xc3\x83" },         // a truncated sequence's byte is a letter
        { "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80" }, // an encoded surrogate is not UTF-8
        { "ab\0cd"s, "ab" },
        { "\xFF\xFE"
          "a\0\x00\xD8"s,
          "a\xef\xbf\xbd" }, // a lone surrogate
        { "\xFF\xFE"
          "a\0b"s,
          "a" }, // an odd byte at the end
        { "\xFE\xFF\xD8\x3C\xDF\xB5\0z"s, "\xf0\x9f\x8e\xb5z" },
        { "\xFE\xFF\0a\0\0\0b"s, "a" },
    };
    for (const auto& c : cases)
    {
        const auto text = decodeLocalText (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text, c.expected) << c.bytes;
        EXPECT_TRUE (isStrictUtf8 (text.data(), text.size())) << c.bytes;
    }
}

// The lenient reading is a mode of its own: service answers are read as strictly as before.
TEST (LocalJson, StrictReadingIsUnchanged)
{
    for (const std::string text : { R"({"k": "v",})", R"({"k": 'v'})", R"({"k": "v"} x)", "{\"k\": \"\xe9\"}",
                                    "{\"k\": \"a\tb\"}", R"({"k": 007})" })
        EXPECT_TRUE (readJson (text.data(), text.size(), 1 << 20).isVoid()) << text;
}
