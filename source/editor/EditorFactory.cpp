#include "editor/VantorelEditor.h"

// The processor's window is made here, so that the processor itself knows nothing of the screen.
juce::AudioProcessorEditor* VantorelProcessor::createEditor()
{
    applyPendingState();
    return new VantorelEditor (*this);
}
