// The editor's construction, timer steps and closing, driven directly with controlled times and file times.
#include "core/FileTimes.h"
#include "editor/UnseenSave.h"
#include "editor/VantorelEditor.h"
#include "flows/FlowSupport.h"
#include "support/EditorProbe.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

using vantorel::test::probe;

using namespace vantorel;

namespace
{
// A fixed modification time for Song.als; later saves in these tests are written as offsets from
// it.
constexpr juce::int64 firstSave = 1741172820123;

// Each test gets a fresh temp folder and processor. Every open() builds a new editor on that
// processor, and destroying it runs the closing path.
class EditorShellTest : public ::testing::Test
{
protected:
    /** Attaches Song.als (saved at `firstSave`) to the processor, as a restored session would. */
    juce::File attachSong (bool autoOn = false)
    {
        // Song.als sits in the temp folder's root, next to the receipts folder that writeReceipt
        // fills.
        const auto song = temp.write ("Song.als", "session");
        EXPECT_TRUE (setModificationTimeMs (song, firstSave));
        processor.selectedFilePath = song.getFullPathName();
        processor.sessionFileName = "Song.als";
        processor.isFileAttached = true;
        processor.autoNotarizeEnabled = autoOn;
        // The last known save equals the file's time, so the file starts with no unseen save.
        processor.lastKnownModificationTimeMs = firstSave;
        return song;
    }

    // Receipts only need to exist with the right name; the number after _zint in the name is what
    // the count test reads.
    void writeReceipt (const juce::String& name) { temp.write ("Vantorel/Drevo/" + name, "{}"); }

    std::unique_ptr<VantorelEditor> open() { return std::make_unique<VantorelEditor> (processor); }

    test::TempDir temp;
    VantorelProcessor processor;
};

// True for exactly six characters, all taken from the allowed set given here.
bool isSessionCode (const juce::String& code)
{
    return code.length() == 6 && code.containsOnly ("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
}
} // namespace

//==============================================================================================
TEST_F (EditorShellTest, ConstructorCopiesTheSessionAndStartsIdle)
{
    const auto song = attachSong (true);
    processor.notarizationCount = 2;
    processor.lastNotarizationHash = "old-hash";
    processor.lastNotarizationTimeMs = 555;
    processor.corvaleSessionId = "KEEP23";
    const auto editor = open();

    EXPECT_EQ (probe (*editor).selectedFilePath(), song.getFullPathName());
    EXPECT_EQ (probe (*editor).sessionFileName(), "Song.als");
    EXPECT_TRUE (probe (*editor).autoNotarizeEnabled());
    EXPECT_TRUE (probe (*editor).isFileAttached());
    EXPECT_EQ (probe (*editor).lastKnownModificationTimeMs(), firstSave);
    EXPECT_EQ (probe (*editor).notarizationCount(), 2);
    // Nothing else is copied in.
    EXPECT_EQ (probe (*editor).notarizationStatus(), 0);
    EXPECT_FALSE (probe (*editor).isNotarizing());
    EXPECT_EQ (probe (*editor).lastNotarizationTimeMs(), 0);
    EXPECT_TRUE (probe (*editor).lastNotarizationHash().isEmpty());
    // The session code is left as stored rather than replaced.
    EXPECT_EQ (processor.corvaleSessionId, "KEEP23");

    // A fixed 900×200 size and a 250 ms timer, which the lifetime tests rely on for their
    // real-timer round.
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 200);
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 250);
    EXPECT_EQ (probe (*editor).logoImage().getWidth(), 161);
    EXPECT_EQ (probe (*editor).logoImage().getHeight(), 177);
}

