#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The default look-and-feel while an editor is open: answers typeface requests for "Montserrat" and
    "Montserrat Light" with the embedded faces; everything else is LookAndFeel_V4's. */
class AppLookAndFeel : public juce::LookAndFeel_V4
{
public:
    AppLookAndFeel();
    ~AppLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr boldTypeface;
    juce::Typeface::Ptr lightTypeface;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppLookAndFeel)
};
