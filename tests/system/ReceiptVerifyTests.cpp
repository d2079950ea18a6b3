// Receipts that anyone can check: Zints made by the plug-in's own routine, checked with corvale-verify as a
// user would run it, and the same checks after the service's database was changed. Changed receipts are one
// table in corvale-dev/tests/VerifyTests.cpp.
#include "CorvaleDevFixture.h"

#include "notarization/ZintJob.h"
#include "support/ProgramRun.h"

#include <sqlite3.h>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
// The session code used by the fixture's join and by every Zint, and by the catalog query in the
// second test, which looks the session up with ?code=.
constexpr const char* code = "WXYZ23";

// The result of one run of the verify program: its exit code, which stays -1 unless a run fills
// it, and its captured output text.
struct VerifyRun
{
    int exitCode = -1;
    juce::String output;
};

// Joins one account as owner with the Producer role, then makes two Zints of the same session
// file. Each test therefore starts with a log of two entries and two receipts beside the file,
// numbered 1 and 2.
class ReceiptVerify : public CorvaleDevTest
{
protected:
    void SetUp() override
    {
        CorvaleDevTest::SetUp();
        owner = joinAccount (code, "nova", "Nova Reyes", { "Producer" });
        sessionFile = sessions.file ("Night Drive Project/Night Drive.als");
        sessionFile.getParentDirectory().createDirectory();
        // The order matters: the second text is what stays on disk, so the tests expect the saved
        // file to match Zint 2 and not Zint 1.
        zint ("first take");
        zint ("second take, longer than the first");
    }

    // Writes the text into the session file, then runs the plug-in's Zint routine in background
    // mode. The owner is the only connected, primary and owner account. A failed Zint stops the
    // caller with the service's response text.
    void zint (const juce::String& content)
    {
        ASSERT_TRUE (sessionFile.replaceWithText (content));
        ZintJob job;
        job.serviceBaseUrl = baseUrl();
        auto& m = job.manifest;
        m.path = ZintPath::background;
        m.manifestId = makeManifestId (juce::Time::currentTimeMillis());
        m.sessionFilePath = sessionFile.getFullPathName();
        m.isAccountConnected = true;
        m.accountIds = { juce::String (owner.id) };
        m.primaryAccounts = { juce::String (owner.id) };
        m.ownerAccounts = { juce::String (owner.id) };
        m.corvaleSessionId = code;
        m.osName = "Linux";
        // zintSucceeded fills this with the fingerprint, but here it is only needed to make the
        // call.
        juce::String fingerprint;
        const auto result = runZint (job);
        ASSERT_TRUE (zintSucceeded (result, fingerprint)) << result.responseText;
    }

    // The path where receipt n should be: a Vantorel/Drevo folder beside the session file, named
    // from the file's base name. For n = 2 this gives "Night Drive_zint2_drevo.json".
    juce::File receipt (int n) const
    {
        return sessionFile.getSiblingFile ("Vantorel/Drevo")
            .getChildFile ("Night Drive_zint" + juce::String (n) + "_drevo.json");
    }

