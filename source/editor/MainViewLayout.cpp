/*
 * Turns a MainViewState snapshot into a list of DrawOp steps plus the toggle and session-code
 * areas, and replays such a list onto a Graphics. layoutMainView draws nothing itself: it reads
 * the state and appends steps through OpList, and it measures text with the state's stringWidth
 * when that is set. Positions are fixed pixel offsets from the left edge, from the centre, or from
 * W, the frame's inner width. renderDrawOps plays the steps back in order, so steps added later
 * paint over earlier ones, and each saveAndClip needs a later restore.
 */
#include "editor/MainViewLayout.h"

#include <cmath>

namespace vantorel
{
namespace
{
using Kind = DrawOp::Kind;

juce::Font montserrat (float height, int style)
{
    return juce::Font ("Montserrat", height, style);
}

// The layout is worked out in whole pixels and converted here, so every step gets whole-pixel
// edges.
juce::Rectangle<float> rect (int x, int y, int w, int h)
{
    return juce::Rectangle<int> (x, y, w, h).toFloat();
}

/** Appends steps with a little less noise at the call sites. */
struct OpList
{
    // A reference into the layout being built; an OpList must not outlive that vector.
    std::vector<DrawOp>& ops;

    // Fill kinds ignore the thickness, and only rounded rectangles use the corner size, so both
    // default to zero.
    void shape (Kind kind, juce::Rectangle<float> area, juce::Colour colour, float thickness = 0.0f,
                float corner = 0.0f)
    {
        DrawOp op;
        op.kind = kind;
        op.area = area;
        op.colour = colour;
        op.lineThickness = thickness;
        op.cornerSize = corner;
        ops.push_back (std::move (op));
    }

    void text (const juce::String& text, juce::Rectangle<float> area, const juce::Font& font, juce::Colour colour,
               juce::Justification justification = juce::Justification::left)
    {
        DrawOp op;
        op.kind = Kind::text;
        op.area = area;
        op.colour = colour;
        op.text = text;
        op.font = font;
        op.justification = justification;
        ops.push_back (std::move (op));
    }

    void image (const juce::Image& image, juce::Rectangle<float> area)
    {
        DrawOp op;
        op.kind = Kind::image;
        op.area = area;
        op.image = image;
        ops.push_back (std::move (op));
    }

    void clip (juce::Rectangle<float> area)
    {
        DrawOp op;
        op.kind = Kind::saveAndClip;
        op.area = area;
        ops.push_back (std::move (op));
    }