TEST_F (EditorShellTest, ButtonsSitWhereTheLayoutPutsThem)
{
    const auto editor = open();
    // At 900 wide, attach sits at x 44, settings at width − 124 = 776, and the 120-wide notarize
    // button at (900 − 120) / 2 = 390. Attach and settings sit at height − 60 = 140.
    EXPECT_EQ (probe (*editor).attachButton().getBounds(), juce::Rectangle<int> (44, 140, 80, 28));
    EXPECT_EQ (probe (*editor).settingsButton().getBounds(), juce::Rectangle<int> (776, 140, 80, 28));
    EXPECT_EQ (probe (*editor).notarizeButton().getBounds(), juce::Rectangle<int> (390, 35, 120, 120));
    EXPECT_EQ (probe (*editor).attachButton().getButtonText(), "Attach");
    EXPECT_EQ (probe (*editor).settingsButton().getButtonText(), "SETTINGS");
    EXPECT_TRUE (probe (*editor).notarizeButton().getButtonText().isEmpty());
    EXPECT_EQ (probe (*editor).attachButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (probe (*editor).attachButton().findColour (juce::TextButton::textColourOffId),
               juce::Colour (0xff000000));
    EXPECT_EQ (probe (*editor).settingsButton().findColour (juce::TextButton::buttonColourId),
               juce::Colour (0xff1e90ff));
    EXPECT_EQ (probe (*editor).settingsButton().findColour (juce::TextButton::textColourOffId),
               juce::Colour (0xffffffff));
    EXPECT_EQ (probe (*editor).notarizeButton().findColour (juce::TextButton::buttonColourId),
               juce::Colours::transparentBlack);
    EXPECT_EQ (probe (*editor).notarizeButton().findColour (juce::TextButton::buttonOnColourId),
               juce::Colours::transparentBlack);
    EXPECT_EQ (&probe (*editor).attachButton().getLookAndFeel(), &probe (*editor).buttonLookAndFeel());
    EXPECT_EQ (&probe (*editor).settingsButton().getLookAndFeel(), &probe (*editor).buttonLookAndFeel());
    EXPECT_EQ (&probe (*editor).notarizeButton().getLookAndFeel(), &probe (*editor).appLookAndFeel());
    for (auto* b :
         { &probe (*editor).attachButton(), &probe (*editor).settingsButton(), &probe (*editor).notarizeButton() })
    {
        EXPECT_TRUE (b->isVisible());
        EXPECT_EQ (b->getParentComponent(), editor.get());
    }

    // The positions follow the size.
    editor->setSize (600, 300);
    // At 600×300 the same rules give y 300 − 60 = 240, x 600 − 124 = 476 and (600 − 120) / 2 =
    // 240, while notarize keeps y 35.
    EXPECT_EQ (probe (*editor).attachButton().getBounds(), juce::Rectangle<int> (44, 240, 80, 28));
    EXPECT_EQ (probe (*editor).settingsButton().getBounds(), juce::Rectangle<int> (476, 240, 80, 28));
    EXPECT_EQ (probe (*editor).notarizeButton().getBounds(), juce::Rectangle<int> (240, 35, 120, 120));
}

TEST_F (EditorShellTest, ReceiptsBesideTheFileRaiseTheCountOnOpen)
{
    attachSong();
    writeReceipt ("Song_zint4_drevo.json");
    writeReceipt ("Song_zint7_drevo.json");
    writeReceipt ("Other_zint9_drevo.json");

    struct Case
    {
        int stored;
        bool attached;
        int expected;
    };
    // With a file attached, the count becomes the larger of the stored count and the highest Song
    // receipt: 2 becomes 7 and 9 stays 9, while Other's 9 is ignored. Without an attached file the
    // stored 2 stays. The result is also written back to the processor.
    for (const auto& c : { Case{ 2, true, 7 }, Case{ 9, true, 9 }, Case{ 2, false, 2 } })
    {
        processor.notarizationCount = c.stored;
        processor.isFileAttached = c.attached;
        const auto editor = open();
        EXPECT_EQ (probe (*editor).notarizationCount(), c.expected) << c.stored << " " << c.attached;
        EXPECT_EQ (processor.notarizationCount, c.expected) << c.stored << " " << c.attached;
    }

    // A path that names a folder is skipped.
    processor.isFileAttached = true;
    processor.notarizationCount = 1;
    processor.selectedFilePath = temp.dir().getFullPathName();
    // The temp folder itself is not a file, so no receipts are read and the count stays 1.
    EXPECT_EQ (probe (*open()).notarizationCount(), 1);
}

TEST_F (EditorShellTest, BackgroundResultWhileClosedIsShownOnOpen)
{
    // A finished background Zint (status 2) is taken at construction together with its hash and
    // time, and the mailbox is cleared.
    processor.backgroundNotarizationStatus = 2;
    processor.lastNotarizationHash = "fp-1";
    processor.lastNotarizationTimeMs = 1741172820000;
    {
        const auto editor = open();
        EXPECT_EQ (probe (*editor).notarizationStatus(), 2);
        EXPECT_EQ (probe (*editor).lastNotarizationHash(), "fp-1");
        EXPECT_EQ (probe (*editor).lastNotarizationTimeMs(), 1741172820000);
        EXPECT_EQ (processor.backgroundNotarizationStatus, 0);
    }

    // A zero time from the processor is still taken as zero.
    processor.backgroundNotarizationStatus = 2;
    processor.lastNotarizationTimeMs = 0;
    EXPECT_EQ (probe (*open()).lastNotarizationTimeMs(), 0);

    // A failure is left for the first tick.
    processor.backgroundNotarizationStatus = -1;
    const auto editor = open();
    EXPECT_EQ (probe (*editor).notarizationStatus(), 0);
    EXPECT_EQ (processor.backgroundNotarizationStatus, -1);
    // The first tick moves the -1 into the editor and clears the mailbox.
    editor->timerCallback();
    EXPECT_EQ (probe (*editor).notarizationStatus(), -1);
    EXPECT_EQ (processor.backgroundNotarizationStatus, 0);
}

TEST_F (EditorShellTest, MissingSessionCodeIsGeneratedOnOpen)
{
    // An empty code is replaced at construction and written into the processor.
    processor.corvaleSessionId = {};
    const auto editor = open();
    EXPECT_TRUE (isSessionCode (processor.corvaleSessionId)) << processor.corvaleSessionId;
}

//==============================================================================================
TEST_F (EditorShellTest, TimerTakesTheMailbox)
{
    struct Case
    {
        int mailbox;
        juce::int64 processorTime;
        int status;
        int count;
        juce::String hash;
        juce::int64 time;
    };
    // Mailbox -1 sets only the status. Mailbox 2 also takes count, hash and a non-zero time, so a
    // processor time of 0 keeps the editor's 10. Mailbox 0 changes nothing, and status 7 stays.
    // Every case leaves the mailbox at 0.
    const Case cases[] = {
        { -1, 900, -1, 1, "mine", 10 },
        { 2, 900, 2, 5, "theirs", 900 },
        { 2, 0, 2, 5, "theirs", 10 },
        { 0, 900, 7, 1, "mine", 10 },
    };
    for (const auto& c : cases)
    {
        const auto editor = open();
        probe (*editor).notarizationStatus() = 7;
        probe (*editor).notarizationCount() = 1;
        probe (*editor).lastNotarizationHash() = "mine";
        probe (*editor).lastNotarizationTimeMs() = 10;
        processor.backgroundNotarizationStatus = c.mailbox;
        processor.notarizationCount = 5;
        processor.lastNotarizationHash = "theirs";
        processor.lastNotarizationTimeMs = c.processorTime;

        editor->timerCallback();
        SCOPED_TRACE (juce::String (c.mailbox) + " " + juce::String (c.processorTime));
        EXPECT_EQ (probe (*editor).notarizationStatus(), c.status);
        EXPECT_EQ (probe (*editor).notarizationCount(), c.count);
        EXPECT_EQ (probe (*editor).lastNotarizationHash(), c.hash);
        EXPECT_EQ (probe (*editor).lastNotarizationTimeMs(), c.time);
        EXPECT_EQ (processor.backgroundNotarizationStatus, 0);
    }
}

TEST_F (EditorShellTest, FailedQRFetchIsRetriedAfterThirtySecondsOnly)
{
    struct Case
    {
        const char* what;
        bool haveImage, fetching;
        juce::int64 startedAgoMs; // 0: never started
        bool retried;
    };
    // A retry needs no image, no fetch running and a start time more than 30 s back: 30.1 s
    // retries, 29.9 s does not, and a start time of 0 never retries.
    const Case cases[] = {
        { "30.1 s ago, nothing running", false, false, 30100, true },
        { "29.9 s ago", false, false, 29900, false },
        { "a fetch is running", false, true, 60000, false },
        { "an image arrived", true, false, 60000, false },
        { "never started", false, false, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto editor = open();
        // Matching codes keep the new-code path out of this test, so only the retry rule can
        // change anything.
        probe (*editor).qrSessionCode() = processor.corvaleSessionId;
        probe (*editor).setSessionQrPicture (c.haveImage ? juce::Image (juce::Image::RGB, 8, 8, true) : juce::Image(),
                                             processor.corvaleSessionId);
        probe (*editor).qrFetchInProgress()->store (c.fetching);
        // A startedAgoMs of 0 stores 0, the never-started marker; otherwise the start is set that
        // long before now.
        const auto started = c.startedAgoMs == 0 ? 0 : juce::Time::currentTimeMillis() - c.startedAgoMs;
        probe (*editor).lastQRFetchTimeMs() = started;

        editor->timerCallback();
        // A retry clears the code it was for and asks again, which restarts the clock once the fetch runs.
        const auto retried = probe (*editor).qrSessionCode() != processor.corvaleSessionId ||
                             probe (*editor).lastQRFetchTimeMs() != started;
        EXPECT_EQ (retried, c.retried) << c.what;
        probe (*editor).qrFetchInProgress()->store (false);
    }
}

TEST_F (EditorShellTest, TimerTakesANewerKnownSaveFromTheProcessor)
{
    attachSong (true);
    const auto editor = open();
    processor.lastKnownModificationTimeMs = firstSave + 5000;
    // A later save known to the processor is copied in on the next tick.
    editor->timerCallback();
    EXPECT_EQ (probe (*editor).lastKnownModificationTimeMs(), firstSave + 5000);

    // An older value from the processor never moves the editor's time back.
    processor.lastKnownModificationTimeMs = firstSave;
    editor->timerCallback();
    EXPECT_EQ (probe (*editor).lastKnownModificationTimeMs(), firstSave + 5000);
}

TEST_F (EditorShellTest, SavesWhileAutoZintIsOffAreAbsorbed)
{
    const auto song = attachSong (false);
    const auto editor = open();

    setModificationTimeMs (song, firstSave + 1500);
    // With auto off and a file attached, each tick takes the file's new time into both editor and
    // processor, so those saves count as seen.
    editor->timerCallback();
    setModificationTimeMs (song, firstSave + 3250);
    editor->timerCallback();
    EXPECT_EQ (probe (*editor).lastKnownModificationTimeMs(), firstSave + 3250);
    EXPECT_EQ (processor.lastKnownModificationTimeMs, firstSave + 3250);

    // Switching on now leaves the processor's watcher nothing to Zint for those saves.
    probe (*editor).autoNotarizeEnabled() = true;
    // The tick writes the switch back to the processor.
    editor->timerCallback();
    EXPECT_TRUE (processor.autoNotarizeEnabled);
    // unseenSaveTimeMs is 0 here because the file's time equals the last known one.
    EXPECT_EQ (unseenSaveTimeMs (processor.selectedFilePath, processor.lastKnownModificationTimeMs), 0);

    // With the switch on, a save stays unseen for the watcher.
    setModificationTimeMs (song, firstSave + 9000);
    // With auto on, the tick leaves the new +9000 time unabsorbed, so the processor's watcher
    // still finds it.
    editor->timerCallback();
    EXPECT_EQ (probe (*editor).lastKnownModificationTimeMs(), firstSave + 3250);
    EXPECT_EQ (processor.lastKnownModificationTimeMs, firstSave + 3250);
}

TEST_F (EditorShellTest, SavesAreNotAbsorbedWithoutAnAttachedFile)
{
    const auto song = attachSong (false);
    const auto editor = open();
    // Only the editor's copy is cleared; the tick must then leave both times at firstSave.
    probe (*editor).isFileAttached() = false;
    setModificationTimeMs (song, firstSave + 1500);
    editor->timerCallback();
    EXPECT_EQ (probe (*editor).lastKnownModificationTimeMs(), firstSave);
    EXPECT_EQ (processor.lastKnownModificationTimeMs, firstSave);
}

TEST_F (EditorShellTest, TimerWritesBackExactlyFourFields)
{
    attachSong (false);
    processor.notarizationCount = 3;
    const auto editor = open();
    probe (*editor).selectedFilePath() = "/elsewhere/Other.als";
    probe (*editor).sessionFileName() = "Other.als";
    probe (*editor).isFileAttached() = false;
    probe (*editor).autoNotarizeEnabled() = true;
    probe (*editor).notarizationCount() = 8;
    probe (*editor).lastKnownModificationTimeMs() = firstSave + 1;

    // The path, name, attached flag and auto flag reach the processor; the count (8 against 3) and
    // the last known time do not.
    editor->timerCallback();
    EXPECT_EQ (processor.selectedFilePath, "/elsewhere/Other.als");
    EXPECT_EQ (processor.sessionFileName, "Other.als");
    EXPECT_FALSE (processor.isFileAttached);
    EXPECT_TRUE (processor.autoNotarizeEnabled);
    EXPECT_EQ (processor.notarizationCount, 3);
    EXPECT_EQ (processor.lastKnownModificationTimeMs, firstSave);
}

TEST_F (EditorShellTest, ContributorsAreRefreshedEvery120TicksWhileConnected)
{
    processor.isAccountConnected = true;
    const auto editor = open();

    // The counter goes from 1 to 119, and the 120th tick resets it to 0.
    for (int tick = 1; tick <= 119; ++tick)
        editor->timerCallback();
    EXPECT_EQ (probe (*editor).contributorRefreshTicks(), 119);
    editor->timerCallback(); // the 120th
    EXPECT_EQ (probe (*editor).contributorRefreshTicks(), 0);
    for (int tick = 1; tick <= 119; ++tick)
        editor->timerCallback();
    EXPECT_EQ (probe (*editor).contributorRefreshTicks(), 119);
    editor->timerCallback();
    EXPECT_EQ (probe (*editor).contributorRefreshTicks(), 0);

    // Not counted while nothing is connected or there is no session code.
    processor.isAccountConnected = false;
    editor->timerCallback();
    EXPECT_EQ (probe (*editor).contributorRefreshTicks(), 0);
    processor.isAccountConnected = true;
    processor.corvaleSessionId = {};
    editor->timerCallback();
    EXPECT_EQ (probe (*editor).contributorRefreshTicks(), 0);
}

//==============================================================================================
TEST_F (EditorShellTest, ClosingWritesBackSixFieldsAndStopsEverything)
{
    attachSong (false);
    auto editor = open();
    probe (*editor).selectedFilePath() = "/elsewhere/Other.als";
    probe (*editor).sessionFileName() = "Other.als";
    probe (*editor).autoNotarizeEnabled() = true;
    probe (*editor).isFileAttached() = false;
    probe (*editor).lastKnownModificationTimeMs() = 4242;
    probe (*editor).notarizationCount() = 11;
    probe (*editor).pairingPollActive()->store (true);
    probe (*editor).sessionPairingPollActive()->store (true);
    // Copies are taken before closing so they can be checked after the editor is gone.
    const auto alive = probe (*editor).poster();
    const auto pairingPoll = probe (*editor).pairingPollActive();
    const auto sessionPoll = probe (*editor).sessionPairingPollActive();

    // The destructor writes back six fields, closes the posting handle and clears both poll flags.
    editor.reset();
    EXPECT_EQ (processor.selectedFilePath, "/elsewhere/Other.als");
    EXPECT_EQ (processor.sessionFileName, "Other.als");
    EXPECT_TRUE (processor.autoNotarizeEnabled);
    EXPECT_FALSE (processor.isFileAttached);
    EXPECT_EQ (processor.lastKnownModificationTimeMs, 4242);
    EXPECT_EQ (processor.notarizationCount, 11);
    EXPECT_FALSE (alive.isOpen());
    EXPECT_FALSE (pairingPoll->load());
    EXPECT_FALSE (sessionPoll->load());

    // Workers hold their own copies until they notice the editor is gone.
    EXPECT_TRUE (vantorel::waitForWorkers (vantorel::test::scaled (5000)));
    vantorel::test::pumpFor (50);
    // Once the workers finish and posted work drains, only this test's copy of the handle remains.
    EXPECT_EQ (alive.useCount(), 1);
}

//==============================================================================================
// The closing Zint and the session QR fetch, against a stand-in service.
namespace
{
/** A stand-in service that counts what reaches it. */
struct CountingService
{
    CountingService()
    {
        // Encodes a blank 8×8 PNG once, and the QR route serves it.
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 8, 8, true), png);
        qrPng.assign (static_cast<const char*> (png.getData()), png.getDataSize());

        server.Put ("/api/notarize/upload-als",
                    [this] (const httplib::Request&, httplib::Response& res)
                    {
                        ++uploads;
                        res.set_content (R"({"success":true,"fileKey":"k1"})", "application/json");
                    });
        server.Post ("/api/notarize",
                     [this] (const httplib::Request&, httplib::Response& res)
                     {
                         ++manifests;
                         res.set_content (R"({"success":true,"fingerprintHash":"fp"})", "application/json");
                     });
        server.Post ("/api/pair/initiate",
                     [this] (const httplib::Request&, httplib::Response& res)
                     {
                         ++pairings;
                         // Pairing always reports failure; the tests only count that it was
                         // reached.
                         res.set_content (R"({"success":false})", "application/json");
                     });
        server.Get ("/api/qr/connect",
                    [this] (const httplib::Request&, httplib::Response& res) { res.set_content (qrPng, "image/png"); });
        // Picks any free port. On failure no thread starts, so the destructor returns at once.
        port = server.bind_to_any_port ("127.0.0.1");
        if (port <= 0)
        {
            ADD_FAILURE() << "the stand-in service could not bind to 127.0.0.1";
            return;
        }
        // listen_after_bind blocks, so it runs on its own thread; the constructor then waits until
        // the server reports running.
        thread = std::thread ([this] { server.listen_after_bind(); });
        const auto running = vantorel::test::waitUntil ([this] { return server.is_running(); });
        EXPECT_TRUE (running) << "the stand-in service did not start";
    }

    ~CountingService()
    {
        if (! thread.joinable())
            return;
        // stop() only ends a server that runs; listen_after_bind may not have got there yet.
        (void) vantorel::test::waitUntil ([this] { return server.is_running(); });
        server.stop();
        thread.join();
    }

    // The base URL the tests pass to the editor through VANTOREL_SERVICE_URL.
    juce::String url() const { return "http://127.0.0.1:" + juce::String (port); }

    std::string qrPng;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<int> uploads{ 0 }, manifests{ 0 }, pairings{ 0 };
};
} // namespace

