// Both plug-ins inside a real DAW: Debian's Ardour, headless, with the Dummy audio backend.

#include "ArdourLua.h"
#include "ArdourSessionFiles.h"

#include "core/AccountStore.h"
#include "core/FileTimes.h"
#include "core/SessionState.h"
#include "support/FakeCorvaleService.h"
#include "support/StateBlobReference.h"
#include "system/CorvaleDevFixture.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
// Each line is one complete statement: the interpreter runs its input line by line.
const char* const luaHelpers[] = {
    "function vt_engine() ARDOUR.config():set_hide_dummy_backend(false); "
    "assert(not AudioEngine:set_backend('None (Dummy)', '', ''):isnil(), 'no Dummy backend'); "
    "assert(AudioEngine:start(false) == 0, 'the engine did not start') end",

    "function vt_create(dir, name) assert(create_session(dir, name, 48000), 'no session created') end",

    "function vt_load(dir, name) assert(load_session(dir, name), 'the session did not load') end",

    "function vt_track(name, kind) "
    "local tracks = Session:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, "
    "ARDOUR.TrackMode.Normal, true); "
    "local p = ARDOUR.LuaAPI.new_plugin(Session, 'Vantorel', kind, ''); "
    "assert(not p:isnil(), 'Ardour lists no Vantorel plug-in of type ' .. tostring(kind)); "
    "assert(tracks:front():add_processor_by_index(p, 0, nil, true) == 0, 'the plug-in was not inserted') end",

    "function vt_save(snapshot) assert(Session:save_state(snapshot, false, false, false, false, false) == 0, "
    "'save_state failed') end",

    "function vt_plugins() for r in Session:get_routes():iter() do local i = 0; while true do "
    "local p = r:nth_plugin(i); if p:isnil() then break end; "
    "print('@plugin ' .. r:name() .. ' | ' .. p:display_name() .. ' | ' .. "
    "tostring(p:to_insert():plugin(0):get_info().type)); i = i + 1 end end end",
};

constexpr int ardourStepMs = 120000; // a step of Ardour's own, generous for a loaded machine

/** Ardour headless against the built plug-ins, with its settings and plug-in cache in a temporary home. */
class ArdourHost
{
public:
    ArdourHost (const juce::File& config, const juce::File& cache)
        : configHome ("XDG_CONFIG_HOME", config.getFullPathName())
        , cacheHome ("XDG_CACHE_HOME", cache.getFullPathName())
        , vst3Path ("VST3_PATH", juce::File (VANTOREL_VST3_BUNDLE).getParentDirectory().getFullPathName())
        , lv2Path ("LV2_PATH", juce::File (VANTOREL_LV2_BUNDLE).getParentDirectory().getFullPathName())
    {
    }

    /** Empty when Ardour can run here, otherwise why not. */
    static juce::String whyArdourCannotRun()
    {
        if (ArdourLua::findInterpreter() == juce::File())
            return "Ardour's headless interpreter (ardour7-lua) is not installed; scripts/install-deps installs "
                   "Debian's ardour";
        if (ArdourLua::findVst3Scanner() == juce::File())
            return "Ardour's ardour-vst3-scanner was not found below /usr/lib/ardour7";
        return {};
    }

    /** Ardour lists a VST3 only after its scanner has indexed the bundle. */
    void scanVst3()
    {
        const auto scanner = ArdourLua::findVst3Scanner();
        ScopedEnv libraries ("LD_LIBRARY_PATH", scanner.getParentDirectory().getFullPathName());
        juce::ChildProcess scan;
        ASSERT_TRUE (scan.start (juce::StringArray{ scanner.getFullPathName(), "-f", VANTOREL_VST3_BUNDLE }));
        const auto output = scan.readAllProcessOutput();
        ASSERT_TRUE (scan.waitForProcessToFinish (ardourStepMs)) << output;
        ASSERT_EQ (scan.getExitCode(), 0u) << output;
    }

