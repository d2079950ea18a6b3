/*
 * Integration tests for the editor's session QR flow, run against a fake service. The flow posts a
 * pairing initiate that carries the session code. It then fetches the QR picture, whose query
 * holds the code and, when the initiate returned one, the pairing id, and then polls that
 * pairing's status. The fixture gives the processor a session code before each test, and each test
 * pumps the message loop until a probe observation holds. The cases cover picture formats, guards
 * against an empty code or a busy worker, three spaced attempts on failure, bad pictures, and what
 * a completed scan does for known and new accounts.
 */
#include "support/EditorFlowFixture.h"
#include "support/TestImages.h"

#include <mutex>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
// Splices the id in raw, so it must hold no quote or backslash if the result is to stay valid
// JSON; "q-1" gives {"success":true,"pairingId":"q-1"}.
std::string initiated (const std::string& pairingId)
{
    return "{\"success\":true,\"pairingId\":\"" + pairingId + "\"}";
}
} // namespace

class SessionQr : public EditorFlowTest
{
protected:
    void SetUp() override
    {
        EditorFlowTest::SetUp();
        // The base setup runs first so that processor exists; every request check below expects
        // exactly this code.
        processor->corvaleSessionId = "ABCDEF";
    }

    // Each fetch attempt asks for the picture once, so this count is the number of attempts made.
    size_t imageRequests() const { return countRequests ("GET", "/api/qr/connect"); }
};

TEST_F (SessionQr, FetchesThePictureAndPollsTheScan)
{
    service.on ("POST", "/api/pair/initiate", Reply::json (initiated ("q-1")));
    service.on ("GET", "/api/qr/connect", Reply::bytes (squarePng()));
    service.on ("GET", "/api/pair/q-1", Reply::json (std::string (R"({"success":true,"status":"pending"})")));
    auto& e = openEditor();

    // The condition becomes true only once the picture bytes have arrived and decoded into a shown
    // image.
    ASSERT_TRUE (pumpUntil ([&] { return probe (e).shownSessionQr().isValid(); }));
    EXPECT_EQ (probe (e).qrSessionCode(), "ABCDEF");
    EXPECT_EQ (probe (e).qrPairingId(), "q-1");
    const auto image = service.requestsTo ("GET", "/api/qr/connect")[0];
    // The pairing id from the initiate reply is appended after the code, which shows the picture
    // is fetched only after the initiate answer is parsed.
    EXPECT_EQ (image.query, "code=ABCDEF&pair=q-1");
    const auto init = service.requestsTo ("POST", "/api/pair/initiate")[0];
    // The whole body string is compared, so field order and spacing are part of what is checked.
    EXPECT_EQ (init.body, R"({"deviceName":"QR Scan","sessionCode":"ABCDEF"})");

    // Two or more polls show that polling repeats while the status stays "pending".
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/q-1") >= 2; }));
    EXPECT_TRUE (probe (e).sessionPairingPollActive()->load());
    // The fetch flag is still set while the poll runs, so the worker counts as busy for the whole
    // time it polls.
    EXPECT_TRUE (probe (e).qrFetchInProgress()->load());
}

TEST_F (SessionQr, JpegAndGifPicturesAreShownOnTheMainView)
{
    // Both formats run in one test, so each pass must drop the previous handlers (clearHandlers)
    // and the previous editor (editor.reset), or the second openEditor would not start a fresh
    // fetch.
    for (const bool gif : { true, false })
    {
        SCOPED_TRACE (gif ? "GIF" : "JPEG");
        service.clearHandlers();
        service.on ("POST", "/api/pair/initiate", Reply::json (initiated ("")));
        service.on (
            "GET", "/api/qr/connect",
            Reply::bytes (gif ? gifOf (squarePicture()) : jpegOf (squarePicture()), gif ? "image/gif" : "image/jpeg"));
        auto& e = openEditor();

        ASSERT_TRUE (pumpUntil ([&] { return probe (e).shownSessionQr().isValid(); }));
        const auto shown = probe (e).shownSessionQr();
        // Checking one dark and one bright pixel proves the picture was decoded correctly, which a
        // valid image alone would not show.
        EXPECT_EQ (shown.getWidth(), 120);
        EXPECT_LT (shown.getPixelAt (20, 20).getBrightness(), 0.1f);
        EXPECT_GT (shown.getPixelAt (80, 80).getBrightness(), 0.9f);
        editor.reset();
    }
}

