#include "flows/AccountJoin.h"

#include "editor/VantorelEditor.h"

// What every flow does when an account joins or is described by the service.

namespace vantorel
{

void storeAccountNames (VantorelProcessor& p, const juce::String& id, const juce::String& alias,
                        const juce::String& displayName)
{
    if (alias.isNotEmpty() && id.isNotEmpty())
    {
        p.accountAliases[id] = alias;
        p.saveAccountsToGlobalPrefs();
    }

    if (displayName.isNotEmpty() && id.isNotEmpty())
    {
        p.accountDisplayNames[id] = displayName;
        p.saveAccountsToGlobalPrefs();
    }
}

} // namespace vantorel

void VantorelEditor::connectNewContributor (const juce::String& accountId)
{
    auto& p = processorRef;
    p.addAccountId (accountId);

    // The session's Zints do not name the new contributor yet: ask the processor's timer for one.
    if (isFileAttached && p.notarizationCount >= 0)
    {
        p.autoNotarizePending = true;
        notarizationStatus = 1;
        repaint();
    }
}
