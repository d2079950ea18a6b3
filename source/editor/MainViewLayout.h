#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace vantorel
{

/** The editor's six colour constants. */
struct MainViewColours
{
    juce::Colour black{ 0xff000000 };
    juce::Colour white{ 0xffffffff };
    juce::Colour red{ 0xffe02222 };
    juce::Colour green{ 0xff22e06b };
    juce::Colour orange{ 0xffffaa00 };
    juce::Colour blue{ 0xff1e90ff };
};

/** Everything the main view is drawn from: the editor's fields, the processor fields it shows, the size,
    the clock that drives the "Pending" pulse and a way to measure text. */
struct MainViewState
{
    int width = 900;
    int height = 200;
    MainViewColours colours;

    int notarizationStatus = 0;
    int notarizationCount = 0;
    bool isFileAttached = false;
    bool autoNotarizeEnabled = false;
    juce::String sessionFileName;
    juce::int64 lastNotarizationTimeMs = 0;
    juce::Image logoImage;
    juce::Image sessionQRImage;
    bool codeCopied = false;

    bool isAccountConnected = false;
    juce::String corvaleSessionId;
    juce::StringArray accountIds;
    std::map<juce::String, juce::String> accountDisplayNames;
    std::map<juce::String, juce::String> accountAliases;
    bool contributorsChanged = false;

    /** juce::Time::getMillisecondCounterHiRes() at the time of drawing. */
    double pulseTimeMs = 0.0;

    /** Width of a text in a font, in whole pixels; empty means juce::Font::getStringWidth. */
    std::function<int (const juce::Font&, const juce::String&)> stringWidth;
};

/** One drawing step of the main view. */
struct DrawOp
{
    enum class Kind
    {
        fillRect,
        drawRect,
        fillEllipse,
        drawEllipse,
        fillRoundedRect,
        drawRoundedRect,
        text,
        image,
        saveAndClip, // save the graphics state, then reduce the clip to `area`
        restore
    };

    Kind kind = Kind::fillRect;
    juce::Rectangle<float> area;
    juce::Colour colour;
    float lineThickness = 0.0f;
    float cornerSize = 0.0f;
    juce::String text;
    juce::Font font;
    juce::Justification justification{ juce::Justification::left };
    juce::Image image;
};

struct MainViewLayout
{
    std::vector<DrawOp> ops;
    juce::Rectangle<int> autoToggleBounds;
    juce::Rectangle<int> sessionCodeBounds;
};

/** The main view as a list of drawing steps plus its two clickable areas. */
MainViewLayout layoutMainView (const MainViewState& state);

/** Draws the steps in order. */
void renderDrawOps (juce::Graphics& g, const std::vector<DrawOp>& ops);

/** The colour of the status dot. */
juce::Colour statusColour (const MainViewState& state);

/** The alpha byte of the pulsing "Pending" text at a given millisecond counter value. */
juce::uint8 pendingAlpha (double pulseTimeMs);

/** The text of the status line; empty when nothing is drawn. */
juce::String statusLineText (int notarizationStatus, int notarizationCount, juce::int64 lastNotarizationTimeMs);

/** The name an account is listed under: display name, else alias, else the first 12 characters of its id. */
juce::String accountListName (const juce::String& accountId, const std::map<juce::String, juce::String>& displayNames,
                              const std::map<juce::String, juce::String>& aliases);

} // namespace vantorel
