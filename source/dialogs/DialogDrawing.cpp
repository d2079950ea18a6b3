/*
 * Records dialog painting as a list of plain drawing steps and replays it. Each builder method
 * fills only the fields its kind reads and appends one DialogDrawOp. render walks the list in
 * order against a Graphics, while findText and find let code inspect what would be drawn without
 * painting. dialogPanel supplies the shared panel steps that each dialog's drawing starts from and
 * then appends to.
 */
#include "dialogs/DialogDrawing.h"

namespace vantorel
{

juce::Font DialogFont::toFont() const
{
    return juce::Font ("Montserrat", height, bold ? juce::Font::bold : juce::Font::plain);
}

void DialogDrawList::dropShadow (juce::Colour colour, int radius, juce::Point<int> offset, juce::Rectangle<int> area)
{
    DialogDrawOp op;
    op.kind = DialogDrawOp::Kind::dropShadow;
    op.colour = colour;
    op.shadowRadius = radius;
    op.shadowOffset = offset;
    // Integer areas are stored as float and rounded back in render, so whole numbers come back
    // unchanged.
    op.area = area.toFloat();
    ops.push_back (std::move (op));
}

void DialogDrawList::clipToRoundedRect (juce::Rectangle<float> area, float cornerSize)
{
    DialogDrawOp op;
    op.kind = DialogDrawOp::Kind::clipToRoundedRect;
    op.area = area;
    op.cornerSize = cornerSize;
    ops.push_back (std::move (op));
}

void DialogDrawList::fillRect (juce::Colour colour, juce::Rectangle<float> area)
{
    DialogDrawOp op;
    op.kind = DialogDrawOp::Kind::fillRect;
    op.colour = colour;
    op.area = area;
    ops.push_back (std::move (op));
}

void DialogDrawList::fillRoundedRect (juce::Colour colour, juce::Rectangle<float> area, float cornerSize)
{
    DialogDrawOp op;
    op.kind = DialogDrawOp::Kind::fillRoundedRect;
    op.colour = colour;
    op.area = area;
    op.cornerSize = cornerSize;
    ops.push_back (std::move (op));
}

void DialogDrawList::outlineRoundedRect (juce::Colour colour, juce::Rectangle<float> area, float cornerSize,
                                         float lineThickness)
{
    DialogDrawOp op;
    op.kind = DialogDrawOp::Kind::outlineRoundedRect;
    op.colour = colour;
    op.area = area;
    op.cornerSize = cornerSize;
    op.lineThickness = lineThickness;
    ops.push_back (std::move (op));
}

void DialogDrawList::fillEllipse (juce::Colour colour, juce::Rectangle<float> area)
{
    DialogDrawOp op;
    op.kind = DialogDrawOp::Kind::fillEllipse;
    op.colour = colour;
    op.area = area;
    ops.push_back (std::move (op));
}

void DialogDrawList::text (juce::Colour colour, DialogFont font, const juce::String& text, juce::Rectangle<int> area,
                           juce::Justification justification, bool useEllipses)
{
    DialogDrawOp op;
    op.kind = DialogDrawOp::Kind::text;
    op.colour = colour;
    op.font = font;
    op.text = text;
    op.area = area.toFloat();
    op.justification = justification;
    op.useEllipses = useEllipses;
    ops.push_back (std::move (op));
}

void DialogDrawList::fittedText (juce::Colour colour, DialogFont font, const juce::String& text,
                                 juce::Rectangle<int> area, juce::Justification justification, int maximumLines,
                                 float minimumHorizontalScale)
{
    DialogDrawOp op;
    op.kind = DialogDrawOp::Kind::fittedText;
    op.colour = colour;
    op.font = font;
    op.text = text;
    op.area = area.toFloat();
    op.justification = justification;
    op.maximumLines = maximumLines;
    op.minimumHorizontalScale = minimumHorizontalScale;
    ops.push_back (std::move (op));
}

void DialogDrawList::image (const juce::Image& picture, juce::Rectangle<int> area, juce::RectanglePlacement placement)
{
    DialogDrawOp op;
    op.kind = DialogDrawOp::Kind::image;
    op.image = picture;
    op.area = area.toFloat();
    op.placement = placement;
    // imageBounds is computed only for a valid picture and otherwise stays an empty rectangle. It
    // records where drawImageWithin will put the picture.
    if (picture.isValid())
        op.imageBounds = placement.appliedTo (picture.getBounds().toFloat(), area.toFloat());
    ops.push_back (std::move (op));
}

void DialogDrawList::fillPath (juce::Colour colour, const juce::Path& path)
{
    DialogDrawOp op;
    op.kind = DialogDrawOp::Kind::fillPath;
    op.colour = colour;
    op.path = path;
    // For paths, area only records the bounds; render fills op.path itself at its own coordinates.
    op.area = path.getBounds();
    ops.push_back (std::move (op));
}

void DialogDrawList::append (const DialogDrawList& other)
{
    // Appended steps run after this list's own, so any clip this list has already set also limits
    // them.
    ops.insert (ops.end(), other.ops.begin(), other.ops.end());
}

void DialogDrawList::render (juce::Graphics& g) const
{
    using Kind = DialogDrawOp::Kind;

    // Steps run in list order, and the Graphics state is never saved or restored. A colour, font
    // or clip set by one step therefore stays in force for every later step.
    for (const auto& op : ops)
    {
        switch (op.kind)
        {
            case Kind::dropShadow:
                // The shadow is drawn around the rectangle and spreads outside it, so it has to
                // come before any clip that would cut it off.
                juce::DropShadow (op.colour, op.shadowRadius, op.shadowOffset)
                    .drawForRectangle (g, op.area.toNearestInt());
                break;

            case Kind::clipToRoundedRect:
            {
                juce::Path clip;
                clip.addRoundedRectangle (op.area, op.cornerSize);
                // The clip only ever shrinks, and it stays for the rest of the list.
                g.reduceClipRegion (clip);
                break;
            }

            case Kind::fillRect:
                g.setColour (op.colour);
                g.fillRect (op.area);
                break;

            case Kind::fillRoundedRect:
                g.setColour (op.colour);
                g.fillRoundedRectangle (op.area, op.cornerSize);
                break;

            case Kind::outlineRoundedRect:
                g.setColour (op.colour);
                g.drawRoundedRectangle (op.area, op.cornerSize, op.lineThickness);
                break;

            case Kind::fillEllipse:
                g.setColour (op.colour);
                g.fillEllipse (op.area);
                break;

            case Kind::text:
                g.setColour (op.colour);
                g.setFont (op.font.toFont());
                g.drawText (op.text, op.area.toNearestInt(), op.justification, op.useEllipses);
                break;

            case Kind::fittedText:
                g.setColour (op.colour);
                g.setFont (op.font.toFont());
                g.drawFittedText (op.text, op.area.toNearestInt(), op.justification, op.maximumLines,
                                  op.minimumHorizontalScale);
                break;

            case Kind::image:
            {
                const auto area = op.area.toNearestInt();
                // drawImageWithin applies the placement itself; imageBounds is not read here.
                g.drawImageWithin (op.image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), op.placement);
                break;
            }

            case Kind::fillPath:
                g.setColour (op.colour);
                g.fillPath (op.path);
                break;
        }
    }
}

