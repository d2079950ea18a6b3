#include "service/ServiceAnswers.h"

namespace vantorel
{
namespace
{
bool nestingWithinLimit (const juce::String& text)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxAnswerNesting)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

juce::String text (const juce::DynamicObject& object, const char* key)
{
    return object.getProperty (key).toString();
}

bool flag (const juce::DynamicObject& object, const char* key)
{
    return static_cast<bool> (object.getProperty (key));
}
} // namespace

juce::var parseAnswerJson (const juce::String& answer)
{
    if (! nestingWithinLimit (answer))
        return {};
    return juce::JSON::parse (answer);
}

UploadAnswer parseUploadAnswer (const juce::String& answer)
{
    UploadAnswer result;
    const auto parsed = parseAnswerJson (answer);
    if (const auto* object = parsed.getDynamicObject())
    {
        result.ok = true;
        result.success = flag (*object, "success");
        result.fileKey = text (*object, "fileKey");
    }
    return result;
}

NotarizeAnswer parseNotarizeAnswer (const juce::String& answer)
{
    NotarizeAnswer result;
    const auto parsed = parseAnswerJson (answer);
    if (const auto* object = parsed.getDynamicObject())
    {
        result.ok = true;
        result.success = flag (*object, "success");
        result.fingerprintHash = text (*object, "fingerprintHash");
    }
    return result;
}

PairInitiateAnswer parsePairInitiateAnswer (const juce::String& answer)
{
    PairInitiateAnswer result;
    const auto parsed = parseAnswerJson (answer);
    if (const auto* object = parsed.getDynamicObject())
    {
        result.ok = true;
        result.success = flag (*object, "success");
        result.pairingId = text (*object, "pairingId");
        result.qrCodeUrl = text (*object, "qrCodeUrl");
        result.error = text (*object, "error");
    }
    return result;
}

PairStatusAnswer parsePairStatusAnswer (const juce::String& answer)
{
    PairStatusAnswer result;
    const auto parsed = parseAnswerJson (answer);
    if (const auto* object = parsed.getDynamicObject())
    {
        result.ok = true;
        result.success = flag (*object, "success");
        result.status = text (*object, "status");
        result.accountId = text (*object, "accountId");
        result.alias = text (*object, "alias");
        result.displayName = text (*object, "displayName");
    }
    return result;
}

SessionContributorsAnswer parseSessionContributorsAnswer (const juce::String& answer)
{
    SessionContributorsAnswer result;
    const auto parsed = parseAnswerJson (answer);
    const auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return result;

    result.ok = true;
    result.success = flag (*object, "success");
    const auto* accounts = object->getProperty ("accounts").getArray();
    result.hasAccounts = accounts != nullptr;
    if (accounts == nullptr)
        return result;

    for (const auto& element : *accounts)
    {
        const auto* account = element.getDynamicObject();
        if (account == nullptr)
            continue;

        ContributorEntry entry;
        entry.accountId = text (*account, "accountId");
        entry.role = text (*account, "role");
        entry.alias = text (*account, "alias");
        entry.displayName = text (*account, "displayName");
        if (const auto* roles = account->getProperty ("contributorRoles").getArray())
        {
            juce::StringArray list;
            for (const auto& role : *roles)
                list.add (role.toString());
            entry.contributorRoles = list;
        }
        result.accounts.push_back (std::move (entry));
    }
    return result;
}

AccountNamesAnswer parseAccountNamesAnswer (const juce::String& answer)
{
    AccountNamesAnswer result;
    const auto parsed = parseAnswerJson (answer);
    const auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return result;

    result.ok = true;
    auto* info = object->getProperty ("accountInfo").getDynamicObject();
    if (info == nullptr)
        return result;

    for (const auto& property : info->getProperties())
        if (const auto* names = property.value.getDynamicObject())
            result.names.push_back ({ property.name.toString(), text (*names, "alias"), text (*names, "displayName") });
    return result;
}

} // namespace vantorel
