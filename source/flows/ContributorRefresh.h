#pragma once

#include "core/VantorelProcessor.h"
#include "flows/FlowHost.h"
#include "service/ServiceAnswers.h"

#include <map>

namespace vantorel
{
namespace test
{
struct EditorProbe;
}

/** What one contributor-list answer says, gathered on the worker and merged on the message thread. */
struct ContributorRefreshResult
{
    juce::StringArray ownerIds;
    juce::StringArray primaryIds;
    std::map<juce::String, juce::String> aliases;
    std::map<juce::String, juce::String> displayNames;
    std::map<juce::String, juce::StringArray> roles;
};

/** Owners and primaries by the case-sensitive words "owner" and "primary" in the role text; names only when
    not empty; role lists whenever the answer carries an array (also an empty one). */
ContributorRefreshResult collectContributorRefresh (const SessionContributorsAnswer& answer);

/** Adds owners and primaries (never removes), stores names with a save each, replaces role lists. */
void mergeContributorRefresh (VantorelProcessor& processor, const ContributorRefreshResult& result);

/** The periodic refresh of the session's contributors while the window is open: every 120 qualifying ticks
    of the window's timer, one request whose answer is merged into the processor. */
class ContributorRefresher
{
public:
    ContributorRefresher (VantorelProcessor&, FlowHost&);
    ~ContributorRefresher();

    /** One tick of the window's timer. */
    void tick();
    /** One request now. */
    void refresh();
    /** Stops every request at once; nothing more is merged. */
    void editorGoing();

private:
    VantorelProcessor& processor;
    FlowHost& host;
    int contributorRefreshTicks = 0;
    CancelFlag cancel = makeCancelFlag();

    friend struct test::EditorProbe;
    JUCE_DECLARE_NON_COPYABLE (ContributorRefresher)
};

} // namespace vantorel
