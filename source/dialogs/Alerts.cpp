/*
 * Sends each notice to the innermost live ScopedAlertRecorder, or else to the platform's
 * asynchronous message box. Each recorder saves the one before it and restores it when destroyed,
 * so recorders must be nested.
 */
#include "dialogs/Alerts.h"

namespace vantorel
{

namespace
{
ScopedAlertRecorder* currentRecorder = nullptr;
}

void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (currentRecorder != nullptr)
    {
        currentRecorder->alerts.push_back ({ icon, title, message });
        return;
    }

    juce::NativeMessageBox::showMessageBoxAsync (icon, title, message, nullptr, nullptr);
}

ScopedAlertRecorder::ScopedAlertRecorder()
    : previous (currentRecorder)
{
    currentRecorder = this;
}

ScopedAlertRecorder::~ScopedAlertRecorder()
{
    currentRecorder = previous;
}

} // namespace vantorel
