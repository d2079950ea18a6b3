/*
 * Drives the editor's main view the way a user would, and checks its state, the processor's copies
 * of that state and any alerts raised. click sends a left-button mouseDown straight to the editor
 * at editor coordinates. paintOnce renders into an off-screen image, because the clickable areas
 * exist only after a paint, as the second test shows. Each fixture owns a processor and a
 * ScopedAlertRecorder that collects alerts instead of showing them. probe reaches editor state and
 * methods, such as handleChosenFile, without a real file chooser. AttachFile adds a temporary
 * folder in which session files are written and given chosen modification times.
 */
#include "core/FileTimes.h"
#include "core/SessionState.h"
#include "core/Utf8.h"
#include "core/VantorelProcessor.h"
#include "dialogs/Alerts.h"
#include "editor/VantorelEditor.h"
#include "support/EditorProbe.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
void click (VantorelEditor& e, int x, int y)
{
    const juce::Point<float> at ((float) x, (float) y);
    // The editor is both the event's component and its originator, with a click count of 1. Only
    // mouseDown is sent, so the editor must act on the press alone.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at,
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &e, &e,
                                  juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    e.mouseDown (event);
}

void paintOnce (VantorelEditor& e)
{
    juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
    juce::Graphics g (image);
    e.paintEntireComponent (g, false);
}
} // namespace

class MainViewClicks : public ::testing::Test
{
protected:
    VantorelProcessor processor;
    ScopedAlertRecorder alerts;
};

TEST_F (MainViewClicks, SwitchTogglesOnlyInsideItsArea)
{
    VantorelEditor e (processor);
    paintOnce (e);
    // The area covers x 661 to 704 and y 42 to 65, since a Rectangle's right and bottom edges are
    // excluded. So x = 705 and y = 66 fall just outside, and (661, 42) and (704, 65) are its first
    // and last pixels.
    ASSERT_EQ (probe (e).autoToggleBounds(), juce::Rectangle<int> (661, 42, 44, 24));

    const bool before = probe (e).autoNotarizeEnabled();
    click (e, 705, 50); // right edge
    click (e, 680, 66); // bottom edge
    EXPECT_EQ (probe (e).autoNotarizeEnabled(), before);

    click (e, 661, 42); // top-left pixel
    EXPECT_EQ (probe (e).autoNotarizeEnabled(), ! before);
    EXPECT_EQ (processor.autoNotarizeEnabled, ! before) << "written to the processor at once";
    click (e, 704, 65);
    EXPECT_EQ (probe (e).autoNotarizeEnabled(), before);
}

TEST_F (MainViewClicks, CodeClickBeforeTheFirstPaintOrWithoutACodeDoesNothing)
{
    VantorelEditor e (processor);
    // No paint has happened yet, so no code area exists and a click where it would be is ignored.
    click (e, 300, 50);
    EXPECT_FALSE (probe (e).codeCopied());

    processor.corvaleSessionId = {};
    paintOnce (e);
    // With no session id, painting leaves the code area empty, so a click at the same spot still
    // copies nothing.
    EXPECT_TRUE (probe (e).sessionCodeBounds().isEmpty());
    click (e, 300, 50);
    EXPECT_FALSE (probe (e).codeCopied());
}

