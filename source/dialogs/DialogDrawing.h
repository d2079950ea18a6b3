#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vantorel
{

/** A Montserrat font request: the dialogs use only the plain and bold faces. */
struct DialogFont
{
    float height = 12.0f;
    bool bold = false;

    juce::Font toFont() const;
    bool operator== (const DialogFont& other) const { return height == other.height && bold == other.bold; }
};

/** One drawing step of a dialog, as data. Only the fields that the kind uses are set. */
struct DialogDrawOp
{
    enum class Kind
    {
        dropShadow,         // colour, area (integer), shadowRadius, shadowOffset
        clipToRoundedRect,  // area, cornerSize
        fillRect,           // colour, area
        fillRoundedRect,    // colour, area, cornerSize
        outlineRoundedRect, // colour, area, cornerSize, lineThickness
        fillEllipse,        // colour, area
        text,               // colour, font, text, area (integer), justification, useEllipses
        fittedText,         // colour, font, text, area (integer), justification, maximumLines, minimumHorizontalScale
        image,              // image, area, placement; imageBounds is where the picture lands
        fillPath            // colour, path; area is the path's bounds
    };

    Kind kind = Kind::fillRect;
    juce::Colour colour;
    juce::Rectangle<float> area;
    float cornerSize = 0.0f;
    float lineThickness = 0.0f;
    int shadowRadius = 0;
    juce::Point<int> shadowOffset;
    juce::String text;
    DialogFont font;
    juce::Justification justification{ juce::Justification::left };
    bool useEllipses = false;
    int maximumLines = 0;
    float minimumHorizontalScale = 0.0f;
    juce::Image image;
    juce::RectanglePlacement placement;
    juce::Rectangle<float> imageBounds;
    juce::Path path;
};

/** What a dialog paints, in order. Built by a pure function of the dialog's state; paint renders it. */
class DialogDrawList
{
public:
    std::vector<DialogDrawOp> ops;

    void dropShadow (juce::Colour, int radius, juce::Point<int> offset, juce::Rectangle<int> area);
    void clipToRoundedRect (juce::Rectangle<float> area, float cornerSize);
    void fillRect (juce::Colour, juce::Rectangle<float> area);
    void fillRoundedRect (juce::Colour, juce::Rectangle<float> area, float cornerSize);
    void outlineRoundedRect (juce::Colour, juce::Rectangle<float> area, float cornerSize, float lineThickness);
    void fillEllipse (juce::Colour, juce::Rectangle<float> area);
    void text (juce::Colour, DialogFont, const juce::String&, juce::Rectangle<int> area, juce::Justification,
               bool useEllipses);
    void fittedText (juce::Colour, DialogFont, const juce::String&, juce::Rectangle<int> area, juce::Justification,
                     int maximumLines, float minimumHorizontalScale);
    /** Draws the image within the area as drawImageWithin would. */
    void image (const juce::Image&, juce::Rectangle<int> area, juce::RectanglePlacement);
    /** A shape, for symbols that no embedded face has a glyph for. */
    void fillPath (juce::Colour, const juce::Path&);

    void append (const DialogDrawList& other);
    void render (juce::Graphics&) const;

    /** The first text or fitted-text step showing exactly this text, or null. */
    const DialogDrawOp* findText (const juce::String&) const;
    /** The first step of this kind, or null. */
    const DialogDrawOp* find (DialogDrawOp::Kind) const;
};

/** The grey rounded panel every dialog starts with: shadow, rounded clip, fill, outline. */
DialogDrawList dialogPanel (int width, int height);

} // namespace vantorel
