#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vantorel
{

/** Carries steps from workers to the message thread for as long as the window that handed it out is open.
    A plain value that workers copy; once closed (on the message thread), no step posted through any copy
    runs any more, whenever it was posted. */
class StepPoster
{
public:
    /** Any thread. The step runs on the message thread, unless the window has gone by then. */
    void post (std::function<void()> step) const;

    /** Message thread. */
    void close() { open->store (false); }
    bool isOpen() const { return open->load(); }
    /** How many copies exist: the window's own plus one for each worker or step still holding one. */
    long useCount() const { return open.use_count(); }

private:
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>> (true);
};

/** What a flow may ask of the window that owns it: a way to post its workers' results, a parent for its
    dialogs, a repaint, and the other flows. */
class FlowHost
{
public:
    virtual ~FlowHost() = default;

    virtual StepPoster poster() const = 0;
    virtual juce::Component* dialogParent() = 0;
    virtual void repaintView() = 0;

    /** An account joined the session: with a file attached, the view shows the Zint that will name it. */
    virtual void contributorJoined() = 0;
    /** The session code may have changed: the window's workers read it from now on. */
    virtual void publishSessionCode() = 0;

    /** A flow changed what the settings show: they open (again) with the data as it is now. */
    virtual void openSettings() = 0;
    /** The same, only when the settings are open or opening. */
    virtual void rebuildSettingsIfOpen() = 0;
    virtual void startPairing() = 0;
    /** Takes the pairing dialogs away without their callbacks; a running poll goes on. */
    virtual void dropPairingDialogs() = 0;
    /** The pairing belongs to a session code that is gone: its poll stops; its dialog stays. */
    virtual void stopPairingPoll() = 0;
    virtual void openSessionCodeDialog() = 0;
};

/** One switch for a flow's workers: handed to each request they send, and checked between their steps. */
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
inline CancelFlag makeCancelFlag()
{
    return std::make_shared<std::atomic<bool>> (false);
}

} // namespace vantorel
