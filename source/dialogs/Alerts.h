#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vantorel
{

/** One notice as it would be shown. */
struct AlertRecord
{
    juce::MessageBoxIconType icon;
    juce::String title;
    juce::String message;
};

/** Shows a notice with the platform's asynchronous alert: no owner component, no callback, returns at once.
    Every notice of the plug-in goes through here. Message thread only. */
void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);

/** While one exists, notices are recorded here instead of being shown (tests). The innermost one wins. */
class ScopedAlertRecorder
{
public:
    ScopedAlertRecorder();
    ~ScopedAlertRecorder();

    std::vector<AlertRecord> alerts;

private:
    ScopedAlertRecorder* previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedAlertRecorder)
};

} // namespace vantorel
