// The Windows build's account flows under Wine against corvale-dev running natively on 127.0.0.1: the
// pairing, the session QR picture and the contributor list all go through juce::URL (WinINet). The phone
// is headless Chromium on the Linux side, reached through phone-bridge.py (with-phone), which also reads
// the QR pictures the plug-in shows with zbar.
#include "core/VantorelProcessor.h"
#include "flows/FlowSupport.h"
#include "service/ServiceEndpoints.h"
#include "support/EditorProbe.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
juce::String environment (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr ? juce::String (value) : juce::String();
}

/** One request to the phone bridge, sent from a thread while the message loop keeps going (the plug-in's
    polls post their results to it); the bridge's JSON answer. */
juce::var askPhone (const juce::String& path, const juce::StringPairArray& parameters, const juce::MemoryBlock& body)
{
    juce::URL url (environment ("VANTOREL_PHONE_URL") + path);
    for (const auto& key : parameters.getAllKeys())
        url = url.withParameter (key, parameters[key]);
    url = url.withPOSTData (body.isEmpty() ? juce::MemoryBlock ("-", 1) : body);

    juce::String answer;
    std::atomic<bool> done{ false };
    std::thread asking (
        [&]
        {
            const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                     .withConnectionTimeoutMs (150000);
            if (auto stream = url.createInputStream (options))
                answer = stream->readEntireStreamAsString();
            done = true;
        });
    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, 160000)) << "the phone bridge did not answer " << path;
    asking.join();
    return juce::JSON::parse (answer);
}

/** What a phone's camera reads in the picture. */
juce::String scan (const juce::Image& picture)
{
    juce::MemoryOutputStream png;
    if (! picture.isValid() || ! juce::PNGImageFormat().writeImageToStream (picture, png))
        return {};
    return askPhone ("/scan", {}, png.getMemoryBlock())["text"].toString();
}

/** Asks the phone at `path` to act for a contributor, where `key` says what to act on. */
juce::var askPhoneAs (const juce::String& path, const juce::String& key, const juce::String& value,
                      const juce::String& alias, const juce::String& name, const juce::String& role)
{
    juce::StringPairArray parameters;
    parameters.set (key, value);
    parameters.set ("alias", alias);
    parameters.set ("name", name);
    parameters.set ("role", role);
    return askPhone (path, parameters, {});
}

juce::var connectPhone (const juce::String& address, const juce::String& alias, const juce::String& name,
                        const juce::String& role)
{
    return askPhoneAs ("/connect", "address", address, alias, name, role);
}

/** A contributor who joins the session from a pairing of their own, which this instance never polls. */
juce::var joinElsewhere (const juce::String& code, const juce::String& alias, const juce::String& name,
                         const juce::String& role)
{
    return askPhoneAs ("/join", "code", code, alias, name, role);
}

juce::File storeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vantorel");
}

class WindowsFlows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        serviceUrl = environment ("VANTOREL_SERVICE_URL");
        ASSERT_TRUE (serviceUrl.startsWith ("http://127.0.0.1:") && ! serviceUrl.endsWith (":9")) << serviceUrl;
        ASSERT_TRUE (environment ("VANTOREL_PHONE_URL").startsWith ("http://127.0.0.1:")) << "run through with-phone";

        // Accounts of earlier runs would join this instance as local ones.
        storeFolder().deleteRecursively();
        saved = flowTimings();
        flowTimings().pairingPollIntervalMs = 200;
        flowTimings().sessionQrPollIntervalMs = 200;
        processor = std::make_unique<VantorelProcessor>();
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        flowTimings() = saved;
        storeFolder().deleteRecursively();
    }

    juce::String serviceUrl;
    std::unique_ptr<VantorelProcessor> processor;
    std::unique_ptr<VantorelEditor> editor;

private:
    FlowTimings saved;
};

juce::String otherThan (const juce::StringArray& ids, const juce::StringArray& known)
{
    for (const auto& id : ids)
        if (! known.contains (id))
            return id;
    return {};
}
} // namespace

