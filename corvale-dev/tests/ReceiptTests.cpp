/*
 * Checks that each Zint (a notarize call) writes a numbered JSON receipt into the project's
 * Vantorel/Drevo folder, and that nothing is written when a path is unsound. The Receipts fixture
 * builds root/Music/Song Project/Song.als inside its temporary folder, turns receipts on with that
 * root and starts the server. Its zint() posts a manifest whose hash and base64 content match the
 * file's text. ReceiptRefusals reuses the fixture with a table of path pairs, sets up links and
 * odd files, and expects the Zint to succeed with nothing written. A last test shows that receipts
 * stay off unless the option is set.
 */
#include "Codec.h"
#include "ServerFixture.h"

#include <fstream>
#include <iterator>

namespace corvale::testing
{
namespace
{
using nlohmann::json;
namespace fs = std::filesystem;

// Returns the file's bytes unchanged; a file that cannot be opened gives an empty string.
std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

class Receipts : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        root = data.path() / "home";
        project = root / "Music" / "Song Project";
        fs::create_directories (project);
        // The content "session" matches the manifest's hash and base64 below, so the receipt can
        // record hashVerified true.
        std::ofstream (project / "Song.als") << "session";
        // Both options must be set before startServer(), which hands the options to the server.
        options.writeReceipts = true;
        options.receiptsRoot = root.string();
        startServer();
    }

    json manifest (const std::string& projectPath, const std::string& sessionFilePath) const
    {
        return json{ { "manifestId", "QZ_Asset_Ableton_1700000000000" },
                     { "manifestHash", SessionHash::of ("session") },
                     { "projectPath", projectPath },
                     { "projectName", "Song" },
                     { "sessionFilePath", sessionFilePath },
                     { "sessionFileBase64", encodeBase64 ("session") },
                     { "sessionFileName", "Song.als" },
                     { "sessionData", { { "corvaleSessionId", "ABC234" }, { "osName", "Linux" } } } };
    }

    // Uses EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. A failed request is also flagged by body().
    json zint (const std::string& projectPath, const std::string& sessionFilePath)
    {
        const auto result = postJson ("/api/notarize", manifest (projectPath, sessionFilePath).dump());
        EXPECT_TRUE (result && result->status == 200);
        return body (result);
    }

    // The folder the receipts are expected in, inside the project folder.
    fs::path drevo() const { return project / "Vantorel" / "Drevo"; }

    fs::path root, project;
};

TEST_F (Receipts, EachZintWritesTheNextNumberedReceipt)
{
    const auto first = zint (project.string(), (project / "Song.als").string());
    EXPECT_EQ (first["receipt"]["written"], true);
    // The name is the session file's stem, then _zint with the number, then _drevo.json: Song.als
    // gives Song_zint1_drevo.json.
    EXPECT_EQ (first["receipt"]["name"], "Song_zint1_drevo.json");
    const auto second = zint (project.string(), (project / "Song.als").string());
    EXPECT_EQ (second["receipt"]["name"], "Song_zint2_drevo.json");

    // Parsing without exceptions yields a discarded value on a missing or broken file, so the
    // is_object check catches both.
    const auto receipt = json::parse (readFile (drevo() / "Song_zint2_drevo.json"), nullptr, false);
    ASSERT_TRUE (receipt.is_object());
    EXPECT_EQ (receipt["fingerprintHash"], second["fingerprintHash"]);
    EXPECT_EQ (receipt["zintNumber"], 2);
    EXPECT_EQ (receipt["sessionCode"], "ABC234");
    EXPECT_EQ (receipt["hashVerified"], true);
    // Only the two receipts: no temporary files are left.
    EXPECT_EQ (std::distance (fs::directory_iterator (drevo()), fs::directory_iterator()), 2);
}

TEST_F (Receipts, CountsOnFromReceiptsAlreadyThereAndNeverReplacesOne)
{
    fs::create_directories (drevo());
    std::ofstream (drevo() / "Song_zint4_drevo.json") << "kept";
    std::ofstream (drevo() / "Other_zint9_drevo.json") << "kept";
    const auto answer = zint (project.string(), (project / "Song.als").string());
    // Only receipts with the same stem count: Song_zint4 leads to 5, while Other_zint9 is ignored.
    EXPECT_EQ (answer["zintNumber"], 5);
    EXPECT_EQ (answer["receipt"]["name"], "Song_zint5_drevo.json");
    EXPECT_EQ (readFile (drevo() / "Song_zint4_drevo.json"), "kept");
}

TEST_F (Receipts, AProjectPathWithATrailingSlashStillMatches)
{
    // "…/Song Project/" must still match the session file's folder "…/Song Project".
    EXPECT_EQ (zint (project.string() + "/", (project / "Song.als").string())["receipt"]["written"], true);
}

struct Refused
{
    const char* name;
    // The placeholders are expanded by the test once the fixture's real folders exist.
    std::string projectPath, sessionFilePath; // "{P}" is the project folder, "{R}" the root, "{OUT}" a folder outside
};

