/*
 * Checks how the service address is chosen and cleaned. normaliseServiceUrl trims the text, drops
 * trailing slashes, and returns an empty string for anything that is not a plain http or https
 * address. serviceBaseUrl tries three sources in order: the VANTOREL_SERVICE_URL variable, then
 * the "serviceUrl" string in settings.json in the data folder, then the build default. It takes a
 * source only if it survives that normalisation. A refused settings file is also checked to leave
 * one local log line for each version of the file.
 */
#include "core/LocalLog.h"
#include "service/ServiceSettings.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel;
using vantorel::test::ScopedEnv;
using vantorel::test::utf16WithByteOrderMark;

TEST (ServiceSettings, OnlyHttpAndHttpsAddressesAreAccepted)
{
    struct Case
    {
        const char* candidate;
        const char* expected;
    };
    const Case cases[] = {
        { "http://127.0.0.1:8787", "http://127.0.0.1:8787" },
        { "https://svc.example/", "https://svc.example" },
        { " HTTPS://svc.example/base// ", "HTTPS://svc.example/base" },
        { "ftp://svc.example", "" },
        { "file:///etc", "" },
        { "svc.example", "" },
        { "http://", "" },
        { "https:///", "" },
        { "http://svc.example/?x=1", "" },
        { "http://svc.example/#top", "" },
        { "http://svc example", "" },
        { "http://svc.example/\r\nX: 1", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (normaliseServiceUrl (c.candidate), c.expected) << c.candidate;
}

class ServiceBaseUrl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp stops here, before deleting anything, if the data folder does not lie under HOME.
        ASSERT_TRUE (
            vantorelDataFolder().isAChildOf (juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", "/"))));
        // Each test starts with no data folder, so a settings file written by an earlier test
        // cannot leak in.
        vantorelDataFolder().deleteRecursively();
    }
    void TearDown() override { vantorelDataFolder().deleteRecursively(); }

    // Recreates the folder first, because SetUp and the tests themselves delete it.
    static void writeSettings (const juce::String& text)
    {
        vantorelDataFolder().createDirectory();
        // This ASSERT returns only from this helper, so a failed write does not stop the calling
        // test.
        ASSERT_TRUE (vantorelDataFolder().getChildFile ("settings.json").replaceWithText (text));
    }
};

TEST_F (ServiceBaseUrl, EnvironmentFirstThenSettingsThenBuildDefault)
{
    // A valid settings address is in place, so the next two blocks show which source wins.
    writeSettings (R"({"serviceUrl": "https://from-settings.example/"})");
    {
        // The variable wins over settings, and its trailing slash is removed.
        ScopedEnv env ("VANTOREL_SERVICE_URL", "http://from-env.example:1/");
        EXPECT_EQ (serviceBaseUrl(), "http://from-env.example:1");
    }
    {
        ScopedEnv env ("VANTOREL_SERVICE_URL", "ftp://refused.example"); // refused, falls through
        EXPECT_EQ (serviceBaseUrl(), "https://from-settings.example");
    }

    // An empty variable counts as unset, so settings.json is consulted from here on.
    ScopedEnv env ("VANTOREL_SERVICE_URL", "");
    // Each file is refused for a different reason: a refused scheme, a number instead of a string,
    // an array instead of an object, and text that is not JSON.
    for (auto* settings : { R"({"serviceUrl": "file:///etc"})", R"({"serviceUrl": 42})", "[1]", "not json" })
    {
        writeSettings (settings);
        // The expected value is the normalised form of the build default, not its raw text.
        EXPECT_EQ (serviceBaseUrl(), normaliseServiceUrl (VANTOREL_DEFAULT_SERVICE_URL)) << settings;
    }
    // With no settings file at all, the build default is used.
    vantorelDataFolder().deleteRecursively();
    EXPECT_EQ (serviceBaseUrl(), normaliseServiceUrl (VANTOREL_DEFAULT_SERVICE_URL));
    // Shows the build default itself passes normalisation rather than collapsing to an empty
    // string.
    EXPECT_TRUE (serviceBaseUrl().isNotEmpty());
}

TEST_F (ServiceBaseUrl, SettingsFileSitsBesideTheAccountStore)
{
    // The test main sets HOME and clears XDG_CONFIG_HOME.
    EXPECT_EQ (vantorelDataFolder().getFullPathName(),
               juce::SystemStats::getEnvironmentVariable ("HOME", "?") + "/.config/Vantorel");
}

// settings.json edited by hand is read as JUCE's reader read it.
TEST_F (ServiceBaseUrl, HandEditedSettingsAreRead)
{
    // Clears the variable so that only settings.json decides the result.
    ScopedEnv env ("VANTOREL_SERVICE_URL", "");
    // Loose forms that are still accepted: a trailing comma, single quotes, a UTF-8 byte order
    // mark, text after the object, a stray high byte with a tab, and UTF-16 with a byte order
    // mark.
    for (const std::string& text :
         { std::string (R"({"serviceUrl": "https://hand.example/",})"),
           std::string (R"({"serviceUrl": 'https://hand.example'})"),
           std::string ("\xEF\xBB\xBF{\"serviceUrl\": \"https://hand.example\"}"),
           std::string ("{\"serviceUrl\": \"https://hand.example\"}\n# my service\n"),
           std::string ("{\"note\": \"caf\xe9\",\n \"serviceUrl\":\t\"https://hand.example\"}"),
           utf16WithByteOrderMark (u"{\"serviceUrl\": \"https://hand.example\"}", true) })
    {
        vantorelDataFolder().createDirectory();
        // replaceWithData writes the raw bytes, so byte order marks and non-UTF-8 bytes reach the
        // file as given.
        ASSERT_TRUE (vantorelDataFolder().getChildFile ("settings.json").replaceWithData (text.data(), text.size()));
        EXPECT_EQ (serviceBaseUrl(), "https://hand.example") << text;
    }
}

// A refused settings.json still falls back to the build default, and the log says which file and why, once
// for each version of the file rather than for every request.
TEST_F (ServiceBaseUrl, RefusedSettingsAreLoggedOnceWithTheReason)
{
    ScopedEnv env ("VANTOREL_SERVICE_URL", "");
    struct Case
    {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        { "{\"serviceUrl\": \"https://x.example\"", "not JSON that can be read (line 1, column 35)" },
        { "[\"https://x.example\"]", "no JSON object" },
        { R"({"serviceURL": "https://x.example"})", "no \"serviceUrl\" string" },
        { R"({"serviceUrl": 8787})", "no \"serviceUrl\" string" },
        { R"({"serviceUrl": "ftp://x.example"})", "not an http or https address" },
        { "{\"serviceUrl\": \"" + std::string (maxSettingsFileBytes, 'x') + "\"}", "larger than" },
    };
    const auto log = localLogFile();
    // This counts the log lines expected so far; each refused case must add exactly one.
    int lines = 0;
    for (const auto& c : cases)
    {
        vantorelDataFolder().createDirectory();
        const auto settings = vantorelDataFolder().getChildFile ("settings.json");
        ASSERT_TRUE (settings.replaceWithData (c.text.data(), c.text.size()));
        // Three lookups of the same file version must still leave a single log line.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (serviceBaseUrl(), normaliseServiceUrl (VANTOREL_DEFAULT_SERVICE_URL)) << c.text.substr (0, 80);

        juce::StringArray logLines;
        // trimEnd stops the final newline from counting as an empty extra line.
        logLines.addLines (log.loadFileAsString().trimEnd());
        // ASSERT ends the test on a mismatch, so the index on the next line stays in range.
        ASSERT_EQ (logLines.size(), ++lines) << log.loadFileAsString();
        const auto& line = logLines[lines - 1];
        EXPECT_TRUE (line.contains (settings.getFullPathName())) << line;
        EXPECT_TRUE (line.contains (c.reason)) << line;
        EXPECT_TRUE (line.contains (normaliseServiceUrl (VANTOREL_DEFAULT_SERVICE_URL))) << line;
    }

    // A settings file that is fine again is used, and says nothing.
    writeSettings (R"({"serviceUrl": "https://fine.example"})");
    // An accepted file is used and adds no log line, which the count below checks.
    EXPECT_EQ (serviceBaseUrl(), "https://fine.example");
    juce::StringArray logLines;
    logLines.addLines (log.loadFileAsString().trimEnd());
    EXPECT_EQ (logLines.size(), lines);
}
