// The main view's drawing list at 900 x 200, checked step by step against the fixed geometry.
#include "editor/MainViewLayout.h"
#include "support/DialogTestSupport.h"
#include "support/DrawOpText.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>

using namespace vantorel;
using vantorel::test::describe;

namespace
{
// A width that depends on the text, the height and the weight, so a formula using the wrong font or text
// shows up: "VANTOREL " in R20 = 90, "ZINT" in B20 = 44, "ABC234" in R14 = 42.
int fakeWidth (const juce::Font& font, const juce::String& text)
{
    // Length times height is computed before halving, so "VANTOREL " at 20 is 9 * 20 / 2 = 90;
    // bold adds one pixel per character, which is what turns "ZINT" at 20 from 40 into 44.
    return text.length() * (int) font.getHeight() / 2 + (font.isBold() ? text.length() : 0);
}

// Every test starts from this state. The first test shows that, with its size left unset, it draws
// at 900 x 200 with the red dots of nothing attached and no account.
MainViewState baseState()
{
    MainViewState s;
    s.stringWidth = fakeWidth;
    s.corvaleSessionId = "ABC234";
    // A cleared 161 x 177 logo is fitted by its height: 40 high gives 40 * 161 / 177 = 36.4, drawn
    // 36 wide at 450 - 18 = 432 and 95 - 20 = 75, centred on the circle's middle (390 + 60, 35 +
    // 60).
    s.logoImage = juce::Image (juce::Image::ARGB, 161, 177, true);
    return s;
}

// Runs the whole layout and turns its ops into the one-line strings the expectations are written
// in.
std::vector<juce::String> linesOf (const MainViewState& s)
{
    return describe (layoutMainView (s).ops);
}

std::ptrdiff_t indexOf (const std::vector<juce::String>& lines, const juce::String& line)
{
    const auto it = std::find (lines.begin(), lines.end(), line);
    // Gives -1 when the line is missing, so callers assert it is non-negative before using it as
    // an index.
    return it == lines.end() ? -1 : it - lines.begin();
}

bool contains (const std::vector<juce::String>& lines, const juce::String& line)
{
    return indexOf (lines, line) >= 0;
}

/** The lines that start with a prefix, in order. */
std::vector<juce::String> linesStartingWith (const std::vector<juce::String>& lines, const juce::String& prefix)
{
    std::vector<juce::String> out;
    // Keeps the original order, so tests can count the matching lines or read them by position.
    for (const auto& l : lines)
        if (l.startsWith (prefix))
            out.push_back (l);
    return out;
}

/** Switches the process's local time zone for one test. */
struct ScopedTimeZone
{
    // tzset makes the C library reread TZ, so local-time conversion sees the zone set here rather
    // than the one in effect when the process started.
    explicit ScopedTimeZone (const char* zone)
        : env ("TZ", zone)
    {
        tzset();
    }
    ~ScopedTimeZone() { tzset(); }
    vantorel::test::ScopedEnv env;
};

// The status line's box. The contributors notice sits one line, 12 pixels, above it at y 136.
const juce::String statusLineBox = "564 148 188 12";
const juce::String contributorsLine =
    "text 'Zint to update contributors' 564 136 188 12 ccffaa00 Montserrat 9 italic left";

/** The text drawn into the status line's box, or "-" when there is none. */
juce::String statusLineOf (const std::vector<juce::String>& lines)
{
    // Matches on the box after the closing quote, so any text at the status line's position
    // counts, whatever its colour. The first match wins.
    for (const auto& l : lines)
        if (l.startsWith ("text '") && l.contains ("' " + statusLineBox + " "))
            return l;
    return "-";
}
} // namespace

