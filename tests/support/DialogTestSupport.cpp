/*
 * Helpers that let dialog tests act like a user. Clicks are followed by a message-loop pump. Mouse
 * events go through a desktop window's peer after the system pointer has been moved to the same
 * spot. The file also converts component points to screen points and paints components offscreen
 * for inspection.
 */
#include "support/DialogTestSupport.h"

#include "support/TestHelpers.h"

namespace vantorel::test
{

void click (juce::Button& button)
{
    button.triggerClick();
    // Handles the click and anything it posts before the test looks at the result.
    pumpFor (30);
}

namespace
{
void sendMouse (juce::Component& desktopWindow, juce::Point<int> screenPosition, bool leftButtonDown)
{
    auto* peer = desktopWindow.getPeer();
    jassert (peer != nullptr);
    // In builds without assertions, a window that isn't on the desktop yet is silently skipped.
    if (peer == nullptr)
        return;

    // Other test processes on the same display may move the pointer too; make sure it is where we want it
    // right before the event.
    for (int attempt = 0; attempt < 20 && juce::Desktop::getMousePosition() != screenPosition; ++attempt)
        juce::Desktop::setMousePosition (screenPosition);

    // Holding the left-button modifier makes JUCE treat the event as a press or drag, and leaving
    // it out makes it a move or release.
    const auto mods =
        leftButtonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    // The peer wants window-local float coordinates, so the screen point is converted through the
    // peer itself.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            peer->globalToLocal (screenPosition.toFloat()), mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}
} // namespace

void mouseDownAt (juce::Component& desktopWindow, juce::Point<int> screenPosition)
{
    // Arrive without a button first, as a real pointer would.
    sendMouse (desktopWindow, screenPosition, false);
    sendMouse (desktopWindow, screenPosition, true);
}

void mouseDragTo (juce::Component& desktopWindow, juce::Point<int> screenPosition)
{
    sendMouse (desktopWindow, screenPosition, true);
}

void mouseUpAt (juce::Component& desktopWindow, juce::Point<int> screenPosition)
{
    sendMouse (desktopWindow, screenPosition, false);
}

juce::Point<int> onScreen (const juce::Component& component, juce::Point<int> localPoint)
{
    return component.localPointToGlobal (localPoint);
}

juce::Image snapshotOf (juce::Component& component)
{
    // Zero-sized components still get a 1x1 cleared image, because JUCE images need positive
    // dimensions.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

} // namespace vantorel::test
