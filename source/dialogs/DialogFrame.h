#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vantorel
{

/** Top-left corner that centres a window of the given size on the parent's screen rectangle (integer halves,
    rounded toward zero; the result may lie partly off screen). */
juce::Point<int> centredOnParent (juce::Rectangle<int> parentScreenBounds, int width, int height);

/** Takes a dialog window away from its owner: the window is hidden now and deleted from the message loop
    later, so an owner may call this from inside one of the window's own callbacks while the click that
    triggered it is still being handled. Afterwards the owner's pointer is null. */
template <typename WindowType>
void releaseLater (std::unique_ptr<WindowType>& owner)
{
    if (owner == nullptr)
        return;

    std::shared_ptr<WindowType> window (owner.release());
    window->setVisible (false);
    // The posted call holds the last reference; the window goes when that message is dispatched (or dropped,
    // if the message loop is already gone).
    juce::MessageManager::callAsync ([window] {});
}

} // namespace vantorel

/** Base of every dialog window: a transparent, borderless DocumentWindow whose only child is its content,
    which draws the panel. The window never deletes itself; its owner does. */
class DraggableDialogContent;

class DialogWindowBase : public juce::DocumentWindow
{
public:
    DialogWindowBase();
    ~DialogWindowBase() override;

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override {}
    /** No frame at all, so the window is exactly the size of its content. */
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    /** Only the system drop shadow. JUCE re-creates a top-level window's peer with these flags whenever its
        look changes, so the style passed to addToDesktop must match them or it would be lost. */
    int getDesktopWindowStyleFlags() const override { return juce::ComponentPeer::windowHasDropShadow; }

protected:
    /** Shows the content (already sized, not owned) as a floating dialog, centred on the parent's screen
        rectangle or on the main display, in front and focused; presses on its background drag this window. */
    void showAsDialog (DraggableDialogContent& content, juce::Component* parent);

    /** Takes the window off the screen, then runs a copy of `callback` (when set), so that the owner may
        delete this window from inside it. */
    void hideThenRun (const std::function<void()>& callback);

private:
    JUCE_DECLARE_NON_COPYABLE (DialogWindowBase)
};

/** Base of every dialog's content: presses on the background drag the window. Presses on buttons and text
    fields go to those children and never drag. */
class DraggableDialogContent : public juce::Component
{
public:
    DraggableDialogContent() = default;
    ~DraggableDialogContent() override = default;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    /** The window to move; null until the window sets it, and while null nothing drags. */
    juce::Component* parentWindow = nullptr;
    juce::ComponentDragger dragger;

protected:
    void startWindowDrag (const juce::MouseEvent&);

private:
    JUCE_DECLARE_NON_COPYABLE (DraggableDialogContent)
};