const DialogDrawOp* DialogDrawList::findText (const juce::String& wanted) const
{
    // The match is exact and the first one in drawing order wins, so a text that appears twice
    // yields only its first step.
    for (const auto& op : ops)
        if ((op.kind == DialogDrawOp::Kind::text || op.kind == DialogDrawOp::Kind::fittedText) && op.text == wanted)
            return &op;
    return nullptr;
}

const DialogDrawOp* DialogDrawList::find (DialogDrawOp::Kind kind) const
{
    // The first match in drawing order wins. In a list started from dialogPanel, the first
    // fillRoundedRect found is the panel's own fill.
    for (const auto& op : ops)
        if (op.kind == kind)
            return &op;
    return nullptr;
}

DialogDrawList dialogPanel (int width, int height)
{
    // A 10-pixel margin on each side leaves room for the shadow, and jmax keeps sizes under 20
    // from going negative. At 360 by 220 the panel is 340 by 200 at 10,10.
    const juce::Rectangle<int> panel (10, 10, juce::jmax (0, width - 20), juce::jmax (0, height - 20));
    // The outline sits half a pixel in and is one pixel narrower, so its 1-pixel line falls on
    // whole pixels inside the panel: from 10.5 to 349.5 at width 360.
    const juce::Rectangle<float> outline (10.5f, 10.5f, (float) juce::jmax (0, width - 21),
                                          (float) juce::jmax (0, height - 21));

    DialogDrawList list;
    // The shadow comes first, outside the clip; the clip then bounds the fill, the outline and
    // everything the dialog appends later.
    list.dropShadow (juce::Colour (0x40000000), 15, { 0, 4 }, panel);
    list.clipToRoundedRect (panel.toFloat(), 10.0f);
    list.fillRoundedRect (juce::Colour (0xffececec), panel.toFloat(), 10.0f);
    list.outlineRoundedRect (juce::Colour (0xffcccccc), outline, 10.0f, 1.0f);
    return list;
}

} // namespace vantorel
