#pragma once

#include "core/AccountStoreFile.h"
#include "core/SessionState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class VantorelProcessor;

namespace vantorel
{
/** Lets worker threads and posted callbacks find out whether their processor still exists.
    The processor clears `processor` under `lock` as the last step before its members go. */
struct ProcessorLink
{
    std::mutex lock;
    VantorelProcessor* processor = nullptr;
};
} // namespace vantorel

/** The object the host creates for each plug-in instance. Audio passes through untouched; the processor
    owns the session model that the editor, the flows and the notarization code work on. */
class VantorelProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    VantorelProcessor();
    ~VantorelProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Account store (message thread).
    juce::File getGlobalPrefsFile() const;
    void saveAccountsToGlobalPrefs();
    void addAccountId (const juce::String& accountId);

    // Session codes (message thread).
    juce::String generateSessionCode();

    // Background Zint (message thread).
    void backgroundNotarize();

    //==========================================================================================
    // The session model. Message thread only, except `isNotarizing`.
    juce::String selectedFilePath;
    juce::String sessionFileName;
    bool autoNotarizeEnabled = false;
    bool isFileAttached = false;
    juce::int64 lastKnownModificationTimeMs = 0;
    int notarizationCount = 0;
    juce::StringArray accountIds;
    juce::StringArray explicitlySavedAccounts;
    juce::StringArray primaryAccounts;
    juce::StringArray ownerAccounts;
    std::map<juce::String, juce::String> accountAliases;
    std::map<juce::String, juce::String> accountDisplayNames;
    std::map<juce::String, juce::StringArray> contributorRoles;
    bool isAccountConnected = false;
    juce::String sessionPairingId;
    juce::String sessionPairingCode;
    juce::String corvaleSessionId;
    std::atomic<bool> isNotarizing{ false };
    int backgroundNotarizationStatus = 0;
    juce::String lastNotarizationHash;
    juce::int64 lastNotarizationTimeMs = 0;
    bool autoNotarizePending = false;
    bool contributorsChanged = false;

    //==========================================================================================
    /** Copies the persisted fields out of the model. Message thread. */
    vantorel::SessionState captureState() const;

    /** Replaces the persisted fields of the model. Message thread. */
    void applyState (const vantorel::SessionState& state);

    /** Applies a state that the host restored from another thread, if one is waiting. Message thread. */
    void applyPendingState();

    /** Shared with workers and posted callbacks so that they can tell whether this processor is gone. */
    std::shared_ptr<vantorel::ProcessorLink> getLink() const { return link; }

    /** Set by the destructor once its wait for a running Zint is over: the Zints' requests stop at once. */
    std::shared_ptr<std::atomic<bool>> getZintCancel() const { return zintCancel; }

    /** One tick of the processor's timer, callable directly from tests. */
    void runTimerTick() { timerCallback(); }

    /** A background Zint the service could not take (unreachable, or a failure of its own), waiting to be
        tried again while the file stays as it was. */
    struct ZintRetry
    {
        juce::String path;
        juce::int64 fileTimeMs = 0; // the file's modification time when the failure arrived
        juce::int64 dueAtMs = 0;    // on juce::Time::getMillisecondCounterHiRes's clock
        int attempt = 0;            // tries made after the first failure
    };
    const std::optional<ZintRetry>& getZintRetry() const { return zintRetry; }
    /** A Zint made by hand has recorded the file: a background one waiting to be tried again is not needed. */
    void dropZintRetry();

private:
    void timerCallback() override;
    void runWatcher();
    void startBackgroundZint (int attempt);
    void applyBackgroundResult (bool succeeded, bool worthRetrying, int attempt, const juce::String& fingerprint);
    void loadAccountStore();
    void publishState();

    // Host state calls may arrive on any thread while the message thread changes the model. The model
    // itself stays message-thread only; other threads see a snapshot the message thread publishes, and a
    // state restored off the message thread waits in `pendingState` until the message thread applies it.
    mutable std::mutex stateLock;
    vantorel::SessionState publishedState;
    std::optional<vantorel::SessionState> pendingState;

    // The machine-wide account store, with what this instance last read or wrote of it.
    vantorel::AccountStoreFile accountStore{ getGlobalPrefsFile() };

    std::shared_ptr<vantorel::ProcessorLink> link;
    std::shared_ptr<std::atomic<bool>> zintCancel = std::make_shared<std::atomic<bool>> (false);

    std::optional<ZintRetry> zintRetry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelProcessor)
};