TEST (MainViewLayout, NothingAttachedNoAccountDrawsEveryStepAtItsPlace)
{
    // The expected list follows from W = 900 - 48 = 852 and H = 200 - 24 = 176: corner marks sit 5
    // in from each side, the logo circle at 900 / 2 - 60 = 390, the right column at 24 + 852 - 320
    // = 556 and the QR box at 24 + 852 - 100 = 776.
    const auto layout = layoutMainView (baseState());

    // The wordmark chains from measured widths: "VANTOREL" at 66 is 90 wide, trailing space
    // included. "ZINT" follows at 156 in a box of 44 + 4 = 48, and the code starts 8 later at 212
    // in a box of 42 + 8 = 50. The toggle sits at 556 + 100 + 5 = 661.
    const std::vector<juce::String> expected{
        "fillRect 0 0 900 200 ff000000",
        "drawRect 24 12 852 176 ffffffff t0.5",
        "drawEllipse 5 25 10 10 ffffffff t0.5",
        "drawEllipse 5 165 10 10 ffffffff t0.5",
        "drawEllipse 885 25 10 10 ffffffff t0.5",
        "drawEllipse 885 165 10 10 ffffffff t0.5",
        "fillEllipse 44 48 12 12 ffe02222",
        "fillEllipse 42 46 16 16 4ce02222",
        "text 'VANTOREL' 66 40 90 28 ffffffff Montserrat 20 plain left",
        "text 'ZINT' 156 40 48 28 ffffffff Montserrat 20 bold left",
        "text 'ABC234' 212 40 50 28 80ffffff Montserrat 14 plain left",
        "fillEllipse 390 35 120 120 ff000000",
        "drawEllipse 394 39 112 112 ff1e90ff t8",
        "image 432 75 36 40 161x177",
        "fillEllipse 44 90 8 8 ffe02222",
        "fillEllipse 43 89 10 10 4ce02222",
        "text 'Save & Attach Current Project File (.als)' 58 87 220 14 ffffffff Montserrat 12 plain left",
        "drawRoundedRect 44 111 180 24 ffffffff t0.5 c2",
        "text 'No file' 52 111 164 24 ffffffff Montserrat 12 plain left",
        "text 'AUTO-ZINT' 556 44 100 20 ffffffff Montserrat 12 plain centredLeft",
        "drawRoundedRect 661 42 44 24 ffffffff t0.5 c12",
        "fillEllipse 663 44 20 20 ffffffff",
        "fillRoundedRect 556 74 204 90 ff0a0a0a c3",
        "drawRoundedRect 556 74 204 90 26ffffff t0.5 c3",
        "text 'ACCOUNTS' 564 80 60 10 80ffffff Montserrat 9 bold left",
        "fillEllipse 564 98 8 8 ffe02222",
        "fillEllipse 563 97 10 10 4ce02222",
        "text 'No account connected' 578 94 174 16 99ffffff Montserrat 11 plain left",
        "drawRect 776 44 80 80 4cffffff t0.5",
        "text 'QR' 776 44 80 80 80ffffff Montserrat 9 plain centred",
        "text 'SCAN TO CONNECT' 766 126 100 12 ffffffff Montserrat 9 plain centred",
    };
    EXPECT_EQ (describe (layout.ops), expected);
    // These bounds come back next to the ops. They match the switch outline and the session code
    // text drawn above.
    EXPECT_EQ (layout.autoToggleBounds, juce::Rectangle<int> (661, 42, 44, 24));
    EXPECT_EQ (layout.sessionCodeBounds, juce::Rectangle<int> (212, 40, 50, 28));
}

TEST (MainViewLayout, StatusDotColourFollowsTheTableInOrder)
{
    // Each case pairs a status and the two flags with the expected dot and its halo, which uses
    // alpha 0x4c.
    struct Case
    {
        int status;
        bool attached, connected;
        juce::String dot, halo;
    };
    // From the rows: 0 is red with neither flag, amber with one and green with both, and the rows
    // for 2 match 0. Status 1 is white whatever the flags, and -1 stays red even with both.
    const Case cases[] = {
        { 0, false, false, "ffe02222", "4ce02222" }, { 0, true, false, "ffffaa00", "4cffaa00" },
        { 0, false, true, "ffffaa00", "4cffaa00" },  { 0, true, true, "ff22e06b", "4c22e06b" },
        { 2, true, true, "ff22e06b", "4c22e06b" },   { 2, true, false, "ffffaa00", "4cffaa00" },
        { 1, false, false, "ffffffff", "4cffffff" }, { 1, true, true, "ffffffff", "4cffffff" },
        { -1, true, true, "ffe02222", "4ce02222" },  { -1, true, false, "ffe02222", "4ce02222" },
    };
    for (const auto& c : cases)
    {
        auto s = baseState();
        s.notarizationStatus = c.status;
        s.isFileAttached = c.attached;
        s.isAccountConnected = c.connected;
        const auto lines = linesOf (s);
        SCOPED_TRACE (juce::String (c.status) + " attached " + juce::String ((int) c.attached) + " connected " +
                      juce::String ((int) c.connected));
        // Indices 6 and 7 are the header dot and halo. They come right after the background, the
        // border and the four corner marks.
        EXPECT_EQ (lines[6], "fillEllipse 44 48 12 12 " + c.dot);
        EXPECT_EQ (lines[7], "fillEllipse 42 46 16 16 " + c.halo);
    }
}

