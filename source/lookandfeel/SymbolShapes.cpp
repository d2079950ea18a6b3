#include "lookandfeel/SymbolShapes.h"

namespace vantorel
{

juce::Path downTriangleShape (juce::Rectangle<float> area, float fontHeight)
{
    // At font height 12 the triangle is 9 wide and 7.2 tall, with its flat top 3.6 above the
    // centre.
    const float width = fontHeight * 0.75f;
    const float height = fontHeight * 0.6f;
    const auto centre = area.getCentre();

    juce::Path triangle;
    triangle.addTriangle (centre.x - width * 0.5f, centre.y - height * 0.5f, centre.x + width * 0.5f,
                          centre.y - height * 0.5f, centre.x, centre.y + height * 0.5f);
    return triangle;
}

juce::Path linkShape (juce::Rectangle<float> area, float fontHeight, bool bold)
{
    // Two rounded links along one axis that overlap by about half a link, then turned onto the diagonal.
    const float length = fontHeight * 0.6f;
    const float width = fontHeight * 0.32f;
    const float offset = fontHeight * 0.17f;
    // At height 12 the links are 7.2 by 3.84 and centred at ±2.04, stroked 1.32 wide when bold and
    // 0.96 otherwise.
    const float stroke = fontHeight * (bold ? 0.11f : 0.08f);

    juce::Path links;
    for (const float centreX : { -offset, offset })
        links.addRoundedRectangle (centreX - length * 0.5f, -width * 0.5f, length, width, width * 0.5f);

    juce::Path outline;
    juce::PathStrokeType (stroke).createStrokedPath (outline, links);
    const auto centre = area.getCentre();
    // Because the links are built around the origin, they turn about their own middle before
    // moving to the area's centre.
    outline.applyTransform (
        juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4.0f).translated (centre.x, centre.y));
    return outline;
}

std::optional<juce::Path> symbolShape (const juce::String& text, juce::Rectangle<float> area, float fontHeight,
                                       bool bold)
{
    // juce::String counts code points, so the link mark is one character here.
    if (text.length() != 1)
        return std::nullopt;
    if (text[0] == downTriangleCharacter)
        return downTriangleShape (area, fontHeight);
    if (text[0] == linkCharacter)
        return linkShape (area, fontHeight, bold);
    return std::nullopt;
}

} // namespace vantorel
