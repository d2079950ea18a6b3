/*
 * Runs attach, receipt counting and the automatic Zint once for each session-file name in a table
 * of DAW extensions in several letter cases, and checks that the Attach chooser accepts exactly
 * that family of names. Each parameterised case gives a real VantorelProcessor a connected account
 * and session, attaches the file through the editor probe, then changes the file's modification
 * time to simulate a save. It then pumps until one upload and one manifest post have reached the
 * fake service. The chooser test opens JUCE's own file browser and finds it by searching the
 * top-level windows.
 */
#include "core/FileTimes.h"
#include "core/VantorelProcessor.h"
#include "dialogs/Alerts.h"
#include "editor/SessionFileTypes.h"
#include "editor/VantorelEditor.h"
#include "support/EditorProbe.h"
#include "support/FakeCorvaleService.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
/** One session file of each DAW, in the case the DAW writes it or a user might rename it to. */
struct SessionFileCase
{
    const char* name;
};

// Each extension appears lowercase and again in another case, for example "Song.rpp" and
// "Song.RPP".
const SessionFileCase sessionFiles[] = {
    { "Song.als" },    { "Song.ardour" },    { "Song.RPP" }, { "Song.rpp" },  { "Song.bwproject" }, { "Song.song" },
    { "Song.cpr" },    { "Song.npr" },       { "Song.flp" }, { "Song.ptx" },  { "Song.aup3" },      { "Song.mmp" },
    { "Song.mmpz" },   { "Song.qtr" },       { "Song.qtz" }, { "Song.xrns" }, { "Song.reason" },    { "Song.ALS" },
    { "Song.Ardour" }, { "Song.BwProject" }, { "Song.CPR" }, { "Song.FLP" },  { "Song.PTX" },       { "Song.AUP3" },
    { "Song.MMPZ" },   { "Song.Reason" },    { "Song.NPR" }, { "Song.Song" }, { "Song.QTZ" },       { "Song.XRNS" },
};

class SessionFileOfEveryDaw : public FakeServiceTest, public ::testing::WithParamInterface<SessionFileCase>
{
protected:
    TempDir temp;
    ScopedAlertRecorder alerts;
    VantorelProcessor processor;

    // Both notarize routes answer success, and the processor starts with one connected account in
    // session ABC234.
    void SetUp() override
    {
        service.on ("PUT", "/api/notarize/upload-als",
                    Reply::json (std::string (R"({"success": true, "fileKey": "k"})")));
        service.on ("POST", "/api/notarize",
                    Reply::json (std::string (R"({"success": true, "fingerprintHash": "fp"})")));
        processor.accountIds = { "acc-1" };
        processor.isAccountConnected = true;
        processor.corvaleSessionId = "ABC234";
    }

    // Counts only the manifest posts, not the upload PUTs.
    size_t zints() const { return service.requestsTo ("POST", "/api/notarize").size(); }
};
} // namespace

