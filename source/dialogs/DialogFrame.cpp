/*
 * Places and shows dialog windows and lets their content drag them. showAsDialog must run once the
 * content is sized, because the window takes its size from the content. The content then turns
 * presses on its background into moves of that window. hideThenRun takes the window off screen
 * before the owner's callback runs.
 */
#include "dialogs/DialogFrame.h"

namespace vantorel
{

juce::Point<int> centredOnParent (juce::Rectangle<int> parentScreenBounds, int width, int height)
{
    // A parent at 100,50 sized 800 by 600 and a 360 by 220 window give a top-left corner of
    // 320,240.
    return { parentScreenBounds.getX() + parentScreenBounds.getWidth() / 2 - width / 2,
             parentScreenBounds.getY() + parentScreenBounds.getHeight() / 2 - height / 2 };
}

} // namespace vantorel

DialogWindowBase::DialogWindowBase()
    : juce::DocumentWindow ({}, juce::Colours::transparentBlack, juce::DocumentWindow::allButtons, false)
{
}

DialogWindowBase::~DialogWindowBase() = default;

void DialogWindowBase::showAsDialog (DraggableDialogContent& content, juce::Component* parent)
{
    content.setTopLeftPosition (0, 0);
    content.parentWindow = this;

    // The title bar goes before the content is set: dropping the default title bar afterwards would
    // stretch the content by the title bar's height.
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setResizable (false, false);
    setDropShadowEnabled (false);
    // Resize-to-fit gives the window the content's size before it is positioned below.
    setContentNonOwned (&content, true);

    addToDesktop (juce::ComponentPeer::windowHasDropShadow, nullptr);
    setAlwaysOnTop (true);

    if (parent != nullptr)
        setTopLeftPosition (vantorel::centredOnParent (parent->getScreenBounds(), getWidth(), getHeight()));
    else
        centreWithSize (getWidth(), getHeight());

    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
}

void DraggableDialogContent::mouseDown (const juce::MouseEvent& e)
{
    startWindowDrag (e);
}

void DraggableDialogContent::mouseDrag (const juce::MouseEvent& e)
{
    // The event is taken relative to the window, which moves while the content stays put inside
    // it.
    if (parentWindow != nullptr)
        dragger.dragComponent (parentWindow, e.getEventRelativeTo (parentWindow), nullptr);
}

void DraggableDialogContent::startWindowDrag (const juce::MouseEvent& e)
{
    if (parentWindow != nullptr)
        dragger.startDraggingComponent (parentWindow, e.getEventRelativeTo (parentWindow));
}

void DialogWindowBase::hideThenRun (const std::function<void()>& callback)
{
    setVisible (false);
    removeFromDesktop();

    // A copy is run because the owner may delete this window, and with it the function behind
    // callback, while it runs.
    if (auto copy = callback)
        copy();
}
