// Every character the main view and the dialogs draw with a face exists in that face: JUCE has no font
// fallback, so a missing one would show as a box.
#include "dialogs/CustomDialogWindow.h"
#include "dialogs/QRPairingDialogWindow.h"
#include "dialogs/SessionCodeDialogWindow.h"
#include "dialogs/UnifiedConnectDialogWindow.h"
#include "editor/MainViewLayout.h"
#include "editor/VantorelEditor.h"
#include "support/DialogTestSupport.h"
#include "support/EmbeddedGlyphs.h"
#include "support/PixelProbe.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

// The check reads the font files with FreeType, as JUCE does on Linux.
#if JUCE_LINUX

using namespace vantorel::test;
using Content = UnifiedConnectDialogContent;

namespace
{
// fromUTF8 decodes the multi-byte characters in these source literals as UTF-8, so names such as
// the accented ones below reach JUCE as the characters they spell.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Each character becomes "U+" with at least four upper-case hex digits, separated by spaces with
// the trailing one trimmed. For example, "ab" gives "U+0061 U+0062". An empty input gives an empty
// string, so comparing with "" passes exactly when nothing is missing, and a failure lists the
// code points.
juce::String describeChars (const juce::String& chars)
{
    juce::String out;
    for (auto c : chars)
        out << "U+" << juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4) << " ";
    return out.trimEnd();
}

// Used only in failure messages, so a report shows which face, style and size lacked the
// character.
juce::String fontName (const juce::Font& font)
{
    return font.getTypefaceName() + " " + font.getTypefaceStyle() + " " + juce::String (font.getHeight());
}

/** Checks the text steps of a dialog's draw list; returns how many texts it looked at. */
int expectDialogTextsCovered (const EmbeddedGlyphs& glyphs, const vantorel::DialogDrawList& list,
                              const juce::String& where)
{
    // Only text and fittedText steps are checked and counted; other kinds are skipped. Callers
    // compare the count with a minimum, so a drawing that lost its texts cannot pass with nothing
    // checked.
    int checked = 0;
    for (const auto& op : list.ops)
    {
        if (op.kind != vantorel::DialogDrawOp::Kind::text && op.kind != vantorel::DialogDrawOp::Kind::fittedText)
            continue;
        // The draw step holds its own font description, so toFont turns it into the juce::Font
        // that the face lookup needs.
        const auto font = op.font.toFont();
        EXPECT_EQ (describeChars (glyphs.missing (font, op.text)), "")
            << where << ": '" << op.text << "' in " << fontName (font);
        ++checked;
    }
    return checked;
}

/** Checks every glyph a component paints, its children's (buttons, text fields) included. */
void expectPaintedGlyphsCovered (const EmbeddedGlyphs& glyphs, juce::Component& component, const juce::String& where)
{
    const auto drawn = glyphsDrawnBy (component);
    // A component that paints no glyphs at all fails here, rather than passing an empty loop.
    EXPECT_FALSE (drawn.empty()) << where;
    for (const auto& glyph : drawn)
        EXPECT_TRUE (glyphs.has (glyph.font, glyph.character))
            << where << ": " << describeChars (juce::String::charToString (glyph.character)) << " in "
            << fontName (glyph.font);
}

