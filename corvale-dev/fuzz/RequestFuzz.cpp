// Request bodies and query strings through the same reading and checking the service applies: the bounded
// JSON reader with the manifest's raw member, the field checks of every body, Base64 and the session hash,
// page markers, id lists and the text checks behind every name shown to others.

#include "BoundedJson.h"
#include "Codec.h"
#include "Requests.h"
#include "Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{
using corvale::Fields;
using nlohmann::json;

void checkManifest (const json& manifest, const std::map<std::string, corvale::RawMember>& raws)
{
    Fields f (manifest);
    f.text ("manifestId", 128);
    f.text ("manifestHash", 128);
    f.text ("projectPath", 4096);
    f.text ("projectName", 255);
    f.text ("sessionFilePath", 4096);
    f.optionalText ("sessionFileName", 255);
    f.optionalText ("sessionFileKey", 64);
    f.optionalText ("accountId", 128);
    for (const auto* key : { "accountIds", "primaryAccounts", "ownerAccounts", "contributorRoles" })
        f.optionalTextArray (key, 100, 128);
    if (manifest.contains ("sessionData") && manifest["sessionData"].is_object())
    {
        Fields sd (manifest["sessionData"]);
        corvale::isSessionCode (sd.text ("corvaleSessionId", 6));
        sd.text ("osName", 128, true);
    }
    if (const auto found = raws.find ("sessionFileBase64"); found != raws.end())
    {
        if (! manifest["sessionFileBase64"].is_string() || ! manifest["sessionFileBase64"].get<std::string>().empty())
            std::abort(); // a raw member must leave an empty string in its place
        std::optional<std::string> unescaped;
        if (found->second.escaped)
        {
            unescaped = corvale::unescapeJson (found->second.text);
            if (! unescaped)
                std::abort(); // the reader accepted it, so it must unescape
        }
        const auto bytes = corvale::decodeBase64 (unescaped ? std::string_view (*unescaped) : found->second.text);
        if (bytes)
        {
            corvale::SessionHash::of (*bytes);
            if (corvale::encodeBase64 (*bytes) != (unescaped ? *unescaped : std::string (found->second.text)))
                std::abort(); // strict Base64 has one spelling
        }
    }
}

void checkSmallBodies (const json& body)
{
    Fields pairing (body);
    pairing.text ("deviceName", 256);
    pairing.text ("sessionCode", 6);

    Fields connect (body);
    connect.text ("sessionCode", 6);
    connect.optionalText ("pairingId", 64);
    if (! connect.optionalText ("accountId", 128))
        corvale::trim (connect.text ("alias", 40));
    connect.optionalText ("displayName", 80, true);
    connect.optionalTextArray ("contributorRoles", 10, 40);

    Fields remove (body);
    remove.text ("removedAccountId", 128);
    remove.text ("sessionCode", 6);
}

void checkText (std::string_view text)
{
    const auto clean = corvale::cleanText (text, 256);
    if (! corvale::isCleanText (clean))
        std::abort(); // cleaning must leave text that passes the check
    if (corvale::isCleanText (text) && text.size() <= 256 && clean != text)
        std::abort();
    corvale::htmlEscape (text);
    corvale::urlEscape (text);
    corvale::isAccountId (text);
    corvale::isLowerHex (text, 32);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view input (reinterpret_cast<const char*> (data), size);

    std::string error;
    std::map<std::string, corvale::RawMember> raws;
    static const std::vector<std::string_view> rawNames{ "sessionFileBase64" };
    if (const auto manifest =
            corvale::parseBoundedObject (input, corvale::JsonLimits{ 32, 20000 }, error, rawNames, &raws))
    {
        checkManifest (*manifest, raws);
        // Whatever is accepted must agree with a full JSON parser.
        const auto reference = json::parse (input, nullptr, false);
        if (reference.is_discarded() || ! reference.is_object())
            std::abort();
    }
    else if (error.empty())
        std::abort(); // a refusal always says why

    if (const auto body = corvale::parseBoundedObject (input, corvale::JsonLimits{ 32, 20000 }, error))
        checkSmallBodies (*body);

    // Query strings: page markers, id lists and names.
    if (const auto marker = corvale::parsePageMarker (input); marker && *marker <= 0)
        std::abort();
    std::string problem;
    if (const auto ids = corvale::parseIdList (input, 100, problem); ids && (ids->empty() || ids->size() > 100))
        std::abort();
    checkText (input);
    return 0;
}