TEST_F (MainViewClicks, CopyingTheCodeShowsCopiedForAWhile)
{
    processor.corvaleSessionId = "ABCDEF";
    VantorelEditor e (processor);
    paintOnce (e);
    const auto area = probe (e).sessionCodeBounds();
    ASSERT_FALSE (area.isEmpty());

    // "Copied" shows for 1.5 s from the first click; a second click does not start the time again. Both are
    // measured from the clicks, so a slow message loop only shows it longer, never shorter.
    const auto firstClickAt = juce::Time::getMillisecondCounterHiRes();
    click (e, area.getX() + 2, area.getY() + 2);
    EXPECT_TRUE (probe (e).codeCopied());
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "ABCDEF");

    pumpFor (700);
    EXPECT_TRUE (probe (e).codeCopied());
    const auto secondClickAt = juce::Time::getMillisecondCounterHiRes();
    click (e, area.getX() + 2, area.getY() + 2); // a second click within the time
    // The 4000 ms cap stops the test if "Copied" never clears.
    ASSERT_TRUE (pumpUntil ([&] { return ! probe (e).codeCopied(); }, 4000));
    const auto revertedAt = juce::Time::getMillisecondCounterHiRes();
    // JUCE's timer thread may count a new timer's time from its own last wake-up, up to about 100 ms early.
    EXPECT_GE (revertedAt - firstClickAt, 1300.0);
    // The second click comes at about 700 ms. Had it restarted the time, the revert would come
    // about 1500 ms after it, around 2200 ms in total, so under 1500 shows it did not.
    EXPECT_LT (revertedAt - secondClickAt, 1500.0) << "the first callback switches it back";
    pumpFor (800);
    EXPECT_FALSE (probe (e).codeCopied()) << "not stuck";
}

TEST_F (MainViewClicks, LifetimeEditorGoneBeforeTheCopiedTextReverts)
{
    processor.corvaleSessionId = "ABCDEF";
    auto e = std::make_unique<VantorelEditor> (processor);
    paintOnce (*e);
    click (*e, probe (*e).sessionCodeBounds().getX() + 1, probe (*e).sessionCodeBounds().getY() + 1);
    // The editor is destroyed while its 1.5 s revert is still pending.
    e.reset();

    // A callback scheduled later than the revert runs only after the revert has run (and not crashed).
    bool laterRan = false;
    // Waiting for a 1600 ms callback keeps the message loop running past the revert's due time, so
    // the test passes only if that revert runs without touching the destroyed editor.
    juce::Timer::callAfterDelay (1600, [&laterRan] { laterRan = true; });
    EXPECT_TRUE (pumpUntil ([&] { return laterRan; }, 4000));
}

