/*
 * Drives the editor's pairing flow against the fake service and checks the dialogs, alerts,
 * processor fields and status polls it produces, along with the device-name helpers. Each
 * PairingFlow test registers replies for the initiate POST, the QR picture and the /api/pair/<id>
 * poll, opens an editor, calls initiatePairing through the probe, then pumps the message loop with
 * pumpUntil or pumpFor until the asynchronous outcome appears. The initiate answer steers the
 * flow. A picture that decodes opens the QR dialog, and one that doesn't opens the code dialog. A
 * non-empty pairingId starts polling, and a poll answer with status completed stores the new
 * account.
 */
#include "core/FileTimes.h"
#include "dialogs/Alerts.h"
#include "dialogs/CustomDialogWindow.h"
#include "dialogs/QRPairingDialogWindow.h"
#include "dialogs/SessionCodeDialogWindow.h"
#include "dialogs/UnifiedConnectDialogWindow.h"
#include "flows/DeviceName.h"
#include "support/EditorFlowFixture.h"
#include "support/TestImages.h"

using namespace vantorel;
using namespace vantorel::test;

namespace
{
// Draws a white w×h image with a black top-left quarter. For the default 300, the black square
// covers pixels 0–149 on both axes.
juce::MemoryBlock pngOfSize (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.fillRect (0, 0, w / 2, h / 2);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

std::string initiateAnswer (const std::string& pairingId, const std::string& qrUrl)
{
    return "{\"success\":true,\"pairingId\":\"" + pairingId + "\",\"qrCodeUrl\":\"" + qrUrl + "\"}";
}

// A poll answer reporting completion, with the account id, alias and display name that the
// completion tests expect to find stored on the processor.
const std::string completedAnswer =
    R"({"success":true,"status":"completed","accountId":"new-acc","alias":"Nu","displayName":"New Person"})";
} // namespace

TEST (DeviceName, ComputerAndDawNames)
{
    struct Case
    {
        const char* hostName;
        const char* expected;
    };
    // One trailing ".local" is stripped in any letter case, so "studio.local.local" keeps
    // "studio.local". Names without it stay as they are, and an empty host name falls back to
    // "Mac".
    for (const auto& c : std::vector<Case>{ { "My-Mac.local", "My-Mac" },
                                            { "My-Mac.LOCAL", "My-Mac" },
                                            { "studio.local.local", "studio.local" },
                                            { "studio-box", "studio-box" },
                                            { "", "Mac" } })
        EXPECT_EQ (computerNameFromHostName (c.hostName), c.expected) << c.hostName;

    using H = juce::PluginHostType;
    // Several host types share one display name: both Ableton entries give "Ableton Live", and
    // Nuendo 4 and Cubase 10.5 both give "Cubase/Nuendo".
    EXPECT_EQ (dawNameFor (H::AbletonLive11), "Ableton Live");
    EXPECT_EQ (dawNameFor (H::AbletonLiveGeneric), "Ableton Live");
    EXPECT_EQ (dawNameFor (H::AppleLogic), "Logic Pro");
    EXPECT_EQ (dawNameFor (H::AvidProTools), "Pro Tools");
    EXPECT_EQ (dawNameFor (H::BitwigStudio), "Bitwig Studio");
    EXPECT_EQ (dawNameFor (H::Reaper), "REAPER");
    EXPECT_EQ (dawNameFor (H::SteinbergNuendo4), "Cubase/Nuendo");
    EXPECT_EQ (dawNameFor (H::SteinbergCubase10_5), "Cubase/Nuendo");
    EXPECT_EQ (dawNameFor (H::StudioOne), "Studio One");
    EXPECT_EQ (dawNameFor (H::UnknownHost), "Unknown");
    EXPECT_EQ (dawNameFor (H::Renoise), "Renoise");
    // The device name reads "computer (DAW)". The request-body check further down relies on the
    // closing parenthesis.
    EXPECT_EQ (pairingDeviceName ("Studio-Mac", "REAPER"), "Studio-Mac (REAPER)");
}

//==============================================================================================
class PairingFlow : public PairingFlowTest
{
protected:
    // Serves a square PNG at /qr/pair.png, the path the initiate answers in these tests point to.
    void serveQr (int size = 300) { service.on ("GET", "/qr/pair.png", Reply::bytes (pngOfSize (size, size))); }
};

TEST_F (PairingFlow, SendsTheDeviceNameAndCodeAndShowsTheQrDialog)
{
    service.on ("POST", "/api/pair/initiate",
                Reply::json (initiateAnswer ("pid-1", service.baseUrl().toStdString() + "/qr/pair.png")));
    serveQr();
    service.on ("GET", "/api/pair/pid-1", Reply::json (std::string (R"({"success":true,"status":"pending"})")));
    auto& e = openEditor();
    probe (e).initiatePairing();

    // A decodable QR picture opens the QR dialog and not the plain code dialog.
    ASSERT_TRUE (pumpUntil ([&] { return probe (e).qrPairingDialog() != nullptr; }));
    EXPECT_EQ (probe (e).pairingDialog(), nullptr);
    EXPECT_EQ (processor->sessionPairingId, "pid-1");
    // The processor keeps the session code, and the same code is checked in the request body
    // below.
    EXPECT_EQ (processor->sessionPairingCode, "ABCDEF");
    EXPECT_TRUE (probe (e).pairingPollActive()->load());
    EXPECT_EQ (probe (e).currentPairingId(), "pid-1");

    // The main view's session QR code asks for its own pairing under the name "QR Scan".
    RecordedRequest mine;
    // Two initiate posts reach the service: the main view's session QR code, named "QR Scan", and
    // the editor's own. The loop keeps the last post with a different name. If none matches, mine
    // stays default and the isObject assertion fails.
    for (const auto& r : service.requestsTo ("POST", "/api/pair/initiate"))
        if (r.bodyJson()["deviceName"].toString() != "QR Scan")
            mine = r;
    const auto body = mine.bodyJson();
    ASSERT_TRUE (body.isObject()) << mine.body;
    EXPECT_EQ (body["sessionCode"].toString(), "ABCDEF");
    EXPECT_TRUE (body["deviceName"].toString().endsWith (")"));
    // If the body has no space, find returns npos and the check passes. A space before the first
    // key would mean pretty-printed JSON.
    EXPECT_FALSE (mine.body.find (' ') < mine.body.find ("deviceName")) << "compact body";

    // Polls arrive one interval apart; cancelling stops them.
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/pid-1") >= 2; }));
    // Closing the QR dialog is the cancel. It must clear the poll flag and the current pairing id
    // at once.
    probe (e).qrPairingDialog()->closeButtonPressed();
    EXPECT_FALSE (probe (e).pairingPollActive()->load());
    EXPECT_TRUE (probe (e).currentPairingId().isEmpty());
    // The first 100 ms lets a poll already in flight land. Over the next 300 ms at most one more
    // may arrive, to allow for a poll under way at the moment of cancelling.
    pumpFor (100);
    const auto pollsAfterCancel = countRequests ("GET", "/api/pair/pid-1");
    pumpFor (300);
    EXPECT_LE (countRequests ("GET", "/api/pair/pid-1"), pollsAfterCancel + 1);
    EXPECT_TRUE (pumpUntil ([&] { return probe (e).unifiedConnectDialog() != nullptr; }))
        << "settings reopen after cancel";
}

TEST_F (PairingFlow, ServiceUnreachableShowsConnectionError)
{
    // The override points the editor at a loopback port with no server. The expected message
    // repeats that URL verbatim.
    ScopedEnv dead ("VANTOREL_SERVICE_URL", "http://127.0.0.1:9");
    probe (openEditor()).initiatePairing();
    ASSERT_TRUE (pumpUntil ([&] { return ! alerts->alerts.empty(); }));
    const auto a = alerts->alerts.back();
    EXPECT_EQ (a.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (a.title, "Connection Error");
    EXPECT_EQ (a.message,
               "Could not connect to pairing service. Please ensure the web server is running at http://127.0.0.1:9");
}

TEST_F (PairingFlow, AnswersThatAreNotJsonDoNothingAndRefusalsExplainThemselves)
{
    service.on ("POST", "/api/pair/initiate", Reply::garbage());
    auto& e = openEditor();
    probe (e).initiatePairing();
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("POST", "/api/pair/initiate") >= 1; }));
    // After the request has arrived and 300 ms more have passed, no alert or dialog exists. An
    // answer that isn't JSON is dropped without telling the user.
    pumpFor (300);
    EXPECT_TRUE (alerts->alerts.empty());
    EXPECT_EQ (probe (e).qrPairingDialog(), nullptr);
    EXPECT_EQ (probe (e).pairingDialog(), nullptr);

    // Clears the garbage route, then registers the contributor list for the session again before
    // installing a refusal.
    service.clearHandlers();
    serveContributors ("ABCDEF", "[]");
    service.on ("POST", "/api/pair/initiate",
                Reply::json (std::string (R"({"success":false,"error":"Session closed"})")));
    probe (e).initiatePairing();
    ASSERT_TRUE (pumpUntil ([&] { return ! alerts->alerts.empty(); }));
    EXPECT_EQ (alerts->alerts.back().title, "Pairing Failed");
    // The service's error text is appended after "Failed to initiate pairing: ".
    EXPECT_EQ (alerts->alerts.back().message, "Failed to initiate pairing: Session closed");
}