    /** A fresh interpreter with a running engine and the helpers defined. */
    void open()
    {
        lua = std::make_unique<ArdourLua>();
        ASSERT_TRUE (lua->start (ArdourLua::findInterpreter()));
        for (const auto* line : luaHelpers)
            step (line);
        step ("vt_engine()");
    }

    /** Runs a line and fails the test, with what Ardour printed, when it errs or does not end in time. */
    ArdourLua::Result step (const juce::String& line, int timeoutMs = ardourStepMs)
    {
        auto result = lua->run (line, timeoutMs);
        EXPECT_FALSE (result.failed()) << line << "\n--- Ardour printed:\n" << result.output;
        return result;
    }

    void quit()
    {
        if (lua != nullptr)
        {
            EXPECT_EQ (lua->quit (ardourStepMs), 0) << lua->transcript();
        }
        lua.reset();
    }

    std::unique_ptr<ArdourLua> lua;

private:
    ScopedEnv configHome, cacheHome, vst3Path, lv2Path;
};

juce::String quoted (const juce::String& s)
{
    return "'" + s.replace ("\\", "\\\\").replace ("'", "\\'") + "'";
}

/** The Ardour session `name` in `folder`, made by Ardour with the VST3 on the track "VST3" and, when
    asked, the LV2 on the track "LV2". */
void createSession (ArdourHost& ardour, const juce::File& folder, const juce::String& name, bool withLv2)
{
    ardour.open();
    ardour.step ("vt_create(" + quoted (folder.getFullPathName()) + ", " + quoted (name) + ")");
    ardour.step ("vt_track('VST3', ARDOUR.PluginType.VST3)");
    if (withLv2)
        ardour.step ("vt_track('LV2', ARDOUR.PluginType.LV2)");
    ardour.step ("vt_save('')");
    ardour.step ("close_session()");
    ardour.quit();
}

SessionState lv2Model()
{
    auto s = referenceStateModel();
    s.selectedFilePath = "/home/producer/Songs/Other <take>/Other take.ardour";
    s.sessionFileName = "Other take.ardour";
    s.autoNotarizeEnabled = false;
    s.notarizationCount = 12;
    s.accountIds = { "acc-lv2" };
    s.corvaleSessionId = "LV2LV2";
    return s;
}

void expectSameState (const std::optional<SessionState>& got, const SessionState& want)
{
    ASSERT_TRUE (got.has_value());
    EXPECT_EQ (got->selectedFilePath, want.selectedFilePath);
    EXPECT_EQ (got->sessionFileName, want.sessionFileName);
    EXPECT_EQ (got->autoNotarizeEnabled, want.autoNotarizeEnabled);
    EXPECT_EQ (got->isFileAttached, want.isFileAttached);
    EXPECT_EQ (got->lastKnownModificationTimeMs, want.lastKnownModificationTimeMs);
    EXPECT_EQ (got->notarizationCount, want.notarizationCount);
    EXPECT_EQ (got->accountIds, want.accountIds);
    EXPECT_EQ (got->isAccountConnected, want.isAccountConnected);
    EXPECT_EQ (got->sessionPairingId, want.sessionPairingId);
    EXPECT_EQ (got->sessionPairingCode, want.sessionPairingCode);
    EXPECT_EQ (got->corvaleSessionId, want.corvaleSessionId);
}

class InsideArdour : public CorvaleDevTest
{
protected:
    void SetUp() override
    {
        if (const auto why = ArdourHost::whyArdourCannotRun(); why.isNotEmpty())
            GTEST_SKIP() << why.toStdString();
        CorvaleDevTest::SetUp();
        ardour = std::make_unique<ArdourHost> (home.dir().getChildFile (".config"), home.dir().getChildFile (".cache"));
        ardour->scanVst3();
    }

    void TearDown() override
    {
        if (ardour != nullptr)
            ardour->quit();
        ardour.reset();
        if (server != nullptr)
            CorvaleDevTest::TearDown();
    }