    void restore()
    {
        DrawOp op;
        op.kind = Kind::restore;
        ops.push_back (std::move (op));
    }
};
} // namespace

// Notarization status comes before connection state. Status 1 gives white and -1 red. Otherwise
// the colour depends on file and account: both present gives green, exactly one gives orange, and
// neither gives red. For example, an attached file with no account and status 0 gives orange, but
// the same with status 1 gives white.
juce::Colour statusColour (const MainViewState& s)
{
    const auto& c = s.colours;
    if (s.notarizationStatus == 1)
        return c.white;
    if (s.notarizationStatus == -1)
        return c.red;
    if (s.isFileAttached && s.isAccountConnected)
        return c.green;
    if (s.isFileAttached != s.isAccountConnected)
        return c.orange;
    return c.red;
}

juce::uint8 pendingAlpha (double pulseTimeMs)
{
    // The sine swings the alpha between 0 and 1 with a period of about 3142 ms. At pulseTimeMs 0
    // it is 0.5, which rounds to 128.
    const auto alpha = 0.5 + 0.5 * std::sin (pulseTimeMs / 500.0);
    // The two bounds keep the rounded byte within 0 to 255 at the ends of the swing.
    if (alpha <= 0.0)
        return 0;
    if (alpha >= 1.0)
        return 0xff;
    return (juce::uint8) juce::roundToInt (alpha * 255.0);
}

juce::String statusLineText (int status, int count, juce::int64 lastNotarizationTimeMs)
{
    // Status -1 is a failure, 1 is pending, and 2 adds the last Zint's local date and 12-hour time
    // after the count. Status 0 and 2 with no Zints give an empty string, and the caller then
    // draws no line. Any other status gives an empty string too.
    switch (status)
    {
        case -1:
            // With no Zints, a failure reads just "Failed"; with three it reads "Zints: 3  |
            // Failed".
            return count <= 0 ? juce::String ("Failed") : "Zints: " + juce::String (count) + "  |  Failed";
        case 1:
            return "Pending";
        case 0:
        case 2:
        {
            if (count <= 0)
                return {};
            auto text = "Zints: " + juce::String (count);
            if (status == 2)
            {
                const juce::Time when (lastNotarizationTimeMs);
                text << "  |  " << when.formatted ("%b %d, %Y") << " " << when.formatted ("%I:%M %p");
            }
            return text;
        }
        default:
            return {};
    }
}

juce::String accountListName (const juce::String& id, const std::map<juce::String, juce::String>& displayNames,
                              const std::map<juce::String, juce::String>& aliases)
{
    // A map entry holding an empty name is passed over as if it were absent.
    if (const auto it = displayNames.find (id); it != displayNames.end() && it->second.isNotEmpty())
        return it->second;
    if (const auto it = aliases.find (id); it != aliases.end() && it->second.isNotEmpty())
        return it->second;
    // An id shorter than 12 characters is returned whole.
    return id.substring (0, 12);
}

MainViewLayout layoutMainView (const MainViewState& s)
{
    MainViewLayout layout;
    OpList out{ layout.ops };
    const auto& c = s.colours;

    // Falls back to the font's own measuring when no stringWidth function is set.
    const auto measure = [&s] (const juce::Font& font, const juce::String& text)
    { return s.stringWidth ? s.stringWidth (font, text) : font.getStringWidth (text); };

    const auto w = s.width;
    const auto h = s.height;
    // W and H are the frame's width and height inside a 24-pixel side margin and a 12-pixel top
    // and bottom margin, clamped at zero for tiny sizes. At 900 by 200 they are 852 and 176.
    const auto W = juce::jmax (0, w - 48);
    const auto H = juce::jmax (0, h - 24);

    // Frame.
    out.shape (Kind::fillRect, rect (0, 0, w, h), c.black);
    out.shape (Kind::drawRect, rect (24, 12, W, H), c.white, 0.5f);
    // Four small circles sit just outside the frame's left and right sides, near its top and
    // bottom.
    for (const auto& corner : { juce::Point<int> (5, 25), juce::Point<int> (5, h - 35), juce::Point<int> (w - 15, 25),
                                juce::Point<int> (w - 15, h - 35) })
        out.shape (Kind::drawEllipse, rect (corner.x, corner.y, 10, 10), c.white, 0.5f);

    // Status dot with its halo.
    const auto status = statusColour (s);
    out.shape (Kind::fillEllipse, rect (44, 48, 12, 12), status);
    // The halo is 2 pixels larger on each side than the dot and drawn over it at about 30% alpha.
    out.shape (Kind::fillEllipse, rect (42, 46, 16, 16), status.withAlpha ((juce::uint8) 0x4c));

    // Wordmark.
    const auto r20 = montserrat (20.0f, juce::Font::plain);
    const auto b20 = montserrat (20.0f, juce::Font::bold);
    // The trailing space is measured but not drawn, so "ZINT" starts one space to the right of
    // "VANTOREL".
    const auto a = measure (r20, "VANTOREL ");
    out.text ("VANTOREL", rect (66, 40, a, 28), r20, c.white);
    const auto b = measure (b20, "ZINT");
    out.text ("ZINT", rect (66 + a, 40, b + 4, 28), b20, c.white);

    // Session code; its clickable area keeps the code's width while "Copied!" shows.
    if (s.corvaleSessionId.isNotEmpty())
    {
        const auto r14 = montserrat (14.0f, juce::Font::plain);
        const auto cw = measure (r14, s.corvaleSessionId);
        // The code starts 12 pixels past the wordmark, whose left edge is at 66.
        const auto x = a + b + 78;
        if (s.codeCopied)
            out.text ("Copied!", rect (x, 40, cw + 28, 28), r14, c.green.withAlpha ((juce::uint8) 0xcc));
        else
            out.text (s.corvaleSessionId, rect (x, 40, cw + 8, 28), r14, c.white.withAlpha ((juce::uint8) 0x80));
        // The clickable area always uses the code's width plus 8, even while the wider "Copied!"
        // box is drawn.
        layout.sessionCodeBounds = { x, 40, cw + 8, 28 };
    }
    else
    {
        layout.sessionCodeBounds = {};
    }

    // Logo circle, under the invisible notarize button.
    const juce::Rectangle<int> L (w / 2 - 60, 35, 120, 120);
    out.shape (Kind::fillEllipse, L.toFloat(), c.black);
    out.shape (Kind::drawEllipse, rect (L.getX() + 4, L.getY() + 4, 112, 112), c.blue, 8.0f);
    if (s.logoImage.isValid())
    {
        const auto iw = s.logoImage.getWidth();
        const auto ih = s.logoImage.getHeight();
        // The logo is scaled to fit a 40 by 40 box, keeping its shape, and centred in the circle.
        // A 200 by 100 image gets scale 0.2 and is drawn 40 by 20 at offset 40, 50 inside the
        // circle.
        const auto scale = juce::jmin (40.0f / (float) iw, 40.0f / (float) ih);
        const auto dw = (int) ((float) iw * scale);
        const auto dh = (int) ((float) ih * scale);
        out.image (s.logoImage, rect (L.getX() + 60 - dw / 2, L.getY() + 60 - dh / 2, dw, dh));
    }

    // File row.
    const auto r12 = montserrat (12.0f, juce::Font::plain);
    const auto fileColour = s.isFileAttached ? c.green : c.red;
    out.shape (Kind::fillEllipse, rect (44, 90, 8, 8), fileColour);
    out.shape (Kind::fillEllipse, rect (43, 89, 10, 10), fileColour.withAlpha ((juce::uint8) 0x4c));
    out.text ("Save & Attach Current Project File (.als)", rect (58, 87, 220, 14), r12, c.white);
    out.shape (Kind::drawRoundedRect, rect (44, 111, 180, 24), c.white, 0.5f, 2.0f);
    out.text (s.sessionFileName.isNotEmpty() ? s.sessionFileName : juce::String ("No file"), rect (52, 111, 164, 24),
              r12, c.white);

    // AUTO-ZINT switch.
    out.text ("AUTO-ZINT", rect (W - 296, 44, 100, 20), r12, c.white, juce::Justification::centredLeft);
    // The toggle's area is returned as well, so mouseDown can hit-test against what was drawn.
    const juce::Rectangle<int> T (W - 191, 42, 44, 24);
    layout.autoToggleBounds = T;
    int knobX = 0;
    if (s.autoNotarizeEnabled)
    {
        out.shape (Kind::fillRoundedRect, T.toFloat(), c.green, 0.0f, 12.0f);
        // In a 44-pixel track a 20-pixel knob at offset 22 leaves 2 pixels on the right; at offset
        // 2 it leaves 2 on the left.
        knobX = T.getX() + 22;
    }
    else
    {
        out.shape (Kind::drawRoundedRect, T.toFloat(), c.white, 0.5f, 12.0f);
        knobX = T.getX() + 2;
    }
    out.shape (Kind::fillEllipse, rect (knobX, T.getY() + 2, 20, 20), c.white);

    // Accounts panel.
    const auto P = rect (W - 296, 74, 204, H - 86);
    out.shape (Kind::fillRoundedRect, P, juce::Colour (0xff0a0a0a), 0.0f, 3.0f);
    out.shape (Kind::drawRoundedRect, P, c.white.withAlpha ((juce::uint8) 0x26), 0.5f, 3.0f);
    out.text ("ACCOUNTS", rect (W - 288, 80, 60, 10), montserrat (9.0f, juce::Font::bold),
              c.white.withAlpha ((juce::uint8) 0x80));

    const auto r11 = montserrat (11.0f, juce::Font::plain);
    const auto r9 = montserrat (9.0f, juce::Font::plain);
    if (! s.accountIds.isEmpty())
    {
        // The clip keeps account rows and the "more" line inside the panel; the matching restore
        // comes after them.
        out.clip (P.toNearestInt().toFloat());
        const auto count = s.accountIds.size();
        // Rows are 16 pixels tall. With H 176 four fit, so six accounts show four rows from y 94
        // to 142 and then "+2 more" at y 156.
        const auto maxRows = (H - 110) / 16;
        const auto rows = juce::jmin (maxRows, count);
        auto lastRowY = -1;
        for (int i = 0; i < rows; ++i)
        {
            const auto y = 94 + 16 * i;
            const auto& id = s.accountIds[i];
            out.shape (Kind::fillEllipse, rect (W - 288, y + 4, 8, 8), c.green);
            out.shape (Kind::fillEllipse, rect (W - 289, y + 3, 10, 10), c.green.withAlpha ((juce::uint8) 0x4c));
            out.text (accountListName (id, s.accountDisplayNames, s.accountAliases), rect (W - 274, y, 174, 16), r11,
                      c.white);
            lastRowY = y;
        }
        if (count > maxRows)
        {
            // lastRowY stays -1 when not even one row fits, and the "more" line then goes to the
            // panel's first row position.
            const auto ym = lastRowY >= 0 ? lastRowY + 14 : 92;
            out.text ("+" + juce::String (count - maxRows) + " more", rect (W - 288, ym, 188, 12), r9,
                      c.white.withAlpha ((juce::uint8) 0x66));
        }
        out.restore();
    }
    else
    {
        out.shape (Kind::fillEllipse, rect (W - 288, 98, 8, 8), c.red);
        out.shape (Kind::fillEllipse, rect (W - 289, 97, 10, 10), c.red.withAlpha ((juce::uint8) 0x4c));
        out.text ("No account connected", rect (W - 274, 94, 174, 16), r11, c.white.withAlpha ((juce::uint8) 0x99));
    }

    // Status line.
    const auto Z = rect (W - 288, H - 28, 188, 12);
    const auto line = statusLineText (s.notarizationStatus, s.notarizationCount, s.lastNotarizationTimeMs);
    if (line.isNotEmpty())
    {
        auto colour = c.white;
        // A failure is drawn in dimmed red, and "Pending" pulses through pendingAlpha at the clock
        // value in the state.
        if (s.notarizationStatus == -1)
            colour = c.red.withAlpha ((juce::uint8) 0xb2);
        else if (s.notarizationStatus == 1)
            colour = c.white.withAlpha (pendingAlpha (s.pulseTimeMs));
        out.text (line, Z, r9, colour);
    }

    // The hint appears only once there is at least one Zint that could be redone.
    if (s.contributorsChanged && s.notarizationCount > 0)
        out.text ("Zint to update contributors", rect (W - 288, H - 40, 188, 12), montserrat (9.0f, juce::Font::italic),
                  c.orange.withAlpha ((juce::uint8) 0xcc));

    // Session QR code.
    const auto Q = rect (W - 76, 44, 80, 80);
    // The QR image is drawn on a white square; without one, an outlined placeholder labelled "QR"
    // takes its place.
    if (s.sessionQRImage.isValid())
    {
        out.shape (Kind::fillRect, Q, c.white);
        out.image (s.sessionQRImage, Q);
    }
    else
    {
        out.shape (Kind::drawRect, Q, c.white.withAlpha ((juce::uint8) 0x4c), 0.5f);
        out.text ("QR", Q, r9, c.white.withAlpha ((juce::uint8) 0x80), juce::Justification::centred);
    }
    out.text ("SCAN TO CONNECT", rect (W - 86, 126, 100, 12), r9, c.white, juce::Justification::centred);

    return layout;
}

void renderDrawOps (juce::Graphics& g, const std::vector<DrawOp>& ops)
{
    for (const auto& op : ops)
    {
        // Every colour step sets the colour itself, so no colour carries over from one step to the
        // next.
        switch (op.kind)
        {
            case Kind::fillRect:
                g.setColour (op.colour);
                g.fillRect (op.area);
                break;
            case Kind::drawRect:
                g.setColour (op.colour);
                g.drawRect (op.area, op.lineThickness);
                break;
            case Kind::fillEllipse:
                g.setColour (op.colour);
                g.fillEllipse (op.area);
                break;
            case Kind::drawEllipse:
                g.setColour (op.colour);
                g.drawEllipse (op.area, op.lineThickness);
                break;
            case Kind::fillRoundedRect:
                g.setColour (op.colour);
                g.fillRoundedRectangle (op.area, op.cornerSize);
                break;
            case Kind::drawRoundedRect:
                g.setColour (op.colour);
                g.drawRoundedRectangle (op.area, op.cornerSize, op.lineThickness);
                break;
            case Kind::text:
                g.setColour (op.colour);
                g.setFont (op.font);
                // The final true shortens text that does not fit its area with an ellipsis.
                g.drawText (op.text, op.area, op.justification, true);
                break;
            case Kind::image:
                // Resets the fill's opacity so that an alpha left by an earlier step's colour does
                // not fade the image.
                g.setOpacity (1.0f);
                g.drawImage (op.image, op.area);
                g.setOpacity (1.0f);
                break;
            case Kind::saveAndClip:
                // The saved state is popped by the next restore step, so each saveAndClip must be
                // followed by one restore.
                g.saveState();
                g.reduceClipRegion (op.area.toNearestInt());
                break;
            case Kind::restore:
                g.restoreState();
                break;
        }
    }
}

} // namespace vantorel