TEST_F (SessionQr, EmptyCodeOrARunningWorkerStartsNothing)
{
    // The 300 ms delay keeps the first worker running, so the assertions that follow see it in
    // progress.
    service.on ("POST", "/api/pair/initiate", Reply::json (initiated ("q-2")).withDelay (300));
    auto& e = openEditor();
    ASSERT_TRUE (probe (e).qrFetchInProgress()->load());

    processor->corvaleSessionId = "OTHERC";
    probe (e).fetchSessionQRCode();
    // The code is changed before the second call, so an unchanged qrSessionCode shows that the
    // second call returned without reading the new code.
    EXPECT_EQ (probe (e).qrSessionCode(), "ABCDEF") << "a second call while a worker runs does nothing";

    ASSERT_TRUE (pumpUntil ([&] { return ! probe (e).qrFetchInProgress()->load(); }, 10000));
    // An empty session code must not start a worker or send any request; 100 ms of pumping gives a
    // wrongly started request time to show up.
    processor->corvaleSessionId = {};
    const auto before = service.requestCount();
    probe (e).fetchSessionQRCode();
    EXPECT_FALSE (probe (e).qrFetchInProgress()->load());
    pumpFor (100);
    EXPECT_EQ (service.requestCount(), before);
}

TEST_F (SessionQr, ThreeAttemptsSpacedOutThenNothing)
{
    std::mutex lock;
    std::vector<double> times;
    service.on ("POST", "/api/pair/initiate",
                [&] (const RecordedRequest&)
                {
                    // The handler runs on the service's thread while the test reads times later,
                    // so both sides take the same mutex.
                    const std::lock_guard<std::mutex> guard (lock);
                    times.push_back (juce::Time::getMillisecondCounterHiRes());
                    // A reply that cannot be parsed makes every initiate fail, so each attempt
                    // runs without a pairing id.
                    return Reply::garbage();
                });
    auto& e = openEditor();
    ASSERT_TRUE (pumpUntil ([&] { return ! probe (e).qrFetchInProgress()->load(); }, 10000));
    pumpFor (100);

    const std::lock_guard<std::mutex> guard (lock);
    ASSERT_EQ (times.size(), 3u);
    // The gaps must be at least 20 ms and then at least 50 ms, so the wait between attempts grows.
    EXPECT_GE (times[1] - times[0], 20.0);
    EXPECT_GE (times[2] - times[1], 50.0);
    // A failed initiate still leads to a picture request on each of the three attempts.
    EXPECT_EQ (imageRequests(), 3u);
    for (const auto& r : service.requestsTo ("GET", "/api/qr/connect"))
        EXPECT_EQ (r.query, "code=ABCDEF") << "no pairing id, no &pair=";
    EXPECT_FALSE (probe (e).shownSessionQr().isValid());
    EXPECT_TRUE (probe (e).qrPairingId().isEmpty());
}

TEST_F (SessionQr, NoPairingIdGivesAPictureWithoutAPoll)
{
    // A reply with no pairingId still lets the picture be fetched and shown, but no pairing is
    // polled.
    service.on ("POST", "/api/pair/initiate", Reply::json (std::string (R"({"success":false})")));
    service.on ("GET", "/api/qr/connect", Reply::bytes (squarePng()));
    auto& e = openEditor();
    ASSERT_TRUE (pumpUntil ([&] { return probe (e).shownSessionQr().isValid(); }));
    ASSERT_TRUE (pumpUntil ([&] { return ! probe (e).qrFetchInProgress()->load(); }));
    EXPECT_EQ (service.requestsTo ("GET", "/api/qr/connect")[0].query, "code=ABCDEF");
    EXPECT_EQ (countRequests ("GET", "/api/pair/"), 0u);
    EXPECT_FALSE (probe (e).sessionPairingPollActive()->load());
}