    // Puts the verify program's path in front of the arguments and runs it with a 60-second limit.
    // Stdout and stderr are both captured, so the checks also see error text. A run that does not
    // finish is recorded as a failure but is still returned.
    static VerifyRun verify (juce::StringArray args)
    {
        args.insert (0, CORVALE_VERIFY_PROGRAM);
        const auto ran =
            runProgram (args, 60000, false, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        EXPECT_TRUE (ran.finished) << ran.succeeded().message();
        return { ran.exitCode, ran.output };
    }

    // Runs raw SQL on the service's own database through the store, so the service sees a change
    // it did not make itself. SQL that fails makes the test fail.
    void execSql (const std::string& sql)
    {
        store().withDatabase ([&] (sqlite3* db)
                              { ASSERT_EQ (sqlite3_exec (db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK); });
    }

    corvale::Account owner;
    juce::File sessionFile;
};

TEST_F (ReceiptVerify, SavedFileIsZintTwoAndAnEditedFileMatchesNothing)
{
    ASSERT_TRUE (receipt (1).existsAsFile());
    ASSERT_TRUE (receipt (2).existsAsFile());
    // The log's public key is passed with --key, so the program checks the file against that key
    // instead of asking the service.
    const auto key = juce::String (server->logPublicKey());

    const auto ok = verify ({ sessionFile.getFullPathName(), "--key", key });
    // Exit code 0 means a match. The output names the Zint number and the account with its roles,
    // in the form "alias (owner, primary, Producer)".
    EXPECT_EQ (ok.exitCode, 0) << ok.output;
    EXPECT_TRUE (ok.output.contains ("recorded by Zint 2")) << ok.output;
    EXPECT_TRUE (ok.output.contains ("nova (owner, primary, Producer)")) << ok.output;

    // Appending text changes the file's content, so it matches neither receipt: the program exits
    // 1 and says "no match".
    ASSERT_TRUE (sessionFile.replaceWithText ("second take, longer than the first, edited"));
    const auto edited = verify ({ sessionFile.getFullPathName(), "--key", key });
    EXPECT_EQ (edited.exitCode, 1) << edited.output;
    EXPECT_TRUE (edited.output.contains ("no match")) << edited.output;
}

TEST_F (ReceiptVerify, DatabaseChangedBehindTheServiceIsCaughtOnlineAndInTheCatalog)
{
    // In --online mode the program checks against the running service at baseUrl and is given no
    // key. A first run with exit 0 shows the untouched database passes.
    const auto online = [&] { return verify ({ sessionFile.getFullPathName(), "--online", baseUrl() }); };
    EXPECT_EQ (online().exitCode, 0);

    // Shifting Zint 1's received time by one second makes its stored row disagree with the log
    // leaf recorded for it. The online check then exits 2, and the session's catalog page reports
    // the difference.
    execSql ("UPDATE zints SET received_ms = received_ms + 1000 WHERE zint_number = 1");
    const auto rowChanged = online();
    EXPECT_EQ (rowChanged.exitCode, 2) << rowChanged.output;
    const auto catalog = sendRequest ({ "GET", baseUrl() + "/?code=" + code, {}, {}, 5000 }).text();
    EXPECT_TRUE (catalog.contains ("differs from its leaf")) << catalog;

    // Undoing the shift first means the next failure comes only from the leaf edit. Exit 0 here
    // confirms the row agrees again.
    execSql ("UPDATE zints SET received_ms = received_ms - 1000 WHERE zint_number = 1");
    EXPECT_EQ (online().exitCode, 0);
    // Here the leaf's record text itself is edited, a role name inside it. The catalog reports
    // this as a different failure from a changed row.
    execSql ("UPDATE log_leaves SET record = replace(record, 'Producer', 'Engineer')");
    const auto leafChanged = online();
    EXPECT_EQ (leafChanged.exitCode, 2) << leafChanged.output;
    const auto catalogAfter = sendRequest ({ "GET", baseUrl() + "/?code=" + code, {}, {}, 5000 }).text();
    EXPECT_TRUE (catalogAfter.contains ("leaf record was changed")) << catalogAfter;
}
} // namespace

namespace
{
/** The person on the "Verify a file" page, played by headless Chromium. */
juce::var verifyPageShows (const juce::String& address, const juce::File& file)
{
    // Runs a Node script from the source tree that drives the verify page in headless Chromium,
    // giving it the page address and the file. The script has two minutes.
    const auto script = juce::File (VANTOREL_SOURCE_DIR).getChildFile ("tests/browser/verify-file.mjs");
    juce::StringArray command{ "node", script.getFullPathName(), address, file.getFullPathName() };
    // When VANTOREL_SCREENSHOT_DIR is set, a PNG path named after the file is passed as a third
    // argument. When it is not set, the script gets only the address and the file.
    if (const auto* folder = std::getenv ("VANTOREL_SCREENSHOT_DIR"))
        command.add (juce::File (folder)
                         .getChildFile ("verify-" + file.getFileNameWithoutExtension() + ".png")
                         .getFullPathName());
    const auto ran = runProgram (command, 120000);
    EXPECT_TRUE (ran.succeeded());
    // Only the last line of the trimmed output is parsed as JSON, so anything the script prints
    // before its result does not matter.
    return juce::JSON::parse (juce::StringArray::fromLines (ran.output.trim()).strings.getLast());
}
} // namespace

TEST_F (ReceiptVerify, VerifyPageInChromiumFindsTheZintOfTheFileAndNoneForAnEditedOne)
{
    const auto page = baseUrl() + "/verify";
    const auto saved = verifyPageShows (page, sessionFile);
    ASSERT_TRUE ((bool) saved["shown"]) << juce::JSON::toString (saved);
    // A log size of 2 counts both Zints from SetUp, but only one of them matches the saved
    // content.
    EXPECT_EQ (saved["logSize"].toString(), "2");
    ASSERT_EQ (saved["zints"].size(), 1);
    EXPECT_TRUE (saved["zints"][0].toString().startsWith ("Zint 2 ")) << juce::JSON::toString (saved);
    EXPECT_TRUE (saved["results"][0].toString().startsWith ("Inclusion proof checked in this page"));
    // No key is pinned in this browser: the page says so instead of a match.
    EXPECT_EQ (saved["outcome"].toString(), "untrusted") << juce::JSON::toString (saved);

    // The edited content goes into a separate file, so sessionFile keeps the text of Zint 2.
    const auto edited = sessions.file ("Night Drive edited.als");
    ASSERT_TRUE (edited.replaceWithText ("second take, longer than the first, edited"));
    const auto other = verifyPageShows (page, edited);
    ASSERT_TRUE ((bool) other["shown"]) << juce::JSON::toString (other);
    EXPECT_EQ (other["zints"].size(), 0);
    EXPECT_TRUE (other["results"][0].toString().startsWith ("No match")) << juce::JSON::toString (other);
    // No Zints are listed and the outcome is noMatch. This differs from the saved file's
    // "untrusted", which the page gives for a match when no key is pinned.
    EXPECT_EQ (other["outcome"].toString(), "noMatch");
}