TEST_F (MainViewClicks, LogoWithoutAFileExplains)
{
    VantorelEditor e (processor);
    probe (e).notarizeButton().triggerClick();
    // triggerClick posts the click asynchronously, so the loop is pumped before the alert is
    // looked for.
    pumpFor (50);
    ASSERT_EQ (alerts.alerts.size(), 1u);
    EXPECT_EQ (alerts.alerts[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (alerts.alerts[0].title, "No File Attached");
    EXPECT_EQ (alerts.alerts[0].message, "Please use the Attach button to select your saved Ableton session file.");
}

//==============================================================================================
class AttachFile : public ::testing::Test
{
protected:
    TempDir temp;
    VantorelProcessor processor;
    ScopedAlertRecorder alerts;

    juce::File sessionSavedAgo (const juce::String& name, juce::int64 agoMs)
    {
        // The content is fixed; only the backdated modification time matters to the recency check.
        auto f = temp.write (name, "session bytes");
        setModificationTimeMs (f, juce::Time::currentTimeMillis() - agoMs);
        return f;
    }
};

TEST_F (AttachFile, RecencyLimit)
{
    VantorelEditor e (processor);
    // 601000 ms old is refused and 598000 ms is accepted below, so the limit lies between them,
    // with 2 s spare for the test's own running time.
    probe (e).handleChosenFile (sessionSavedAgo ("Old.als", 601000));
    EXPECT_FALSE (probe (e).isFileAttached());
    ASSERT_EQ (alerts.alerts.size(), 1u);
    EXPECT_EQ (alerts.alerts[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alerts.alerts[0].title, "File Not Recent");
    EXPECT_EQ (alerts.alerts[0].message,
               "File must be recently saved.\n\nPlease save your current Ableton session first, then try again.");

    const auto fresh = sessionSavedAgo ("Fresh.als", 600000 - 2000);
    probe (e).handleChosenFile (fresh);
    EXPECT_TRUE (probe (e).isFileAttached());
    EXPECT_EQ (probe (e).selectedFilePath(), fresh.getFullPathName());
    EXPECT_EQ (probe (e).sessionFileName(), "Fresh.als");
    EXPECT_EQ (probe (e).lastKnownModificationTimeMs(), modificationTimeMs (fresh));
    EXPECT_EQ (processor.selectedFilePath, fresh.getFullPathName());
    EXPECT_EQ (processor.lastKnownModificationTimeMs, modificationTimeMs (fresh));
}

TEST_F (AttachFile, CancelAndFoldersDoNothing)
{
    VantorelEditor e (processor);
    // An empty File, which is what a cancelled chooser gives, a folder and a path that does not
    // exist are all ignored without an alert.
    probe (e).handleChosenFile (juce::File());
    probe (e).handleChosenFile (temp.dir());
    probe (e).handleChosenFile (temp.file ("missing.als"));
    EXPECT_FALSE (probe (e).isFileAttached());
    EXPECT_TRUE (alerts.alerts.empty());
}

TEST_F (AttachFile, ReceiptsSetTheCountAndNoPending)
{
    processor.accountIds = { "a" };
    processor.isAccountConnected = true;
    const auto f = sessionSavedAgo ("Song.als", 1000);
    // The receipt goes under Vantorel/Drevo in the session's folder. The expected count matches
    // the number after "zint" in its name, as in the zint2 case below.
    temp.write ("Vantorel/Drevo/Song_zint3_drevo.json", "{}");
    VantorelEditor e (processor);
    probe (e).handleChosenFile (f);
    EXPECT_EQ (probe (e).notarizationCount(), 3);
    EXPECT_EQ (processor.notarizationCount, 3);
    EXPECT_FALSE (processor.autoNotarizePending);
    // Existing receipts mean no notarization is queued and the status stays at its idle 0.
    EXPECT_EQ (probe (e).notarizationStatus(), 0);
}

TEST_F (AttachFile, NoReceiptsWithAnAccountAsksForAZint)
{
    processor.accountIds = { "a" };
    processor.isAccountConnected = true;
    VantorelEditor e (processor);
    probe (e).handleChosenFile (sessionSavedAgo ("New.als", 1000));
    // With an account and no receipts, attaching queues a notarization, sets the status to pending
    // (1) and turns auto on.
    EXPECT_TRUE (processor.autoNotarizePending);
    EXPECT_EQ (probe (e).notarizationStatus(), 1);
    EXPECT_TRUE (processor.autoNotarizeEnabled);
}

TEST_F (AttachFile, NoAccountLeavesTheStatusAlone)
{
    VantorelEditor e (processor);
    // The status is set to -1 first, so it is visible that attaching without an account leaves it
    // alone.
    probe (e).notarizationStatus() = -1;
    probe (e).handleChosenFile (sessionSavedAgo ("New.als", 1000));
    EXPECT_FALSE (processor.autoNotarizePending);
    EXPECT_EQ (probe (e).notarizationStatus(), -1);
    EXPECT_TRUE (probe (e).autoNotarizeEnabled());
}

TEST_F (AttachFile, ANewFileReplacesTheOldOneAndSwitchesAutoZintOn)
{
    VantorelEditor e (processor);
    temp.write ("Vantorel/Drevo/First_zint2_drevo.json", "{}");
    probe (e).handleChosenFile (sessionSavedAgo ("First.als", 5000));
    EXPECT_EQ (probe (e).notarizationCount(), 2);
    // Auto is switched off by hand, so the next attach must be seen turning it back on.
    probe (e).autoNotarizeEnabled() = false;

    const auto second = sessionSavedAgo ("Second.als", 1000);
    probe (e).handleChosenFile (second);
    EXPECT_EQ (probe (e).sessionFileName(), "Second.als");
    // Second.als has no receipt, so the count from First.als does not carry over.
    EXPECT_EQ (probe (e).notarizationCount(), 0);
    EXPECT_TRUE (probe (e).autoNotarizeEnabled());
    EXPECT_EQ (processor.sessionFileName, "Second.als");
    EXPECT_EQ (processor.notarizationCount, 0);
    EXPECT_EQ (processor.lastKnownModificationTimeMs, modificationTimeMs (second));
}

TEST_F (AttachFile, LifetimeClosingTheEditorWithTheChooserOpen)
{
    auto e = std::make_unique<VantorelEditor> (processor);
    probe (*e).selectProjectFile();
    ASSERT_NE (probe (*e).fileChooser(), nullptr);
    e.reset();
    // Pumping gives any late result from the chooser time to arrive after the editor is gone.
    pumpFor (100);
    EXPECT_FALSE (processor.isFileAttached);
}

// Names copied from older systems are often Latin-1: JUCE's folder listing and its chooser hand their bytes
// over as they are, and its String functions overrun memory on them.
TEST_F (AttachFile, ASessionFileNamedInLatin1IsRefusedAndNeverStored)
{
    processor.accountIds = { "a" };
    processor.isAccountConnected = true;
    const auto folder = temp.dir().getFullPathName().toStdString();
    // The file is created with POSIX calls so the name holds the raw Latin-1 byte, which a
    // juce::String path would not produce.
    const auto rawPath = folder + "/Caf\xe9 Mix.als";
    const auto fd = ::open (rawPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::write (fd, "session", 7), 7);
    ::close (fd);

    const auto listed = temp.dir().findChildFiles (juce::File::findFiles, false, "*.als");
    ASSERT_EQ (listed.size(), 1);
    const auto chosen = listed[0];
    // The listing hands back the undecoded bytes, which is the input handleChosenFile must cope
    // with.
    ASSERT_EQ (std::string (chosen.getFullPathName().toRawUTF8()), rawPath) << "the bytes as the disk has them";

    VantorelEditor e (processor);
    probe (e).handleChosenFile (chosen);
    ASSERT_EQ (alerts.alerts.size(), 1u);
    EXPECT_EQ (alerts.alerts[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alerts.alerts[0].title, "File Name Not Supported");
    EXPECT_TRUE (alerts.alerts[0].message.contains ("rename")) << alerts.alerts[0].message;
    EXPECT_FALSE (probe (e).isFileAttached());
    EXPECT_TRUE (probe (e).selectedFilePath().isEmpty());
    EXPECT_TRUE (probe (e).sessionFileName().isEmpty());
    EXPECT_FALSE (processor.isFileAttached);
    EXPECT_TRUE (processor.selectedFilePath.isEmpty());
    EXPECT_FALSE (processor.autoNotarizePending);
    // The refused file is not scanned for receipts either.
    EXPECT_EQ (VantorelEditor::scanForExistingZints (chosen), 0);

    // Renamed, it attaches.
    const auto renamed = folder + "/Caf\xc3\xa9 Mix.als";
    // Renamed to the UTF-8 bytes for the same name, the file attaches. The alert count stays at 1,
    // so no new alert was raised.
    ASSERT_EQ (::rename (rawPath.c_str(), renamed.c_str()), 0);
    probe (e).handleChosenFile (juce::File (juce::String::fromUTF8 (renamed.c_str())));
    EXPECT_TRUE (probe (e).isFileAttached());
    EXPECT_EQ (probe (e).sessionFileName(), juce::String::fromUTF8 ("Caf\xc3\xa9 Mix.als"));
    EXPECT_EQ (alerts.alerts.size(), 1u);
}

TEST_F (AttachFile, ARestoredStateNamingALatin1FileIsSafe)
{
    SessionState state;
    state.selectedFilePath = temp.dir().getFullPathName() + "/CafX Mix.als";
    state.sessionFileName = "CafX Mix.als";
    state.isFileAttached = true;
    // The state is encoded with a placeholder X and then patched, because SessionState cannot hold
    // the invalid bytes directly.
    auto blob = encodeState (state);
    auto* bytes = static_cast<char*> (blob.getData());
    for (size_t i = 8; i < blob.getSize(); ++i) // past the framing's magic and length
        if (bytes[i] == 'X')
            bytes[i] = (char) 0xe9;

    // Restoring must leave only strict UTF-8 in the processor, in the editor built from it and
    // through a timer tick, which passes if it does not crash.
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (holdsStrictUtf8 (processor.selectedFilePath));
    EXPECT_TRUE (holdsStrictUtf8 (processor.sessionFileName));
    VantorelEditor e (processor);
    EXPECT_TRUE (holdsStrictUtf8 (probe (e).selectedFilePath()));
    processor.runTimerTick();
}
