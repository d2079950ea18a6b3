/*
 * Passes audio through unchanged and owns the session model, which only the message thread
 * touches. Host state calls that arrive on other threads go through two things guarded by
 * stateLock: a snapshot the message thread publishes, and a restored state that waits in
 * pendingState. A 500 ms timer applies any pending state, runs the watcher and publishes a new
 * snapshot. Posted callbacks reach the processor through the shared ProcessorLink, whose pointer
 * the destructor clears, so callbacks that run late do nothing.
 */
#include "core/VantorelProcessor.h"

#include "core/DenormalsOff.h"
#include "core/Workers.h"

namespace
{
// How long a state call from another thread waits for the message thread to take a fresh snapshot
// before it falls back to the last published one (the message thread may itself be waiting on the host).
constexpr int snapshotWaitMs = 250;

// When the last instance goes, the host may unload the plug-in's code next: give the account flows' running
// requests (bounded by their connection timeouts) the time to finish first.
std::atomic<int> liveProcessors{ 0 };
constexpr int lastInstanceWorkerWaitMs = 10000;
constexpr int cancelledWorkerWaitMs = 1000;
} // namespace

VantorelProcessor::VantorelProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , link (std::make_shared<vantorel::ProcessorLink>())
{
    link->processor = this;
    ++liveProcessors;
    // The snapshot is published at once, so a state request from another thread before the first
    // timer tick still sees the loaded model.
    loadAccountStore();
    publishState();
    startTimer (500);
}

VantorelProcessor::~VantorelProcessor()
{
    stopTimer();

    const auto waitStarted = juce::Time::getMillisecondCounterHiRes();
    // Waits up to 200 × 50 ms = 10 s for a running background Zint to finish before it is
    // cancelled.
    for (int i = 0; i < 200 && isNotarizing.load(); ++i)
        juce::Thread::sleep (50);

    // Whatever still runs is given up: its connection closes and its worker returns within moments.
    zintCancel->store (true);

    {
        const std::lock_guard<std::mutex> guard (link->lock);
        // From here on, posted callbacks and workers that lock the link find null and leave the
        // processor alone.
        link->processor = nullptr;
    }

    // Never much more than about ten seconds in all, counting the wait for a background Zint above; the
    // extra moment lets cancelled workers leave, so none of ours runs once the plug-in's code may go.
    if (--liveProcessors == 0)
    {
        const auto waited = (int) (juce::Time::getMillisecondCounterHiRes() - waitStarted);
        // The last instance's workers get what remains of the ten seconds, but at least one
        // second. If the Zint wait took 4000 ms, they get 6000 ms; if it used the full 10000 ms,
        // they still get 1000 ms.
        vantorel::waitForWorkers (juce::jmax (cancelledWorkerWaitMs, lastInstanceWorkerWaitMs - waited));
    }
}

const juce::String VantorelProcessor::getName() const
{
    return "Vantorel";
}

void VantorelProcessor::prepareToPlay (double, int) {}

void VantorelProcessor::releaseResources() {}

void VantorelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const vantorel::DenormalsOff denormalsOff;
    const auto totalIn = getTotalNumInputChannels();
    const auto totalOut = getTotalNumOutputChannels();

    // Only output channels with no matching input are cleared. With the supported equal layouts
    // the loop does nothing, and the buffer check keeps the index in range.
    for (auto channel = totalIn; channel < totalOut; ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, buffer.getNumSamples());
}

double VantorelProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool VantorelProcessor::acceptsMidi() const
{
    return false;
}

bool VantorelProcessor::producesMidi() const
{
    return false;
}

bool VantorelProcessor::isMidiEffect() const
{
    return false;
}

bool VantorelProcessor::hasEditor() const
{
    return true;
}

int VantorelProcessor::getNumPrograms()
{
    return 1;
}

int VantorelProcessor::getCurrentProgram()
{
    return 0;
}

void VantorelProcessor::setCurrentProgram (int) {}

const juce::String VantorelProcessor::getProgramName (int)
{
    return {};
}

void VantorelProcessor::changeProgramName (int, const juce::String&) {}

bool VantorelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    // Input must match output, so mono in with stereo out is refused.
    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================================