std::unique_ptr<Content> contributorDialog (const juce::StringArray& local, const juce::StringArray& sessionOnly,
                                            const juce::StringArray& owners, const juce::StringArray& primaries)
{
    // Fixed display names with non-ASCII letters, an alias and role lists, so the rows and panels
    // draw those characters.
    const Content::StringMap names{ { "acct-zoe", utf8 ("Zoë Müller") }, { "acct-dj", utf8 ("DJ Çelik") } };
    const Content::StringMap aliases{ { "acct-alias", "studio-b" } };
    const Content::RolesMap roles{ { "acct-zoe", { "Producer", "Mix Engineer" } }, { "acct-dj", { "Artist" } } };
    // The caller's lists go in as given, with a fixed one-entry list between sessionOnly and
    // primaries and every trailing argument null.
    return std::make_unique<Content> ("K7M2QX", local, sessionOnly, juce::StringArray ("acct-zoe"), primaries, owners,
                                      aliases, names, roles, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

/** The contributor dialog in the states that show different texts: no one, rows with badges and roles, all
    rows, and the panels of a local and of a session-only contributor. */
std::vector<std::pair<juce::String, std::function<std::unique_ptr<Content>()>>> contributorStates()
{
    // The lambdas below capture these by copy with [=], because they run after contributorStates
    // has returned and its locals are gone.
    const juce::StringArray local{ "acct-zoe", "acct-dj", "acct-alias" };
    const juce::StringArray sessionOnly{ "acct-0123456789abcdefghijk", "acct-remote" };
    return {
        { "no contributors", [] { return contributorDialog ({}, {}, {}, {}); } },
        { "two rows",
          [=] {
              return contributorDialog ({ "acct-zoe", "acct-dj" }, {}, { "acct-zoe" }, {});
          } },
        { "all rows",
          [=]
          {
              auto c = contributorDialog (local, sessionOnly, { "acct-zoe" }, { "acct-zoe", "acct-dj" });
              // Clicking viewAllButton switches from the first rows to the full list, which has
              // different texts.
              click (c->viewAllButton);
              return c;
          } },
        { "local panel",
          [=]
          {
              auto c = contributorDialog (local, sessionOnly, { "acct-dj" }, { "acct-zoe" });
              // Index 1 is the second row's dropdown, the local "acct-dj" here. Clicking it opens
              // that row's panel.
              click (*dynamic_cast<juce::Button*> (c->rowDropdownButtons[1]));
              return c;
          } },
        { "session-only panel",
          [=]
          {
              auto c = contributorDialog (local, sessionOnly, {}, {});
              click (c->viewAllButton);
              // After View All there are five rows, three local and two session-only, and index 4
              // is the last of them.
              click (*dynamic_cast<juce::Button*> (c->rowDropdownButtons[4]));
              return c;
          } },
    };
}

/** Main views that between them show every text of the view. */
std::vector<std::pair<juce::String, vantorel::MainViewState>> mainViewStates()
{
    // Each state copies the one before and changes a few fields, so later states keep the earlier
    // texts and add their own.
    std::vector<std::pair<juce::String, vantorel::MainViewState>> states;

    vantorel::MainViewState empty;
    states.emplace_back ("nothing attached", empty);

    auto pending = empty;
    pending.corvaleSessionId = "K7M2QX";
    pending.notarizationStatus = 1;
    pending.isFileAttached = true;
    pending.sessionFileName = utf8 ("Song, take 2 (Zoë).als");
    pending.pulseTimeMs = 800.0;
    states.emplace_back ("pending", pending);

    auto done = pending;
    done.notarizationStatus = 2;
    done.notarizationCount = 3;
    done.lastNotarizationTimeMs = 1741183620000;
    done.codeCopied = true;
    done.autoNotarizeEnabled = true;
    done.isAccountConnected = true;
    done.accountIds = { "acct-zoe", "acct-alias", "acct-0123456789abcdef", "acct-4", "acct-5", "acct-6" };
    done.accountDisplayNames = { { "acct-zoe", utf8 ("Zoë Müller") } };
    done.accountAliases = { { "acct-alias", "studio-b" } };
    done.contributorsChanged = true;
    // A blank 80x80 image, so the view takes the branch that shows a QR picture.
    done.sessionQRImage = juce::Image (juce::Image::RGB, 80, 80, true);
    states.emplace_back ("done, six accounts", done);

    auto failed = done;
    failed.notarizationStatus = -1;
    failed.codeCopied = false;
    states.emplace_back ("failed with a count", failed);
    // emplace_back stored a copy, so setting the count to 0 here leaves the "failed with a count"
    // entry at 3.
    failed.notarizationCount = 0;
    states.emplace_back ("failed", failed);

    return states;
}
} // namespace

TEST (GlyphCoverage, TheCheckKnowsWhatTheFacesLack)
{
    // These checks test the checker itself: characters the faces have must be found, and
    // characters they lack must be reported.
    const EmbeddedGlyphs glyphs;
    const juce::Font regular ("Montserrat", 12.0f, juce::Font::plain);
    const juce::Font bold ("Montserrat", 20.0f, juce::Font::bold);
    const juce::Font light ("Montserrat Light", 12.0f, juce::Font::plain);

    for (const auto& font : { regular, bold, light })
    {
        EXPECT_TRUE (glyphs.has (font, 'A')) << fontName (font);
        EXPECT_TRUE (glyphs.has (font, 0x00d7)) << fontName (font); // the dialogs' "×"
        EXPECT_TRUE (glyphs.has (font, 0x00eb)) << fontName (font);
        EXPECT_FALSE (glyphs.has (font, 0x1f517)) << fontName (font); // the link mark
        EXPECT_FALSE (glyphs.has (font, 0x4e2d)) << fontName (font);
    }
    // The duplicated link mark is reported once and the newline not at all. The rest come back in
    // order of first appearance.
    EXPECT_EQ (glyphs.missing (bold, utf8 ("a🔗b中🔗\n")), utf8 ("🔗中"));
    // A face that is not embedded reports no glyphs, so texts drawn with an unexpected face fail
    // instead of passing.
    EXPECT_FALSE (glyphs.has (juce::Font ("DejaVu Sans", 12.0f, juce::Font::plain), 'A')); // not an embedded face
}

TEST (GlyphCoverage, MainViewTextsExistInTheirFaces)
{
    ScopedAppLookAndFeel fonts;
    const EmbeddedGlyphs glyphs;
    for (const auto& [name, state] : mainViewStates())
    {
        int checked = 0;
        // Only text steps of the layout are checked. At least 8 per state shows that the layout
        // actually produced its texts.
        for (const auto& op : vantorel::layoutMainView (state).ops)
        {
            if (op.kind != vantorel::DrawOp::Kind::text)
                continue;
            EXPECT_EQ (describeChars (glyphs.missing (op.font, op.text)), "")
                << name << ": '" << op.text << "' in " << fontName (op.font);
            ++checked;
        }
        EXPECT_GE (checked, 8) << name;
    }
}

TEST (GlyphCoverage, DialogTextsExistInTheirFaces)
{
    ScopedAppLookAndFeel fonts;
    const EmbeddedGlyphs glyphs;

    CustomDialogContent pairing ("Add Account",
                                 "Enter this code in the Corvale Catalog to connect your account.\n\n"
                                 "Waiting for account connection...",
                                 "K7M2QX", true, "Cancel");
    // Each minimum is the number of texts that dialog state is expected to draw at least, such as
    // title, message and code.
    EXPECT_GE (expectDialogTextsCovered (glyphs, pairing.drawing(), "message dialog with code"), 3);
    CustomDialogContent plain ("Notice", "Something happened.", {}, false, {});
    EXPECT_GE (expectDialogTextsCovered (glyphs, plain.drawing(), "message dialog"), 2);

    QRPairingDialogContent qrWaiting ({}, "K7M2QX", nullptr);
    EXPECT_GE (expectDialogTextsCovered (glyphs, qrWaiting.drawing(), "pairing dialog without picture"), 2);
    QRPairingDialogContent qr (juce::Image (juce::Image::RGB, 200, 200, true), "K7M2QX", nullptr);
    EXPECT_GE (expectDialogTextsCovered (glyphs, qr.drawing(), "pairing dialog"), 2);

    SessionCodeDialogContent sessionCode ("k7m2qx", nullptr, nullptr);
    EXPECT_GE (expectDialogTextsCovered (glyphs, sessionCode.drawing(), "session code dialog"), 2);

    for (const auto& [name, make] : contributorStates())
    {
        auto content = make();
        EXPECT_GE (expectDialogTextsCovered (glyphs, content->drawing().list, "settings dialog, " + name), 5);
    }
}

TEST (GlyphCoverage, EveryGlyphPaintedByTheDialogsAndTheMainViewExists)
{
    ScopedAppLookAndFeel fonts;
    // Clearing JUCE's typeface cache means the glyphs recorded next come from typefaces looked up
    // afresh under the current look-and-feel.
    juce::Typeface::clearTypefaceCache();
    const EmbeddedGlyphs glyphs;

    CustomDialogContent pairing ("Add Account", "Enter this code in the Corvale Catalog.", "K7M2QX", true, "Cancel");
    expectPaintedGlyphsCovered (glyphs, pairing, "message dialog");
    QRPairingDialogContent qr (juce::Image (juce::Image::RGB, 200, 200, true), "K7M2QX", nullptr);
    expectPaintedGlyphsCovered (glyphs, qr, "pairing dialog");
    SessionCodeDialogContent sessionCode ("K7M2QX", nullptr, nullptr);
    expectPaintedGlyphsCovered (glyphs, sessionCode, "session code dialog");
    for (const auto& [name, make] : contributorStates())
    {
        auto content = make();
        expectPaintedGlyphsCovered (glyphs, *content, "settings dialog, " + name);
    }

    // The editor paints its view and its buttons with the faces of its own look-and-feel.
    VantorelProcessor processor;
    // A session code and a connected account, so the editor paints those texts as well as its
    // empty-state ones.
    processor.corvaleSessionId = "K7M2QX";
    processor.accountIds = { "acct-zoe" };
    processor.isAccountConnected = true;
    VantorelEditor editor (processor);
    // The cache is cleared again after the editor exists, so its own look-and-feel's faces are the
    // ones looked up during painting.
    juce::Typeface::clearTypefaceCache();
    expectPaintedGlyphsCovered (glyphs, editor, "main view");
}

TEST (GlyphCoverage, SymbolsAreShapesInTheirTextColour)
{
    ScopedAppLookAndFeel fonts;

    // A row's "▼": a triangle in the button's grey, centred, pointing down, and no glyph at all.
    auto dialog = contributorDialog ({ "acct-zoe" }, {}, {}, {});
    auto& row = *dynamic_cast<juce::TextButton*> (dialog->rowDropdownButtons[0]);
    // The button's text is the symbol itself, yet the empty glyph list below shows it is painted
    // as a shape.
    ASSERT_EQ (row.getButtonText(), juce::String::charToString (0x25bc));
    ASSERT_EQ (row.getBounds().getWidth(), 18);
    EXPECT_TRUE (glyphsDrawnBy (row).empty());
    const auto button = snapshotOf (row);
    // The button is 18 wide, so x = 9 is its centre column.
    EXPECT_TRUE (pixelNear (button, 9, 7, 0xff666666));  // upper middle of the triangle
    EXPECT_TRUE (pixelNear (button, 6, 10, 0xffdddddd)); // beside its lower tip: the button's fill
    EXPECT_TRUE (pixelNear (button, 3, 8, 0xffdddddd));

    // The session code dialog's link mark: white inside its outline, on the blue badge.
    SessionCodeDialogContent content ("K7M2QX", nullptr, nullptr);
    const auto list = content.drawing();
    // The first fillPath step is the link mark. Its area bounds the pixel scan and its path
    // decides which pixels are inside.
    const auto* link = list.find (vantorel::DialogDrawOp::Kind::fillPath);
    ASSERT_NE (link, nullptr);
    const auto image = snapshotOf (content);
    int inside = 0;
    // Each pixel is tested at its centre (x + 0.5, y + 0.5) so that membership matches where the
    // rasteriser samples.
    for (int y = (int) link->area.getY(); y < (int) link->area.getBottom(); ++y)
        for (int x = (int) link->area.getX(); x < (int) link->area.getRight(); ++x)
            if (link->path.contains (x + 0.5f, y + 0.5f))
            {
                // Anti-aliased edges blend with the blue; inside the stroke the pixel is light.
                EXPECT_GT (image.getPixelAt (x, y).getRed(), 0x60) << x << ", " << y;
                ++inside;
            }
    // More than 20 inside pixels shows the scan covered the mark and did not pass on an empty or
    // misplaced area.
    EXPECT_GT (inside, 20);
    EXPECT_TRUE (pixelNear (image, 160, 52, 0xff1e90ff)); // the badge's middle, between the links' holes
}

#endif