TEST_F (EditorShellTest, ClosingAfterAnUnseenSaveStartsABackgroundZint)
{
    CountingService service;
    // Sets VANTOREL_SERVICE_URL to this server's address.
    const test::ScopedEnv env ("VANTOREL_SERVICE_URL", service.url());
    const auto song = attachSong (true);
    auto editor = open();
    // Moves the file's time after open with no tick in between, so the save is still unseen when
    // the editor closes.
    setModificationTimeMs (song, firstSave + 2000);

    editor.reset();
    // Checked straight after reset: the background Zint must already be flagged as running.
    EXPECT_TRUE (processor.isNotarizing.load()) << "started by the destructor";
    EXPECT_TRUE (test::pumpUntil ([this] { return ! processor.isNotarizing.load(); }));
    EXPECT_EQ (service.uploads.load(), 1);
    // The finished result lands in the processor's mailbox as status 2, which a later editor takes
    // on open.
    EXPECT_TRUE (test::pumpUntil ([this] { return processor.backgroundNotarizationStatus == 2; }));
}

TEST_F (EditorShellTest, ClosingWithoutAnUnseenSaveStartsNothing)
{
    CountingService service;
    const test::ScopedEnv env ("VANTOREL_SERVICE_URL", service.url());
    attachSong (true);
    // The file time equals the last known save, so closing has nothing to Zint and the server sees
    // no upload.
    open().reset();
    EXPECT_EQ (service.uploads.load(), 0);
    EXPECT_FALSE (processor.isNotarizing.load());
}