TEST (MainViewLayout, FileRowAndSwitchShowAnAttachedFileWithAutoZintOn)
{
    auto s = baseState();
    s.isFileAttached = true;
    s.sessionFileName = "Song.als";
    s.autoNotarizeEnabled = true;
    const auto lines = linesOf (s);

    // An attached file turns the file row's dot and halo green.
    EXPECT_TRUE (contains (lines, "fillEllipse 44 90 8 8 ff22e06b"));
    EXPECT_TRUE (contains (lines, "fillEllipse 43 89 10 10 4c22e06b"));
    EXPECT_TRUE (contains (lines, "text 'Song.als' 52 111 164 24 ffffffff Montserrat 12 plain left"));
    EXPECT_FALSE (contains (lines, "text 'No file' 52 111 164 24 ffffffff Montserrat 12 plain left"));

    // With auto-Zint on, the switch is filled green instead of outlined, and its knob moves from
    // 663 to 661 + 44 - 2 - 20 = 683.
    const auto on = indexOf (lines, "fillRoundedRect 661 42 44 24 ff22e06b c12");
    ASSERT_GE (on, 0);
    EXPECT_EQ (lines[(size_t) on + 1], "fillEllipse 683 44 20 20 ffffffff");
    EXPECT_FALSE (contains (lines, "drawRoundedRect 661 42 44 24 ffffffff t0.5 c12"));
}

TEST (MainViewLayout, SessionCodeAreaKeepsTheCodesWidthWhileCopiedShows)
{
    auto s = baseState();
    s.corvaleSessionId = "WXYZ23";
    const auto shown = layoutMainView (s);
    s.codeCopied = true;
    const auto copied = layoutMainView (s);

    // The code keeps its measured 50-wide box. "Copied!" is drawn 70 wide in the same place, but
    // the returned area stays the code's box, so it does not change size while the confirmation
    // shows.
    EXPECT_EQ (describe (shown.ops[10]), "text 'WXYZ23' 212 40 50 28 80ffffff Montserrat 14 plain left");
    EXPECT_EQ (describe (copied.ops[10]), "text 'Copied!' 212 40 70 28 cc22e06b Montserrat 14 plain left");
    EXPECT_EQ (shown.sessionCodeBounds, juce::Rectangle<int> (212, 40, 50, 28));
    EXPECT_EQ (copied.sessionCodeBounds, shown.sessionCodeBounds);

    // The code starts 8 pixels after the box of "ZINT", wherever the wordmark ends.
    s.codeCopied = false;
    // Adding 5 to every width moves "ZINT" to 66 + 95 = 161 in a box of 49 + 4. The code then
    // lands at 161 + 53 + 8 = 222 and is 47 + 8 = 55 wide.
    s.stringWidth = [] (const juce::Font& f, const juce::String& t) { return fakeWidth (f, t) + 5; };
    EXPECT_EQ (layoutMainView (s).sessionCodeBounds, juce::Rectangle<int> (222, 40, 55, 28));
}

TEST (MainViewLayout, WithoutASessionCodeNothingIsDrawnAndTheAreaIsEmpty)
{
    auto s = baseState();
    s.corvaleSessionId = {};
    s.codeCopied = true;
    const auto layout = layoutMainView (s);
    const auto lines = describe (layout.ops);

    // Without a code the text op is skipped, so every later op moves up one and index 10 is the
    // logo circle. codeCopied on its own draws no "Copied!".
    EXPECT_EQ (lines[10], "fillEllipse 390 35 120 120 ff000000");
    EXPECT_TRUE (linesStartingWith (lines, "text 'Copied!'").empty());
    EXPECT_TRUE (layout.sessionCodeBounds.isEmpty());
    // The area is the default rectangle at 0, 0, not just any empty one.
    EXPECT_EQ (layout.sessionCodeBounds, juce::Rectangle<int>());
}

