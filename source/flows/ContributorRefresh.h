#pragma once

#include "core/VantorelProcessor.h"
#include "service/ServiceAnswers.h"

#include <map>

namespace vantorel
{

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

} // namespace vantorel
