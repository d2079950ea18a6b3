/*
 * Fills a fresh server's store with ten thousand Zints of one session and reads the catalog pages
 * as HTML, following their Older and Newest links as a browser would. The tests check four things:
 * paging lists every Zint once and newest first; a page link keeps naming the same Zints after
 * newer ones arrive; the list of sessions is paged too; and a before marker that cannot be read
 * falls back to the newest page. The HTML is taken apart by plain string search, not by a parser.
 */
#include "Pages.h"
#include "ServerFixture.h"

#include <chrono>
#include <set>

namespace corvale::testing
{
namespace
{
// Zint n is received n milliseconds after a fixed time, so a larger n is newer. manifestId carries
// n as well.
ZintRecord zintFor (const std::string& code, int n)
{
    auto r = songZint();
    r.fingerprint = std::string (64, 'f');
    r.manifestId = "QZ_Asset_Ableton_" + std::to_string (n);
    r.manifestHash = std::string (64, 'a');
    r.sessionCode = code;
    r.receivedMs = 1700000000000 + n;
    return r;
}

/** Every piece of `html` between `before` and the next `after`, in order. (Plain scanning: std::regex
    trips a false warning of GCC 12 in sanitizer builds.) */
std::vector<std::string> between (const std::string& html, const std::string& before, const std::string& after)
{
    std::vector<std::string> found;
    // Each search for the next before starts after the previous one. A before with no after
    // following it ends the scan: between("<b>1</b><b>2</b>", "<b>", "</b>") gives "1" and "2".
    for (auto at = html.find (before); at != std::string::npos; at = html.find (before, at))
    {
        at += before.size();
        const auto end = html.find (after, at);
        if (end == std::string::npos)
            break;
        found.push_back (html.substr (at, end - at));
    }
    return found;
}

/** Zint numbers in the order the page lists them. */
std::vector<int> zintNumbers (const std::string& html)
{
    std::vector<int> numbers;
    // Only first cells made entirely of digits count, so rows whose first cell holds text are
    // skipped.
    for (const auto& cell : between (html, "<tr><td>", "</td>"))
        if (! cell.empty() && cell.find_first_not_of ("0123456789") == std::string::npos)
            numbers.push_back (std::stoi (cell));
    return numbers;
}

// Finds the anchor whose text is exactly text and takes the nearest href before it; the 9 skipped
// characters are the <a href=" prefix. Escaped &amp; is turned back into & so the link can be
// requested.
std::optional<std::string> link (const std::string& html, const std::string& text)
{
    const auto end = html.find ("\">" + text + "</a>");
    if (end == std::string::npos)
        return std::nullopt;
    const auto start = html.rfind ("<a href=\"", end);
    if (start == std::string::npos)
        return std::nullopt;
    auto href = html.substr (start + 9, end - start - 9);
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

    // A failed request records a failure but still returns an empty body, so the caller's own
    // checks go on and report what is missing.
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
    // The cap of 1000 pages ends the walk if the links ever form a cycle.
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
    // Expects the total to split evenly into full pages.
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
    // Five newer Zints arrive after the link was taken. The same link must still list the same
    // numbers, while the newest page now starts with them.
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
        // Codes are QQ, two alphabet letters and ZZ, so i = 33 gives QQBBZZ. Each session is
        // created one millisecond after the one before it.
        codes.push_back ("QQ" + std::string (1, alphabet[std::size_t (i / 32)]) +
                         std::string (1, alphabet[std::size_t (i % 32)]) + "ZZ");
        server->store().ensureSession (codes.back(), 1700000000000 + i);
    }
    std::vector<std::string> listed;
    std::vector<std::size_t> sizes;
    std::optional<std::string> next = "/";
    while (next && sizes.size() < 10)
    {
        const auto html = page (*next);
        const auto onPage = between (html, "Session <span class=\"code\">", "</span>");
        listed.insert (listed.end(), onPage.begin(), onPage.end());
        sizes.push_back (onPage.size());
        // The page that shows the session holding every Zint lists only
        // catalogZintsPerSessionInList of them.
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
    // Markers that are not numbers, are negative or zero, are too large for a 64-bit integer or
    // use an exponent all fall back to the newest page, whose first Zint is number 10000.
    for (const auto* marker : { "abc", "-5", "0", "99999999999999999999", "1e3" })
        EXPECT_EQ (zintNumbers (page (std::string ("/?code=ABC234&before=") + marker)).front(), total) << marker;
}
} // namespace
} // namespace corvale::testing