TEST (MainViewLayout, AccountsAreListedByDisplayNameAliasOrIdPrefix)
{
    auto s = baseState();
    s.isAccountConnected = true;
    // Four ids fill all the rows at 900 x 200, since maxRows = (176 - 110) / 16 = 4.
    s.accountIds = { "acct-display-0001", "acct-alias-000002", "0123456789abcdefXYZ", "short" };
    // The first id has a display name, which wins over its alias. The second has an empty name, so
    // its alias shows. The third has no entries, so its first 12 characters show. "short" has an
    // empty alias, so the id itself shows.
    s.accountDisplayNames = { { "acct-display-0001", "Dana" }, { "acct-alias-000002", "" } };
    s.accountAliases = { { "acct-display-0001", "ignored" }, { "acct-alias-000002", "Ally" }, { "short", "" } };
    const auto lines = linesOf (s);

    // The rows sit inside a clip of the panel, 16 apart from y 94, each with a dot, a halo and a
    // name. The restore op ends the clip.
    const std::vector<juce::String> expectedPanel{
        "clip 556 74 204 90",
        "fillEllipse 564 98 8 8 ff22e06b",
        "fillEllipse 563 97 10 10 4c22e06b",
        "text 'Dana' 578 94 174 16 ffffffff Montserrat 11 plain left",
        "fillEllipse 564 114 8 8 ff22e06b",
        "fillEllipse 563 113 10 10 4c22e06b",
        "text 'Ally' 578 110 174 16 ffffffff Montserrat 11 plain left",
        "fillEllipse 564 130 8 8 ff22e06b",
        "fillEllipse 563 129 10 10 4c22e06b",
        "text '0123456789ab' 578 126 174 16 ffffffff Montserrat 11 plain left",
        "fillEllipse 564 146 8 8 ff22e06b",
        "fillEllipse 563 145 10 10 4c22e06b",
        "text 'short' 578 142 174 16 ffffffff Montserrat 11 plain left",
        "restore",
    };
    const auto start = indexOf (lines, "clip 556 74 204 90");
    ASSERT_GE (start, 0);
    ASSERT_GE (lines.size(), (size_t) start + expectedPanel.size());
    EXPECT_EQ (std::vector<juce::String> (lines.begin() + start,
                                          lines.begin() + start + (std::ptrdiff_t) expectedPanel.size()),
               expectedPanel);

    // Exactly maxRows accounts: no more-line and no "No account connected".
    EXPECT_TRUE (linesStartingWith (lines, "text '+").empty());
    EXPECT_TRUE (linesStartingWith (lines, "text 'No account connected'").empty());
}

TEST (MainViewLayout, SixAccountsShowFourRowsAndAMoreLine)
{
    auto s = baseState();
    s.accountIds = { "a1", "a2", "a3", "a4", "a5", "a6" };
    const auto lines = linesOf (s);

    // Six ids with room for four give four rows. The "+2 more" line sits at 92 + 4 * 16 = 156
    // inside the clip, just before restore.
    EXPECT_EQ (linesStartingWith (lines, "text 'a").size(), 4u);
    EXPECT_FALSE (contains (lines, "text 'a5' 578 158 174 16 ffffffff Montserrat 11 plain left"));
    const auto more = indexOf (lines, "text '+2 more' 564 156 188 12 66ffffff Montserrat 9 plain left");
    ASSERT_GE (more, 0);
    EXPECT_EQ (lines[(size_t) more + 1], "restore");
}

TEST (MainViewLayout, MoreLineSitsAt92WhenNoRowFits)
{
    // 140 pixels high: H = 116, maxRows = 0.
    auto s = baseState();
    s.height = 140;
    s.accountIds = { "a1", "a2" };
    const auto lines = linesOf (s);

    EXPECT_TRUE (linesStartingWith (lines, "text 'a").empty());
    // With no row, the more-line stays at y 92 and the clip shrinks to 116 - 86 = 30 high.
    EXPECT_TRUE (contains (lines, "text '+2 more' 564 92 188 12 66ffffff Montserrat 9 plain left"));
    EXPECT_TRUE (contains (lines, "clip 556 74 204 30"));
}

