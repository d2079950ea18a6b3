#include "service/ServiceSettings.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel;
using vantorel::test::ScopedEnv;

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
        ASSERT_TRUE (
            vantorelDataFolder().isAChildOf (juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", "/"))));
        vantorelDataFolder().deleteRecursively();
    }
    void TearDown() override { vantorelDataFolder().deleteRecursively(); }

    static void writeSettings (const juce::String& text)
    {
        vantorelDataFolder().createDirectory();
        ASSERT_TRUE (vantorelDataFolder().getChildFile ("settings.json").replaceWithText (text));
    }
};

TEST_F (ServiceBaseUrl, EnvironmentFirstThenSettingsThenBuildDefault)
{
    writeSettings (R"({"serviceUrl": "https://from-settings.example/"})");
    {
        ScopedEnv env ("VANTOREL_SERVICE_URL", "http://from-env.example:1/");
        EXPECT_EQ (serviceBaseUrl(), "http://from-env.example:1");
    }
    {
        ScopedEnv env ("VANTOREL_SERVICE_URL", "ftp://refused.example"); // refused, falls through
        EXPECT_EQ (serviceBaseUrl(), "https://from-settings.example");
    }

    ScopedEnv env ("VANTOREL_SERVICE_URL", "");
    for (auto* settings : { R"({"serviceUrl": "file:///etc"})", R"({"serviceUrl": 42})", "[1]", "not json" })
    {
        writeSettings (settings);
        EXPECT_EQ (serviceBaseUrl(), normaliseServiceUrl (VANTOREL_DEFAULT_SERVICE_URL)) << settings;
    }
    vantorelDataFolder().deleteRecursively();
    EXPECT_EQ (serviceBaseUrl(), normaliseServiceUrl (VANTOREL_DEFAULT_SERVICE_URL));
    EXPECT_TRUE (serviceBaseUrl().isNotEmpty());
}

TEST_F (ServiceBaseUrl, SettingsFileSitsBesideTheAccountStore)
{
    // The test main sets HOME and clears XDG_CONFIG_HOME.
    EXPECT_EQ (vantorelDataFolder().getFullPathName(),
               juce::SystemStats::getEnvironmentVariable ("HOME", "?") + "/.config/Vantorel");
}