TEST_F (EditorShellTest, OpeningStartsTheSessionQRFetchAtOnce)
{
    CountingService service;
    const test::ScopedEnv env ("VANTOREL_SERVICE_URL", service.url());
    processor.corvaleSessionId = {};
    // Taken before open so the fetch start time can be checked against it.
    const auto before = juce::Time::currentTimeMillis();
    const auto editor = open();
    EXPECT_EQ (probe (*editor).qrSessionCode(), processor.corvaleSessionId);
    EXPECT_GE (probe (*editor).lastQRFetchTimeMs(), before);
    // The fetch reaches the pairing route from a worker, and pumping waits for it.
    EXPECT_TRUE (test::pumpUntil ([&] { return service.pairings.load() > 0; }));
}

TEST_F (EditorShellTest, ANewSessionCodeIsFetchedOnTheNextTick)
{
    CountingService service;
    const test::ScopedEnv env ("VANTOREL_SERVICE_URL", service.url());
    // flowTimings() is shared state, so the old values are restored at the end. The 10 ms delays
    // between attempts make the first fetch give up quickly.
    auto& timings = vantorel::flowTimings();
    const auto saved = timings;
    timings.sessionQrSecondAttemptDelayMs = 10;
    timings.sessionQrThirdAttemptDelayMs = 10;

    const auto editor = open();
    // The stand-in serves no picture: the first fetch gives up after its attempts.
    EXPECT_TRUE (test::pumpUntil ([&] { return ! probe (*editor).qrFetchInProgress()->load(); }, 10000));

    processor.corvaleSessionId = "NEW234";
    // The tick sees that the code differs from the one last fetched for and starts a new fetch for
    // NEW234.
    editor->timerCallback();
    EXPECT_EQ (probe (*editor).qrSessionCode(), "NEW234");
    EXPECT_TRUE (probe (*editor).qrFetchInProgress()->load());
    timings = saved;
}
