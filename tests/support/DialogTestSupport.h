#pragma once

#include "lookandfeel/AppLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantorel::test
{

/** Makes an AppLookAndFeel the default for the lifetime of this object, so "Montserrat" resolves to the
    embedded faces as it does while an editor is open. */
class ScopedAppLookAndFeel
{
public:
    ScopedAppLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~ScopedAppLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    AppLookAndFeel lookAndFeel;
};

/** Clicks a button the way JUCE does for a programmatic click, and runs the message loop so the click and
    whatever it posts are handled. */
void click (juce::Button& button);

/** Real mouse input through a desktop window's peer, routed by JUCE to the component under the point. The
    system pointer is moved there first, since JUCE reads the live pointer for hover and window dragging. */
void mouseDownAt (juce::Component& desktopWindow, juce::Point<int> screenPosition);
void mouseDragTo (juce::Component& desktopWindow, juce::Point<int> screenPosition);
void mouseUpAt (juce::Component& desktopWindow, juce::Point<int> screenPosition);

/** Screen position of a point given in a component's own coordinates. */
juce::Point<int> onScreen (const juce::Component& component, juce::Point<int> localPoint);

/** Paints a component and its children into an image of its size. */
juce::Image snapshotOf (juce::Component& component);

} // namespace vantorel::test