TEST (MainViewLayout, OverlappingLinesAreDrawnInStepOrderWithFiveAccounts)
{
    auto s = baseState();
    s.accountIds = { "a1", "a2", "a3", "a4", "a5" };
    s.notarizationCount = 2;
    s.contributorsChanged = true;
    const auto lines = linesOf (s);

    // Five accounts put the "+1 more" line at 156, inside the status line's 148 to 160 box, and
    // the notice at 136 overlaps the fourth row at 142. The checks pin the drawing order: rows,
    // more-line, restore, status line, notice.
    const auto fourth = indexOf (lines, "text 'a4' 578 142 174 16 ffffffff Montserrat 11 plain left");
    const auto more = indexOf (lines, "text '+1 more' 564 156 188 12 66ffffff Montserrat 9 plain left");
    const auto restore = indexOf (lines, "restore");
    const auto status = indexOf (lines, "text 'Zints: 2' 564 148 188 12 ffffffff Montserrat 9 plain left");
    const auto contributors = indexOf (lines, contributorsLine);
    ASSERT_GE (fourth, 0);
    EXPECT_LT (fourth, more);
    EXPECT_LT (more, restore);
    EXPECT_LT (restore, status);
    EXPECT_LT (status, contributors);
}

TEST (MainViewLayout, StatusLineFormsByStatusAndCount)
{
    // A line of "-" means nothing is drawn in the status line's box.
    struct Case
    {
        int status, count;
        bool contributorsChanged;
        juce::String line;
        bool contributorsLineShown;
    };
    // From the rows: status 0 or 2 with no count shows nothing, and a count shows "Zints: n".
    // Status -1 shows "Failed" in red, prefixed by the count only when it is positive; -2 acts
    // like 0. Status 1 shows "Pending". The contributors notice appears only when its flag is set
    // and a count is drawn.
    const Case cases[] = {
        { 0, 0, false, "-", false },
        { 0, 0, true, "-", false },
        { 0, 3, false, "text 'Zints: 3' 564 148 188 12 ffffffff Montserrat 9 plain left", false },
        { 0, 3, true, "text 'Zints: 3' 564 148 188 12 ffffffff Montserrat 9 plain left", true },
        { 2, 0, true, "-", false },
        { -1, 0, false, "text 'Failed' 564 148 188 12 b2e02222 Montserrat 9 plain left", false },
        { -1, -2, false, "text 'Failed' 564 148 188 12 b2e02222 Montserrat 9 plain left", false },
        { -1, 4, true, "text 'Zints: 4  |  Failed' 564 148 188 12 b2e02222 Montserrat 9 plain left", true },
        { 1, 0, false, "text 'Pending' 564 148 188 12 ffffffff Montserrat 9 plain left", false },
    };
    for (const auto& c : cases)
    {
        auto s = baseState();
        s.notarizationStatus = c.status;
        s.notarizationCount = c.count;
        s.contributorsChanged = c.contributorsChanged;
        s.pulseTimeMs = 500.0 * juce::MathConstants<double>::halfPi; // full alpha for "Pending"
        const auto lines = linesOf (s);
        SCOPED_TRACE (juce::String (c.status) + " / " + juce::String (c.count));
        EXPECT_EQ (statusLineOf (lines), c.line);
        EXPECT_EQ (contains (lines, contributorsLine), c.contributorsLineShown);
    }
}

TEST (MainViewLayout, PendingPulsesWithTheMillisecondCounter)
{
    const auto pi = juce::MathConstants<double>::pi;
    struct Case
    {
        double t;
        int alpha;
    };
    // Values are rounded to the nearest whole number, as 63.75 becoming 64 shows. Alpha is 255 *
    // (sin(t / 500) + 1) / 2.
    const Case cases[] = {
        { 500.0 * pi / 2.0, 0xff },       // sin 1: full
        { 500.0 * 3.0 * pi / 2.0, 0x00 }, // sin -1: gone
        { 500.0 * pi / 6.0, 191 },        // 0.75 * 255 = 191.25
        { 500.0 * 7.0 * pi / 6.0, 64 },   // 0.25 * 255 = 63.75
        { 500.0 * 2.0 * pi / 3.0, 238 },  // 0.933 * 255 = 237.9
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ ((int) pendingAlpha (c.t), c.alpha) << c.t;

        auto s = baseState();
        s.notarizationStatus = 1;
        s.pulseTimeMs = c.t;
        // The alpha goes in the top byte over white. Padding to eight digits matters for alpha 0,
        // whose value 0x00ffffff prints as only six hex digits.
        EXPECT_EQ (statusLineOf (linesOf (s)),
                   "text 'Pending' 564 148 188 12 " +
                       juce::String::toHexString ((c.alpha << 24) | 0xffffff).paddedLeft ('0', 8) +
                       " Montserrat 9 plain left");
    }
}

