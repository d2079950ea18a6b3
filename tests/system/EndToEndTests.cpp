// The whole system on one machine: the plug-in's processor and editor, the development service, and a
// phone played by headless Chromium. The QR picture the plug-in shows is read back with zbar, its
// address opened in the browser and "Connect" pressed; then the session file is saved and notarized.
#include "CorvaleDevFixture.h"

#include "core/VantorelProcessor.h"
#include "dialogs/Alerts.h"
#include "dialogs/QRPairingDialogWindow.h"
#include "editor/VantorelEditor.h"
#include "flows/FlowSupport.h"
#include "notarization/ReceiptScan.h"
#include "notarization/SessionHash.h"
#include "service/ServiceRequest.h"
#include "support/EditorProbe.h"
#include "support/ProgramRun.h"

using namespace vantorel;
using namespace vantorel::test;

namespace
{
/** What zbar reads in the picture. */
::testing::AssertionResult readQr (const juce::Image& picture, const TempDir& folder, juce::String& text)
{
    if (! picture.isValid())
        return ::testing::AssertionFailure() << "no picture";
    const auto file = folder.file ("qr.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture, out))
            return ::testing::AssertionFailure() << "cannot write " << file.getFullPathName();
    }
    const auto run = runProgram ({ "zbarimg", "--raw", "-q", file.getFullPathName() }, 30000, true);
    text = run.output.trim();
    return run.succeeded();
}

/** The phone: opens the address, creates an account with one contributor role and presses "Connect". */
juce::var phoneConnects (const juce::String& address, const juce::String& alias, const juce::String& displayName,
                         const juce::String& role)
{
    const auto script = juce::File (VANTOREL_SOURCE_DIR).getChildFile ("tests/browser/phone-connect.mjs");
    juce::StringArray command{ "node", script.getFullPathName(), address, alias, displayName, role };
    if (const auto* folder = std::getenv ("VANTOREL_SCREENSHOT_DIR"))
        command.add (juce::File (folder).getChildFile ("phone-" + alias + ".png").getFullPathName());

    // The script's own waits are scaled the same way and end well before this.
    const auto run = runProgram (command, 120000, true);
    const auto outcome = juce::JSON::parse (juce::StringArray::fromLines (run.output.trim()).strings.getLast());
    // A page that did not connect is reported with what it showed by the caller; anything else here is
    // the script itself failing.
    if (! outcome.isObject())
        ADD_FAILURE() << run.succeeded().message();
    return outcome;
}

juce::var readJsonFile (const juce::File& file)
{
    return juce::JSON::parse (file.loadFileAsString());
}

class EndToEnd : public CorvaleDevTest
{
protected:
    void SetUp() override
    {
        CorvaleDevTest::SetUp();
        saved = flowTimings();
        // The plug-in polls a pairing a fixed number of times: the interval sets how long the phone may take
        // (sixty polls for the pairing dialog), so it grows with the suite's time scale.
        flowTimings().pairingPollIntervalMs = scaled (250);
        flowTimings().sessionQrPollIntervalMs = scaled (250);
        alerts = std::make_unique<ScopedAlertRecorder>();
        processor = std::make_unique<VantorelProcessor>();
    }

    void TearDown() override
    {
        editor.reset();
        EXPECT_TRUE (waitForWorkers (scaled (10000)));
        pumpFor (20);
        processor.reset();
        alerts.reset();
        flowTimings() = saved;
        CorvaleDevTest::TearDown();
    }

    juce::File writeSession (const juce::String& content)
    {
        auto file = sessions.file ("Night Drive Project/Night Drive.als");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (content));
        return file;
    }

    juce::String connectAddress (const juce::String& code, const juce::String& pairingId) const
    {
        return juce::String (server->publicUrl()) + "/connect?code=" + code + "&pair=" + pairingId;
    }