vantorel::SessionState VantorelProcessor::captureState() const
{
    // Copies field by field. A field added to SessionState must be added here and in applyState,
    // or it is neither saved nor restored.
    vantorel::SessionState s;
    s.selectedFilePath = selectedFilePath;
    s.sessionFileName = sessionFileName;
    s.autoNotarizeEnabled = autoNotarizeEnabled;
    s.isFileAttached = isFileAttached;
    s.lastKnownModificationTimeMs = lastKnownModificationTimeMs;
    s.notarizationCount = notarizationCount;
    s.accountIds = accountIds;
    s.isAccountConnected = isAccountConnected;
    s.sessionPairingId = sessionPairingId;
    s.sessionPairingCode = sessionPairingCode;
    s.corvaleSessionId = corvaleSessionId;
    return s;
}

void VantorelProcessor::applyState (const vantorel::SessionState& s)
{
    selectedFilePath = s.selectedFilePath;
    sessionFileName = s.sessionFileName;
    autoNotarizeEnabled = s.autoNotarizeEnabled;
    isFileAttached = s.isFileAttached;
    lastKnownModificationTimeMs = s.lastKnownModificationTimeMs;
    notarizationCount = s.notarizationCount;
    accountIds = s.accountIds;
    isAccountConnected = s.isAccountConnected;
    sessionPairingId = s.sessionPairingId;
    sessionPairingCode = s.sessionPairingCode;
    corvaleSessionId = s.corvaleSessionId;
}

void VantorelProcessor::publishState()
{
    auto snapshot = captureState();
    const std::lock_guard<std::mutex> guard (stateLock);
    publishedState = std::move (snapshot);
}

void VantorelProcessor::applyPendingState()
{
    std::optional<vantorel::SessionState> restored;
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        // The swap empties pendingState under the lock, so each restored state is applied once,
        // and applying it does not hold the lock.
        restored.swap (pendingState);
    }

    if (restored.has_value())
    {
        applyState (*restored);
        publishState();
    }
}

void VantorelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // A restore posted from another thread is applied first, so it is not saved over by the
        // older model.
        applyPendingState();
        publishState();
        destData = vantorel::encodeState (captureState());
        return;
    }

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        if (pendingState.has_value())
        {
            // A restored state that is still waiting is newer than the model, so it is saved as it
            // is.
            destData = vantorel::encodeState (*pendingState);
            return;
        }
    }

    // Ask the message thread for a fresh snapshot, but never wait on it for long.
    auto done = std::make_shared<juce::WaitableEvent>();
    const auto posted = juce::MessageManager::callAsync (
        [weak = std::weak_ptr<vantorel::ProcessorLink> (link), done]
        {
            if (auto l = weak.lock())
                if (auto* p = l->processor)
                {
                    p->applyPendingState();
                    p->publishState();
                }
            // The event is signalled even when the processor is gone, so the waiter returns early
            // instead of using the full timeout.
            done->signal();
        });
    if (posted)
        done->wait (snapshotWaitMs);

    vantorel::SessionState snapshot;
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        // Checked again because a restore may have arrived while this thread was waiting.
        snapshot = pendingState.has_value() ? *pendingState : publishedState;
    }
    destData = vantorel::encodeState (snapshot);
}

void VantorelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    auto restored = vantorel::decodeState (data, (size_t) sizeInBytes);
    if (! restored.has_value())
        return;

    // The receipt raise runs on the calling thread, before either path, so both the model and the
    // snapshot carry the raised count.
    vantorel::raiseCountToReceipts (*restored);

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        {
            const std::lock_guard<std::mutex> guard (stateLock);
            // Any older pending state is dropped, so a later timer tick cannot overwrite this
            // restore with it.
            pendingState.reset();
        }
        applyState (*restored);
        publishState();
        return;
    }

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        pendingState = *restored;
        // Both are set so that a save requested before the message thread applies the restore
        // returns the restored state.
        publishedState = *restored;
    }

    // If the post fails, the next timer tick applies the pending state anyway.
    juce::MessageManager::callAsync (
        [weak = std::weak_ptr<vantorel::ProcessorLink> (link)]
        {
            if (auto l = weak.lock())
                if (auto* p = l->processor)
                    p->applyPendingState();
        });
}

void VantorelProcessor::timerCallback()
{
    // The pending state is applied first so the watcher works on the restored model; publishing
    // comes last so the snapshot includes the watcher's changes.
    applyPendingState();
    runWatcher();
    publishState();
}