TEST (MainViewLayout, SuccessShowsTheCountWithLocalDateAndTime)
{
    // Three hours east of UTC, so a UTC rendering would read 11:07 AM.
    const ScopedTimeZone tz ("XYZ-3");
    const juce::int64 utc1107 = 1741172820000; // 2025-03-05 11:07:00 UTC
    // The hour is written on a 12-hour clock with a leading zero.
    EXPECT_EQ (statusLineText (2, 3, utc1107), "Zints: 3  |  Mar 05, 2025 02:07 PM");

    auto s = baseState();
    s.notarizationStatus = 2;
    s.notarizationCount = 3;
    // Nine hours later still falls on the same local day, so only the time in the line changes.
    s.lastNotarizationTimeMs = utc1107 + 9 * 3600 * 1000; // 23:07 local
    EXPECT_EQ (statusLineOf (linesOf (s)),
               "text 'Zints: 3  |  Mar 05, 2025 11:07 PM' 564 148 188 12 ffffffff Montserrat 9 plain left");

    // Status 0 never shows the date.
    s.notarizationStatus = 0;
    EXPECT_EQ (statusLineOf (linesOf (s)), "text 'Zints: 3' 564 148 188 12 ffffffff Montserrat 9 plain left");
}

TEST (MainViewLayout, QRImageReplacesThePlaceholderAndKeepsTheCaption)
{
    auto s = baseState();
    // A 33 x 33 code image replaces the placeholder.
    s.sessionQRImage = juce::Image (juce::Image::RGB, 33, 33, true);
    const auto lines = linesOf (s);

    // The image gets a white backing and is stretched to the 80 x 80 box. The caption is the last
    // op, and the "QR" placeholder text is gone.
    const auto fill = indexOf (lines, "fillRect 776 44 80 80 ffffffff");
    ASSERT_GE (fill, 0);
    EXPECT_EQ (lines[(size_t) fill + 1], "image 776 44 80 80 33x33");
    EXPECT_EQ (lines[(size_t) fill + 2], "text 'SCAN TO CONNECT' 766 126 100 12 ffffffff Montserrat 9 plain centred");
    EXPECT_EQ ((size_t) fill + 3, lines.size());
    EXPECT_TRUE (linesStartingWith (lines, "text 'QR'").empty());
}

TEST (MainViewLayout, InvalidLogoIsSkipped)
{
    auto s = baseState();
    // A null image draws nothing at all.
    s.logoImage = {};
    EXPECT_TRUE (linesStartingWith (linesOf (s), "image").empty());

    // A wide logo is fitted by its width and centred in the circle.
    s.logoImage = juce::Image (juce::Image::ARGB, 200, 100, true);
    // A 200 x 100 logo fitted to 40 wide is 20 high, centred at 450 - 20 = 430 and 95 - 10 = 85.
    EXPECT_TRUE (contains (linesOf (s), "image 430 85 40 20 200x100"));
}