TEST_F (SessionQr, CorruptAndOversizedPicturesAreFailedAttempts)
{
    service.on ("POST", "/api/pair/initiate", Reply::json (initiated ("q-3")));
    auto broken = squarePng();
    static_cast<char*> (broken.getData())[20] ^= 0x55; // bad header checksum
    service.on ("GET", "/api/qr/connect", Reply::bytes (broken));
    auto& e = openEditor();
    ASSERT_TRUE (pumpUntil ([&] { return ! probe (e).qrFetchInProgress()->load(); }, 10000));
    // A picture that fails to decode counts as a failed attempt and is retried, up to three
    // requests.
    EXPECT_EQ (imageRequests(), 3u);
    EXPECT_FALSE (probe (e).shownSessionQr().isValid());

    service.clearHandlers();
    service.clearRequests();
    service.on ("POST", "/api/pair/initiate", Reply::json (initiated ("q-4")));
    // 20 * 1024 * 1024 = 20,971,520 bytes; the picture must be refused, and the longer 20000 ms
    // wait allows for the transfer.
    service.on ("GET", "/api/qr/connect", Reply::huge (20 * 1024 * 1024));
    probe (e).qrSessionCode() = {};
    probe (e).fetchSessionQRCode();
    ASSERT_TRUE (pumpUntil ([&] { return ! probe (e).qrFetchInProgress()->load(); }, 20000));
    EXPECT_FALSE (probe (e).shownSessionQr().isValid());
}

TEST_F (SessionQr, AScanByAConnectedAccountRenewsThePictureAndAddsNothing)
{
    processor->accountIds = { "known" };
    processor->isAccountConnected = true;
    service.on ("POST", "/api/pair/initiate", Reply::json (initiated ("q-5")));
    service.on ("GET", "/api/qr/connect", Reply::bytes (squarePng()));
    service.on ("GET", "/api/pair/q-5",
                Reply::json (std::string (R"({"success":true,"status":"completed","accountId":"known","alias":"K"})")));
    auto& e = openEditor();

    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/q-5") >= 1; }));
    // The cleared session code shows the completed scan ended this picture's cycle.
    ASSERT_TRUE (pumpUntil ([&] { return probe (e).qrSessionCode().isEmpty(); }));
    // The scanning account is already known, so the list keeps a single entry while its alias is
    // still updated to "K".
    EXPECT_EQ (processor->accountIds, juce::StringArray ({ "known" }));
    EXPECT_EQ (processor->accountAliases["known"], "K");
    EXPECT_TRUE (probe (e).qrPairingId().isEmpty());

    // The next tick asks for a new picture and a new pairing.
    ASSERT_TRUE (pumpUntil ([&] { return ! probe (e).qrFetchInProgress()->load(); }));
    const auto initiatesBefore = countRequests ("POST", "/api/pair/initiate");
    // Calling the timer tick by hand, with the code cleared, must send a new initiate.
    e.timerCallback();
    EXPECT_TRUE (pumpUntil ([&] { return countRequests ("POST", "/api/pair/initiate") > initiatesBefore; }));
}

TEST_F (SessionQr, AScanByANewAccountAsksForAZint)
{
    const auto file = juce::File::createTempFile (".als");
    file.replaceWithText ("x");
    // A real temporary file is attached so that the notarization set off by a new account has a
    // file to work on.
    processor->isFileAttached = true;
    processor->selectedFilePath = file.getFullPathName();
    service.on ("POST", "/api/pair/initiate", Reply::json (initiated ("q-6")));
    service.on ("GET", "/api/qr/connect", Reply::bytes (squarePng()));
    service.on (
        "GET", "/api/pair/q-6",
        Reply::json (std::string (R"({"success":true,"status":"completed","accountId":"fresh","displayName":"F"})")));
    auto& e = openEditor();
    ASSERT_TRUE (pumpUntil ([&] { return processor->accountIds.contains ("fresh"); }));
    EXPECT_TRUE (processor->autoNotarizePending);
    // A completed scan by an unknown account adds it, sets the pending flag and moves the
    // notarization status to 1.
    EXPECT_EQ (probe (e).notarizationStatus(), 1);
    EXPECT_EQ (processor->accountDisplayNames["fresh"], "F");
    file.deleteFile();
}