    /** The account joined at the service and saved in this machine's account store, as a pairing leaves it. */
    corvale::Account connectedAccount (const std::string& code)
    {
        auto account = joinAccount (code, "nova", "Nova");
        AccountCollections accounts;
        accounts.accountIds = { juce::String (account.id) };
        accounts.explicitlySavedAccounts = accounts.accountIds;
        accounts.primaryAccounts = accounts.accountIds;
        accounts.ownerAccounts = accounts.accountIds;
        accounts.accountAliases[juce::String (account.id)] = "nova";
        accounts.accountDisplayNames[juce::String (account.id)] = "Nova";
        const auto storeFile = home.dir().getChildFile (".config/Vantorel/accounts.json");
        EXPECT_TRUE (storeFile.getParentDirectory().createDirectory());
        EXPECT_TRUE (storeFile.replaceWithText (buildAccountStoreText (accounts)));
        return account;
    }

    std::unique_ptr<ArdourHost> ardour;
};
} // namespace

TEST_F (InsideArdour, BothPluginsComeBackWithTheirStateAfterSaveCloseReopen)
{
    const auto folder = sessions.dir().getChildFile ("Round Trip");
    const auto sessionFile = folder.getChildFile ("Round Trip.ardour");
    createSession (*ardour, folder, "Round Trip", true);
    ASSERT_TRUE (sessionFile.existsAsFile());

    // As a user's earlier work would leave them: each instance with a state of its own.
    const auto vst3Want = referenceStateModel();
    const auto lv2Want = lv2Model();
    ASSERT_TRUE (setVst3State (sessionFile, encodeState (vst3Want)));
    ASSERT_TRUE (setLv2State (sessionFile, encodeState (lv2Want)));
    const auto injected = vst3ChunkText (sessionFile);

    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE ("open " + std::to_string (round));
        ardour->open();
        ardour->step ("vt_load(" + quoted (folder.getFullPathName()) + ", 'Round Trip')");
        const auto listed = ardour->step ("vt_plugins()").output;
        EXPECT_TRUE (listed.contains ("@plugin VST3 | Vantorel | ")) << listed;
        EXPECT_TRUE (listed.contains ("@plugin LV2 | Vantorel | ")) << listed;
        ardour->step ("vt_save('')");
        ardour->step ("close_session()");
        ardour->quit();

        // Written anew from the instance (JUCE's wrapper adds data of its own), not left as it was.
        EXPECT_NE (vst3ChunkText (sessionFile), injected);
        expectSameState (vst3State (sessionFile), vst3Want);
        expectSameState (lv2State (sessionFile), lv2Want);
    }
}