TEST (MainViewLayout, GeometryFollowsTheEditorSize)
{
    auto s = baseState();
    s.width = 600;
    s.height = 300; // W = 552, H = 276, maxRows = 10
    s.accountIds = { "a1", "a2", "a3", "a4", "a5", "a6" };
    s.notarizationCount = 1;
    s.contributorsChanged = true;
    const auto layout = layoutMainView (s);
    const auto lines = describe (layout.ops);

    // Everything tied to the size moves: the right column to 24 + 552 - 320 = 256, the toggle to
    // 361, the QR box to 476 and the status line to 12 + 276 - 40 = 248. All six ids fit, the
    // sixth at 94 + 5 * 16 = 174, so there is no more-line.
    EXPECT_EQ (lines[0], "fillRect 0 0 600 300 ff000000");
    EXPECT_EQ (lines[1], "drawRect 24 12 552 276 ffffffff t0.5");
    EXPECT_EQ (lines[3], "drawEllipse 5 265 10 10 ffffffff t0.5");
    EXPECT_EQ (lines[4], "drawEllipse 585 25 10 10 ffffffff t0.5");
    EXPECT_TRUE (contains (lines, "fillEllipse 240 35 120 120 ff000000"));
    EXPECT_TRUE (contains (lines, "text 'AUTO-ZINT' 256 44 100 20 ffffffff Montserrat 12 plain centredLeft"));
    EXPECT_EQ (layout.autoToggleBounds, juce::Rectangle<int> (361, 42, 44, 24));
    EXPECT_TRUE (contains (lines, "clip 256 74 204 190"));
    EXPECT_TRUE (contains (lines, "text 'a6' 278 174 174 16 ffffffff Montserrat 11 plain left"));
    EXPECT_TRUE (linesStartingWith (lines, "text '+").empty());
    EXPECT_TRUE (contains (lines, "text 'Zints: 1' 264 248 188 12 ffffffff Montserrat 9 plain left"));
    EXPECT_TRUE (
        contains (lines, "text 'Zint to update contributors' 264 236 188 12 ccffaa00 Montserrat 9 italic left"));
    EXPECT_TRUE (contains (lines, "drawRect 476 44 80 80 4cffffff t0.5"));
    EXPECT_TRUE (contains (lines, "text 'SCAN TO CONNECT' 466 126 100 12 ffffffff Montserrat 9 plain centred"));
}

TEST (MainViewLayout, TinyEditorStillLaysOut)
{
    auto s = baseState();
    // At 0 x 0 the border collapses to zero size rather than going negative. The right column,
    // anchored to the border's right edge, moves to 24 + 0 - 320 = -296.
    s.width = 0;
    s.height = 0;
    s.accountIds = { "a1" };
    const auto layout = layoutMainView (s);
    const auto lines = describe (layout.ops);

    EXPECT_EQ (lines[1], "drawRect 24 12 0 0 ffffffff t0.5");
    // The toggle follows the column to -296 + 105 = -191. The more-line count is accounts minus
    // maxRows without clamping, 1 - (-6) = 7, and the line sits at -296 + 8.
    EXPECT_EQ (layout.autoToggleBounds, juce::Rectangle<int> (-191, 42, 44, 24));
    // maxRows = -110 / 16 = -6: no row, and the more-line counts from it.
    EXPECT_TRUE (contains (lines, "text '+7 more' -288 92 188 12 66ffffff Montserrat 9 plain left"));
}

TEST (MainViewLayout, RealFontsMeasureWithGetStringWidth)
{
    // The embedded faces, as in an open editor. Their advance widths (from the font files' own tables):
    // "VANTOREL " in Regular 20 is 96.5 pixels, "ZINT" in Bold 20 is 39.8, "ABC234" in Regular 14 is 45.6.
    const vantorel::test::ScopedAppLookAndFeel fonts;
    auto s = baseState();
    // No measuring function is given, so widths come from the real fonts set up by the look and
    // feel above.
    s.stringWidth = nullptr;
    const auto layout = layoutMainView (s);
    // "ZINT" at 66 + 97 in a box 4 wider than the word; the code 8 after that box and 8 wider than itself.
    EXPECT_EQ (describe (layout.ops[9]), "text 'ZINT' 163 40 44 28 ffffffff Montserrat 20 bold left");
    // Whole-pixel widths of 97, 40 and 46 put "ZINT" 44 wide at 163. The code follows 8 after it
    // at 215 and is 46 + 8 = 54 wide.
    EXPECT_EQ (layout.sessionCodeBounds, juce::Rectangle<int> (215, 40, 54, 28));
}

TEST (MainViewLayout, AccountListNameRules)
{
    const std::map<juce::String, juce::String> names{ { "x", "Xena" }, { "y", "" } };
    const std::map<juce::String, juce::String> aliases{ { "x", "xa" }, { "y", "Yan" }, { "z", "" } };
    // A non-empty display name wins, and an empty one falls through to the alias. An empty or
    // missing alias falls back to the id, which is cut to 12 characters only when it is longer.
    EXPECT_EQ (accountListName ("x", names, aliases), "Xena");
    EXPECT_EQ (accountListName ("y", names, aliases), "Yan");
    EXPECT_EQ (accountListName ("z", names, aliases), "z");
    EXPECT_EQ (accountListName ("abcdefghijklmnop", names, aliases), "abcdefghijkl");
    EXPECT_EQ (accountListName ("abcdefghijkl", names, aliases), "abcdefghijkl");
}
