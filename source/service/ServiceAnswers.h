#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vantorel
{

/** Parsers for the service's JSON answers. Each takes the answer text (ServiceResponse::text(), empty when
    the request failed) and returns a small value. `ok` is true when the text is a JSON object; fields
    missing from it read as false or empty, as JUCE's var conversions give them. */

/** The answer through the bounded JSON reading (readJson): too long, too deep, not strict UTF-8 or not
    JSON gives a void var. */
juce::var parseAnswerJson (const juce::String& text);

constexpr int maxAnswerNesting = 64; // the same as maxJsonDepth

/** "/api/notarize/upload-als" */
struct UploadAnswer
{
    bool ok = false;
    bool success = false;
    juce::String fileKey;
};
UploadAnswer parseUploadAnswer (const juce::String& text);

/** "/api/notarize" */
struct NotarizeAnswer
{
    bool ok = false;
    bool success = false;
    juce::String fingerprintHash;
};
NotarizeAnswer parseNotarizeAnswer (const juce::String& text);

/** "/api/pair/initiate" */
struct PairInitiateAnswer
{
    bool ok = false;
    bool success = false;
    juce::String pairingId;
    juce::String qrCodeUrl; // as sent; endpoints::qrCodeImage refuses anything but an http(s) address
    juce::String error;
};
PairInitiateAnswer parsePairInitiateAnswer (const juce::String& text);

/** "/api/pair/" + pairing id */
struct PairStatusAnswer
{
    bool ok = false;
    bool success = false;
    juce::String status;
    juce::String accountId;
    juce::String alias;
    juce::String displayName;

    /** "success" true and "status" exactly "completed". */
    bool completed() const { return ok && success && status == "completed"; }
};
PairStatusAnswer parsePairStatusAnswer (const juce::String& text);

/** One element of "accounts" in a contributor list. */
struct ContributorEntry
{
    juce::String accountId;
    juce::String role;
    juce::String alias;
    juce::String displayName;
    /** Present only when the answer's "contributorRoles" is an array (also an empty one). */
    std::optional<juce::StringArray> contributorRoles;
};

/** "/api/session/" + code + "/wallets" */
struct SessionContributorsAnswer
{
    bool ok = false;
    bool success = false;
    bool hasAccounts = false;               // "accounts" is an array
    std::vector<ContributorEntry> accounts; // its object elements, in order

    /** An object with "success" true and an "accounts" array: the only answer the callers use. */
    bool usable() const { return ok && success && hasAccounts; }
};
SessionContributorsAnswer parseSessionContributorsAnswer (const juce::String& text);

/** One property of "accountInfo". */
struct AccountNameEntry
{
    juce::String accountId;
    juce::String alias;
    juce::String displayName;
};

/** "/api/accounts/aliases?ids=..." (no "success" member is examined) */
struct AccountNamesAnswer
{
    bool ok = false;
    std::vector<AccountNameEntry> names; // properties of "accountInfo" whose value is an object, in order
};
AccountNamesAnswer parseAccountNamesAnswer (const juce::String& text);

} // namespace vantorel