class ReceiptRefusals : public Receipts, public ::testing::WithParamInterface<Refused>
{
};

TEST_P (ReceiptRefusals, ZintSucceedsButNothingIsWrittenAnywhere)
{
    // This folder sits beside the root, not under it, so anything appearing in it was written
    // outside the root.
    const auto outside = data.path() / "outside";
    fs::create_directories (outside);
    // A link inside the root that leads out of it.
    fs::create_directory_symlink (outside, root / "escape");
    fs::create_directories (root / "linked");
    // For the project root/linked, the Vantorel folder would be a link that points outside the
    // root.
    fs::create_directory_symlink (outside, root / "linked" / "Vantorel");
    // Session files that are not regular files of their own.
    fs::create_symlink (project / "Song.als", project / "Link.als");
    fs::create_symlink (outside / "Gone.als", project / "Dangling.als");
    fs::create_directories (project / "Folder.als");

    // Replaces every occurrence of each placeholder: "{P}/Song.als" becomes the project folder
    // followed by "/Song.als".
    auto expand = [&] (std::string text)
    {
        for (const auto& [key, value] : { std::pair<std::string, std::string>{ "{P}", project.string() },
                                          { "{R}", root.string() },
                                          { "{OUT}", outside.string() } })
            for (auto at = text.find (key); at != std::string::npos; at = text.find (key))
                text.replace (at, key.size(), value);
        return text;
    };
    // Each case must still succeed as a Zint; only the receipt is withheld.
    const auto answer = zint (expand (GetParam().projectPath), expand (GetParam().sessionFilePath));
    EXPECT_EQ (answer.value ("success", false), true);
    EXPECT_EQ (answer["receipt"]["written"], false) << answer.dump();
    EXPECT_TRUE (fs::is_empty (outside)) << "something was written outside the root";
    EXPECT_FALSE (fs::exists (drevo() / "Song_zint1_drevo.json"));
    // No receipt folder may be created in the real project either.
    EXPECT_FALSE (fs::exists (project / "Vantorel")) << "a receipt folder was made";
}

// Each case names a path that is relative, outside the root, reached through a link or "..", not
// the session file's folder, or whose session file is not a regular file. The last argument names
// each test instance after Refused::name.
INSTANTIATE_TEST_SUITE_P (
    Paths, ReceiptRefusals,
    ::testing::Values (Refused{ "ProjectPathIsAnotherFolder", "{R}", "{P}/Song.als" },
                       Refused{ "RelativePath", "Music/Song Project", "Music/Song Project/Song.als" },
                       Refused{ "DotDotSegments", "{P}/../Song Project", "{P}/../Song Project/Song.als" },
                       Refused{ "FolderMissing", "{R}/Nowhere", "{R}/Nowhere/Song.als" },
                       Refused{ "FolderOutsideRoot", "{OUT}", "{OUT}/Song.als" },
                       Refused{ "LinkOutOfRoot", "{R}/escape", "{R}/escape/Song.als" },
                       Refused{ "ReceiptFolderIsALink", "{R}/linked", "{R}/linked/Song.als" },
                       Refused{ "BackslashInStem", "{P}", "{P}/..\\..\\Song.als" },
                       Refused{ "NoFileName", "{P}", "{P}/" },
                       Refused{ "SessionFileMissing", "{P}", "{P}/Missing.als" },
                       Refused{ "SessionFileIsALink", "{P}", "{P}/Link.als" },
                       Refused{ "SessionFileIsADanglingLink", "{P}", "{P}/Dangling.als" },
                       Refused{ "SessionFileIsAFolder", "{P}", "{P}/Folder.als" }),
    [] (const ::testing::TestParamInfo<Refused>& info) { return std::string (info.param.name); });

TEST (ReceiptsOff, NothingIsWrittenWithoutTheOption)
{
    TempFolder folder;
    fs::create_directories (folder.path() / "p");
    ServerOptions options;
    options.dataDir = (folder.path() / "service").string();
    // A root and project folder exist, but writeReceipts keeps its default, so the answer must
    // carry no receipt key at all.
    options.receiptsRoot = folder.path().string();
    CorvaleServer server (options);
    server.start();
    httplib::Client c ("127.0.0.1", server.port());
    const auto p = (folder.path() / "p").string();
    const auto answer = json::parse (c.Post ("/api/notarize",
                                             json{ { "manifestId", "m" },
                                                   { "manifestHash", std::string (64, '0') },
                                                   { "projectPath", p },
                                                   { "projectName", "Song" },
                                                   { "sessionFilePath", p + "/Song.als" } }
                                                 .dump(),
                                             "application/json")
                                         ->body);
    EXPECT_EQ (answer.value ("success", false), true);
    EXPECT_FALSE (answer.contains ("receipt"));
    EXPECT_FALSE (fs::exists (folder.path() / "p" / "Vantorel"));
    server.stop();
}
} // namespace
} // namespace corvale::testing