TEST_F (PairingFlow, NoImageShowsTheCodeDialogAndStillPolls)
{
    service.on ("POST", "/api/pair/initiate",
                Reply::json (initiateAnswer ("pid-2", service.baseUrl().toStdString() + "/qr/broken.png")));
    // A picture that doesn't decode falls back to the code dialog, yet polling of pid-2 still
    // starts.
    service.on ("GET", "/qr/broken.png", Reply::garbage());
    service.on ("GET", "/api/pair/pid-2", Reply::json (std::string (R"({"success":true,"status":"pending"})")));
    auto& e = openEditor();
    probe (e).initiatePairing();
    ASSERT_TRUE (pumpUntil ([&] { return probe (e).pairingDialog() != nullptr; }));
    EXPECT_EQ (probe (e).qrPairingDialog(), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/pid-2") >= 1; }));
}

TEST_F (PairingFlow, JpegAndGifQrPicturesAreShownInTheQrDialog)
{
    // Both pictures are served as image/jpeg, so the GIF reaching the QR dialog shows that the
    // decoder is chosen by the bytes, not the declared type.
    const std::pair<const char*, juce::MemoryBlock> pictures[] = {
        { "/qr/pair.jpg", jpegOf (squarePicture (200)) },
        { "/qr/pair.gif", gifOf (squarePicture (200)) },
    };
    for (const auto& [path, bytes] : pictures)
    {
        SCOPED_TRACE (path);
        // A fresh editor for each picture. The empty pairing id keeps polling out of the way.
        auto& e = openEditor();
        service.on ("POST", "/api/pair/initiate",
                    Reply::json (initiateAnswer ("", service.baseUrl().toStdString() + path)));
        service.on ("GET", path, Reply::bytes (bytes, "image/jpeg"));
        probe (e).initiatePairing();
        // Waiting for either dialog makes a fallback to the code dialog fail the next check
        // instead of timing out.
        ASSERT_TRUE (
            pumpUntil ([&] { return probe (e).qrPairingDialog() != nullptr || probe (e).pairingDialog() != nullptr; }));
        EXPECT_NE (probe (e).qrPairingDialog(), nullptr) << "the picture, not the code alone";
        EXPECT_EQ (probe (e).pairingDialog(), nullptr);
    }
}

TEST_F (PairingFlow, EmptyPairingIdOpensTheDialogWithoutAPoll)
{
    service.on ("POST", "/api/pair/initiate",
                Reply::json (initiateAnswer ("", service.baseUrl().toStdString() + "/qr/pair.png")));
    serveQr (150);
    auto& e = openEditor();
    probe (e).initiatePairing();
    ASSERT_TRUE (pumpUntil ([&] { return probe (e).qrPairingDialog() != nullptr; }));
    // With no pairing id, the QR dialog opens but polling never starts, and 200 ms later no status
    // GET has been counted.
    EXPECT_FALSE (probe (e).pairingPollActive()->load());
    pumpFor (200);
    EXPECT_EQ (countRequests ("GET", "/api/pair/"), 0u);
}

TEST_F (PairingFlow, CompletionAddsANewAccountAndAsksForAZint)
{
    const auto file = juce::File::createTempFile (".als");
    file.replaceWithText ("x");
    processor->isFileAttached = true;
    processor->selectedFilePath = file.getFullPathName();
    // The file counts as seen, so only the completion's request can start a Zint.
    processor->lastKnownModificationTimeMs = modificationTimeMs (file);
    service.on ("POST", "/api/pair/initiate",
                Reply::json (initiateAnswer ("pid-3", service.baseUrl().toStdString() + "/qr/pair.png")));
    serveQr();
    service.on ("GET", "/api/pair/pid-3", Reply::json (completedAnswer));
    auto& e = openEditor();
    probe (e).initiatePairing();

    // Completion adds the account id and marks the account connected.
    ASSERT_TRUE (pumpUntil ([&] { return processor->accountIds.contains ("new-acc"); }));
    EXPECT_TRUE (processor->isAccountConnected);
    EXPECT_EQ (processor->accountAliases["new-acc"], "Nu");
    EXPECT_EQ (processor->accountDisplayNames["new-acc"], "New Person");
    EXPECT_EQ (probe (e).notarizationStatus(), 1);
    // The processor's next tick takes the request (it may already have, when both ran in one pump).
    EXPECT_TRUE (pumpUntil ([&] { return countRequests ("PUT", "/api/notarize/upload-als") >= 1; }));
    // The pending flag is cleared once the processor has taken the request.
    EXPECT_FALSE (processor->autoNotarizePending);
    EXPECT_EQ (probe (e).qrPairingDialog(), nullptr);
    EXPECT_FALSE (probe (e).pairingPollActive()->load());
    EXPECT_TRUE (processor->sessionPairingId.isEmpty());
    // Completion closes the QR dialog, stops polling and then reopens the settings dialog.
    EXPECT_TRUE (pumpUntil ([&] { return probe (e).unifiedConnectDialog() != nullptr; }));
    file.deleteFile();
}

TEST_F (PairingFlow, CompletionForAConnectedAccountOnlyStoresItsNames)
{
    // The account is already listed and connected before completion arrives.
    processor->accountIds = { "new-acc" };
    processor->isAccountConnected = true;
    auto& e = openEditor();
    probe (e).completePairing ("new-acc", "Nu", "New Person");
    // No duplicate id is added, yet the alias is stored, and exactly one info alert names the
    // account.
    EXPECT_EQ (processor->accountIds, juce::StringArray ({ "new-acc" }));
    EXPECT_EQ (processor->accountAliases["new-acc"], "Nu");
    ASSERT_EQ (alerts->alerts.size(), 1u);
    EXPECT_EQ (alerts->alerts.back().icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (alerts->alerts.back().title, "Account Already Connected");
    EXPECT_EQ (alerts->alerts.back().message, "This account is already connected to this session.\n\nAccount: new-acc");
}

TEST_F (PairingFlow, CompletionArrivingAfterCancelStillAddsTheAccount)
{
    service.on ("POST", "/api/pair/initiate",
                Reply::json (initiateAnswer ("pid-4", service.baseUrl().toStdString() + "/qr/pair.png")));
    serveQr();
    // The poll that is under way when the user cancels still reports completion.
    service.on ("GET", "/api/pair/pid-4", Reply::json (completedAnswer).withDelay (400));
    auto& e = openEditor();
    probe (e).initiatePairing();
    ASSERT_TRUE (pumpUntil ([&] { return probe (e).qrPairingDialog() != nullptr; }));
    // Cancels only after at least one poll has reached the service.
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/pid-4") >= 1; }));
    probe (e).qrPairingDialog()->closeButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return processor->accountIds.contains ("new-acc"); }));
}