TEST_F (WindowsFlows, PairingSessionQrAndContributorListThroughTheDevelopmentService)
{
    ASSERT_TRUE (processor->accountIds.isEmpty()) << processor->accountIds.joinIntoString (",");
    editor = std::make_unique<VantorelEditor> (*processor);
    const auto code = processor->corvaleSessionId;
    ASSERT_EQ (code.length(), 6);
    const auto connectPrefix = serviceUrl + "/connect?code=" + code + "&pair=";

    // The session QR picture arrives for the session's code; it names a pairing of its own.
    ASSERT_TRUE (pumpUntil ([&] { return probe (*editor).shownSessionQr().isValid(); }, 30000));
    const auto sessionAddress = scan (probe (*editor).shownSessionQr());
    EXPECT_TRUE (sessionAddress.startsWith (connectPrefix)) << sessionAddress;
    EXPECT_GT (sessionAddress.length(), connectPrefix.length());

    // Settings → pair: the dialog's picture is the pairing's address; the phone connects through it.
    probe (*editor).initiatePairing();
    ASSERT_TRUE (pumpUntil ([&] { return probe (*editor).qrPairingDialog() != nullptr; }, 30000));
    const auto pairingAddress = scan (probe (*editor).qrPairingDialog()->content->qrImage);
    EXPECT_EQ (pairingAddress, connectPrefix + processor->sessionPairingId);
    EXPECT_NE (pairingAddress, sessionAddress);

    auto outcome = connectPhone (pairingAddress, "Nova", "Nova Reyes", "Producer");
    ASSERT_TRUE ((bool) outcome["connected"]) << juce::JSON::toString (outcome, true);
    EXPECT_EQ (outcome["sessionShown"].toString(), code);
    EXPECT_TRUE (outcome["text"].toString().startsWith ("Connected as Nova Reyes (owner,primary)"))
        << outcome["text"].toString();

    // The pairing's poll sees it: the account joins and the dialog goes.
    ASSERT_TRUE (pumpUntil ([&] { return processor->accountIds.size() == 1; }, 30000));
    const auto nova = processor->accountIds[0];
    EXPECT_EQ (processor->accountAliases[nova], "Nova");
    EXPECT_EQ (processor->accountDisplayNames[nova], "Nova Reyes");
    EXPECT_TRUE (pumpUntil ([&] { return probe (*editor).qrPairingDialog() == nullptr; }, 5000));

    // Someone scans the main view's picture: the session QR's own poll lets them join.
    outcome = connectPhone (sessionAddress, "Kai", "Kai Morrow", "Engineer");
    ASSERT_TRUE ((bool) outcome["connected"]) << juce::JSON::toString (outcome, true);
    ASSERT_TRUE (pumpUntil ([&] { return processor->accountIds.size() == 2; }, 30000));
    const auto kai = otherThan (processor->accountIds, { nova });
    EXPECT_EQ (processor->accountAliases[kai], "Kai");
    EXPECT_EQ (processor->accountDisplayNames[kai], "Kai Morrow");

    // A third joins from a pairing of their own: only the service's contributor list knows them.
    outcome = joinElsewhere (code, "Lumen", "Lumen Ortiz", "Mixer");
    ASSERT_TRUE ((bool) outcome["connected"]) << juce::JSON::toString (outcome, true);

    // The settings came back as the pairing ended, with the list as it was then; "Refresh" loads it again,
    // and the roles come only from it.
    ASSERT_TRUE (pumpUntil ([&] { return probe (*editor).settingsDialog() != nullptr; }, 30000));
    processor->contributorRoles.clear();
    probe (*editor).settingsDialog()->content->refreshButton.triggerClick();
    const auto listed = [&]
    {
        const auto* dialog = probe (*editor).settingsDialog();
        return processor->contributorRoles.size() == 3 && dialog != nullptr &&
               ! dialog->content->sessionOnlyAccountIds.isEmpty();
    };
    ASSERT_TRUE (pumpUntil (listed, 30000))
        << "the service now answers: " << sendRequest (endpoints::sessionContributors (serviceUrl, code)).text();
    const auto& content = *probe (*editor).settingsDialog()->content;
    EXPECT_EQ (content.accountIds, juce::StringArray (nova, kai));
    ASSERT_EQ (content.sessionOnlyAccountIds.size(), 1) << content.sessionOnlyAccountIds.joinIntoString (",");
    const auto lumen = content.sessionOnlyAccountIds[0];
    EXPECT_FALSE (lumen == nova || lumen == kai);
    EXPECT_EQ (processor->accountAliases[lumen], "Lumen");
    EXPECT_EQ (processor->accountDisplayNames[lumen], "Lumen Ortiz");
    EXPECT_TRUE (processor->ownerAccounts.contains (nova));
    EXPECT_FALSE (processor->ownerAccounts.contains (kai));
    for (const auto& [id, role] :
         { std::pair (nova, "Producer"), std::pair (kai, "Engineer"), std::pair (lumen, "Mixer") })
    {
        EXPECT_EQ (processor->contributorRoles[id], juce::StringArray (juce::String (role))) << id;
        const auto shown = content.contributorRoles.find (id);
        ASSERT_NE (shown, content.contributorRoles.end()) << id;
        EXPECT_EQ (shown->second, juce::StringArray (juce::String (role))) << id;
    }
}