TEST_F (InsideArdour, EverySaveOfTheArdourSessionMakesOneZint)
{
    const auto folder = sessions.dir().getChildFile ("Night Drive");
    const auto sessionFile = folder.getChildFile ("Night Drive.ardour");
    createSession (*ardour, folder, "Night Drive", false);
    ASSERT_TRUE (sessionFile.existsAsFile());

    // Attached earlier, with AUTO-ZINT on and an account connected; the file seen as it is now.
    const std::string code = "NDRV23";
    const auto account = connectedAccount (code);
    const auto seen = (juce::Time::currentTimeMillis() / 1000 - 5) * 1000;
    ASSERT_TRUE (setVst3State (sessionFile, encodeState (watchingSessionState (
                                                sessionFile, seen, juce::String (account.id), juce::String (code)))));
    ASSERT_TRUE (setModificationTimeMs (sessionFile, seen));

    const auto path = sessionFile.getFullPathName().toStdString();
    const auto receipt = [&] (int n)
    { return folder.getChildFile ("Vantorel/Drevo/Night Drive_zint" + juce::String (n) + "_drevo.json"); };

    ardour->open();
    ardour->step ("vt_load(" + quoted (folder.getFullPathName()) + ", 'Night Drive')");
    EXPECT_EQ (store().countZintsForFile (path), 0) << "loading alone made a Zint";

    // A snapshot goes to a file of its own, which the instance does not watch: its state shows the
    // instance's count without starting a Zint. Polled, since the service answers before the instance hears it.
    const auto countShown = [&] (int expected)
    {
        int shown = -1;
        // The caller compares what was shown, which names the count in its failure.
        (void) pumpUntil (
            [&]
            {
                ardour->step ("vt_save('count')");
                const auto state = vst3State (folder.getChildFile ("count.ardour"));
                shown = state.has_value() ? state->notarizationCount : -1;
                return shown == expected;
            },
            30000);
        return shown;
    };

    constexpr int saves = 3;
    for (int n = 1; n <= saves; ++n)
    {
        SCOPED_TRACE ("save " + std::to_string (n));
        EXPECT_EQ (countShown (n - 1), n - 1);
        EXPECT_EQ (store().countZintsForFile (path), n - 1);
        ardour->step ("vt_save('')");
        // The state Ardour wrote with this save is the instance's count before its Zint.
        const auto written = vst3State (sessionFile);
        ASSERT_TRUE (written.has_value());
        EXPECT_EQ (written->notarizationCount, n - 1);

        EXPECT_TRUE (
            pumpUntil ([&] { return store().countZintsForFile (path) >= n && receipt (n).existsAsFile(); }, 60000))
            << "Zints: " << store().countZintsForFile (path) << "\n"
            << ardour->lua->transcript();
        EXPECT_EQ (store().countZintsForFile (path), n);
    }

    EXPECT_EQ (countShown (saves), saves);
    EXPECT_TRUE (ardour->lua->isRunning());
    ardour->step ("close_session()");
    ardour->quit();

    EXPECT_EQ (store().countZintsForFile (path), saves);
    EXPECT_FALSE (receipt (saves + 1).exists());

    juce::ChildProcess verify;
    ASSERT_TRUE (verify.start (juce::StringArray{ CORVALE_VERIFY_PROGRAM, sessionFile.getFullPathName(), "--key",
                                                  juce::String (server->logPublicKey()) }));
    const auto output = verify.readAllProcessOutput();
    ASSERT_TRUE (verify.waitForProcessToFinish (60000));
    EXPECT_EQ (verify.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("Zint " + juce::String (saves))) << output;
}

TEST_F (InsideArdour, ClosingWhileAStalledServiceHoldsTheZintLeavesArdourRunning)
{
    FakeCorvaleService stalling;
    stalling.onPrefix ("PUT", "/api/", Reply::hold (120000));
    stalling.onPrefix ("POST", "/api/", Reply::hold (120000));
    ScopedServiceUrl stallingUrl (stalling);

    const auto folder = sessions.dir().getChildFile ("Held");
    const auto sessionFile = folder.getChildFile ("Held.ardour");
    createSession (*ardour, folder, "Held", false);
    ASSERT_TRUE (sessionFile.existsAsFile());

    const auto seen = (juce::Time::currentTimeMillis() / 1000 - 5) * 1000;
    ASSERT_TRUE (setVst3State (sessionFile, encodeState (watchingSessionState (sessionFile, seen))));
    ASSERT_TRUE (setModificationTimeMs (sessionFile, seen));

    ardour->open();
    ardour->step ("vt_load(" + quoted (folder.getFullPathName()) + ", 'Held')");
    ardour->step ("vt_save('')");
    ASSERT_TRUE (pumpUntil ([&] { return stalling.requestCount() > 0; }, 60000)) << ardour->lua->transcript();

    // The processor waits about ten seconds for its Zint, then lets go.
    const auto closed = ardour->step ("close_session()", 60000);
    EXPECT_TRUE (closed.finished);
    EXPECT_LT (closed.seconds, 10.0 + 5.0);
    std::cout << "closing the session with the Zint held took " << closed.seconds << " s\n";

    EXPECT_TRUE (ardour->lua->isRunning());
    const auto alive = ardour->step ("print('@alive ' .. tostring(AudioEngine:running()))");
    EXPECT_TRUE (alive.output.contains ("@alive true")) << alive.output;
    stalling.releaseHeld();
}