    /** The record the service kept is the one the plug-in was told about, and its receipt lies beside the file. */
    void checkZint (const corvale::ZintRecord& record, const juce::File& sessionFile, int number)
    {
        SCOPED_TRACE ("Zint " + std::to_string (number));
        const auto manifestBytes = storedBytes (record.fingerprint);
        EXPECT_EQ (sha256Hex (manifestBytes), juce::String (record.fingerprint));
        const auto manifest = juce::JSON::parse (manifestBytes.toString());
        juce::MemoryBlock fileBytes;
        ASSERT_TRUE (sessionFile.loadFileAsData (fileBytes));
        EXPECT_EQ (manifest["manifestHash"].toString(), sessionHash (fileBytes.getData(), fileBytes.getSize()));
        EXPECT_TRUE (record.hashVerified);
        EXPECT_EQ (record.fileSource, "upload");
        EXPECT_EQ (record.zintNumber, number);

        const auto receipt = sessions.file ("Night Drive Project/Vantorel/Drevo/Night Drive_zint" +
                                            juce::String (number) + "_drevo.json");
        ASSERT_TRUE (receipt.existsAsFile()) << receipt.getFullPathName();
        const auto content = readJsonFile (receipt);
        EXPECT_EQ (content["fingerprintHash"].toString(), juce::String (record.fingerprint));
        EXPECT_EQ (content["sessionFilePath"].toString(), sessionFile.getFullPathName());
    }

    std::string shownAlerts() const
    {
        std::string text;
        for (const auto& a : alerts->alerts)
            text += "[" + a.title.toStdString() + ": " + a.message.toStdString() + "] ";
        return text;
    }

    std::unique_ptr<VantorelProcessor> processor;
    std::unique_ptr<VantorelEditor> editor;
    std::unique_ptr<ScopedAlertRecorder> alerts;
    TempDir scratch;

private:
    FlowTimings saved;
};
} // namespace

