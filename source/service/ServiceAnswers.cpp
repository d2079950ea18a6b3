/*
 * Turns the service's JSON answer text into the small answer structs. Each text goes once through
 * parseAnswerJson. A shared template sets ok and success for any JSON object, then hands the
 * object to a per-answer lambda that copies the remaining members. Missing or mistyped members
 * come out as empty strings or false rather than failing the parse, so callers judge an answer
 * from ok, success and the struct's own checks. The account-name answer has no success flag and is
 * read outside the template.
 */
#include "service/ServiceAnswers.h"

#include "core/JsonText.h"
#include "service/ServiceRequest.h"

namespace vantorel
{
namespace
{
// A missing key yields a void var, whose text is empty; a number is turned into its decimal text
// rather than rejected.
juce::String text (const juce::DynamicObject& object, const char* key)
{
    return object.getProperty (key).toString();
}

bool flag (const juce::DynamicObject& object, const char* key)
{
    // A missing member converts to false, so an answer without "success" reads as unsuccessful
    // even when ok is true.
    return static_cast<bool> (object.getProperty (key));
}
} // namespace

juce::var parseAnswerJson (const juce::String& answer)
{
    // Every parser below goes through here, so a failed bounded read reaches them as a var with no
    // dynamic object.
    return readJson (answer, maxAnswerBytes);
}

namespace
{
/** The common shape of an answer: a JSON object with a "success" flag; `readRest` takes the other members. */
template <typename Answer, typename ReadRest>
Answer parseObjectAnswer (const juce::String& answer, ReadRest&& readRest)
{
    Answer result;
    const auto parsed = parseAnswerJson (answer);
    // Only a JSON object counts: an array, a string or the void var of a failed read leaves ok and
    // success false and skips readRest, so "[1]" gives ok false.
    if (const auto* object = parsed.getDynamicObject())
    {
        result.ok = true;
        result.success = flag (*object, "success");
        readRest (*object, result);
    }
    return result;
}
} // namespace

UploadAnswer parseUploadAnswer (const juce::String& answer)
{
    return parseObjectAnswer<UploadAnswer> (answer, [] (const juce::DynamicObject& o, UploadAnswer& r)
                                            { r.fileKey = text (o, "fileKey"); });
}

NotarizeAnswer parseNotarizeAnswer (const juce::String& answer)
{
    return parseObjectAnswer<NotarizeAnswer> (answer, [] (const juce::DynamicObject& o, NotarizeAnswer& r)
                                              { r.fingerprintHash = text (o, "fingerprintHash"); });
}

PairInitiateAnswer parsePairInitiateAnswer (const juce::String& answer)
{
    return parseObjectAnswer<PairInitiateAnswer> (answer,
                                                  [] (const juce::DynamicObject& o, PairInitiateAnswer& r)
                                                  {
                                                      r.pairingId = text (o, "pairingId");
                                                      r.qrCodeUrl = text (o, "qrCodeUrl");
                                                      r.error = text (o, "error");
                                                  });
}

PairStatusAnswer parsePairStatusAnswer (const juce::String& answer)
{
    return parseObjectAnswer<PairStatusAnswer> (answer,
                                                [] (const juce::DynamicObject& o, PairStatusAnswer& r)
                                                {
                                                    r.status = text (o, "status");
                                                    r.accountId = text (o, "accountId");
                                                    r.alias = text (o, "alias");
                                                    r.displayName = text (o, "displayName");
                                                });
}

SessionContributorsAnswer parseSessionContributorsAnswer (const juce::String& answer)
{
    return parseObjectAnswer<SessionContributorsAnswer> (
        answer,
        [] (const juce::DynamicObject& o, SessionContributorsAnswer& r)
        {
            const auto* accounts = o.getProperty ("accounts").getArray();
            // Set before the early return, so a missing or non-array "accounts" leaves hasAccounts
            // and usable() false, while an empty array still counts as present.
            r.hasAccounts = accounts != nullptr;
            if (accounts == nullptr)
                return;

            for (const auto& element : *accounts)
            {
                const auto* account = element.getDynamicObject();
                // Non-object elements are dropped without a placeholder, so [{...}, 5, {...}]
                // gives two entries and the entry indices no longer match the array's.
                if (account == nullptr)
                    continue;

                ContributorEntry entry;
                entry.accountId = text (*account, "accountId");
                entry.role = text (*account, "role");
                entry.alias = text (*account, "alias");
                entry.displayName = text (*account, "displayName");
                // A missing or non-array "contributorRoles" leaves the optional empty; an empty
                // array yields a present but empty list.
                if (const auto* roles = account->getProperty ("contributorRoles").getArray())
                {
                    juce::StringArray list;
                    // Each role is taken through toString, so a numeric role becomes its text.
                    for (const auto& role : *roles)
                        list.add (role.toString());
                    entry.contributorRoles = list;
                }
                r.accounts.push_back (std::move (entry));
            }
        });
}

AccountNamesAnswer parseAccountNamesAnswer (const juce::String& answer)
{
    AccountNamesAnswer result;
    const auto parsed = parseAnswerJson (answer);
    const auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return result;

    // ok is true once the answer is an object, even when "accountInfo" is absent or not an object,
    // in which case names stays empty.
    result.ok = true;
    auto* info = object->getProperty ("accountInfo").getDynamicObject();
    if (info == nullptr)
        return result;

    // Each property name is taken as the account id; properties whose value is not an object are
    // skipped, and entries follow the object's property order.
    for (const auto& property : info->getProperties())
        if (const auto* names = property.value.getDynamicObject())
            result.names.push_back ({ property.name.toString(), text (*names, "alias"), text (*names, "displayName") });
    return result;
}

} // namespace vantorel