// Attaching, counting receipts and the automatic Zint on a save do not depend on which DAW wrote the file.
TEST_P (SessionFileOfEveryDaw, AttachCountAndAutoZint)
{
    const juce::String name (GetParam().name);
    const auto stem = name.upToLastOccurrenceOf (".", false, false);

    // The chooser offers it.
    EXPECT_TRUE (juce::WildcardFileFilter (sessionFilePatterns (false), {}, {}).isFileSuitable (temp.file (name)));

    const auto session = temp.write ("Project/" + name, "session of " + name);
    temp.write ("Project/Vantorel/Drevo/" + stem + "_zint3_drevo.json", "{}");
    // The receipts are numbered 3 and 1, and the expected count is 3, the highest number rather
    // than the two files found.
    temp.write ("Project/Vantorel/Drevo/" + stem + "_zint1_drevo.json", "{}");
    // Setting the time 5 s in the past keeps the later +2000 ms save still behind the current
    // time.
    const auto saved = juce::Time::currentTimeMillis() - 5000;
    ASSERT_TRUE (setModificationTimeMs (session, saved));

    VantorelEditor editor (processor);
    probe (editor).handleChosenFile (session);

    EXPECT_TRUE (alerts.alerts.empty());
    EXPECT_TRUE (processor.isFileAttached);
    EXPECT_EQ (processor.sessionFileName, name);
    EXPECT_EQ (processor.selectedFilePath, session.getFullPathName());
    EXPECT_EQ (probe (editor).notarizationCount(), 3);
    EXPECT_EQ (processor.notarizationCount, 3);
    EXPECT_FALSE (processor.autoNotarizePending);
    EXPECT_TRUE (processor.autoNotarizeEnabled);

    // Unchanged: nothing to do.
    processor.runTimerTick();
    EXPECT_FALSE (processor.isNotarizing.load());
    EXPECT_EQ (zints(), 0u);

    // A save: one Zint that names this file.
    ASSERT_TRUE (setModificationTimeMs (session, saved + 2000));
    ASSERT_TRUE (
        pumpUntil ([this] { return processor.notarizationCount == 4 && ! processor.isNotarizing.load(); }, 20000));
    processor.runTimerTick();
    EXPECT_FALSE (processor.isNotarizing.load());
    ASSERT_EQ (zints(), 1u);

    const auto uploads = service.requestsTo ("PUT", "/api/notarize/upload-als");
    ASSERT_EQ (uploads.size(), 1u);
    EXPECT_EQ (uploads[0].header ("X-File-Name"), name.toStdString());
    const auto manifest = service.requestsTo ("POST", "/api/notarize")[0].bodyJson();
    // The manifest id keeps the same prefix whichever DAW wrote the file.
    EXPECT_TRUE (manifest["manifestId"].toString().startsWith ("QZ_Asset_Ableton_"));
    EXPECT_EQ (manifest["sessionFileName"].toString(), name);
    EXPECT_EQ (manifest["sessionFilePath"].toString(), session.getFullPathName());
    EXPECT_EQ (manifest["projectName"].toString(), stem);
    EXPECT_EQ (processor.lastKnownModificationTimeMs, saved + 2000);
}

INSTANTIATE_TEST_SUITE_P (Table, SessionFileOfEveryDaw, ::testing::ValuesIn (sessionFiles),
                          [] (const ::testing::TestParamInfo<SessionFileCase>& info)
                          { return juce::String (info.param.name).replaceCharacter ('.', '_').toStdString(); });

namespace
{
// Depth-first search of the component tree for the first file browser.
juce::FileBrowserComponent* findFileBrowser (juce::Component& root)
{
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&root))
        return browser;
    for (auto* child : root.getChildren())
        if (auto* browser = findFileBrowser (*child))
            return browser;
    return nullptr;
}

juce::FileBrowserComponent* openFileBrowser()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i))
            if (auto* browser = findFileBrowser (*window))
                return browser;
    return nullptr;
}
} // namespace

// The Attach button's chooser itself: JUCE's own browser where no zenity or kdialog is installed.
TEST (SessionFileChooser, OffersEverySessionFileInAnyCaseAndNothingElse)
{
    // A platform dialog would replace JUCE's browser, which this test inspects.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog (zenity or kdialog) is installed; the chooser would open it";

    TempDir temp;
    VantorelProcessor processor;
    auto editor = std::make_unique<VantorelEditor> (processor);
    probe (*editor).selectProjectFile();
    juce::FileBrowserComponent* browser = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (browser = openFileBrowser()) != nullptr; }, 10000));

    for (const auto& c : sessionFiles)
        EXPECT_TRUE (browser->isFileSuitable (temp.write (c.name, "x"))) << c.name;
    // Near misses are rejected: ".als.bak" ends in .bak, and "Song_als" has no extension.
    for (const auto* name : { "Song.wav", "Song.als.bak", "Song_als", "Song.logicx", "Song.mid" })
        EXPECT_FALSE (browser->isFileSuitable (temp.write (name, "x"))) << name;

    // Destroying the editor must close the browser window.
    editor.reset();
    EXPECT_TRUE (pumpUntil ([] { return openFileBrowser() == nullptr; }, 10000));
}