TEST_F (EndToEnd, PairFromThePhoneThenEverySaveIsNotarized)
{
    auto sessionFile = writeSession ("first take");
    editor = std::make_unique<VantorelEditor> (*processor);
    probe (*editor).handleChosenFile (sessionFile);
    ASSERT_TRUE (processor->isFileAttached);

    // Settings → pair: the plug-in asks the service for a pairing and shows its QR picture.
    probe (*editor).initiatePairing();
    ASSERT_TRUE (pumpUntil ([&] { return probe (*editor).qrPairingDialog() != nullptr; }, 15000)) << shownAlerts();
    const auto code = processor->corvaleSessionId;
    ASSERT_EQ (code.length(), 6);

    juce::String address;
    ASSERT_TRUE (readQr (probe (*editor).qrPairingDialog()->content->qrImage, scratch, address));
    EXPECT_EQ (address, connectAddress (code, processor->sessionPairingId));

    const auto outcome = phoneConnects (address, "Nova", "Nova Reyes", "Producer");
    ASSERT_TRUE ((bool) outcome["connected"]) << juce::JSON::toString (outcome, true);
    EXPECT_EQ (outcome["sessionShown"].toString(), code);
    EXPECT_TRUE (outcome["text"].toString().startsWith ("Connected as Nova Reyes (owner,primary)"));

    const auto members = store().members (code.toStdString());
    ASSERT_EQ (members.size(), 1u);
    const auto accountId = juce::String (members[0].accountId);
    EXPECT_EQ (members[0].contributorRoles, std::vector<std::string>{ "Producer" });

    // The plug-in's poll sees the completed pairing; the account joins and the attached file gets its first Zint.
    ASSERT_TRUE (pumpUntil ([&] { return processor->accountIds.contains (accountId); },
                            [&]
                            {
                                return "accounts [" + processor->accountIds.joinIntoString (",") +
                                       "], pairing poll running: " +
                                       juce::String ((int) probe (*editor).pairingPolling());
                            },
                            30000))
        << shownAlerts();
    EXPECT_EQ (processor->accountAliases[accountId], "Nova");
    EXPECT_EQ (processor->accountDisplayNames[accountId], "Nova Reyes");
    EXPECT_EQ (probe (*editor).qrPairingDialog(), nullptr);

    const auto zintCount = [&] { return "Zint count " + juce::String (processor->notarizationCount); };
    ASSERT_TRUE (pumpUntil ([&] { return processor->notarizationCount >= 1; }, zintCount, 20000)) << shownAlerts();
    auto records = store().zintsForSession (code.toStdString());
    ASSERT_EQ (records.size(), 1u);
    EXPECT_EQ (juce::String (records[0].fingerprint), processor->lastNotarizationHash);
    checkZint (records[0], sessionFile, 1);
    EXPECT_EQ (highestReceiptNumber (sessionFile), 1);

    // A later save of the session is noticed and notarized by itself.
    pumpFor (20);
    writeSession ("second take, longer than the first");
    ASSERT_TRUE (pumpUntil ([&] { return processor->notarizationCount >= 2; }, zintCount, 20000)) << shownAlerts();
    records = store().zintsForSession (code.toStdString());
    ASSERT_EQ (records.size(), 2u);
    EXPECT_EQ (juce::String (records[1].fingerprint), processor->lastNotarizationHash);
    checkZint (records[1], sessionFile, 2);
    EXPECT_EQ (highestReceiptNumber (sessionFile), 2);

    const auto manifest = juce::JSON::parse (storedBytes (records[1].fingerprint).toString());
    EXPECT_EQ (manifest["accountId"].toString(), accountId);
    EXPECT_EQ (juce::String (records[1].accountId), accountId);
    EXPECT_EQ (manifest["sessionData"]["corvaleSessionId"].toString(), code);

    // The catalog lists the session, its contributor and both Zints.
    const auto catalog = sendRequest ({ "GET", baseUrl() + "/?code=" + code, {}, {}, 5000 }).text();
    EXPECT_TRUE (catalog.contains ("Nova Reyes"));
    EXPECT_TRUE (catalog.contains (records[0].fingerprint));
    EXPECT_TRUE (catalog.contains (records[1].fingerprint));
    EXPECT_TRUE (alerts->alerts.empty()) << shownAlerts();
}

TEST_F (EndToEnd, ScanningTheMainViewCodeAddsAContributor)
{
    processor->corvaleSessionId = processor->generateSessionCode();
    const auto code = processor->corvaleSessionId;
    editor = std::make_unique<VantorelEditor> (*processor);

    // The main view fetches a QR picture for its own pairing, named "QR Scan".
    ASSERT_TRUE (pumpUntil ([&] { return probe (*editor).shownSessionQr().isValid(); }, 15000));
    juce::String address;
    ASSERT_TRUE (readQr (probe (*editor).shownSessionQr(), scratch, address));
    ASSERT_TRUE (address.startsWith (connectAddress (code, {}))) << address;
    const auto pairing = store().findPairing (address.fromLastOccurrenceOf ("&pair=", false, false).toStdString());
    ASSERT_TRUE (pairing.has_value());
    EXPECT_EQ (pairing->deviceName, "QR Scan");

    const auto outcome = phoneConnects (address, "Kai", "Kai Oduya", "Mixer");
    ASSERT_TRUE ((bool) outcome["connected"]) << juce::JSON::toString (outcome, true);

    const auto members = store().members (code.toStdString());
    ASSERT_EQ (members.size(), 1u);
    const auto accountId = juce::String (members[0].accountId);
    ASSERT_TRUE (pumpUntil ([&] { return processor->accountIds.contains (accountId); },
                            [&]
                            {
                                return "accounts [" + processor->accountIds.joinIntoString (",") +
                                       "], session QR poll running: " +
                                       juce::String ((int) probe (*editor).sessionPairingPollActive()->load());
                            },
                            30000));
    EXPECT_TRUE (processor->isAccountConnected);
    EXPECT_EQ (processor->accountDisplayNames[accountId], "Kai Oduya");
}
