#include "Pages.h"
#include "ServerFixture.h"

#include <chrono>
#include <regex>
#include <set>

namespace corvale::testing
{
namespace
{
ZintRecord zintFor (const std::string& code, int n)
{
    ZintRecord r;
    r.fingerprint = std::string (64, 'f');
    r.manifestId = "QZ_Asset_Ableton_" + std::to_string (n);
    r.manifestHash = std::string (64, 'a');
    r.sessionCode = code;
    r.projectName = "Song";
    r.projectPath = "/p";
    r.sessionFilePath = "/p/Song.als";
    r.sessionFileName = "Song.als";
    r.osName = "Linux";
    r.accountsJson = "{}";
    r.fileSource = "none";
    r.receivedMs = 1700000000000 + n;
    return r;
}

/** Zint numbers in the order the page lists them. */
std::vector<int> zintNumbers (const std::string& html)
{
    static const std::regex row ("<tr><td>([0-9]+)</td>");
    std::vector<int> numbers;
    for (auto it = std::sregex_iterator (html.begin(), html.end(), row); it != std::sregex_iterator(); ++it)
        numbers.push_back (std::stoi ((*it)[1]));
    return numbers;
}

std::optional<std::string> link (const std::string& html, const std::string& text)
{
    const std::regex anchor ("<a href=\"([^\"]*)\">" + text + "</a>");
    std::smatch m;
    if (! std::regex_search (html, m, anchor))
        return std::nullopt;
    auto href = m[1].str();
    for (auto at = href.find ("&amp;"); at != std::string::npos; at = href.find ("&amp;"))
        href.replace (at, 5, "&");
    return href;
}

class CatalogPaging : public ServerFixture
{
protected:
    static constexpr int total = 10000;

    void SetUp() override
    {
        ServerFixture::SetUp();
        startServer();
        for (int i = 1; i <= total; ++i)
            server->store().addZint (zintFor ("ABC234", i));
    }

    std::string page (const std::string& path)
    {
        const auto r = get (path);
        EXPECT_TRUE (r && r->status == 200) << path;
        return r ? r->body : std::string();
    }
};

TEST_F (CatalogPaging, TenThousandZintsComeInPagesNewestFirstWithLinksToEveryOne)
{
    const auto start = std::chrono::steady_clock::now();
    auto html = page ("/?code=ABC234");
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_LT (elapsed, 0.2) << "the first page took too long";
    EXPECT_EQ (link (html, "Newest Zints"), std::nullopt);

    std::vector<int> seen;
    std::optional<std::string> next = "/?code=ABC234";
    int pages = 0;
    while (next && pages < 1000)
    {
        html = page (*next);
        const auto numbers = zintNumbers (html);
        ASSERT_FALSE (numbers.empty()) << *next;
        EXPECT_LE (numbers.size(), std::size_t (catalogZintsPerPage));
        if (pages > 0)
        {
            EXPECT_TRUE (link (html, "Newest Zints")) << *next;
        }
        seen.insert (seen.end(), numbers.begin(), numbers.end());
        next = link (html, "Older Zints");
        ++pages;
    }
    EXPECT_EQ (pages, total / catalogZintsPerPage);
    ASSERT_EQ (seen.size(), std::size_t (total));
    // Newest first, each exactly once.
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ (seen[i], total - int (i)) << "at " << i;
}

TEST_F (CatalogPaging, APageLinkKeepsNamingTheSameZintsWhenNewOnesArrive)
{
    const auto second = link (page ("/?code=ABC234"), "Older Zints");
    ASSERT_TRUE (second);
    const auto before = zintNumbers (page (*second));
    for (int i = 1; i <= 5; ++i)
        server->store().addZint (zintFor ("ABC234", total + i));
    EXPECT_EQ (zintNumbers (page (*second)), before);
    EXPECT_EQ (zintNumbers (page ("/?code=ABC234")).front(), total + 5);
}

TEST_F (CatalogPaging, TheListOfSessionsIsPagedAndShowsOnlyTheNewestZintsOfEach)
{
    constexpr int sessions = 45;
    const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::vector<std::string> codes;
    for (int i = 0; i < sessions; ++i)
    {
        codes.push_back ("QQ" + std::string (1, alphabet[std::size_t (i / 32)]) +
                         std::string (1, alphabet[std::size_t (i % 32)]) + "ZZ");
        server->store().ensureSession (codes.back(), 1700000000000 + i);
    }
    static const std::regex sessionHeading ("Session <span class=\"code\">([A-Z0-9]{6})</span>");
    std::vector<std::string> listed;
    std::vector<std::size_t> sizes;
    std::optional<std::string> next = "/";
    while (next && sizes.size() < 10)
    {
        const auto html = page (*next);
        std::size_t onPage = 0;
        for (auto it = std::sregex_iterator (html.begin(), html.end(), sessionHeading); it != std::sregex_iterator();
             ++it, ++onPage)
            listed.push_back ((*it)[1]);
        sizes.push_back (onPage);
        if (html.find ("All 10000 Zints") != std::string::npos)
        {
            EXPECT_EQ (zintNumbers (html).size(), std::size_t (catalogZintsPerSessionInList));
        }
        next = link (html, "Older sessions");
    }
    // 45 new sessions and the one holding the Zints, newest first.
    EXPECT_EQ (sizes, (std::vector<std::size_t>{ 20, 20, 6 }));
    ASSERT_EQ (listed.size(), std::size_t (sessions + 1));
    for (int i = 0; i < sessions; ++i)
        EXPECT_EQ (listed[std::size_t (i)], codes[std::size_t (sessions - 1 - i)]);
    EXPECT_EQ (listed.back(), "ABC234");
    EXPECT_EQ (std::set<std::string> (listed.begin(), listed.end()).size(), listed.size());
}

TEST_F (CatalogPaging, AMarkerThatIsNotOursShowsTheNewestPage)
{
    for (const auto* marker : { "abc", "-5", "0", "99999999999999999999", "1e3" })
        EXPECT_EQ (zintNumbers (page (std::string ("/?code=ABC234&before=") + marker)).front(), total) << marker;
}
} // namespace
} // namespace corvale::testing
